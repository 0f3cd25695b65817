// Backdrops give the camera to a scanner and get it back, in virtual time.

#include "app/design/camera/camera_backdrop_access.h"
#include "app/design/camera/camera_view.h"
#include "app/design/qml/design_bridge.h"
#include "platform/toolkit/async.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/quick_test_support.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <coroutine>

namespace lintra::test {
namespace {

// An awaitable that drops the coroutine handle it is given. Nothing can resume the coroutine
// afterwards, which models a camera that is not let go.
struct Never {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};

// A backdrop that takes `releaseMs` to let go, or never (a negative value).
class FakeBackdrop final : public CameraBackdrop {
public:
    FakeBackdrop(Scheduler& s, std::int64_t releaseMs) : s_(s), releaseMs_(releaseMs) {}
    // The count goes up before the first co_await. A QCoro task runs up to that point as soon as
    // it is called, so a test can check `suspends` without advancing time.
    QCoro::Task<> suspend() override {
        ++suspends;
        if (releaseMs_ < 0) {
            Never never;
            co_await never;
        }
        co_await sleepFor(s_, releaseMs_);
    }
    void reopen() override { ++reopens; }
    int suspends = 0, reopens = 0;

private:
    Scheduler& s_;
    std::int64_t releaseMs_;
};

// The container uses the scheduler and `access` refers into the container, so the members must
// stay in this order.
struct Rig {
    FakeScheduler sched;
    Container c{sched};
    CameraBackdropAccess& access = c.read(cameraBackdropAccessProvider);
};

TEST(CameraBackdropAccess, ABackdropThatNeverLetsGoFailsTheWaitAfterTwentySecondsAndReopensAtCountZero) {
    Rig rig;
    FakeBackdrop stuck(rig.sched, -1), quick(rig.sched, 300);
    rig.access.add(&stuck);
    rig.access.add(&quick);
    // Acquiring counts the scanner and asks both backdrops at once; only the wait for them takes
    // virtual time.
    auto waiting = startTask(rig.access.acquireScanner());
    EXPECT_EQ(rig.access.scanners(), 1);
    EXPECT_EQ(stuck.suspends, 1);
    EXPECT_EQ(quick.suspends, 1);
    rig.sched.advance(19'999);
    EXPECT_FALSE(waiting.finished());
    // 19,999 ms plus this one makes exactly 20 seconds, which pins the limit from both sides. The
    // quick backdrop let go after 300 ms, but the wait needs both.
    rig.sched.advance(1);
    ASSERT_TRUE(waiting.finished());
    EXPECT_THROW(waiting.get(), TimeoutError);

    // The scanner gave up but still counts until it lets go.
    EXPECT_EQ(stuck.reopens, 0);
    // Reopening depends on the scanner count alone. The backdrop that never let go is told to
    // reopen as well, and the failed scanner still has to release to bring the count to zero.
    rig.access.releaseScanner();
    EXPECT_EQ(rig.access.scanners(), 0);
    EXPECT_EQ(stuck.reopens, 1);
    EXPECT_EQ(quick.reopens, 1);
    // A release without a scanner changes nothing.
    rig.access.releaseScanner();
    EXPECT_EQ(stuck.reopens, 1);
}

TEST(CameraBackdropAccess, TheWaitEndsWithTheSlowestBackdropAndOnlyTheLastScannerReopens) {
    Rig rig;
    // The backdrops let go side by side, so the wait takes the longer time, 1500 ms, and not the
    // sum of 1700.
    FakeBackdrop a(rig.sched, 200), b(rig.sched, 1500);
    rig.access.add(&a);
    rig.access.add(&b);
    auto first = startTask(rig.access.acquireScanner());
    rig.sched.advance(1499);
    EXPECT_FALSE(first.finished());
    rig.sched.advance(1);
    ASSERT_TRUE(first.finished());
    EXPECT_NO_THROW(first.get());

    auto second = startTask(rig.access.acquireScanner());
    rig.sched.advance(1500);
    ASSERT_TRUE(second.finished());
    EXPECT_EQ(rig.access.scanners(), 2);
    // The count goes from 2 to 1, so the cameras stay with the remaining scanner. The next release
    // reaches 0 and reopens each backdrop once.
    rig.access.releaseScanner();
    EXPECT_EQ(a.reopens, 0);
    rig.access.releaseScanner();
    EXPECT_EQ(a.reopens, 1);
    EXPECT_EQ(b.reopens, 1);

    // Without backdrops the wait is over at once.
    rig.access.remove(&a);
    rig.access.remove(&b);
    auto none = startTask(rig.access.backdropsReleased());
    // Runs what is due without moving the clock, so the task must finish with no delay at all.
    rig.sched.runPending();
    EXPECT_TRUE(none.finished());
}

TEST(CameraView, TheBackdropItemClosesItsCameraForTheScannerAndOpensItAgain) {
    guiApp();
    Rig rig;
    std::vector<SimulatedCameraController*> opened;
    // The override is in place before the QML view is created, so the view gets simulated cameras
    // and no real device is touched.
    rig.c.overrideWith(cameraSourceProvider, [&opened](Container&) -> std::unique_ptr<CameraSource> {
        auto s = std::make_unique<SimulatedCameraSource>();
        s->list = [] { return QList<CameraInfo>{{QStringLiteral("Desk camera"), CameraLens::external, 0}}; };
        s->make = [&opened](const CameraInfo&) {
            auto cam = std::make_unique<SimulatedCameraController>();
            // Keeps a plain pointer for the checks while ownership goes to the caller. It is valid
            // only as long as that controller lives, so the first one is not read again after the
            // scanner takes over.
            opened.push_back(cam.get());
            return cam;
        };
        return s;
    });
    QQmlEngine qml;
    attachDesignEngine(qml, rig.c);
    qml.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&qml);
    // The cameraId matches the name in the simulated list above; that is how the view finds its
    // camera.
    component.setData("import Lintra.Camera\nCameraView { width: 320; height: 180; cameraId: \"Desk camera\" }", QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* view = qobject_cast<CameraView*>(object.get());
    ASSERT_TRUE(view);
    rig.sched.runPending();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(view->live());
    EXPECT_EQ(opened[0]->opens, 1);

    auto acquiring = startTask(rig.access.acquireScanner());
    rig.sched.runPending();
    ASSERT_TRUE(acquiring.finished());
    EXPECT_NO_THROW(acquiring.get());
    EXPECT_FALSE(view->live());

    rig.access.releaseScanner();
    rig.sched.runPending();
    // The view makes a second controller instead of opening the first one again, so the list grows
    // to two and the new one has been opened once.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_TRUE(view->live());
    EXPECT_EQ(opened[1]->opens, 1);

    // The access object outlives the view and was given plain pointers to backdrops, so a view
    // must take itself off the list when it is destroyed.
    object.reset();
    // A view that is gone is no longer asked.
    auto again = startTask(rig.access.acquireScanner());
    rig.sched.runPending();
    EXPECT_TRUE(again.finished());
}

// The larger of the two ratios is the scale. For 1280x720 in 320x320 that is 320/720, which gives
// a width of 568.8889 and, centred, an x of (320 - 568.8889) / 2 = -124.4444. A frame with no
// width gives an empty rectangle instead of a division by zero.
TEST(CameraView, CoverScalingFillsTheTargetAndKeepsTheCentre) {
    struct Case {
        QSizeF frame;
        QRectF target;
        QRectF expected;
    } cases[] = {
        {{1280, 720}, {0, 0, 320, 320}, {-124.4444, 0, 568.8889, 320}},
        {{480, 640}, {0, 0, 320, 320}, {0, -53.3333, 320, 426.6667}},
        {{100, 100}, {10, 10, 50, 50}, {10, 10, 50, 50}},
        {{0, 100}, {0, 0, 50, 50}, {}},
    };
    for (const Case& c : cases) {
        const QRectF r = coverRect(c.frame, c.target);
        // The expected values are rounded to four decimals, so the comparison allows a thousandth.
        EXPECT_NEAR(r.x(), c.expected.x(), 1e-3);
        EXPECT_NEAR(r.y(), c.expected.y(), 1e-3);
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-3);
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-3);
    }
}

}  // namespace
}  // namespace lintra::test
