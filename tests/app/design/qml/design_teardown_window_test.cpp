// A window engine's screen that reads the design system while the window is taken down: what it
// reads comes from the engine's holders, which must still be there when it does, and so must the
// holders the QML engine's singletons give back to as they go with it.

#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "app/design/theme/theme_selection.h"
#include "platform/toolkit_engine/toolkit_engine.h"
#include "tests/support/checked_process.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/quick_test_support.h"
#include "tests/support/window_test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Lintra_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Lintra_Design_InkPlugin)

namespace lintra {
namespace {

struct Screen {
    const char* what;
    const char* qml;
};

// What a screen reads as it is made and as it goes, written into `seen`: the ground colour of the
// design in force, in `shown` when the item is made and in `shade` as it goes.
constexpr char kWitness[] = R"(
import QtQuick
import Lintra.Design
Item {
    Component.onCompleted: seen.shown = Design.background
    Component.onDestruction: seen.shade = Design.background
})";

// Where the witness stands in each screen. Qt Quick ends the bindings of a tree it takes down
// before they could read again; what runs is the handlers of its objects as they go, and the
// singletons' own ends.
constexpr Screen kScreens[] = {
    {"the screen's own item", "Witness {}"},
    {"an item deep in the screen", "Rectangle { color: Design.text; Item { Item { Witness {} } } }"},
    {"an item a loader made", "Rectangle { Loader { anchors.fill: parent; sourceComponent: Witness {} } }"},
    {"an object the screen made and script holds",
     "Rectangle { property QtObject kept: keeper.createObject(null); Component { id: keeper; Witness {} } }"},
    {"a screen that drew with the ink programs", "Rectangle { property int instance: InkPrograms.take(); Witness {} }"},
};

// Shows the screen in a window engine wired as the application wires its windows, draws it, and
// takes the engine down.
void showAndTearDown(const Screen& s, QQmlPropertyMap& seen) {
    auto engine = std::make_unique<ToolkitEngine>(std::make_unique<test::FakeScheduler>(),
                                                  ToolkitEngine::Options{QStringLiteral("main"), true});
    Container& scope = engine->scope();
    configureFontLoading(scope, QString());
    recordBootTheme(scope, "light", "Lintra_2026");
    QQuickView& view = *engine->view();
    attachDesignEngine(*view.engine(), scope);
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.rootContext()->setContextProperty(QStringLiteral("seen"), &seen);
    view.resize(320, 200);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&dir](const char* name, const QByteArray& text) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    ASSERT_TRUE(write("Witness.qml", kWitness));
    ASSERT_TRUE(write("Teardown.qml", QByteArray("import QtQuick\nimport Lintra.Design\nimport Lintra.Design.Ink\n") + s.qml));
    view.setSource(QUrl::fromLocalFile(dir.filePath(QStringLiteral("Teardown.qml"))));
    ASSERT_NE(view.rootObject(), nullptr) << (view.errors().isEmpty() ? "" : view.errors().first().toString().toStdString());
    // Drawn first, so that on a desktop a render thread holds the window as it goes. Shown, not
    // made active: the runs beside it on one X server take the focus from each other.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(test::drawPendingFrame(view));
    engine.reset();
}

TEST(DesignTeardown, AScreenThatReadsTheDesignAsItGoesReadsTheThemeInForce) {
    test::guiApp();
    for (const Screen& s : kScreens) {
        SCOPED_TRACE(s.what);
        QQmlPropertyMap seen;
        seen.insert(QStringLiteral("shown"), QVariant());
        seen.insert(QStringLiteral("shade"), QVariant());
        showAndTearDown(s, seen);
        if (HasFatalFailure()) return;
        const QColor shown = seen.value(QStringLiteral("shown")).value<QColor>();
        ASSERT_TRUE(shown.isValid()) << "the screen read no ground colour when it was made";
        EXPECT_EQ(seen.value(QStringLiteral("shade")).value<QColor>(), shown) << "the screen read nothing, or something else, as it went";
    }
}

// The same teardown over and over, each run in a process of its own that must end by itself with
// code 0: a read of holders already freed ends one by a signal, or by the sanitizer's report.
TEST(DesignTeardown, ProcessesThatTearManyScreensDownEndCleanly) {
    test::guiApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    test::runOverInProcesses(QStringLiteral("DesignTeardown.AScreenThatReadsTheDesignAsItGoesReadsTheThemeInForce"), 20, 3,
                             dir.path());
}

}  // namespace
}  // namespace lintra
