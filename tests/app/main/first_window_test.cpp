#include "app/main/app_root.h"
#include "app/app_shell/screen_frame.h"
#include "tests/support/quick_test_support.h"
#include "tests/support/window_test_support.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTest>
#include <QThread>

#include <atomic>

namespace lintra::test {
namespace {

// Kept to the end of the process: a window's render thread may outlive the tests' windows.
QGuiApplication& app() { return guiApp(); }

TEST(FirstWindow, FitsTheAvailablePartOfItsScreenAndKeepsASizeTheShellGave) {
    app();
    QQuickView fresh;
    const QSize avail = fresh.screen()->availableGeometry().size();
    sizeFirstWindow(fresh);
    EXPECT_EQ(fresh.size(), QSize(1280, 800).boundedTo(avail));
    // The offscreen screen is smaller than the preferred size, so this shows the fit.
    EXPECT_LT(avail.width(), 1280);

    QQuickView placed;
    placed.resize(300, 200);
    sizeFirstWindow(placed);
    EXPECT_EQ(placed.size(), QSize(300, 200));
}

// The shell shows the window before App fills it, so its empty frames come first. On a render
// thread a frame's swap reaches the window's thread queued behind what it does then: one drawn
// while the screen was being built is told only once the screen is in. The frame told must be one
// that drew the screen. (Offscreen the frames are drawn on the window's thread and the swap is
// told at once; the desktop renderer's run shows the render thread's order.)
TEST(FirstWindow, TellsTheFirstFrameThatDrewItsScreenNotTheSwapOfAnEarlierOne) {
    app();
    QQuickView view;
    view.resize(320, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(drawPendingFrame(view));

    // What the render thread does, in its order.
    std::atomic<int> syncs{0}, swaps{0};
    std::atomic<bool> screenSynced{false}, screenSwapped{false};
    QObject::connect(&view, &QQuickWindow::afterSynchronizing, &view, [&] {
        ++syncs;
        if (view.rootObject()) screenSynced = true;
    }, Qt::DirectConnection);
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        ++swaps;
        if (screenSynced) screenSwapped = true;
    }, Qt::DirectConnection);
    int told = 0;
    bool screenDrawnWhenTold = false;
    afterFrameDrawing(view, [&] { return view.rootObject() != nullptr; }, [&] {
        ++told;
        screenDrawnWhenTold = screenSwapped;
    });

    // An empty frame is synchronised; its swap comes while this thread builds the screen and
    // handles no event.
    view.update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return syncs > 0; }, 10000));
    view.setSource(QUrl(QStringLiteral("data:text/plain,import QtQuick; Rectangle { color: \"#204060\" }")));
    ASSERT_NE(view.rootObject(), nullptr);
    const QDeadlineTimer deadline(10000);
    while (swaps < syncs && !deadline.hasExpired()) QThread::yieldCurrentThread();
    ASSERT_EQ(swaps.load(), syncs.load());
    EXPECT_FALSE(screenSwapped);

    ASSERT_TRUE(QTest::qWaitFor([&] { return told > 0; }, 10000));
    EXPECT_TRUE(screenDrawnWhenTold);
    // Once only, however many frames follow.
    ASSERT_TRUE(drawPendingFrame(view));
    EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace lintra::test
