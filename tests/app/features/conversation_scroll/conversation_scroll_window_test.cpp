// The scroller on a real Qt Quick list offscreen: a room that grows by a row every 200 ms is kept
// at its bottom before each frame shows, a drag detaches it, the jump button appears after 30 s
// without activity and brings the list back.

#include "app/features/conversation_scroll/conversation_scroll.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/quick_test_support.h"
#include "tests/support/window_test_support.h"

#include <QAnimationDriver>
#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace lintra::test {
namespace {

// Rows are 48 px, so the list outgrows its 600 px window only at the 13th: 13 × 48 plus the two 8
// px margins is 640. StopAtBounds keeps a drag or flick from overshooting, so contentY can be
// compared with the bottom directly. The test reaches addRow and the list by their names as
// strings.
const char* kScene = R"(
import QtQuick
Item {
    width: 400; height: 600
    function addRow() { rows.append({}) }
    ListModel { id: rows; ListElement {} ListElement {} ListElement {} ListElement {} }
    ListView {
        id: list
        objectName: "list"
        anchors.fill: parent
        model: rows
        topMargin: 8
        bottomMargin: 8
        boundsBehavior: Flickable.StopAtBounds
        delegate: Rectangle { width: ListView.view.width; height: 48; color: index % 2 ? "#ddd" : "#bbb"
            Text { text: "row " + index; anchors.centerIn: parent } }
    }
}
)";

// Cards that take their own presses over the list, and the jump button of the view over them.
const char* kCardScene = R"(
import QtQuick
import Lintra.ConversationScroll
Item {
    id: root
    width: 400; height: 600
    property ConversationScroll scroller: null
    property int cardClicks: 0
    function addRow() { rows.append({}) }
    ListModel { id: rows; ListElement {} ListElement {} }
    ListView {
        id: list
        objectName: "list"
        anchors.fill: parent
        model: rows
        topMargin: 8
        bottomMargin: 8
        boundsBehavior: Flickable.StopAtBounds
        delegate: Rectangle {
            width: ListView.view.width; height: 48; color: index % 2 ? "#ddd" : "#bbb"
            Text { text: "card " + index; anchors.centerIn: parent }
            MouseArea { anchors.fill: parent; onClicked: root.cardClicks++ }
        }
    }
    Loader {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 48
        active: root.scroller !== null
        sourceComponent: JumpToBottomButton { scroll: root.scroller }
    }
}
)";

// Members are built in declaration order and destroyed in reverse: the application comes before
// the view, and the scheduler outlives the view. Keep that order when adding members.
struct WindowRig {
    struct AppFirst {
        AppFirst() { guiApp(); }
    } app;  // before any window
    // Virtual time for the scroller, moved by the tests' advance calls. Qt Quick's own movement
    // here runs in real time, which is why the tests mix advance with waits.
    FakeScheduler scheduler;
    QQuickView view;
    QQuickItem* root = nullptr;
    QQuickItem* list = nullptr;
    ConversationScroll* scroll = nullptr;
    int framesOffBottom = 0;  // frames drawn while a following list stood above its bottom

    // Builds the scene from a string. The import path is set before the source is compiled,
    // because a scene may import Lintra.ConversationScroll. The file URL only gives the source a
    // base address and a name in error messages; the text itself comes from the string.
    explicit WindowRig(const char* scene = kScene) {
        view.engine()->addImportPath(QStringLiteral(LINTRA_QML_DIR));
        QQmlComponent c(view.engine());
        c.setData(scene, QUrl::fromLocalFile(QDir::currentPath() + "/scroll_scene.qml"));
        root = qobject_cast<QQuickItem*>(c.create());
        if (!root) ADD_FAILURE() << c.errorString().toStdString();
        view.setContent(QUrl(), nullptr, root);
        view.resize(400, 600);
        test::showActive(view);
        list = root->findChild<QQuickItem*>("list");
        scroll = new ConversationScroll(scheduler, root);
        scroll->setAnimationDuration(60);
        scroll->setList(list);
        // beforeSynchronizing comes after polish and layout and before the scene graph takes its
        // copy, so the positions read are those the frame will draw. The direct connection makes
        // the check run at that moment; a queued one would see a later state. The difference is
        // signed, so a list too short to scroll, whose bottom value is negative, is not counted.
        QObject::connect(&view, &QQuickWindow::beforeSynchronizing, &view, [this] {
            if (scroll->following() && maxY() - contentY() > 2) ++framesOffBottom;
        }, Qt::DirectConnection);
        // Lays the list out once, so the tests start from real extents.
        frame();
    }
    double contentY() const { return list->property("contentY").toDouble(); }
    // The contentY at which the last row and the bottom margin end at the window's lower edge.
    // With 34 rows and an origin of 0 that is 1632 + 8 - 600 = 1040; with the first 4 rows it is
    // 192 + 8 - 600 = -400. originY is added because a ListView may move its origin away from 0.
    double maxY() const {
        return list->property("originY").toDouble() + list->property("contentHeight").toDouble() +
               list->property("bottomMargin").toDouble() - list->height();
    }
    void frame() {
        // The grab draws synchronously instead of waiting for the render loop, and the events
        // handled after it include those the frame itself queued, so a caller reads the state
        // after both.
        view.grabWindow();  // polish, layout and draw one frame now
        QCoreApplication::processEvents();
    }
    // Draws a frame for each row, so the check in beforeSynchronizing sees every growth step and a
    // late correction cannot hide behind the next row.
    void addRow() {
        QMetaObject::invokeMethod(root, "addRow");
        frame();
    }
};

TEST(ConversationScrollWindow, AGrowingRoomIsFollowedDetachedByADragAndBroughtBackByTheButton) {
    WindowRig r;
    // The 4 starting rows become 34, or 1632 px of content, so the list passes from too short to
    // scroll to well over a screen while it is being followed.
    for (int i = 0; i < 30; ++i) {
        r.addRow();
        r.scheduler.advance(200);
    }
    EXPECT_NEAR(r.contentY(), r.maxY(), 0.5);
    EXPECT_EQ(r.framesOffBottom, 0);
    EXPECT_TRUE(r.scroll->following());

    // The finger pulls the list 300 px towards earlier rows.
    QPoint p(200, 200);
    QTest::mousePress(&r.view, Qt::LeftButton, {}, p);
    // The pointer goes from y 200 to 520 in 20 moves, staying inside the window. The 16 ms delays
    // are real time and give the drag a speed, so a run-out may follow the release.
    for (int i = 0; i < 20; ++i) {
        p.ry() += 16;
        QTest::mouseMove(&r.view, p, 16);
    }
    QTest::mouseRelease(&r.view, Qt::LeftButton, {}, p, 16);
    // "moving" covers the run-out as well as the drag; a position read earlier could still change
    // and would spoil heldAt as a reference.
    QTRY_VERIFY_WITH_TIMEOUT(!r.list->property("moving").toBool(), 20000);
    r.frame();
    EXPECT_FALSE(r.scroll->following());
    EXPECT_TRUE(r.scroll->buttonWanted());
    const double heldAt = r.contentY();
    // A loose bound, since the distance that starts a drag is lost from the travel and a run-out
    // adds to it.
    EXPECT_GT(r.maxY() - heldAt, 100);

    // Ten rows push the bottom 480 px further down, while the detached list must keep its place.
    for (int i = 0; i < 10; ++i) {
        r.addRow();
        r.scheduler.advance(200);
    }
    EXPECT_NEAR(r.contentY(), heldAt, 0.5);
    // Starts the wait afresh at the present virtual time, so the two advances below meet the limit
    // exactly: 29,999 ms is too early and 30,000 ms is enough.
    r.scroll->noteActivity();
    r.scheduler.advance(29'999);
    EXPECT_FALSE(r.scroll->buttonRevealed());
    r.scroll->jumpToLatest();  // not revealed: nothing happens
    r.frame();
    EXPECT_NEAR(r.contentY(), heldAt, 0.5);
    r.scheduler.advance(1);
    EXPECT_TRUE(r.scroll->buttonRevealed());

    r.scroll->jumpToLatest();
    r.frame();
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(r.contentY() - r.maxY()) < 0.5, 20000);
    EXPECT_TRUE(r.scroll->following());
    EXPECT_FALSE(r.scroll->buttonRevealed());
    // The list counts as following while it may still be animating down, and frames drawn on the
    // way would be counted as off the bottom. The counter is therefore cleared only after the
    // animation ends.
    QTRY_VERIFY_WITH_TIMEOUT(!r.scroll->scroller()->autoScroll().isAnimating, 20000);
    r.framesOffBottom = 0;
    // No virtual time passes between these rows, so following has to work from the layout alone
    // and not from a scheduled step.
    for (int i = 0; i < 5; ++i) r.addRow();
    EXPECT_NEAR(r.contentY(), r.maxY(), 0.5);
    EXPECT_EQ(r.framesOffBottom, 0);
    QDir().mkpath(LINTRA_ARTEFACT_DIR);
    r.view.grabWindow().save(QStringLiteral(LINTRA_ARTEFACT_DIR "/growing_room.png"));
}


// The 30 s before the jump button shows restart with every press, wherever it lands (here on a
// card that takes the press itself), and with every wheel step; the button's own press brings
// the list back.
TEST(ConversationScrollWindow, ThePressOnACardRestartsTheJumpButtonsWaitAndItsPressJumps) {
    WindowRig r(kCardScene);
    QQuickItem* root = r.root;
    ASSERT_NE(root, nullptr);
    // The scroller is made after the scene, so the Loader stays inactive until this property is
    // set and only then creates the button.
    root->setProperty("scroller", QVariant::fromValue(r.scroll));
    for (int i = 0; i < 40; ++i) {
        r.addRow();
        r.scheduler.advance(200);
    }
    ASSERT_NEAR(r.contentY(), r.maxY(), 0.5);
    ASSERT_TRUE(r.scroll->following());

    // Wheel steps towards earlier cards detach the list.
    for (int i = 0; i < 6; ++i) {
        // An angle delta of 120 is one notch of an ordinary wheel, and a positive one scrolls
        // towards the start. The event is sent straight to the window and handled before sendEvent
        // returns.
        QWheelEvent wheel(QPointF(200, 300), r.view.mapToGlobal(QPointF(200, 300)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&r.view, &wheel);
        r.frame();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.list->property("moving").toBool(); }, 20000));
    r.frame();
    ASSERT_FALSE(r.scroll->following());
    ASSERT_TRUE(r.scroll->buttonWanted());

    // In virtual time from the last wheel step, the press comes at 20 s. At 30 s the wheel's wait
    // would be over but the press is only 10 s old; at 49.999 s the button is still hidden, and at
    // 50 s it shows.
    r.scheduler.advance(20'000);
    QTest::mouseClick(&r.view, Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_EQ(root->property("cardClicks").toInt(), 1) << "the card took its press";
    r.scheduler.advance(10'000);
    EXPECT_FALSE(r.scroll->buttonRevealed()) << "30 s after the wheel, 10 s after the press";
    r.scheduler.advance(19'999);
    EXPECT_FALSE(r.scroll->buttonRevealed());
    r.scheduler.advance(1);
    ASSERT_TRUE(r.scroll->buttonRevealed()) << "30 s after the press";
    QQuickItem* button = root->findChild<QQuickItem*>("jump-to-bottom-button");
    ASSERT_NE(button, nullptr);
    // The fade runs on Qt Quick's real-time animations, which advancing the scheduler does not
    // move, so it needs a wait of its own before the picture and the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->parentItem()->opacity() > 0.99; }, 5000));
    r.frame();
    QDir().mkpath(LINTRA_ARTEFACT_DIR);
    r.view.grabWindow().save(QStringLiteral(LINTRA_ARTEFACT_DIR "/jump_button_after_press.png"));

    // Mouse events take window coordinates, so the centre is mapped out of the button's own.
    const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    QTest::mouseClick(&r.view, Qt::LeftButton, {}, centre);
    r.frame();
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(r.contentY() - r.maxY()) < 0.5; }, 20000));
    EXPECT_TRUE(r.scroll->following());
    EXPECT_FALSE(r.scroll->buttonRevealed());
    EXPECT_EQ(root->property("cardClicks").toInt(), 1) << "the button's press reached no card under it";
}

// The extra 0, 8 or 16 px per row does not grow with the zoom: rows of 40, 48 and 56 px become 60,
// 68 and 76 at 1.5. Multiplying contentY by the zoom would therefore miss the point. The object
// names let a row be found again after a relayout.
const char* kPinchScene = R"(
import QtQuick
Item {
    id: root
    width: 400; height: 600
    property real zoom: 1
    ListView {
        id: list
        objectName: "list"
        anchors.fill: parent
        model: 60
        topMargin: 8
        bottomMargin: 8
        boundsBehavior: Flickable.StopAtBounds
        delegate: Rectangle {
            required property int index
            property var entry: []
            objectName: "row-" + index
            width: ListView.view.width; height: Math.round(40 * root.zoom) + (index % 3) * 8
            color: index % 2 ? "#ddd" : "#bbb"
            Text { text: "row " + index; anchors.centerIn: parent; font.pixelSize: 12 * root.zoom }
        }
    }
}
)";

TEST(ConversationScrollWindow, APinchKeepsThePointUnderTheFingersWhileEveryRowGrows) {
    struct AppFirst {
        AppFirst() { guiApp(); }
    } app;
    FakeScheduler scheduler;
    QQuickView view;
    QQmlComponent c(view.engine());
    c.setData(kPinchScene, QUrl::fromLocalFile(QDir::currentPath() + "/pinch_scene.qml"));
    auto* root = qobject_cast<QQuickItem*>(c.create());
    ASSERT_TRUE(root) << c.errorString().toStdString();
    view.setContent(QUrl(), nullptr, root);
    view.resize(400, 600);
    test::showActive(view);
    QQuickItem* list = root->findChild<QQuickItem*>("list");
    auto* scroll = new ConversationScroll(scheduler, root);
    scroll->setList(list);
    auto frame = [&] {
        view.grabWindow();
        QCoreApplication::processEvents();
    };
    frame();
    // Following must end first, or the list could be taken back to its bottom instead of staying
    // at 900.
    scroll->scroller()->runtime().stopBottomFollow();
    list->setProperty("contentY", 900.0);
    frame();
    ASSERT_NEAR(list->property("contentY").toDouble(), 900, 0.5);

    // The fingers at 300 px down the list: the row there and the point inside it.
    const double focal = 300;
    // childAt expects the content item's coordinates, which move with the scroll: y 300 in the
    // list is 1200 there when contentY is 900.
    auto rowUnder = [&](double y) -> QQuickItem* {
        const QPointF p = list->mapToItem(list->property("contentItem").value<QQuickItem*>(), QPointF(10, y));
        return list->property("contentItem").value<QQuickItem*>()->childAt(p.x(), p.y());
    };
    QQuickItem* row = rowUnder(focal);
    ASSERT_TRUE(row);
    const QString name = row->objectName();
    // The finger's place as a share of the row's height. A 48 px row whose top stands at 292 gives
    // 8 / 48, one sixth; at zoom 1.5 that row is 68 px tall and its top has to stand near 288.7.
    const double ratio = (focal - row->mapToItem(list, QPointF()).y()) / row->height();
    scroll->focusAt(list->mapToGlobal(QPointF(200, focal)));
    EXPECT_TRUE(scroll->scroller()->runtime().isUserControlled()) << "a pinch holds the list";

    for (double zoom : {1.2, 1.5, 1.9, 1.3}) {
        // The first frame lays the rows out at their new heights, focusAt then repeats the unmoved
        // finger position as a pinch update would, and the second frame shows the result. The last
        // zoom is smaller than the one before, so shrinking is covered too.
        root->setProperty("zoom", zoom);
        frame();
        scroll->focusAt(list->mapToGlobal(QPointF(200, focal)));
        frame();
        // Looked up by name each time, because the list may destroy and recreate its delegates as
        // the heights change, which would leave an old pointer dangling.
        QQuickItem* same = nullptr;
        for (QQuickItem* item : list->property("contentItem").value<QQuickItem*>()->childItems())
            if (item->objectName() == name) same = item;
        ASSERT_TRUE(same) << "zoom " << zoom;
        const double at = same->mapToItem(list, QPointF()).y() + ratio * same->height();
        EXPECT_NEAR(at, focal, 1) << "zoom " << zoom;
    }

    scroll->release();
    EXPECT_FALSE(scroll->scroller()->pinchAnchor().active());
    EXPECT_FALSE(scroll->scroller()->pinchAnchor().targetPixels());
    root->setProperty("zoom", 1.0);
    frame();
    QQuickItem* after = nullptr;
    for (QQuickItem* item : list->property("contentItem").value<QQuickItem*>()->childItems())
        if (item->objectName() == name) after = item;
    // Without the hold the row may have left the area the list keeps delegates for; then there is
    // nothing to measure.
    if (after) {
        const double at = after->mapToItem(list, QPointF()).y() + ratio * after->height();
        EXPECT_GT(std::abs(at - focal), 1) << "after the pinch nothing holds the point any more";
    }
}

// Qt Quick's animations advance only when the test says so, in frames of 10 ms.
class StepAnimations final : public test::SteppedAnimationDriver {
public:
    StepAnimations() : SteppedAnimationDriver(10) {}
    void step(qint64 ms) {
        QCoreApplication::processEvents();  // a started animation registers with the timer on the next turn
        SteppedAnimationDriver::step(ms);
    }
};

// One part starts shown and the other hidden, so both starting states are covered. The aliases let
// the test switch them from the root.
const char* kRevealScene = R"(
import QtQuick
import Lintra.ConversationScroll
Item {
    width: 400; height: 300
    property alias leftHidden: left.hidden
    property alias topHidden: top.hidden
    ChromeReveal {
        id: left
        objectName: "left"
        edge: ChromeReveal.Edge.Left
        duration: 200
        Rectangle { objectName: "rail"; width: 60; height: 200; color: "#4a7" }
    }
    ChromeReveal {
        id: top
        objectName: "top"
        x: 100
        edge: ChromeReveal.Edge.Top
        duration: 200
        hidden: true
        Rectangle { objectName: "header"; width: 200; height: 40; color: "#47a" }
    }
}
)";

TEST(ChromeRevealWindow, ChromeSlidesOutOfItsEdgeLeavesTheLayoutAndTurnsRoundWhereItIs) {
    struct AppFirst {
        AppFirst() { guiApp(); }
    } app;
    // Before the window is made, so no render loop's driver comes first (a loop's own, put in
    // later, is refused). Put in after the first frame, the slide stood still whenever other
    // tests' windows had run earlier in the same program.
    auto* animations = new StepAnimations;
    animations->install();
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral(LINTRA_QML_DIR));
    QQmlComponent c(view.engine());
    c.setData(kRevealScene, QUrl::fromLocalFile(QDir::currentPath() + "/reveal_scene.qml"));
    auto* root = qobject_cast<QQuickItem*>(c.create());
    ASSERT_TRUE(root) << c.errorString().toStdString();
    view.setContent(QUrl(), nullptr, root);
    view.resize(400, 300);
    test::showActive(view);
    view.grabWindow();
    QCoreApplication::processEvents();
    auto* left = root->findChild<QQuickItem*>("left");
    auto* top = root->findChild<QQuickItem*>("top");
    auto* rail = root->findChild<QQuickItem*>("rail");
    auto* header = root->findChild<QQuickItem*>("header");
    ASSERT_TRUE(left && top && rail && header);

    // Created shown: full size at once; created hidden: out of the layout, nothing running.
    EXPECT_DOUBLE_EQ(left->width(), 60);
    EXPECT_DOUBLE_EQ(left->opacity(), 1);
    EXPECT_FALSE(top->isVisible());
    EXPECT_DOUBLE_EQ(top->width(), 0);
    EXPECT_DOUBLE_EQ(top->height(), 0);

    // Hiding the rail: it narrows from its left edge, its right-hand part showing last.
    root->setProperty("leftHidden", true);
    // A quarter of the 200 ms duration. The checks ask only for a width between the ends, so they
    // do not depend on the easing curve.
    animations->step(50);
    const double midWidth = left->width();
    EXPECT_GT(midWidth, 0);
    EXPECT_LT(midWidth, 60);
    // The rail keeps its 60 px while its parent narrows: at a width of 45 it would stand at x -15,
    // with its right edge still at 45.
    EXPECT_NEAR(rail->mapToItem(left, QPointF(rail->width(), 0)).x(), left->width(), 0.01)
        << "the rail is aligned to the part's right edge";
    EXPECT_LT(left->opacity(), 1);
    // Shown again half-way: it turns round from where it is, without a jump.
    root->setProperty("leftHidden", false);
    animations->step(10);
    // At an even pace 10 ms covers 3 px of the 60, so 8 px leaves room for easing.
    EXPECT_NEAR(left->width(), midWidth, 8);
    // Twice the duration, so the slide is sure to have ended and exact values can be compared.
    animations->step(400);
    EXPECT_DOUBLE_EQ(left->width(), 60);
    EXPECT_TRUE(left->isVisible());
    // Hidden to the end: it leaves the layout.
    root->setProperty("leftHidden", true);
    animations->step(400);
    EXPECT_FALSE(left->isVisible());
    EXPECT_DOUBLE_EQ(left->width(), 0);

    // The header slides down from above as it shows; toggled twice quickly it ends hidden.
    root->setProperty("topHidden", false);
    animations->step(50);
    EXPECT_TRUE(top->isVisible());
    // The header is 40 px tall, so a y between -40 and 0 means it is partly in view.
    EXPECT_LT(header->mapToItem(top, QPointF()).y(), 0);
    EXPECT_GT(header->mapToItem(top, QPointF()).y(), -40);
    animations->step(400);
    EXPECT_NEAR(header->mapToItem(top, QPointF()).y(), 0, 0.01);
    QDir().mkpath(LINTRA_ARTEFACT_DIR);
    view.grabWindow().save(QStringLiteral(LINTRA_ARTEFACT_DIR "/chrome_reveal_header_shown.png"));
    // No animation time passes between the three changes, so the last value has to win over slides
    // that were started and replaced at once.
    root->setProperty("topHidden", true);
    root->setProperty("topHidden", false);
    root->setProperty("topHidden", true);
    animations->step(400);
    EXPECT_FALSE(top->isVisible());
    animations->uninstall();
    delete animations;
}

}  // namespace
}  // namespace lintra::test
