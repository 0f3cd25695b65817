// The camera scanner in virtual time, with a decoder the test answers frame by frame.

#include "app/design/camera/camera_backdrop_access.h"
#include "app/features/sign_in/qr_camera_controller.h"
#include "app/features/sign_in/qr_decode.h"
#include "platform/toolkit/async.h"
#include "tests/app/features/sign_in/qr_fixtures.h"
#include "tests/support/fake_gateway/event_pump.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <deque>

namespace lintra::test {
namespace {

// Each decode waits until the test answers it.
class ScriptedDecoder final : public QrDecoder {
public:
    // State of one decode call, shared between the suspended coroutine and the test. answer()
    // fills text and done before it resumes waiter, so the coroutine finds both set when it goes
    // on.
    struct Pending {
        bool done = false;
        std::optional<QString> text;
        std::coroutine_handle<> waiter;
    };
    // Awaiters are copied into the coroutine, so they point at the state.
    struct Wait {
        std::shared_ptr<Pending> p;
        bool await_ready() const noexcept { return p->done; }
        void await_suspend(std::coroutine_handle<> h) { p->waiter = h; }
        void await_resume() const noexcept {}
    };
    QCoro::Task<> start() override {
        ++starts;
        co_return;
    }
    // The frame is ignored: the result is whatever answer() puts in p. Each call queues its own
    // Pending and suspends, so pending.size() tells how many decodes are open at once. The
    // coroutine's copy of p keeps the state alive after answer() takes it off the queue.
    QCoro::Task<std::optional<QString>> decode(CameraFramePlane) override {
        auto p = std::make_shared<Pending>();
        pending.push_back(p);
        Wait answered{p};  // named: GCC 12 destroys braced temporaries in co_await twice
        co_await answered;
        co_return p->text;
    }
    void stop() override { ++stops; }
    // Answers the oldest open decode.
    void answer(std::optional<QString> text) {
        ASSERT_FALSE(pending.empty());
        auto p = pending.front();
        pending.pop_front();
        p->text = std::move(text);
        p->done = true;
        // The handle is cleared before the resume, so it cannot be resumed twice. resume() runs
        // the rest of decode and what awaits it inside this call, which is why tests can look at
        // `detected` straight after answer().
        if (auto h = std::exchange(p->waiter, {})) h.resume();
    }
    std::deque<std::shared_ptr<Pending>> pending;
    int starts = 0, stops = 0;
};

class SlowBackdrop final : public CameraBackdrop {
public:
    explicit SlowBackdrop(Scheduler& s) : s_(s) {}
    QCoro::Task<> suspend() override { co_await sleepFor(s_, 5000); }
    void reopen() override { ++reopens; }
    int reopens = 0;

private:
    Scheduler& s_;
};

// Runs a scanner on a fake scheduler with simulated cameras. The camera source's lambdas read
// `cameras` and `openFailure` when called, so a test may change them between building the rig and
// start(). `sched` is declared before the container built on it and so is destroyed after it.
struct ScannerRig {
    explicit ScannerRig(bool realWorker = false) {
        ensureQtApp();
        c.overrideWith(cameraSourceProvider, [this](Container&) -> std::unique_ptr<CameraSource> {
            auto s = std::make_unique<SimulatedCameraSource>();
            s->list = [this] { return cameras; };
            s->make = [this](const CameraInfo& info) {
                auto cam = std::make_unique<SimulatedCameraController>();
                if (openFailure) cam->failOnOpen = openFailure;
                // Recorded before the open is tried, so a camera that fails to open is listed too.
                // The raw pointer is kept because ownership goes to the caller.
                made.push_back({info, cam.get()});
                return cam;
            };
            return s;
        });
        std::unique_ptr<QrDecoder> d;
        // With the real worker `d` and `decoder` both stay null, so such a test must not answer
        // through rig.decoder.
        if (!realWorker) {
            auto scripted = std::make_unique<ScriptedDecoder>();
            decoder = scripted.get();
            d = std::move(scripted);
        }
        scanner = QrCameraController::create(c, [this](const QString& t) { detected.push_back(t); }, std::move(d));
    }
    ~ScannerRig() {
        // Disposal is a coroutine and may wait on the scheduler, so it is run to its end here,
        // while the members its callbacks use still exist.
        if (!scanner->disposed()) runTask(scanner->dispose(), &sched);
    }
    void start() { runTask(scanner->start(), &sched); }
    // Needs an open camera: scanner->camera() is null after a camera dies. The cast holds because
    // the overridden source makes no other kind.
    SimulatedCameraController& camera() { return *static_cast<SimulatedCameraController*>(scanner->camera()); }
    void frame() {
        CameraFramePlane p;
        p.width = p.height = 8;
        p.bytesPerRow = 32;
        p.bytes = QByteArray(256, '\x10');
        camera().deliver(p);
    }

    FakeScheduler sched;
    Container c{sched};
    // The front camera is listed first, so opening Rear shows a choice by lens and not by
    // position.
    QList<CameraInfo> cameras{{QStringLiteral("Front"), CameraLens::front, 0}, {QStringLiteral("Rear"), CameraLens::back, 0}};
    std::optional<CameraError> openFailure;
    std::vector<std::pair<CameraInfo, SimulatedCameraController*>> made;
    ScriptedDecoder* decoder = nullptr;
    std::shared_ptr<QrCameraController> scanner;
    std::vector<QString> detected;
};

TEST(QrCameraController, OneFrameIsInFlightAndTheSameTextIsDeliveredOnceUntilThreeSecondsPass) {
    ScannerRig rig;
    rig.start();
    ASSERT_EQ(rig.made.size(), 1u);
    EXPECT_EQ(rig.made[0].first.name, QStringLiteral("Rear"));  // the back lens first
    EXPECT_TRUE(rig.scanner->streaming());
    EXPECT_EQ(rig.scanner->state().cameraGeneration, 1);

    rig.frame();
    rig.frame();  // dropped: a decode is running
    EXPECT_EQ(rig.decoder->pending.size(), 1u);
    rig.decoder->answer(QStringLiteral("  card-A \n"));
    EXPECT_EQ(rig.detected, std::vector<QString>{QStringLiteral("card-A")});

    // advanceMs counts from the row before, so the first three rows fall 100, 2100 and 3000 ms
    // after the first delivery. The third is delivered because dropped repeats do not restart the
    // three seconds; if they did, it would come just 900 ms into a new window.
    struct Step {
        std::int64_t advanceMs;
        std::optional<QString> text;
        std::size_t deliveredAfter;
    } steps[] = {
        {100, QStringLiteral("card-A"), 1},   // the same text again at once: dropped
        {2000, QStringLiteral("card-A"), 1},  // 2.1 s after: still dropped
        {900, QStringLiteral("card-A"), 2},   // 3 s after the delivery: again
        {10, QStringLiteral("card-B"), 3},    // a new text at once
        {10, QStringLiteral("card-A"), 4},    // and the first one is new again
        {10, std::nullopt, 4},                // no code
        {10, QStringLiteral("   "), 4},       // blank
    };
    for (const Step& s : steps) {
        rig.sched.advance(s.advanceMs);
        rig.frame();
        rig.decoder->answer(s.text);
        EXPECT_EQ(rig.detected.size(), s.deliveredAfter) << s.text.value_or("(none)").toStdString();
    }
    EXPECT_EQ(rig.detected.back(), QStringLiteral("card-A"));
}

TEST(QrCameraController, AnAnswerToAFrameFromBeforeAStopAndRestartIsIgnored) {
    ScannerRig rig;
    rig.start();
    rig.frame();
    runTask(rig.scanner->stop(), &rig.sched);
    EXPECT_FALSE(rig.scanner->streaming());
    EXPECT_FALSE(rig.camera().streaming());
    rig.start();
    EXPECT_EQ(rig.made.size(), 1u);  // the camera stayed open
    // Takes the oldest open decode, the one from before the stop. The frame after it must still be
    // decoded, so the ignored answer may not leave the scanner marked busy.
    rig.decoder->answer(QStringLiteral("stale"));
    EXPECT_TRUE(rig.detected.empty());
    rig.frame();
    rig.decoder->answer(QStringLiteral("fresh"));
    EXPECT_EQ(rig.detected, std::vector<QString>{QStringLiteral("fresh")});
}

TEST(QrCameraController, DisposeDuringTheBackdropWaitOpensNoCameraAndStillGivesTheCameraBack) {
    ScannerRig rig;
    SlowBackdrop backdrop(rig.sched);
    CameraBackdropAccess& access = rig.c.read(cameraBackdropAccessProvider);
    access.add(&backdrop);
    auto starting = startTask(rig.scanner->start());
    rig.sched.advance(1000);
    EXPECT_EQ(access.scanners(), 1);
    auto disposing = startTask(rig.scanner->dispose());
    rig.sched.advance(1000);
    EXPECT_FALSE(disposing.finished());  // waits for the start
    // 1000 + 1000 + 3000 ms reach the end of the backdrop's 5000 ms wait; start and the dispose
    // waiting on it can now finish.
    rig.sched.advance(3000);
    EXPECT_TRUE(starting.finished());
    EXPECT_TRUE(disposing.finished());
    EXPECT_TRUE(rig.made.empty());
    EXPECT_EQ(access.scanners(), 0);
    EXPECT_EQ(backdrop.reopens, 1);
    EXPECT_EQ(rig.decoder->starts, 0);
    // A start after dispose does nothing.
    runTask(rig.scanner->start(), &rig.sched);
    EXPECT_TRUE(rig.made.empty());
}

TEST(QrCameraController, CameraFaultsBecomeTheErrorsTheViewportShows) {
    // noCamera empties the list, so nothing is made; `failure` is raised when the made camera
    // opens. Both permission codes lead to permissionDenied and the busy device to unavailable,
    // each with the camera's own message carried through.
    struct Case {
        const char* name;
        bool noCamera;
        std::optional<CameraError> failure;
        std::optional<QrScanError> expected;
    } cases[] = {
        {"no camera", true, std::nullopt, QrScanError{QrScanErrorKind::unavailable, std::nullopt}},
        {"access refused", false, CameraError(QStringLiteral("CameraAccessDenied"), QStringLiteral("no access")),
         QrScanError{QrScanErrorKind::permissionDenied, QStringLiteral("no access")}},
        {"permission code", false, CameraError(QStringLiteral("permissionError"), QStringLiteral("x")),
         QrScanError{QrScanErrorKind::permissionDenied, QStringLiteral("x")}},
        {"device busy", false, CameraError(QStringLiteral("CameraError"), QStringLiteral("busy")),
         QrScanError{QrScanErrorKind::unavailable, QStringLiteral("busy")}},
    };
    for (const Case& c : cases) {
        ScannerRig rig;
        if (c.noCamera) rig.cameras.clear();
        rig.openFailure = c.failure;
        rig.start();
        EXPECT_EQ(rig.scanner->error(), c.expected) << c.name;
        EXPECT_FALSE(rig.scanner->streaming()) << c.name;
        if (!c.noCamera) {
            ASSERT_EQ(rig.made.size(), 1u);
            EXPECT_TRUE(rig.made[0].second->disposed) << c.name;  // not kept, so closed
        }
    }

    // A camera that dies while scanning is dropped (closed a step later) and the error says why;
    // "Retry camera" opens a new one.
    ScannerRig rig;
    rig.start();
    // Kept now because scanner->camera() turns null as soon as the camera dies, while this object
    // is closed later by the scheduler.
    SimulatedCameraController* first = rig.made[0].second;
    rig.camera().die(QStringLiteral("unplugged"));
    EXPECT_EQ(rig.scanner->error(), (QrScanError{QrScanErrorKind::unavailable, QStringLiteral("unplugged")}));
    EXPECT_EQ(rig.scanner->camera(), nullptr);
    EXPECT_EQ(rig.scanner->state().cameraGeneration, 2);
    EXPECT_FALSE(first->disposed);
    rig.sched.runPending();
    EXPECT_TRUE(first->disposed);
    rig.start();
    EXPECT_EQ(rig.made.size(), 2u);
    EXPECT_EQ(rig.scanner->error(), std::nullopt);
    EXPECT_TRUE(rig.scanner->streaming());
}

TEST(QrCameraController, TheWorkerThreadReadsAPassCardFromTheSimulatedCamera) {
    ScannerRig rig(true);
    rig.start();
    const QString card = QStringLiteral(R"({"p":"pass-1","k":"secret-1"})");
    const QImage frame = onCanvas(qrModules(card), {1280, 720}, 400);
    // Frames keep coming while the worker decodes; those that find it busy are dropped.
    ASSERT_TRUE(pumpUntil(
        [&] {
            // The worker runs on a real thread while the scheduler's time is virtual, so the
            // picture is shown again on each pass until a text comes back.
            rig.camera().show(frame);
            return !rig.detected.empty();
        },
        &rig.sched, 60000));
    EXPECT_EQ(rig.detected.front(), card);
}

}  // namespace
}  // namespace lintra::test
