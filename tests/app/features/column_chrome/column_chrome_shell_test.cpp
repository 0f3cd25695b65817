// The column chrome in the main window's shell: the rows of the conversation keep clear of the
// column headers above them and of the footers below them.

#include "app/features/session/state/session_provider.h"
#include "tests/app/app_shell/shell_scene.h"
#include "tests/app/features/gestures/gesture_fixture.h"

#include <QDir>

// Fills the shell's conversation with rows from three sources and compares where the message cards
// lie in the scene with the edges of column 1's header and footer, once in push-to-talk and once
// in talk/mute mode. The cards are measured first at the newest end of the list, then again after
// the list has been moved back to its start. Positions mean something only after layout, so time
// is settled and the window grabbed before each measurement.
Q_IMPORT_QML_PLUGIN(Lintra_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Lintra_GesturesPlugin)

namespace lintra::test {
namespace {

class ChromeInShell : public ::testing::Test {
protected:
    // The application has to exist before the animation driver is installed. The scene is local to
    // the test body, so it is gone by the time TearDown uninstalls the driver.
    void SetUp() override {
        guiApp();
        driver.install();
    }
    void TearDown() override { driver.uninstall(); }
    VirtualAnimationDriver driver;
    MicSideInputs mic;
};

// The prefix alone holds two hyphens, so asking for more than three takes "message-card-1-2-x" and
// passes over "message-card-1-2". Hidden cards and cards of zero width are left out, since their
// positions say nothing about what is drawn.
QList<QQuickItem*> cardsOf(QQuickItem* root) {
    QList<QQuickItem*> out;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->objectName().startsWith(QLatin1String("message-card-")) && item->isVisible() && item->width() > 0 &&
            item->objectName().count(QLatin1Char('-')) > 3)
            out << item;
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(root);
    return out;
}

double sceneTop(QQuickItem* i) { return i->mapToScene(QPointF(0, 0)).y(); }
double sceneBottom(QQuickItem* i) { return i->mapToScene(QPointF(0, i->height())).y(); }

TEST_F(ChromeInShell, CardsStartBelowTheHeadersAndEndAboveTheFooters) {
    for (const QString& mode : {MicActivationMode::pushToTalk.toString(), QStringLiteral("talk/mute")}) {
        SCOPED_TRACE(mode.toStdString());
        Settings initial = gestureSettings(mode);
        initial.theme = QStringLiteral("dark");
        ShellScene s({1280, 800}, initial, ProvisioningStatus::ready, &driver, [this](Container& c) { overrideMicSide(c, mic); });
        Session& room = const_cast<Session&>(s.env.c.read(sessionProvider).live());
        // The sources cycle 1, 2, 3, giving 5, 5 and 4 rows, and the third argument grows by 1000
        // a row from 10 to 13010 past the room's creation.
        for (int i = 0; i < 14; ++i)
            room.updateSource(1 + i % 3, QStringLiteral("Line %1 of a conversation that fills the columns").arg(i),
                              room.createdAt() + 10 + 1000 * i);
        s.settle(400);
        s.view->grabWindow();  // lays the list out, as the next frame would
        s.settle(400);
        s.view->grabWindow();
        s.settle(100);

        QQuickItem* header = s.find(QStringLiteral("column-header-cell-1"));
        QQuickItem* footer = s.find(QStringLiteral("column-footer-1"));
        QQuickItem* list = s.find(QStringLiteral("conversation-list"));
        ASSERT_TRUE(header && footer && list);
        // clearTop is measured from the footer's own top edge, so it is added to the footer's
        // scene position below.
        const double clearTop = footer->property("chrome").value<QObject*>()->property("clearTop").toDouble();

        // The newest rows are in view at the bottom; the first row once scrolled to the top.
        QList<QQuickItem*> cards = cardsOf(s.view->contentItem());
        ASSERT_FALSE(cards.isEmpty());
        double lowest = 0;
        // A list may keep cards beyond its visible end. Those starting at or below the list's
        // bottom edge are not in view and must not count.
        for (QQuickItem* c : cards)
            if (sceneTop(c) < sceneBottom(list)) lowest = std::max(lowest, sceneBottom(c));
        EXPECT_LE(lowest, sceneTop(footer) + clearTop + 0.5) << "the newest card runs under the footer";

        // Scrolled back as far as the list goes.
        EXPECT_GE(list->property("topMargin").toDouble(), sceneBottom(header) - sceneTop(list));
        // A list's content need not begin at 0, so its start is originY less the margin: with
        // originY 0 and a margin of 60, contentY becomes -60 and the first row sits 60 below the
        // list's top.
        list->setProperty("contentY", list->property("originY").toDouble() - list->property("topMargin").toDouble());
        s.settle(100);
        s.view->grabWindow();
        s.settle(100);
        cards = cardsOf(s.view->contentItem());
        ASSERT_FALSE(cards.isEmpty());
        double highest = 1e9;
        for (QQuickItem* c : cards) highest = std::min(highest, sceneTop(c));
        EXPECT_GE(highest, sceneBottom(header)) << "the first card starts under the header";

        QDir().mkpath(QStringLiteral(LINTRA_ARTEFACT_DIR));
        s.view->grabWindow().save(QStringLiteral(LINTRA_ARTEFACT_DIR "/shell-clearance-%1.png").arg(mode == "talk/mute" ? "vad" : "ptt"));
    }
}

}  // namespace
}  // namespace lintra::test
