/*
 * Loads dialog_scene.qml into a live window and checks the settings dialog drawn in it: layout,
 * focus, text alignment and fill colour under five palettes, then a theme change while it is
 * shown. Scene sets up the container and the QML engine, loads the file and shows the window, and
 * the tests then look items up in it by name. The colour expected is computed in C++ from the same
 * theme key, so the QML is held against the palette function rather than against fixed values.
 */
#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "app/design/theme/colour_theme.h"
#include "app/design/theme/theme_selection.h"
#include "app/i18n/locale_settings.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/quick_test_support.h"
#include "tests/support/window_test_support.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Lintra_DesignPlugin)

namespace lintra {
namespace {

// An update requested in one round can be handled by a later round's event processing, so changes
// that need several passes get through; the request of the last round is left pending.
void settle(QQuickWindow* w) {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        w->requestUpdate();
    }
}

struct Scene {
    struct AppFirst {
        AppFirst() { test::guiApp(); }
    } appFirst;  // the application object must exist before the QML engine
    // Members are destroyed in reverse order, so the QML engine goes before the container it was
    // attached to, and the container before its scheduler.
    test::FakeScheduler scheduler;
    Container engine{scheduler};
    QQmlApplicationEngine qml;
    QList<QQmlError> warnings;
    // Owned by the QML engine; stays null when the file fails to load or its root is not a window,
    // so tests assert on it first.
    QQuickWindow* window = nullptr;

    explicit Scene(const QString& colourKey) {
        configureFontLoading(engine, QString());
        recordBootTheme(engine, colourKey, "Lintra_2026");
        attachDesignEngine(qml, engine);
        qml.addImportPath("qrc:/qt/qml");
        // Connected before the load, so that messages raised while the file is loading are
        // collected too.
        QObject::connect(&qml, &QQmlEngine::warnings, [this](const QList<QQmlError>& w) { warnings << w; });
        qml.load(QUrl::fromLocalFile(QStringLiteral(LINTRA_TEST_SOURCE_DIR "/dialog_scene.qml")));
        if (!qml.rootObjects().isEmpty()) window = qobject_cast<QQuickWindow*>(qml.rootObjects().first());
        if (window) {
            test::showActive(*window);
            settle(window);
        }
    }
    // Searches the item tree too: items a Repeater makes are not QObject children of the window.
    QQuickItem* find(const char* name) const {
        if (!window) return nullptr;
        if (auto* direct = window->findChild<QQuickItem*>(name)) return direct;
        return test::findItem(window->contentItem(), QString::fromLatin1(name));
    }
    QString warningText() const {
        QStringList out;
        for (const auto& w : warnings) out << w.toString();
        return out.join('\n');
    }
};

class DialogRender : public ::testing::TestWithParam<const char*> {};

TEST_P(DialogRender, SettingsDialogWithAFieldUnderEachPalette) {
    const QString key = GetParam();
    Scene s(key);
    ASSERT_NE(s.window, nullptr) << s.warningText().toStdString();
    EXPECT_TRUE(s.warnings.isEmpty()) << s.warningText().toStdString();

    auto* dialog = s.window->findChild<QObject*>("dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_DOUBLE_EQ(dialog->property("width").toDouble(), 420.0);
    // A property the object lacks reads as false, so either name is enough.
    EXPECT_TRUE(dialog->property("opened").toBool() || dialog->property("visible").toBool());
    auto* field = s.find("field");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->property("text").toString(), "Lintra_20260112_093015");
    // Holds only in an active window, which is why Scene shows it with showActive.
    EXPECT_TRUE(field->hasActiveFocus());
    ASSERT_NE(s.find("save"), nullptr);
    ASSERT_NE(s.find("help"), nullptr);

    // Arabic lays out from the right; the others from the left.
    for (const char* lang : {"sample_ar", "sample_hi", "sample_th", "sample_zh-cn"}) ASSERT_NE(s.find(lang), nullptr) << lang;
    EXPECT_EQ(s.find("sample_ar")->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
    for (const char* lang : {"sample_hi", "sample_th", "sample_zh-cn"})
        EXPECT_EQ(s.find(lang)->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignLeft)) << lang;

    const QImage image = s.window->grabWindow();
    ASSERT_FALSE(image.isNull());
    const QString out = QStringLiteral(LINTRA_TEST_OUTPUT_DIR "/settings_dialog_%1.png").arg(key);
    // Saving an image creates no directories, so the folder has to be there first.
    QDir().mkpath(QStringLiteral(LINTRA_TEST_OUTPUT_DIR));
    EXPECT_TRUE(image.save(out)) << out.toStdString();

    // The picture shows this palette: the dialog's own fill just inside its edge.
    const ColourTheme theme = *ColourTheme::getTheme(key);
    const VexaDialogPalette palette = vexaDialogPalette(theme, true);
    const QPointF topLeft = dialog->property("x").toDouble() > 0
                                ? QPointF(dialog->property("x").toDouble(), dialog->property("y").toDouble())
                                : QPointF();
    // The dialog's position is in logical pixels and the grabbed image in device pixels: a dialog
    // at (100, 50) with a ratio of 2 is sampled at (212, 180).
    const QPoint inside = (topLeft + QPointF(6, 40)).toPoint() * image.devicePixelRatio();
    EXPECT_EQ(QColor(image.pixel(inside)).rgb(), palette.background.rgb())
        << key.toStdString() << " at " << inside.x() << "," << inside.y();
}

// Each key runs as a test with a Scene of its own and also names its picture, as in
// settings_dialog_dark.png.
INSTANTIATE_TEST_SUITE_P(AllPalettes, DialogRender,
                         ::testing::Values("light", "dark", "black", "white_on_black", "black_on_white"));

TEST(DialogRender, FollowsAThemeChangeWhileShown) {
    Scene s("light");
    ASSERT_NE(s.window, nullptr);
    auto* help = s.find("help");
    const QColor before = help->property("color").value<QColor>();
    // Only the colour key differs from what Scene recorded at the start; the item found before the
    // change is read again after it, without reloading the QML.
    s.engine.read(themeSelectionProvider).select({"white_on_black", "Lintra_2026"});
    settle(s.window);
    const QColor after = help->property("color").value<QColor>();
    EXPECT_NE(before, after);
    EXPECT_EQ(after, vexaDialogPalette(*ColourTheme::getTheme("white_on_black"), true).mutedText);
}

}  // namespace
}  // namespace lintra
