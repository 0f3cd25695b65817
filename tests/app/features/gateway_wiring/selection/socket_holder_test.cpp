/*
 * Follows the session's socket connection, and the gate at which retries wait for a link, through
 * changes of settings, network status, app lifecycle and Session id. Setting a Session id only
 * makes the connection object; it is dialled when something asks for the link, which `connected()`
 * does for the tests that need it open. Frames cross a real loopback socket and are polled for,
 * while timers run in virtual time. The last tests look at endings: parked work when the engine is
 * destroyed, and queued calls when the session changes under them.
 */
#include "app/features/lifecycle/app_lifecycle_controller.h"
#include "app/features/gateway_wiring/socket_holder/retry_gate_holder.h"
#include "app/infrastructure/observability/error_reporter.h"
#include "app/infrastructure/resiliency/failure_policy.h"
#include "platform/toolkit/async.h"
#include "tests/app/features/gateway_wiring/selection/selection_rig.h"

#include <random>

using namespace lintra;
using namespace lintra::test;

namespace {

class SocketHolderTest : public SelectionRig {
protected:
    // Sets the session, dials and returns once the link is up. It gives null when there is no
    // connection, and the test asserts on that, because gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    std::shared_ptr<WsConnection> connected() {
        setSession(QStringLiteral("S1"));
        auto conn = c.read(wsConnectionProvider).connection();
        if (!conn) return nullptr;
        runTask(conn->ensureConnected(), &e.sched);
        return conn;
    }
};

TEST_F(SocketHolderTest, FrameFlagsAndTheSyncFrameFollowTheSettings) {
    Settings s = settings().state();
    s.aiLogging = true;
    s.aiSpeechLogging = false;
    s.sttMode = QStringLiteral("IncrementalDelta");
    s.finaliseMode = QStringLiteral("Thinking");
    // Applied before the connection exists, so the flags and the first sync frame must start out
    // right and not merely follow a later change.
    settings().applyExternalSettings(s);
    auto conn = connected();
    ASSERT_TRUE(conn);
    EXPECT_TRUE(conn->aiLog);
    EXPECT_FALSE(conn->storeAudio) << "audio is stored only when speech logging is on as well";
    EXPECT_TRUE(conn->finaliseThinking);
    // The frame travels a real socket: the fake may read it a moment after the connect.
    ASSERT_TRUE(pump([&] { return socket.countOf("sync") == 1; }));
    const auto sync = socket.framesOfType("sync").front();
    EXPECT_EQ(sync["client_stt_mode"], "IncrementalDelta");
    EXPECT_EQ(sync["client_platform"], "macos");
    if (const auto release = errorReportRelease()) {
        EXPECT_EQ(sync["app_release"], release->toStdString());
    } else {
        // Without a release name the key is left out of the frame altogether.
        EXPECT_FALSE(sync.contains("app_release"));
    }

    // The open connection takes up each change without being made again. Audio is stored while
    // both switches are on, so turning `aiLogging` off alone stops it.
    settings().setAiSpeechLogging(true);
    EXPECT_TRUE(conn->storeAudio);
    settings().setAiLogging(false);
    EXPECT_FALSE(conn->aiLog);
    EXPECT_FALSE(conn->storeAudio);
    settings().setSttMode(QStringLiteral("RealtimeLive"));
    EXPECT_EQ(conn->clientSttMode, std::optional<QString>(QStringLiteral("RealtimeLive")));
}

TEST_F(SocketHolderTest, AReturnToTheForegroundProbesTheOpenSocket) {
    auto conn = connected();
    ASSERT_TRUE(conn);
    auto& lifecycle = c.read(appLifecycleProvider);
    advance(4'000);  // past the silence after the sync, so a probe is due
    // Counted after the wait, so that a ping sent during those four seconds is not taken for the
    // probe.
    const int pings = socket.countOf("ping");
    lifecycle.host(HostLifecycleState::paused);
    ASSERT_FALSE(lifecycle.state().is<Foreground>());
    EXPECT_EQ(socket.countOf("ping"), pings) << "going to the background sends nothing";
    lifecycle.host(HostLifecycleState::resumed);
    ASSERT_TRUE(lifecycle.state().is<Foreground>());
    EXPECT_TRUE(pump([&] { return socket.countOf("ping") == pings + 1; }));
}

TEST_F(SocketHolderTest, AnAddedColumnAsksForTheLink) {
    setSession(QStringLiteral("S1"));
    ASSERT_TRUE(c.read(wsConnectionProvider).connection());
    // `advance` also lets the loopback sockets answer, so a dial begun in this half second would
    // show up as a handshake.
    advance(500);
    EXPECT_EQ(socket.handshakes(), 0) << "nothing dials until something asks for the link";
    settings().closeColumn(settings().state().columnSettings().back());
    advance(500);
    EXPECT_EQ(socket.handshakes(), 0) << "a removed column asks for nothing";
    settings().addColumn();
    EXPECT_TRUE(pump([&] { return socket.openSockets() == 1; }));
}

TEST_F(SocketHolderTest, WithoutASocketTheGateFollowsTheNetworkStatus) {
    auto& feed = c.read(netLinkFeedProvider);
    feed.setOnline(false);
    auto& gate = c.read(retryLinkGateProvider).gate();
    EXPECT_TRUE(gate.holds(TimeoutError(100)));
    // `wait` parks until the link is up, while `nextVerdict` ends at the next report. The report
    // below therefore finishes the second task and leaves the first parked until the network is
    // back.
    auto parked = startTask(gate.wait());
    auto verdict = startTask(gate.nextVerdict());
    feed.reportVerdict();
    EXPECT_TRUE(verdict.finished());
    EXPECT_FALSE(parked.finished());
    feed.setOnline(true);
    EXPECT_EQ(parked.get(), LinkWait(LinkUp{}));
}

TEST_F(SocketHolderTest, WithASocketTheGateIsTheSocketsAndVerdictsReachIt) {
    auto& holder = c.read(retryLinkGateProvider);
    auto& feed = c.read(netLinkFeedProvider);
    feed.setOnline(false);
    // Parks at the holder's own gate while there is no session yet, so that the change to the
    // socket's gate finds a waiter it must release.
    auto parkedOnOwn = startTask(holder.gate().wait());
    ASSERT_FALSE(parkedOnOwn.finished());

    setSession(QStringLiteral("S1"));
    auto conn = c.read(wsConnectionProvider).connection();
    ASSERT_TRUE(conn);
    EXPECT_EQ(&holder.gate(), &conn->retryGate());
    EXPECT_EQ(parkedOnOwn.get(), LinkWait(WaitCancelled{})) << "the gate it parked at is gone";
    // The feed still says offline, and in that state the holder's own gate holds this same error,
    // as the test above shows.
    EXPECT_FALSE(holder.gate().holds(TimeoutError(100))) << "the socket's gate parks only its own link failures";
    auto verdict = startTask(holder.gate().nextVerdict());
    feed.reportVerdict();
    EXPECT_TRUE(verdict.finished());

    // The network status no longer drives it: the link does.
    feed.setOnline(true);
    // The network is back but the socket has not been dialled, so the wait goes on until
    // `ensureConnected` brings the link up.
    auto waiting = startTask(holder.gate().wait());
    EXPECT_FALSE(waiting.finished());
    runTask(conn->ensureConnected(), &e.sched);
    EXPECT_TRUE(pump([&] { return waiting.finished(); }));
    EXPECT_EQ(waiting.get(), LinkWait(LinkUp{}));

    setRouting(QStringLiteral("vexa"));
    EXPECT_FALSE(c.read(wsConnectionProvider).connection());
    // `conn` keeps the old connection alive, so its gate can still be compared here after the
    // holder has let it go.
    EXPECT_NE(&holder.gate(), &conn->retryGate());
    auto up = startTask(holder.gate().wait());
    EXPECT_EQ(up.get(), LinkWait(LinkUp{})) << "a fresh gate of the holder, online";
}

// Work that waits on the link, and the holder it belongs to, made after the holder of what it
// waits on: a page at the session socket's gate, or a retry at the holder's own gate while
// offline. When the engine ends, the wait is called off while the holder it resumes into is still
// there (a wait ended only as the holders are destroyed would run on into freed ones).
struct WaitOwner {};
const Provider<WaitOwner> waitOwnerProvider{"waitOwner", [](Container&) { return std::make_unique<WaitOwner>(); }};

// Records how the wait ended and whether the owner still existed at that moment. `c` is used after
// the wait is over, so the container must still be alive whenever the wait can end. `peek` is used
// because the question is whether the owner is there; a `read` would ask for one to be made.
QCoro::Task<> waitThenLook(QCoro::Task<> wait, Container* c, std::vector<std::string>* seen) {
    try {
        co_await std::move(wait);
        seen->push_back("went on");
    } catch (...) {
        seen->push_back("called off");
    }
    seen->push_back(c->peek(waitOwnerProvider) ? "owner there" : "owner gone");
}

// The gate tells of a called-off wait by its result, not by throwing. Anything but LinkUp becomes
// an exception here, so that `waitThenLook` records it just like a failed `sendBinary`.
QCoro::Task<> waitAtGate(RetryLinkGate& gate) {
    const LinkWait outcome = co_await gate.wait();
    if (!std::holds_alternative<LinkUp>(outcome)) throw std::runtime_error("not up");
}

TEST_F(SocketHolderTest, APageAtTheSocketsGateIsCalledOffAtTheEnginesEndWhileItsOwnerIsThere) {
    setSession(QStringLiteral("S1"));
    auto conn = c.read(wsConnectionProvider).connection();
    ASSERT_TRUE(conn);
    std::vector<std::string> seen;
    spawn(waitThenLook(conn->sendBinary(QByteArray("page")), &c, &seen), [](std::exception_ptr) {});
    ASSERT_TRUE(seen.empty()) << "the page did not wait for the link";
    // Read only for its effect: this makes the owner, after the connection the page waits on.
    c.read(waitOwnerProvider);
    // Drops the test's own reference, so that it does not keep the connection alive past the
    // engine.
    conn.reset();
    disposeEngine();
    // `e` and `c` refer to a destroyed engine by now, so only the local `seen` is read.
    EXPECT_EQ(seen, (std::vector<std::string>{"called off", "owner there"}));
}

TEST_F(SocketHolderTest, ARetryAtTheHoldersOwnGateIsCalledOffAtTheEnginesEndWhileItsOwnerIsThere) {
    // Offline and without a Session id, the holder gives its own gate, and that gate parks the
    // retry.
    c.read(netLinkFeedProvider).setOnline(false);
    std::vector<std::string> seen;
    spawn(waitThenLook(waitAtGate(c.read(retryLinkGateProvider).gate()), &c, &seen), [](std::exception_ptr) {});
    ASSERT_TRUE(seen.empty()) << "the retry did not park";
    c.read(waitOwnerProvider);
    disposeEngine();
    EXPECT_EQ(seen, (std::vector<std::string>{"called off", "owner there"}));
}

// Actions run while the room changes. The old session's socket is let go with calls queued on it:
// they end as cancelled at once, and its close completes after the connection is gone. The new
// session's socket answers each later call with its own answer, through random drops, and no
// request is answered twice.
TEST_F(SocketHolderTest, ASessionChangeMidSoakEndsTheOldCallsAndEachLaterCallGetsItsOwnAnswer) {
    // Looks up the connection at each call, so calls made after the session change go to the new
    // socket. Each text is tied to its request id, which lets an answer be matched to its request.
    auto invoke = [this](const QString& id, const std::string& text) {
        return startTask(c.read(wsConnectionProvider).connection()->invokeAction(
            "translate", {{"text", text}, {"target_lang", "de"}}, std::nullopt, "p", id, 5'000));
    };
    setSession(QStringLiteral("S1"));
    runTask(c.read(wsConnectionProvider).connection()->ensureConnected(), &e.sched);
    // The fake takes the calls but holds back its answers, so all eight are still pending when the
    // session changes.
    socket.setHoldActions(true);
    std::vector<StartedTask<ActionCompleteFrame>> old;
    for (int i = 0; i < 8; ++i) old.push_back(invoke(QStringLiteral("old-%1").arg(i), "o" + std::to_string(i)));
    ASSERT_TRUE(pump([&] { return socket.countOf("action_invoke") == 8; }));
    std::weak_ptr<WsConnection> first = c.read(wsConnectionProvider).connection();

    setSession(QStringLiteral("S2"));
    EXPECT_TRUE(first.expired()) << "nothing else holds the old connection";
    // Nothing is pumped after the change, so the calls must have been ended within `setSession`
    // itself; one that waited for a timeout or for the close to complete would fail here.
    for (auto& t : old) {
        ASSERT_TRUE(t.finished());
        EXPECT_THROW(t.get(), WsCancelledException);
    }
    socket.setHoldActions(false);
    ASSERT_TRUE(c.read(wsConnectionProvider).connection());
    EXPECT_TRUE(c.read(wsConnectionProvider).connection()->url().contains(QStringLiteral("/S2/")));

    // A fixed seed gives the same sequence of drops and pauses on every run.
    std::mt19937 random(451);
    constexpr int kLater = 24;
    std::vector<StartedTask<ActionCompleteFrame>> later;
    for (int i = 0; i < kLater; ++i) {
        later.push_back(invoke(QStringLiteral("new-%1").arg(i), "n" + std::to_string(i)));
        // Remainders 0 and 1 break the link, by an abort or by an orderly close, and 2 to 5 leave
        // it alone, so about a third of the calls are followed by a drop.
        switch (random() % 6) {
        case 0: socket.abortAll(); break;
        case 1: socket.closeAll(1011, "restart"); break;
        default: break;
        }
        // A pause of 0 to 1,999 ms lets some calls finish while others are still open at the next
        // drop.
        advance(std::int64_t(random() % 2'000), 50);
    }
    // Bounded at 300 rounds of 100 ms, 30 s of virtual time, so a lost call fails the assertion
    // below and does not hang the test.
    for (int round = 0; round < 300 && !std::all_of(later.begin(), later.end(), [](auto& t) { return t.finished(); });
         ++round) {
        advance(100, 50);
    }
    int answered = 0;
    for (int i = 0; i < kLater; ++i) {
        auto& t = later[std::size_t(i)];
        ASSERT_TRUE(t.finished()) << "an action was lost";
        try {
            // For new-3 the only right answer is "[de] n3". A drop may end a call with one of the
            // two exceptions caught below; an exception of another type fails the test.
            EXPECT_EQ(t.get().output.value("translated_text", ""), "[de] n" + std::to_string(i)) << "answer of another request";
            ++answered;
        } catch (const WsConnectionException&) {
        } catch (const WsCancelledException&) {
        }
    }
    // Without this the loop would also pass if every call had failed, and no answer would have
    // been compared.
    EXPECT_GT(answered, 0);
    for (const auto& [id, n] : socket.answeredByRequest()) {
        EXPECT_EQ(n, 1) << id.toStdString();
        EXPECT_FALSE(id.startsWith(QStringLiteral("old-"))) << "a call of the old room was answered";
    }
    // The calls that failed must have left the table of pending requests too, not only those that
    // were answered.
    EXPECT_EQ(c.read(wsConnectionProvider).connection()->pendingCount(), 0u);
}

}  // namespace
