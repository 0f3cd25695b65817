// The developer settings open the diagnostics dialogs in the shell's window: each row opens its
// dialog over the window, and the console without an engine says so.

#include "app/features/audio/cut_input/cut_input_providers.h"
#include "app/features/settings_panel/model/settings_panel_model.h"
#include "tests/app/app_shell/shell_scene.h"

#include <gtest/gtest.h>

#include <QQuickView>

namespace lintra {
namespace {

using test::ShellScene;
using test::VirtualAnimationDriver;

class DiagnosticsInShell : public ::testing::Test {
protected:
    void SetUp() override {
        // The application has to exist before the animation driver is installed. The driver in
        // turn is installed before the test body builds its scene.
        test::guiApp();
        driver.install();
    }
    // The scene is a local of the test body, so it is already destroyed when the driver is taken
    // out.
    void TearDown() override { driver.uninstall(); }

    // Searches only below the dialogs' host. A row and its dialog may share a name, as
    // "media-engine-console" does, and a search of the whole window could find the wrong one. Null
    // means that no such dialog exists at the moment.
    static QObject* dialogNamed(ShellScene& s, const QString& name) {
        QObject* host = s.view->rootObject()->findChild<QObject*>(QStringLiteral("diagnostics-dialogs"));
        return host ? host->findChild<QObject*>(name) : nullptr;
    }

    VirtualAnimationDriver driver;
};

TEST_F(DiagnosticsInShell, TheDeveloperRowsOpenTheirDialogs) {
    Settings st;
    ShellScene s({1280, 860}, st, ProvisioningStatus::ready, &driver);
    s.env.c.read(gatewayEnvironmentProvider).setState(QString());
    s.click(s.find(QStringLiteral("rail-settings")));
    // Gives the panel time to open before its model is looked up.
    s.settle(700);
    s.render();
    QQuickItem* panel = s.findAnywhere(QStringLiteral("settings-panel"));
    ASSERT_NE(panel, nullptr);
    auto* model = panel->property("model").value<SettingsPanelModel*>();
    ASSERT_NE(model, nullptr);
    for (int i = 0; i < 5; ++i) model->tapVersion();
    // toggleFold() flips the state, so it is called only when the fold is closed; otherwise it
    // would hide the rows.
    if (!model->folds().value(QStringLiteral("inputsControllers")).toBool()) model->toggleFold(QStringLiteral("inputsControllers"));
    s.settle(50);

    struct Case {
        const char* row;
        const char* dialog;
        const char* shownItem;
    };
    for (const Case c : {Case{"media-engine-console", "media-engine-console", "console-unavailable"},
                         Case{"cut-controls", "cut-bindings-dialog", "cut-bindings-scroll"},
                         Case{"keyboard-controller-monitor", "controller-monitor-dialog", "controller-monitor-panel"}}) {
        // Looked up anew for each case, since the panel and its model from the previous round may
        // be gone.
        panel = s.findAnywhere(QStringLiteral("settings-panel"));
        if (!panel) {
            // A dialog over the window may have closed the panel: open it again.
            s.click(s.find(QStringLiteral("rail-settings")));
            s.settle(700);
            panel = s.findAnywhere(QStringLiteral("settings-panel"));
            ASSERT_NE(panel, nullptr);
        }
        // The row's own action, as its tap runs it.
        panel->property("model").value<SettingsPanelModel*>()->tap(QString::fromLatin1(c.row));
        s.settle(100);
        s.render();
        QObject* dialog = dialogNamed(s, QString::fromLatin1(c.dialog));
        ASSERT_NE(dialog, nullptr) << c.row;
        EXPECT_TRUE(dialog->property("opened").toBool()) << c.row;
        QQuickItem* shown = s.findAnywhere(QString::fromLatin1(c.shownItem));
        ASSERT_NE(shown, nullptr) << c.shownItem;
        EXPECT_TRUE(s.shown(shown)) << c.shownItem;
        // Opening the cut bindings puts the router into its configuring state. The last check of
        // the test shows that closing the dialog ends it.
        if (QString::fromLatin1(c.dialog) == QLatin1String("cut-bindings-dialog")) {
            EXPECT_TRUE(s.env.c.read(cutInputRouterProvider).state().configuring);
        }
        // The dialog is known here only as a QObject, so close() is called by name through the
        // meta-object system.
        QMetaObject::invokeMethod(dialog, "close");
        s.settle(100);
        // After closing, the object itself must be gone and not merely hidden, because the lookup
        // ignores visibility.
        EXPECT_EQ(dialogNamed(s, QString::fromLatin1(c.dialog)), nullptr) << c.row;
    }
    // Each row was tapped once, so a count of 2 would mean that one tap was recorded twice.
    EXPECT_EQ(s.env.count(QStringLiteral("SubMenu-Advanced-MediaEngineConsoleOpened")), 1);
    EXPECT_EQ(s.env.count(QStringLiteral("SubMenu-Advanced-GamepadMonitorOpened")), 1);
    EXPECT_FALSE(s.env.c.read(cutInputRouterProvider).state().configuring);
}

}  // namespace
}  // namespace lintra
