// The quit handshake in virtual time: App's answer, its absence, its failure, and a second quit.

#include "tests/native/shell/shell_test_support.h"

#include "platform/shell/shell_channels.h"

#include <gtest/gtest.h>

using namespace lintra;
using namespace lintra::test;

namespace {

// App's side of "app/quit": answers after `delayMs`, never (negative), with an error, or not at all.
struct QuitAnswer {
    // Silence is a kind of its own: with never, delayMs is not read. For the other kinds the delay
    // runs from the moment the flush call arrives, not from launch.
    enum Kind { success, error, notImplemented, never } kind = success;
    std::int64_t delayMs = 0;
};

// answerQuit() only stores a new appMain, so it has to run before launch().
struct QuitRig : ShellRig {
    int flushes = 0;
    void answerQuit(QuitAnswer a) {
        appMain = [this, a](ToolkitEngine& e) {
            setMethodReplyHandler(e.channels().app(), shell_channels::kQuit, [this, a](const MethodCall& call, MethodResult r) {
                // Other methods on this channel are refused before the counter, so flushes counts
                // flush requests alone.
                if (call.method != shell_channels::kFlushBeforeQuit) return r.notImplemented();
                ++flushes;
                // The reply is kept in held so that a test can still answer it after the timeout
                // has passed.
                if (a.kind == QuitAnswer::never) {
                    held.push_back(r);
                    return;
                }
                // The handler has returned by the time this runs, so the answer and the reply are
                // captured by value. The delay uses the rig's clock, the one the tests advance.
                sched.schedule(a.delayMs, [a, r] {
                    if (a.kind == QuitAnswer::success) r.success();
                    if (a.kind == QuitAnswer::error) r.error("flush_failed", "settings not written");
                    if (a.kind == QuitAnswer::notImplemented) r.notImplemented();
                });
            });
        };
    }
    std::vector<MethodResult> held;
};

// Compared as a whole string with the logged line, so a change of wording in the shell has to be
// made here too.
constexpr const char* kNoAnswerLine = "Lintra quit: no answer from the save in 2 s; quitting";

}  // namespace

TEST(QuitHandshake, AnAnswerAt300MsQuitsThenAndTheTimeoutStaysSilent) {
    QuitRig rig;
    rig.answerQuit({QuitAnswer::success, 300});
    rig.launch();
    rig.shell->requestTermination();
    // Stopping at 299 and then stepping 1 ms shows that the exit is caused by the answer at 300
    // and nothing earlier.
    rig.sched.advance(299);
    EXPECT_TRUE(rig.exits.empty());
    rig.sched.advance(1);
    ASSERT_EQ(rig.exits, std::vector<int>{0});
    EXPECT_EQ(rig.exitTimesMs, std::vector<std::int64_t>{300});
    EXPECT_EQ(rig.shell->mainWindow().engine(), nullptr);  // the main engine ended
    // Goes well past the 2000 ms limit: a timeout still armed after the answer would show up as a
    // second exit or an error line.
    rig.sched.advance(5000);
    EXPECT_EQ(rig.exits.size(), 1u);
    EXPECT_TRUE(rig.errors().empty());
    EXPECT_EQ(rig.flushes, 1);
}

TEST(QuitHandshake, NoAnswerQuitsAtTwoSecondsWithOneErrorLine) {
    QuitRig rig;
    rig.answerQuit({QuitAnswer::never});
    rig.launch();
    rig.shell->requestTermination();
    rig.sched.advance(1999);
    EXPECT_TRUE(rig.exits.empty());
    rig.sched.advance(1);
    EXPECT_EQ(rig.exitTimesMs, std::vector<std::int64_t>{2000});
    EXPECT_EQ(rig.errors(), std::vector<std::string>{kNoAnswerLine});
    // An answer that comes after all changes nothing.
    rig.held.front().success();
    rig.sched.advance(100);
    EXPECT_EQ(rig.exits.size(), 1u);
    EXPECT_EQ(rig.errors().size(), 1u);
}

TEST(QuitHandshake, ASecondQuitWhileWaitingSendsNoSecondFlush) {
    QuitRig rig;
    rig.answerQuit({QuitAnswer::success, 800});
    rig.launch();
    EXPECT_EQ(rig.shell->delegate().applicationShouldTerminate(), AppDelegate::TerminateReply::later);
    // The later requests fall at 400 ms, halfway to the answer. Had they started a new flush,
    // flushes would be 2; the exit at 800 shows that the first answer still counts.
    rig.sched.advance(400);
    EXPECT_EQ(rig.shell->delegate().applicationShouldTerminate(), AppDelegate::TerminateReply::later);
    rig.shell->requestTermination();
    rig.sched.advance(400);
    EXPECT_EQ(rig.flushes, 1);
    EXPECT_EQ(rig.exitTimesMs, std::vector<std::int64_t>{800});
}

TEST(QuitHandshake, AFailedOrRefusedSaveQuitsAtOnceAndIsLoggedAsAnError) {
    struct Case {
        QuitAnswer::Kind kind;
        std::string line;
    };
    // The first line carries both arguments of r.error(), as "code: message"; a refusal has
    // neither and gets a fixed text.
    for (const Case& c : {Case{QuitAnswer::error, "Lintra quit: the save failed (flush_failed: settings not written); quitting"},
                          Case{QuitAnswer::notImplemented,
                               "Lintra quit: App does not save before quitting (not implemented); quitting"}}) {
        QuitRig rig;
        rig.answerQuit({c.kind, 50});
        rig.launch();
        rig.shell->requestTermination();
        rig.sched.advance(50);
        // An exit at 50 ms means a failed save does not sit out the two seconds.
        EXPECT_EQ(rig.exitTimesMs, std::vector<std::int64_t>{50}) << c.line;
        EXPECT_EQ(rig.errors(), std::vector<std::string>{c.line});
        rig.sched.advance(3000);
        EXPECT_EQ(rig.errors().size(), 1u);
    }
}

TEST(QuitHandshake, AppNotListeningYetQuitsAtOnceWithAnErrorLine) {
    ShellRig rig;  // App never installs its quit handler
    rig.launch();
    rig.shell->requestTermination();
    // Runs what is due without moving the clock, hence the exit time of 0.
    rig.sched.runPending();
    EXPECT_EQ(rig.exitTimesMs, std::vector<std::int64_t>{0});
    EXPECT_EQ(rig.errors(), std::vector<std::string>{"Lintra quit: App does not listen for the save; quitting"});
}

TEST(QuitHandshake, ClosingTheMainWindowAsksAppToSaveAndEndsBothEngines) {
    QuitRig rig;
    rig.answerQuit({QuitAnswer::success, 100});
    rig.launch();
    rig.shell->openAudienceWindow();
    rig.sched.runPending();
    ASSERT_NE(rig.audienceWindow(), nullptr);
    ASSERT_TRUE(rig.mainWindow().visible);

    emit rig.mainEngine().closeRequested();  // the user closes the main window
    // Checked before the clock moves: the windows disappear at once, while the engines live until
    // App's answer at 100 ms.
    EXPECT_FALSE(rig.mainWindow().visible);
    EXPECT_FALSE(rig.audienceWindow()->visible);  // closed with it
    EXPECT_TRUE(FullScreenAutosave::appIsClosing());
    // The audience window is still remembered as open for the next start.
    EXPECT_TRUE(rig.defaults->contains("External Window Open"));
    rig.sched.advance(100);
    EXPECT_EQ(rig.flushes, 1);
    EXPECT_EQ(rig.exits, std::vector<int>{0});
    EXPECT_EQ(rig.shell->bridge().externalEngine, nullptr);
    // Asked through the shell because mainEngine() dereferences this pointer, which is null after
    // the exit.
    EXPECT_EQ(rig.shell->mainWindow().engine(), nullptr);
    EXPECT_TRUE(rig.defaults->contains("External Window Open"));
}
