#include "tests/app/infrastructure/gateway/socket/ws_test_support.h"

#include "app/infrastructure/resiliency/failure_policy.h"
#include "app/infrastructure/resiliency/gateway_json.h"
#include "platform/toolkit/async.h"

#include <algorithm>
#include <random>

using namespace lintra;
using namespace lintra::test;

namespace {

class WsConnectionTest : public WsFixture {};

TEST(WsAddressTest, SchemeAndPathAndRedaction) {
    EXPECT_EQ(sessionSocketUrl("https://gw.example.com/", "S"), "wss://gw.example.com/v2/sessions/S/ws");
    EXPECT_EQ(sessionSocketUrl("http://127.0.0.1:9//", "S"), "ws://127.0.0.1:9/v2/sessions/S/ws");
    EXPECT_EQ(redactJwt("failed wss://h/ws?a=1&jwt=abc.def-g&b=2 x"), "failed wss://h/ws?a=1&jwt=<redacted>&b=2 x");
    EXPECT_EQ(redactJwt("'jwt=abc' jwt=x#f"), "'jwt=<redacted>' jwt=<redacted>#f");
    EXPECT_TRUE(wsRoutingSelected("auto"));
    EXPECT_TRUE(wsRoutingSelected("ws_tunnel"));
    EXPECT_FALSE(wsRoutingSelected("vexa_http"));
    EXPECT_FALSE(wsRoutingSelected("vexa"));
}

TEST(WsUnsentReasonTest, FailuresMapToReasons) {
    EXPECT_EQ(unsentReasonFor(wsError("x", {.retriable = true, .reason = UnsentReason::linkDown})), UnsentReason::linkDown);
    EXPECT_EQ(unsentReasonFor(wsError("x", {})), std::nullopt);
    EXPECT_EQ(unsentReasonFor(std::make_exception_ptr(WsCancelledException("x"))), std::nullopt);
    EXPECT_EQ(unsentReasonFor(std::make_exception_ptr(WsUpgradeRefused(403))), std::nullopt);
    EXPECT_EQ(unsentReasonFor(std::make_exception_ptr(TimeoutError(5))), UnsentReason::timeout);
    EXPECT_EQ(unsentReasonFor(std::make_exception_ptr(NetworkConnectException("x"))), UnsentReason::linkDown);
    EXPECT_EQ(unsentReasonFor(std::make_exception_ptr(std::runtime_error("x"))), UnsentReason::sendFailed);
}

TEST_F(WsConnectionTest, OpensWithSyncAndTokenInTheQuery) {
    conn->clientSttMode = QStringLiteral("IncrementalDelta");
    runTask(conn->ensureConnected(), &sched);
    EXPECT_TRUE(conn->isUp());
    ASSERT_EQ(fake.handshakeTokens(), std::vector<QString>{current()});
    ASSERT_TRUE(pump([&] { return fake.countOf("sync") == 1; }));
    const auto sync = fake.framesOfType("sync")[0];
    EXPECT_EQ(sync["last_seen_seq"], 0);
    EXPECT_EQ(sync["client_stt_mode"], "IncrementalDelta");
    EXPECT_EQ(sync["client_platform"], "macos");
    EXPECT_FALSE(sync.contains("unsent"));
    EXPECT_TRUE(loggedContaining("connect → ws://127.0.0.1"));

    // The highest sequence seen is kept; a lower head does not lower it.
    fake.sendEvent(7);
    ASSERT_TRUE(pump([&] { return conn->lastSeenSeq() == 7; }));
    fake.sendToAll(R"({"type":"sync_complete","head_seq":3})");
    fake.sendToAll("{not json");
    ASSERT_TRUE(pump([&] { return loggedContaining("drop malformed ws frame"); }));
    EXPECT_EQ(conn->lastSeenSeq(), 7);
    EXPECT_TRUE(conn->isUp());
}

TEST_F(WsConnectionTest, HeartbeatKeepsTheSocketAndAPongDeadlineRecyclesASilentOne) {
    runTask(conn->ensureConnected(), &sched);
    // The sync's answer is the last thing heard; the silence counts from it, however late it lands.
    ASSERT_TRUE(pump([&] { return loggedContaining("Clock-Measured"); }));
    advance(20'100);
    ASSERT_TRUE(pump([&] { return fake.countOf("ping") == 1; }));
    advance(6'000);
    EXPECT_TRUE(conn->isUp());

    fake.setSilent(true);
    advance(20'000);
    ASSERT_TRUE(pump([&] { return fake.countOf("ping") == 2; }));
    advance(5'100, 50);
    EXPECT_TRUE(loggedContaining("recycling the socket — pong deadline"));
    // A mature socket's loss redials within a second without anyone asking.
    fake.setSilent(false);
    advance(1'000, 50);
    ASSERT_TRUE(pump([&] { return conn->isUp(); }));
    EXPECT_EQ(fake.handshakes(), 2);
    ASSERT_TRUE(pump([&] { return fake.countOf("sync") == 2; }));
}

TEST_F(WsConnectionTest, A401RejectsTheTokenAndRedialsAtOnceASecondOneRefuses) {
    fake.refuseNext(401);
    runTask(conn->ensureConnected(), &sched);
    EXPECT_EQ(rejected, std::vector<QString>{"tok1secret"});
    EXPECT_EQ(fake.handshakeTokens(), (std::vector<QString>{"tok1secret", "tok2secret"}));

    auto other = makeConnection();
    fake.refuseNext(401);
    fake.refuseNext(401);
    EXPECT_THROW(runTask(other->ensureConnected(), &sched), WsUpgradeRefused);
    EXPECT_EQ(linkStateName(other->link().state), "Waiting refused");
    // A send while refused fails at once and is reported as held.
    EXPECT_THROW(runTask(other->ensureConnected(), &sched), WsUpgradeRefused);
    EXPECT_GE(reporter->held, 1);
    runTask(other->close(), &sched);
}

TEST_F(WsConnectionTest, GatewayStatusesAndCloseCodesSteerTheLink) {
    fake.refuseNext(503);
    // The dial's failure reaches the waiting sender as a typed, retryable error.
    try {
        runTask(conn->ensureConnected(), &sched);
        FAIL() << "a refused upgrade connected";
    } catch (const UpgradeUnavailable& e) {
        EXPECT_TRUE(isRetryable(std::make_exception_ptr(e)));
    }
    EXPECT_EQ(stateName(), "Waiting status");
    // A sender during the wait is turned away at once, but marks the link wanted: it redials when
    // the wait ends.
    EXPECT_THROW(runTask(conn->ensureConnected(), &sched), UpgradeUnavailable);
    advance(5'100);
    ASSERT_TRUE(pump([&] { return conn->isUp(); }));
    EXPECT_EQ(fake.handshakes(), 2);

    advance(11'000);
    fake.closeAll(4403, "pass_revoked");
    ASSERT_TRUE(pump([&] { return stateName() == "Waiting refused"; }));
    try {
        runTask(conn->ensureConnected(), &sched);
        FAIL() << "refused link accepted a send";
    } catch (const WsConnectionException& e) {
        EXPECT_EQ(e.gatewayCode(), "pass_revoked");
        EXPECT_FALSE(e.retriable());
    }
}

TEST_F(WsConnectionTest, ActionsRunOverTheSocketAndTimeOutWithACancel) {
    std::vector<QString> deltas;
    auto answer = runTask(conn->invokeAction("translate", {{"text", "hello"}, {"target_lang", "de"}}, std::nullopt, "p",
                                             "r1", 10'000,
                                             {.msgIndex = 4, .onDelta = [&](const QString& d) { deltas.push_back(d); }}),
                          &sched);
    EXPECT_FALSE(answer.output.empty());
    EXPECT_FALSE(deltas.empty());
    const auto invoke = fake.framesOfType("action_invoke").at(0);
    EXPECT_EQ(invoke["msg_index"], 4);
    EXPECT_EQ(invoke["stream"], true);
    EXPECT_EQ(conn->pendingCount(), 0u);

    fake.setHoldActions(true);
    auto held = startTask(conn->invokeAction("summary", {{"text", "x"}}, std::nullopt, "p", "r2", 5'000));
    ASSERT_TRUE(pump([&] { return fake.countOf("action_invoke") == 2; }));
    advance(5'000);
    ASSERT_TRUE(held.finished());
    try {
        held.get();
        FAIL();
    } catch (const WsConnectionException& e) {
        EXPECT_EQ(e.message(), "invoke timeout");
        EXPECT_EQ(e.reason(), UnsentReason::timeout);
    }
    ASSERT_TRUE(pump([&] { return fake.countOf("action_cancel") == 1; }));
    EXPECT_EQ(fake.framesOfType("action_cancel")[0]["call_id"], fake.framesOfType("action_invoke")[1]["call_id"]);
}

TEST_F(WsConnectionTest, ActionFailuresCarryTheGatewayCode) {
    fake.failNextAction("msg_hourly", true);
    try {
        runTask(conn->invokeAction("translate", {{"text", "x"}}, std::nullopt, "p", "r", std::nullopt), &sched);
        FAIL();
    } catch (const WsConnectionException& e) {
        EXPECT_EQ(e.gatewayCode(), "msg_hourly");
        EXPECT_TRUE(e.retriable());
        EXPECT_EQ(e.reason(), std::nullopt);
    }
}

TEST_F(WsConnectionTest, LostSocketFailsPendingWorkAndUnsentWorkIsReportedUntilAcknowledged) {
    fake.setHoldActions(true);
    runTask(conn->ensureConnected(), &sched);
    advance(11'000);
    auto pending = startTask(conn->invokeAction("summary", {{"text", "x"}}, std::nullopt, "p", "r", std::nullopt));
    ASSERT_TRUE(pump([&] { return fake.countOf("action_invoke") == 1; }));
    fake.setAckUnsent(false);
    fake.abortAll();
    ASSERT_TRUE(pump([&] { return pending.finished(); }));
    std::exception_ptr error;
    try {
        pending.get();
    } catch (...) {
        error = std::current_exception();
    }
    EXPECT_EQ(unsentReasonFor(error), UnsentReason::connectionLost);
    conn->noteUnsent("summary", 3, error);

    // The redial's sync reports it; without an acknowledgement it stays.
    advance(1'000, 50);
    ASSERT_TRUE(pump([&] { return fake.countOf("sync") == 2; }));
    const auto sync = fake.framesOfType("sync")[1];
    ASSERT_TRUE(sync.contains("unsent"));
    EXPECT_EQ(sync["unsent"][0]["action"], "summary");
    EXPECT_EQ(sync["unsent"][0]["reason"], "connection_lost");
    EXPECT_EQ(conn->unsent().size(), 1u);

    // A heartbeat ping carries it once; the pong's acknowledgement clears it. The ping goes at the
    // first heartbeat 20 s after the last frame in, which a loaded machine may deliver a few steps
    // after the link came up: the heartbeat after it then pings.
    fake.setAckUnsent(true);
    for (int waited = 0; fake.countOf("ping") == 0 && waited < 45'000; waited += 100) advance(100);
    ASSERT_TRUE(pump([&] { return conn->unsent().size() == 0; }));
    EXPECT_TRUE(fake.framesOfType("ping").at(0).contains("unsent"));
}

// A message over the answer limit is refused as its frame announces it, not buffered, before
// anything says which call it answers. Every call in flight is sent again once the link is back;
// only the call whose answer is oversized again fails, for good, a stream call included.
TEST_F(WsConnectionTest, AMessageOverTheAnswerLimitFailsOnlyTheCallItAnswers) {
    const std::string huge(std::size_t(kMaxAnswerBytes) + 1024, 'x');
    const auto complete = [&](const std::string& callId, const std::string& text) {
        fake.sendToAll(QString::fromStdString(nlohmann::ordered_json{
            {"type", "action_complete"}, {"call_id", callId}, {"output", {{"translated_text", text}}}}.dump()));
    };
    // The call id of the latest send of the call with this request id.
    const auto callOf = [&](const std::string& requestId) {
        std::string id;
        for (const auto& f : fake.framesOfType("action_invoke"))
            if (f.value("request_id", "") == requestId) id = f["call_id"].get<std::string>();
        return id;
    };
    for (const bool streamed : {true, false}) {
        SCOPED_TRACE(streamed ? "stream call" : "plain call");
        runTask(conn->ensureConnected(), &sched);
        fake.setHoldActions(true);
        InvokeCallbacks callbacks;
        if (streamed) callbacks.onDelta = [](const QString&) {};
        const int before = fake.countOf("action_invoke");
        const int handshakes = fake.handshakes();
        auto big = startTask(conn->invokeAction("translate", {{"text", "big"}}, std::nullopt, "p", "r-big", 60'000, callbacks));
        auto other = startTask(conn->invokeAction("summary", {{"text", "x"}}, std::nullopt, "p", "r-other", 60'000));
        ASSERT_TRUE(pump([&] { return fake.countOf("action_invoke") == before + 2; }));
        const std::string firstBig = callOf("r-big");
        const std::string firstOther = callOf("r-other");
        fake.sendToAll(QString::fromStdString(
            nlohmann::ordered_json{{"type", "action_started"}, {"call_id", firstBig}, {"action", "translate"}}.dump()));
        settle();
        complete(firstBig, huge);
        ASSERT_TRUE(pump([&] { return loggedContaining("the socket is recycled"); }));
        // Both are sent again on a new socket, under new call ids; neither has failed.
        advance(6'000, 50);
        ASSERT_TRUE(pump([&] { return fake.countOf("action_invoke") == before + 4; }));
        EXPECT_GT(fake.handshakes(), handshakes);
        EXPECT_FALSE(big.finished());
        EXPECT_FALSE(other.finished());
        EXPECT_NE(callOf("r-big"), firstBig);
        EXPECT_NE(callOf("r-other"), firstOther);
        // The other call's answer lands.
        complete(callOf("r-other"), "fine");
        ASSERT_TRUE(pump([&] { return other.finished(); }));
        EXPECT_EQ(other.get().output.value("translated_text", ""), "fine");
        // The big call's answer is oversized again, and it is the only call left: it fails.
        complete(callOf("r-big"), huge);
        ASSERT_TRUE(pump([&] { return big.finished(); }));
        try {
            big.get();
            FAIL() << "an oversized answer is no answer";
        } catch (const WsConnectionException& e) {
            EXPECT_EQ(e.gatewayCode(), "message_too_big");
            EXPECT_FALSE(e.retriable());
        }
        EXPECT_EQ(conn->pendingCount(), 0u);
        // The link comes back for the next call.
        fake.setHoldActions(false);
        advance(6'000, 50);
        EXPECT_FALSE(runTask(conn->invokeAction("translate", {{"text", "after"}}, std::nullopt, "p", "r-after", 10'000),
                             &sched).output.empty());
    }
}

// A stream call that already showed part of its answer cannot be sent again behind its reader's
// back: it fails like after any lost socket, for its caller to retry.
TEST_F(WsConnectionTest, AStreamCallThatShowedTextFailsRetriablyOnAnOversizedMessage) {
    runTask(conn->ensureConnected(), &sched);
    fake.setHoldActions(true);
    QStringList deltas;
    InvokeCallbacks callbacks;
    callbacks.onDelta = [&](const QString& d) { deltas << d; };
    auto streamed = startTask(conn->invokeAction("translate", {{"text", "s"}}, std::nullopt, "p", "r-s", 60'000, callbacks));
    ASSERT_TRUE(pump([&] { return fake.countOf("action_invoke") == 1; }));
    const auto callId = fake.framesOfType("action_invoke")[0]["call_id"].get<std::string>();
    fake.sendToAll(QString::fromStdString(
        nlohmann::ordered_json{{"type", "action_delta"}, {"call_id", callId}, {"delta", "Hal"}}.dump()));
    ASSERT_TRUE(pump([&] { return !deltas.isEmpty(); }));
    fake.sendToAll(QString::fromStdString(nlohmann::ordered_json{
        {"type", "action_complete"}, {"call_id", callId},
        {"output", {{"translated_text", std::string(std::size_t(kMaxAnswerBytes) + 1024, 'x')}}}}.dump()));
    ASSERT_TRUE(pump([&] { return streamed.finished(); }));
    try {
        streamed.get();
        FAIL() << "the socket was lost";
    } catch (const WsConnectionException& e) {
        EXPECT_NE(e.gatewayCode(), std::optional<QString>("message_too_big"));
        EXPECT_TRUE(e.retriable());
    }
    EXPECT_EQ(fake.countOf("action_invoke"), 1) << "not sent again unseen";
}

TEST_F(WsConnectionTest, NewCredentialsRekeyTheOpenSocket) {
    runTask(conn->ensureConnected(), &sched);
    ++serial;
    conn->onCredentialsChanged();
    ASSERT_TRUE(pump([&] { return fake.countOf("rekey") == 1; }));
    EXPECT_EQ(fake.framesOfType("rekey")[0]["token"], "tok2secret");
    ASSERT_TRUE(pump([&] { return loggedContaining("jwt rekey ok"); }));
    EXPECT_EQ(std::get<Up>(conn->link().state).tok.jwt, "tok2secret");
    EXPECT_EQ(std::get<Up>(conn->link().state).rk, Rk{RkIdle::none});
    EXPECT_EQ(fake.handshakes(), 1);
}

TEST_F(WsConnectionTest, CloseSendsANormalCloseAndFailsLaterSends) {
    runTask(conn->ensureConnected(), &sched);
    runTask(conn->close(), &sched);
    ASSERT_TRUE(pump([&] { return !fake.clientCloses().empty(); }));
    EXPECT_EQ(fake.clientCloses()[0], (std::pair<int, QString>{1000, "client closing"}));
    EXPECT_THROW(runTask(conn->ensureConnected(), &sched), WsCancelledException);
    EXPECT_THROW(runTask(conn->sendBinary("x"), &sched), WsCancelledException);
}

}  // namespace

namespace {

// Drops and refuses the socket at random while actions run: each action ends exactly once, with
// its own answer or a typed failure, and the gateway never answers one request twice.
TEST_F(WsConnectionTest, SoakUnderRandomDropsLosesNoActionAndAnswersEachWithItsOwnAnswer) {
    std::mt19937 random(20261219);
    constexpr int kActions = 60;
    std::vector<StartedTask<ActionCompleteFrame>> tasks;
    for (int i = 0; i < kActions; ++i) {
        tasks.push_back(startTask(conn->invokeAction("translate", {{"text", "t" + std::to_string(i)}, {"target_lang", "de"}},
                                                     std::nullopt, "p", QStringLiteral("req-%1").arg(i), 5'000)));
        switch (random() % 8) {
        case 0: fake.abortAll(); break;
        case 1: fake.closeAll(4409, "idle"); break;
        case 2: fake.closeAll(1011, "restart"); break;
        case 3: fake.refuseNext(503); fake.abortAll(); break;
        case 4: fake.refuseNext(401); fake.closeAll(4403, "refused"); break;
        default: break;
        }
        advance(std::int64_t(random() % 3'000), 50);
    }
    for (int round = 0; round < 400 && !std::all_of(tasks.begin(), tasks.end(), [](auto& t) { return t.finished(); });
         ++round) {
        advance(100, 50);
    }
    int completed = 0;
    for (int i = 0; i < kActions; ++i) {
        auto& t = tasks[std::size_t(i)];
        ASSERT_TRUE(t.finished()) << "an action was lost";
        try {
            const ActionCompleteFrame answer = t.get();
            ++completed;
            EXPECT_EQ(answer.output.value("translated_text", ""), "[de] t" + std::to_string(i)) << "answer of another request";
        } catch (const WsConnectionException&) {
        } catch (const WsCancelledException&) {
        } catch (const WsUpgradeRefused&) {
        } catch (const WebSocketChannelFailure&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << "untyped failure: " << e.what();
        }
    }
    EXPECT_GT(completed, 0);
    for (const auto& [id, n] : fake.answeredByRequest()) EXPECT_EQ(n, 1) << id.toStdString();
    EXPECT_EQ(conn->pendingCount(), 0u);
}

}  // namespace
