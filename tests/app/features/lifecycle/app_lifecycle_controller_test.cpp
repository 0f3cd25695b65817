/*
 * Drives the app lifecycle controller through host state changes, quits and voice hand-backs on a
 * scheduler that the tests advance by hand, then checks the resulting states, log events and
 * neighbour calls. The fixture overrides the host profile and the neighbours before it reads the
 * controller, and the neighbour hooks append to one shared list, so a test can compare the order
 * of effects. Delays and failures are fixture fields that the hooks read when they run, so a test
 * can change them between steps. The blocked-write test uses an engine of its own, with writes on
 * a real worker thread.
 */
#include "app/features/lifecycle/app_lifecycle_controller.h"
#include "app/features/lifecycle/lifecycle_neighbours.h"
#include "tests/support/settings_state_support.h"
#include "tests/support/fake_gateway/event_pump.h"

#include <atomic>
#include <thread>
#include <gtest/gtest.h>

#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lintra::test {
namespace {

::testing::Environment* const qtEnv = ::testing::AddGlobalTestEnvironment(new QtApp);

// The background hooks of the audio facet, recorded; each may be made to fail or take time.
class BackgroundAudioPort final : public SettingAudioPort {
public:
    explicit BackgroundAudioPort(Scheduler& s) : s_(s) {}
    QCoro::Task<> finaliseTakesForBackground() override {
        calls.push_back("finalise");
        co_return;
    }
    QCoro::Task<bool> drainTakesForBackground() override {
        calls.push_back("drain");
        co_return true;
    }
    // The call is recorded before the wait and the throw, so a test sees "release" while the
    // release is still pending and also when it fails. The end comes 10 ms later, which is why
    // tests advance by 10.
    QCoro::Task<> releaseAudioForBackground() override {
        calls.push_back("release");
        co_await sleepFor(s_, 10);
        if (releaseThrows) throw std::runtime_error("release refused");
    }
    bool holdsParkedMic() const override { return parked; }
    std::vector<std::string> calls;
    bool releaseThrows = false;
    bool parked = false;

private:
    Scheduler& s_;
};

class ControllerTest : public ::testing::Test {
protected:
    explicit ControllerTest(HostProfile profile = hostProfileOf())
        : e(AppRuntimeRole::primary, false, [this](Container& c) -> std::unique_ptr<SettingAudioPort> {
              auto p = std::make_unique<BackgroundAudioPort>(c.scheduler());
              // A plain pointer is kept for the tests while ownership leaves with the returned
              // pointer. Since this runs inside the engine's constructor, a port member declared
              // after the engine would be set back to null by its own initialiser.
              port = p.get();
              return p;
          }) {
        // The profile is captured by value because the lambda may run after the constructor's
        // parameter is gone.
        e.c.overrideWith(hostProfileProvider, [profile](Container&) {
            return std::make_unique<HostProfileHolder>(HostProfileHolder{profile});
        });
        e.c.overrideWith(lifecycleNeighboursProvider, [this](Container&) {
            auto n = std::make_unique<LifecycleNeighbours>();
            // Reads the field at call time, so a test sets playbacks before the step that should
            // see it.
            n->activePlaybacks = [this] { return playbacks; };
            n->onAppReturned = [this] { calls.push_back("returned"); };
            n->onAppBackgrounded = [this] { calls.push_back("backgrounded"); };
            n->setHolding = [this](bool on) { calls.push_back(on ? "holding:on" : "holding:off"); };
            n->clearPttTriggers = [this] { calls.push_back("clearPtt"); };
            n->clearMuteAllHolds = [this] { calls.push_back("clearMuteAll"); };
            n->heldColumn = [this] { return heldColumn; };
            n->holdRelease = [this](int col) { calls.push_back("holdRelease:" + std::to_string(col)); };
            // Recorded on entry, so the count tells attempts and not successes. The failure flag
            // is read after the wait, and with historyMs at 0 there is no wait.
            n->flushHistory = [this]() -> QCoro::Task<> {
                calls.push_back("flushHistory");
                if (historyMs > 0) co_await sleepFor(e.sched, historyMs);
                if (historyThrows) throw std::runtime_error("disk full");
            };
            // Two entries tell a started upload from an ended one: "upload" without "uploaded"
            // means it is still running.
            n->uploadLogsOnExit = [this]() -> QCoro::Task<> {
                calls.push_back("upload");
                if (uploadMs > 0) co_await sleepFor(e.sched, uploadMs);
                calls.push_back("uploaded");
            };
            // Keeps the bound it was handed for the test to check but does not obey it, so giving
            // up in time is left to the controller. Unlike the other two hooks, it awaits the
            // sleep even when takesMs is 0.
            n->finishTakesForQuit = [this](std::int64_t boundMs) -> QCoro::Task<bool> {
                calls.push_back("finishTakes");
                takesBoundMs = boundMs;
                co_await sleepFor(e.sched, takesMs);
                calls.push_back("takesDone");
                co_return true;
            };
            n->releaseLandedTakes = [this] { calls.push_back("releaseLanded"); };
            return n;
        });
    }

    // The holder has finished its start-up, so its flush writes the file.
    AppLifecycleController& controller() {
        e.started();
        return e.c.read(appLifecycleProvider);
    }
    // Counts logged entries into one state, so a repeated host state that logs again shows up as
    // 2. Records without an event are skipped before the pointer is used.
    int entered(const QString& state) const {
        int n = 0;
        for (const auto& r : e.records) {
            if (!r.event || r.event->eventName != QStringLiteral("Lifecycle-Entered")) continue;
            for (const auto& [k, v] : r.event->data) {
                if (k == QStringLiteral("state") && v == LogValue(state)) ++n;
            }
        }
        return n;
    }
    int count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }

    // Before the engine: its constructor already makes the port.
    BackgroundAudioPort* port = nullptr;
    SettingsEngine e;
    std::vector<std::string> calls;
    int playbacks = 0;
    std::optional<int> heldColumn;
    int historyMs = 0;
    bool historyThrows = false;
    std::int64_t takesMs = 0;
    std::int64_t takesBoundMs = 0;
    int uploadMs = 0;
};

TEST_F(ControllerTest, PausedEntersTheBackgroundOnceAndRunsItsEffects) {
    heldColumn = 2;
    AppLifecycleController& c = controller();
    e.holder().setTheme(QStringLiteral("dark"));  // something for the flush to write
    c.host(HostLifecycleState::paused);
    // The repeat must change nothing: the state value, the log count and the call list below all
    // match a single entry.
    c.host(HostLifecycleState::paused);
    EXPECT_EQ(c.state(), AppLifecycle(Background{1, {}}));
    EXPECT_EQ(entered(QStringLiteral("background")), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"clearPtt", "clearMuteAll", "holdRelease:2", "holding:off",
                                               "flushHistory", "backgrounded"}));
    // The settings flush was started, not waited for: the file is written without the debounce.
    e.sched.runPending();
    // Stops the test here if no file was written, since the next line dereferences the record.
    ASSERT_TRUE(e.fileRecord());
    EXPECT_EQ(e.fileRecord()->theme, QStringLiteral("dark"));
}

TEST_F(ControllerTest, ReturningSyncsTheClockAndProbesVoice) {
    AppLifecycleController& c = controller();
    c.host(HostLifecycleState::paused);
    // Moves the clock off its starting value, so that resumedAtMs can be told from a default.
    e.sched.advance(10'000);
    calls.clear();
    const std::int64_t back = e.sched.elapsedMs();
    c.host(HostLifecycleState::resumed);
    const auto* fg = c.state().as<Foreground>();
    ASSERT_TRUE(fg);
    EXPECT_EQ(fg->resumedAtMs, back);
    // 2000 ms after the return 3000 ms are left, so the whole window is 5000 ms.
    EXPECT_EQ(fg->thawWindowLeftMs(back + 2000), 3000);
    EXPECT_EQ(calls, (std::vector<std::string>{"returned"}));
    EXPECT_EQ(e.count(QStringLiteral("Clock-Synced")), 1);
}

TEST_F(ControllerTest, ObscuredToHiddenLogsEnteredAndRunsNothing) {
    AppLifecycleController& c = controller();
    c.host(HostLifecycleState::inactive);
    // Drops whatever the first step called, so the list shows the move to hidden alone.
    calls.clear();
    c.host(HostLifecycleState::hidden);
    EXPECT_EQ(entered(QStringLiteral("hidden")), 1);
    EXPECT_TRUE(calls.empty());
    // Hidden keeps working on this platform (minimising the window is this state, never paused).
    EXPECT_TRUE(c.state().worksOn(e.c.read(hostProfileProvider).value));
}

TEST_F(ControllerTest, DetachedAsksForTheExitUpload) {
    controller().host(HostLifecycleState::detached);
    EXPECT_EQ(count("upload"), 1);
    EXPECT_EQ(count("flushHistory"), 1);
}

TEST_F(ControllerTest, QuitStartsTheExitUploadAtOnceAndAnswersWhenItEnds) {
    AppLifecycleController& c = controller();
    // The upload outlasts the history flush on purpose: at 699 ms the flush of 200 ms is long
    // done, so only the upload can be holding back the answer.
    uploadMs = 700;
    historyMs = 200;
    auto quit = startTask(c.flushBeforeQuit());
    EXPECT_EQ(count("upload"), 1) << "started with the flushes, before any time passes";
    e.sched.advance(699);
    EXPECT_FALSE(quit.finished()) << "the answer waits for the upload within the bound";
    e.sched.advance(1);
    ASSERT_TRUE(quit.finished());
    // The result is an optional failure text, and empty means that the save went through.
    EXPECT_FALSE(quit.get());
    EXPECT_EQ(count("uploaded"), 1);
    // The detach that follows the quit ships nothing twice.
    c.host(HostLifecycleState::detached);
    e.sched.advance(2000);
    EXPECT_EQ(count("upload"), 1);
}

TEST_F(ControllerTest, QuitLeavesAnExitUploadBehindAtTheBound) {
    AppLifecycleController& c = controller();
    uploadMs = 60'000;
    auto quit = startTask(c.flushBeforeQuit());
    e.sched.advance(kQuitFlushBoundMs - 1);
    EXPECT_FALSE(quit.finished());
    e.sched.advance(1);
    ASSERT_TRUE(quit.finished()) << "answered before the host's 2.0 s";
    EXPECT_FALSE(quit.get()) << "a late upload is no failed save";
    EXPECT_EQ(count("uploaded"), 0);
    EXPECT_TRUE(e.find(QStringLiteral("Lifecycle-ExitUploadUnfinished")));
    // Lets the 60'000 ms upload run out while the fixture that its hook writes to still exists.
    e.sched.advance(60'000);
}

TEST_F(ControllerTest, FlushBeforeQuitAwaitsBothAndAlwaysAnswers) {
    AppLifecycleController& c = controller();
    bool answered = false;
    std::optional<QString> failure;
    auto quit = [&] {
        answered = false;
        // The coroutine lambda takes references as parameters and captures nothing. The closure is
        // a temporary that dies at the end of this statement, while the coroutine may still be
        // suspended, so captures would dangle.
        spawn(
            [](AppLifecycleController& c, bool& answered, std::optional<QString>& failure) -> QCoro::Task<> {
                failure = co_await c.flushBeforeQuit();
                answered = true;
            }(c, answered, failure),
            {});
    };
    // A slow history flush is awaited.
    historyMs = 500;
    quit();
    e.sched.advance(499);
    EXPECT_FALSE(answered);
    e.sched.advance(1);
    EXPECT_TRUE(answered);
    EXPECT_FALSE(failure);

    // A failing flush is logged and still answered.
    historyMs = 0;
    historyThrows = true;
    quit();
    // One millisecond is enough, because the failing hook throws without waiting.
    e.sched.advance(1);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(failure) << "the caller hears of the failed save";
    const LogRecord* failed = e.find(QStringLiteral("Lifecycle-FlushBeforeQuitFailed"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->level, LogLevel::error);

    // A flush that hangs is given up on before the host's 2.0 s.
    historyThrows = false;
    historyMs = 60'000;
    quit();
    e.sched.advance(kQuitFlushBoundMs);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(failure) << "a flush given up on is not a saved one";
    EXPECT_LT(kQuitFlushBoundMs, 2000);
    e.sched.advance(60'000);
}

// The takes go into the room before it is written, within their share of the bound; their audio
// goes only once the room is on disk. Takes that outlast their share still leave the room written
// in time, and a failed write keeps every take's audio.
TEST_F(ControllerTest, FlushBeforeQuitFinishesTheTakesFirstAndLetsTheirAudioGoOnlyAfterASave) {
    AppLifecycleController& c = controller();
    // The time in answeredByMs is how far the clock moves before the quit must have answered, and
    // order is what the list must hold by then.
    struct Case {
        const char* name;
        std::int64_t takesMs;
        bool historyThrows;
        std::vector<std::string> order;
        std::int64_t answeredByMs;
    };
    // In the second case the takes sleep 60'000 ms, so "takesDone" is absent when the order is
    // read; the history flush takes no time, so the answer is due at the takes' bound itself. In
    // the third the write throws, so "releaseLanded" must not appear.
    const Case cases[] = {
        {"quick takes", 300, false, {"finishTakes", "takesDone", "flushHistory", "releaseLanded"}, 300},
        {"takes past their share", 60'000, false, {"finishTakes", "flushHistory", "releaseLanded"}, kQuitTakesBoundMs},
        {"failed save", 0, true, {"finishTakes", "takesDone", "flushHistory"}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        calls.clear();
        takesMs = k.takesMs;
        historyThrows = k.historyThrows;
        bool answered = false;
        spawn(
            [](AppLifecycleController& c, bool& answered) -> QCoro::Task<> {
                co_await c.flushBeforeQuit();
                answered = true;
            }(c, answered),
            {});
        e.sched.advance(k.answeredByMs);
        // Runs what is due without moving the clock, which matters for the case that advances by
        // 0.
        e.sched.runPending();
        EXPECT_TRUE(answered);
        EXPECT_EQ(takesBoundMs, kQuitTakesBoundMs);
        // Other hooks, such as the upload, write to the same list, so only the four calls under
        // test are compared.
        std::vector<std::string> order;
        for (const std::string& call : calls)
            if (call == "finishTakes" || call == "takesDone" || call == "flushHistory" || call == "releaseLanded")
                order.push_back(call);
        EXPECT_EQ(order, k.order);
        // Lets the long takes end inside their own round. Otherwise their late "takesDone" would
        // land in the next round's list.
        e.sched.advance(60'000);
    }
    EXPECT_LT(kQuitTakesBoundMs, kQuitFlushBoundMs);
}

// A settings write that blocks (a pipe where the temporary file goes, as a hung network home
// would) must leave the engine's thread free, so the quit's bound fires and the host hears of it.
TEST(QuitFlushTest, ABlockedSettingsWriteIsGivenUpOnInTimeAndTheWriteEndsLater) {
    SettingsEngine e(AppRuntimeRole::primary, false, {}, /*writesOnWorker=*/true);
    e.started();
    // Waits for start-up writes to drain, so that a busy worker later on can only mean this test's
    // jobs.
    pumpUntil([&] { return !e.c.read(fileWriteWorkerProvider).busy(); }, &e.sched);
    AppLifecycleController& c = e.c.read(appLifecycleProvider);
    // The writer's thread is held up (a disk that does not answer): the save queues behind it.
    auto held = std::make_shared<std::atomic<bool>>(true);
    // Declared after the engine and so destroyed before it: when an assertion leaves the test
    // early, the spinning job is let go before the engine is torn down.
    const struct Release {
        std::shared_ptr<std::atomic<bool>> held;
        ~Release() { held->store(false); }
    } release{held};
    e.c.read(fileWriteWorkerProvider).post(
        [held] {
            while (held->load()) std::this_thread::yield();
        },
        [] {});
    e.holder().setTheme(QStringLiteral("dark"));

    StartedTask<std::optional<QString>> quit = startTask(c.flushBeforeQuit());
    e.sched.advance(kQuitFlushBoundMs - 1);
    EXPECT_FALSE(quit.finished());
    e.sched.advance(1);
    ASSERT_TRUE(quit.finished()) << "the bound did not fire while the write was blocked";
    EXPECT_TRUE(quit.get().has_value()) << "a write given up on is not a saved one";
    // Still busy, so the answer came from the bound and not from the write ending.
    EXPECT_TRUE(e.c.read(fileWriteWorkerProvider).busy());

    // The disk answers at last: the save queued behind it ends, and the worker is free again.
    held->store(false);
    // The worker finishes in real time, not scheduler time, so this polls instead of advancing by
    // a fixed amount.
    EXPECT_TRUE(pumpUntil([&] { return !e.c.read(fileWriteWorkerProvider).busy(); }, &e.sched));
    ASSERT_TRUE(e.fileRecord());
    // Giving up ended the wait and not the write: the queued save still reaches the file.
    EXPECT_EQ(e.fileRecord()->theme, QStringLiteral("dark"));
}

TEST_F(ControllerTest, HandBackVoiceOutsideTheBackgroundJustRunsTheAction) {
    AppLifecycleController& c = controller();
    bool ran = false;
    spawn(c.handBackVoice([&ran]() -> QCoro::Task<> {
        ran = true;
        co_return;
    }),
          {});
    e.sched.runPending();
    EXPECT_TRUE(ran);
    EXPECT_EQ(c.state(), AppLifecycle(Foreground{0}));
}

class GraceControllerTest : public ControllerTest {
protected:
    // Static because it runs in the constructor's initialiser list, before the base fixture
    // exists.
    static HostProfile grace() {
        HostProfile p;
        p.voiceGrace = true;
        p.keepsMicInBackground = true;
        return p;
    }
    GraceControllerTest() : ControllerTest(grace()) {}
};

TEST_F(GraceControllerTest, VoiceHoldEndsAtItsCeilingThenTheMicIsReleased) {
    playbacks = 1;
    AppLifecycleController& c = controller();
    c.host(HostLifecycleState::paused);
    EXPECT_EQ(c.state(), AppLifecycle(Background{1, {GraceHold::voice, GraceHold::mic}}));
    // Nothing is released while the voice hold lasts; the release starts when the ceiling ends
    // that hold.
    EXPECT_TRUE(port->calls.empty());
    e.sched.advance(kVoiceHoldCeilingMs - 1);
    EXPECT_TRUE(c.state().holds(GraceHold::voice));
    e.sched.advance(1);
    EXPECT_NE(e.find(QStringLiteral("Lifecycle-VoiceHoldCeiling")), nullptr);
    EXPECT_EQ(port->calls, (std::vector<std::string>{"release"}));
    e.sched.advance(10);
    // The release finished: the history was flushed and the mic hold ended.
    EXPECT_EQ(c.state(), AppLifecycle(Background{1, {}}));
}

TEST_F(GraceControllerTest, AFailedReleaseStillEndsTheMicHold) {
    AppLifecycleController& c = controller();
    port->releaseThrows = true;
    c.host(HostLifecycleState::paused);  // no voice owed: the mic is released at once
    e.sched.advance(10);
    EXPECT_EQ(c.state(), AppLifecycle(Background{1, {}}));
    // One flush belongs to entering the background. A second shows that the failed release did not
    // skip the flush that follows it.
    EXPECT_GE(count("flushHistory"), 2);
}

TEST_F(GraceControllerTest, HandBackVoiceWithAParkedMicReleasesTheVoiceHoldWithoutTheAction) {
    playbacks = 1;
    AppLifecycleController& c = controller();
    c.host(HostLifecycleState::paused);
    // Set after the pause, so the port reports a parked mic when the voice is handed back.
    port->parked = true;
    bool ran = false;
    spawn(c.handBackVoice([&ran]() -> QCoro::Task<> {
        ran = true;
        co_return;
    }),
          {});
    e.sched.runPending();
    EXPECT_FALSE(ran);
    EXPECT_NE(e.find(QStringLiteral("Lifecycle-VoiceOutlivedLock")), nullptr);
    EXPECT_FALSE(c.state().holds(GraceHold::voice));
}

TEST_F(GraceControllerTest, ResumingCancelsTheVoiceCeiling) {
    playbacks = 1;
    AppLifecycleController& c = controller();
    c.host(HostLifecycleState::paused);
    c.host(HostLifecycleState::resumed);
    // One millisecond past the ceiling: a timer that survived the resume would have logged its
    // event by now.
    e.sched.advance(kVoiceHoldCeilingMs + 1);
    EXPECT_EQ(e.find(QStringLiteral("Lifecycle-VoiceHoldCeiling")), nullptr);
}

}  // namespace
}  // namespace lintra::test
