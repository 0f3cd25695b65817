// The scroller on a real Qt Quick list offscreen: a room that grows by a row every 200 ms is kept
// at its bottom before each frame shows, a drag detaches it, the jump button appears after 30 s
// without activity and brings the list back.

#include "app/features/conversation_scroll/conversation_scroll.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/quick_test_support.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace lintra::test {
namespace {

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

struct WindowRig {
    struct AppFirst {
        AppFirst() { guiApp(); }
    } app;  // before any window
    FakeScheduler scheduler;
    QQuickView view;
    QQuickItem* root = nullptr;
    QQuickItem* list = nullptr;
    ConversationScroll* scroll = nullptr;
    int framesOffBottom = 0;  // frames drawn while a following list stood above its bottom

    WindowRig() {
        view.engine()->addImportPath(QStringLiteral(LINTRA_QML_DIR));
        QQmlComponent c(view.engine());
        c.setData(kScene, QUrl::fromLocalFile(QDir::currentPath() + "/scroll_scene.qml"));
        root = qobject_cast<QQuickItem*>(c.create());
        if (!root) ADD_FAILURE() << c.errorString().toStdString();
        view.setContent(QUrl(), nullptr, root);
        view.resize(400, 600);
        view.show();
        list = root->findChild<QQuickItem*>("list");
        scroll = new ConversationScroll(scheduler, root);
        scroll->setAnimationDuration(60);
        scroll->setList(list);
        QObject::connect(&view, &QQuickWindow::beforeSynchronizing, &view, [this] {
            if (scroll->following() && maxY() - contentY() > 2) ++framesOffBottom;
        }, Qt::DirectConnection);
        frame();
    }
    double contentY() const { return list->property("contentY").toDouble(); }
    double maxY() const {
        return list->property("originY").toDouble() + list->property("contentHeight").toDouble() +
               list->property("bottomMargin").toDouble() - list->height();
    }
    void frame() {
        view.grabWindow();  // polish, layout and draw one frame now
        QCoreApplication::processEvents();
    }
    void addRow() {
        QMetaObject::invokeMethod(root, "addRow");
        frame();
    }
};

TEST(ConversationScrollWindow, AGrowingRoomIsFollowedDetachedByADragAndBroughtBackByTheButton) {
    WindowRig r;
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
    for (int i = 0; i < 20; ++i) {
        p.ry() += 16;
        QTest::mouseMove(&r.view, p, 16);
    }
    QTest::mouseRelease(&r.view, Qt::LeftButton, {}, p, 16);
    QTRY_VERIFY_WITH_TIMEOUT(!r.list->property("moving").toBool(), 20000);
    r.frame();
    EXPECT_FALSE(r.scroll->following());
    EXPECT_TRUE(r.scroll->buttonWanted());
    const double heldAt = r.contentY();
    EXPECT_GT(r.maxY() - heldAt, 100);

    for (int i = 0; i < 10; ++i) {
        r.addRow();
        r.scheduler.advance(200);
    }
    EXPECT_NEAR(r.contentY(), heldAt, 0.5);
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
    QTRY_VERIFY_WITH_TIMEOUT(!r.scroll->scroller()->autoScroll().isAnimating, 20000);
    r.framesOffBottom = 0;
    for (int i = 0; i < 5; ++i) r.addRow();
    EXPECT_NEAR(r.contentY(), r.maxY(), 0.5);
    EXPECT_EQ(r.framesOffBottom, 0);
    QDir().mkpath(LINTRA_ARTEFACT_DIR);
    r.view.grabWindow().save(QStringLiteral(LINTRA_ARTEFACT_DIR "/growing_room.png"));
}

}  // namespace
}  // namespace lintra::test
