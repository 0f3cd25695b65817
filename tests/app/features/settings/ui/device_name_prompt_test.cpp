/*
 * Opens the device name prompt in a small QML window and plays the user by setting the field's
 * text and invoking signals on items found by name. Each test builds a Host, which loads the
 * window and gathers QML warnings. Its open() runs the prompt as a coroutine and hands back a
 * shared slot for the answer. The answer arrives through the Qt event loop, so a test has to call
 * processEvents() after a signal before it reads the slot.
 */
#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "app/design/theme/theme_selection.h"
#include "app/features/settings/ui/device_name_prompt.h"
#include "platform/toolkit/async.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/quick_test_support.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

// Static QML plugins need this reference or the linker may drop them, and then the imports would
// not resolve. The macro has to stand outside any namespace.
Q_IMPORT_QML_PLUGIN(Lintra_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Lintra_SettingsPlugin)

namespace lintra {
namespace {

// Members are built in the order they are declared, so appFirst has to stay first: the application
// must exist before the QML engine and the window.
struct Host {
    struct AppFirst {
        AppFirst() { test::guiApp(); }
    } appFirst;
    test::FakeScheduler scheduler;
    Container engine{scheduler};
    QQmlApplicationEngine qml;
    QQuickWindow* window = nullptr;
    QStringList warnings;

    Host() {
        configureFontLoading(engine, QString());
        attachDesignEngine(qml, engine);
        qml.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Connected before loadData(), so that warnings raised while the window loads are kept
        // too.
        QObject::connect(&qml, &QQmlEngine::warnings, [this](const QList<QQmlError>& w) {
            for (const auto& e : w) warnings << e.toString();
        });
        qml.loadData("import QtQuick\nimport QtQuick.Window\nWindow { width: 600; height: 400; visible: true }");
        // If loading fails there is no root object: value(0) gives null and so does the cast. A
        // test therefore asserts the window before find() or open() dereferences it.
        window = qobject_cast<QQuickWindow*>(qml.rootObjects().value(0));
    }
    QQuickItem* find(const char* name) const { return test::findItem(window->contentItem(), QString::fromLatin1(name)); }

    // Opens the prompt and returns where its answer lands.
    std::shared_ptr<std::optional<std::optional<QString>>> open(QString initial, QString hint) {
        // Two levels of optional tell three results apart: an empty outer one means no answer yet,
        // an empty inner one means cancelled, and a string, even an empty one, is a saved name.
        auto answer = std::make_shared<std::optional<std::optional<QString>>>();
        DeviceNamePrompt prompt = qmlDeviceNamePrompt(qml, *window->contentItem(), engine);
        // The lambda captures nothing because its closure is a temporary, gone while the coroutine
        // may still be suspended. Parameters are kept in the coroutine's own frame, and the shared
        // pointer keeps the slot alive.
        spawn(scheduler, [](DeviceNamePrompt p, QString i, QString h, auto out) -> QCoro::Task<> {
            QCoro::Task<std::optional<QString>> asking = p(std::move(i), std::move(h));
            *out = co_await std::move(asking);
        }(prompt, std::move(initial), std::move(hint), answer));
        QCoreApplication::processEvents();
        return answer;
    }
};

TEST(DeviceNamePrompt, ShowsTheNameAndGivesTheTrimmedEntry) {
    Host host;
    ASSERT_TRUE(host.window);
    auto answer = host.open(QStringLiteral("Desk"), QStringLiteral("Lintra_20260112_093015"));
    QQuickItem* field = host.find("field");
    ASSERT_TRUE(field) << host.warnings.join('\n').toStdString();
    EXPECT_EQ(field->property("text").toString(), "Desk");
    EXPECT_EQ(field->property("maximumLength").toInt(), 60);
    EXPECT_EQ(field->property("placeholderText").toString(), "Lintra_20260112_093015");
    ASSERT_TRUE(host.find("help"));
    EXPECT_EQ(host.find("help")->property("text").toString(),
              "Used in exported file names. Leave empty to use the name this device reports.");
    EXPECT_EQ(host.find("save")->property("text").toString(), "Save");
    EXPECT_EQ(host.find("cancel")->property("text").toString(), "Cancel");

    field->setProperty("text", QStringLiteral("  Podium  "));
    QMetaObject::invokeMethod(host.find("save"), "clicked");
    QCoreApplication::processEvents();  // the answer is delivered on the next turn of the loop
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer, std::optional<QString>(QStringLiteral("Podium")));
    EXPECT_TRUE(host.warnings.isEmpty()) << host.warnings.join('\n').toStdString();
}

TEST(DeviceNamePrompt, EnterSavesAndCancelGivesNothing) {
    Host host;
    auto entered = host.open(QString(), QStringLiteral("Auto"));
    QQuickItem* field = host.find("field");
    ASSERT_TRUE(field);
    field->setProperty("text", QString());
    QMetaObject::invokeMethod(field, "accepted");
    QCoreApplication::processEvents();
    ASSERT_TRUE(entered->has_value());
    EXPECT_EQ(**entered, std::optional<QString>(QString())) << "an empty field is an answer: the name becomes automatic";
    QCoreApplication::processEvents();

    auto cancelled = host.open(QStringLiteral("Desk"), QStringLiteral("Auto"));
    QQuickItem* cancel = nullptr;
    // The second prompt's button may not be there at once, so it is looked for over at most three
    // turns of the loop.
    for (int i = 0; i < 3 && !cancel; ++i) {
        QCoreApplication::processEvents();
        cancel = host.find("cancel");
    }
    ASSERT_TRUE(cancel);
    QMetaObject::invokeMethod(cancel, "clicked");
    QCoreApplication::processEvents();
    ASSERT_TRUE(cancelled->has_value());
    // The two stars pass the shared pointer and the outer optional; what is tested is the inner
    // one, empty after a cancel.
    EXPECT_FALSE(**cancelled);
}

}  // namespace
}  // namespace lintra
