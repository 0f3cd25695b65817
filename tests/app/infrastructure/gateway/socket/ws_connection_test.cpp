#include "tests/app/infrastructure/gateway/socket/ws_test_support.h"

#include "app/infrastructure/resiliency/failure_policy.h"
#include "app/infrastructure/resiliency/gateway_json.h"
#include "platform/toolkit/async.h"

#include <algorithm>
#include <random>

using namespace lintra;
using namespace lintra::test;

namespace {

class WsConnectionTest : public WsFixture {
protected:
    int recycles() const {
        return int(std::count_if(lines.begin(), lines.end(),
                                 [](const LogRecord& r) { return r.message.contains("the socket is recycled"); }));
    }
};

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
    // The next heartbeat pings once 20 s have passed since the pong: at 40 s when the pong was
    // heard in the step that pinged, at 60 s when a loaded machine delivered it a step later.
    for (int waited = 0; fake.countOf("ping") < 2 && waited < 45'000; waited += 100) advance(100);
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
    } catch (const WsCallTimedOut& e) {
        EXPECT_EQ(e.ms(), 5'000);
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

// Sockets that open and are lost before their sync is answered, as behind a link that cuts
// each one at once: from the third in a row the link counts as down although sockets open, so
// the retry gate holds the failures of the link instead of letting them spend their retries, and
// the network status hears that the route carries no answer. One answered sync brings it back.
TEST_F(WsConnectionTest, SocketsLostBeforeTheirSyncIsAnsweredTakeTheLinkDownUntilOneIsAnswered) {
    fake.setSilent(true);
    RetryLinkGate& gate = conn->retryGate();
    const auto lostLink = wsError(QStringLiteral("connection lost"), {.retriable = true, .reason = UnsentReason::connectionLost});
    // Two unanswered sockets, then one whose sync is answered, then two more: the count starts
    // again from the answered one, and the gate stays up between losses.
    ASSERT_NO_FATAL_FAILURE(openAndLose(1));
    ASSERT_NO_FATAL_FAILURE(openAndLose(2));
    fake.setSilent(false);
    ASSERT_TRUE(demandUntil([&] { return conn->isUp() && fake.countOf("sync") == 3 && conn->unansweredSockets() == 0; }));
    fake.setSilent(true);
    fake.abortAll();
    ASSERT_TRUE(pump([&] { return !conn->isUp(); }));
    ASSERT_NO_FATAL_FAILURE(openAndLose(4));
    ASSERT_NO_FATAL_FAILURE(openAndLose(5));
    EXPECT_EQ(conn->unansweredSockets(), 2);
    EXPECT_TRUE(reporter->routeAnswers.empty());

    // The third in a row: the link is down, and stays down while the next socket is open.
    ASSERT_NO_FATAL_FAILURE(openAndLose(6));
    EXPECT_EQ(conn->unansweredSockets(), 3);
    EXPECT_FALSE(conn->carriesAnswers());
    EXPECT_EQ(reporter->routeAnswers, std::vector<bool>{false});
    ASSERT_TRUE(demandUntil([&] { return conn->isUp() && fake.countOf("sync") == 7; }));
    EXPECT_FALSE(gate.isUp()) << "an open socket that has answered nothing is no link";
    EXPECT_TRUE(gate.holds(lostLink)) << "a lost link's failure waits for the link";
    auto waiting = startTask(gate.wait());
    settle();
    EXPECT_FALSE(waiting.finished());

    // The gateway answers the next socket's sync: the gate opens and releases the waiter.
    fake.setSilent(false);
    fake.abortAll();
    ASSERT_TRUE(pump([&] { return !conn->isUp(); }));
    ASSERT_TRUE(demandUntil([&] { return waiting.finished(); }));
    EXPECT_TRUE(std::holds_alternative<LinkUp>(waiting.get()));
    EXPECT_TRUE(gate.isUp());
    EXPECT_TRUE(conn->carriesAnswers());
    EXPECT_EQ(reporter->routeAnswers, (std::vector<bool>{false, true}));
    EXPECT_TRUE(loggedContaining("sockets in a row lost before their sync was answered"));
}

// A connection that goes while its route carries nothing (the session ends, the route changes)
// takes its word against the route with it, so the status is not held down by a socket gone.
TEST_F(WsConnectionTest, AConnectionGoneTakesItsWordAgainstTheRouteWithIt) {
    fake.setSilent(true);
    for (int n = 1; n <= WsConnection::kUnansweredSocketsForDown; ++n) ASSERT_NO_FATAL_FAILURE(openAndLose(n));
    ASSERT_EQ(reporter->routeAnswers, std::vector<bool>{false});
    runTask(conn->close(), &sched);
    conn.reset();
    EXPECT_EQ(reporter->routeAnswers, (std::vector<bool>{false, true}));
}

// A message over the answer limit is refused as its frame announces it, not buffered, before
// anything says which call it answers. The calls in flight go again after the redial one at a
// time, so the next oversized message names its call: only that one fails for good, a stream call
// included, and the call that only waited is answered, however slowly.
TEST_F(WsConnectionTest, AMessageOverTheAnswerLimitFailsOnlyTheCallItAnswers) {
    const std::size_t huge = std::size_t(kMaxAnswerBytes) + 1024;
    fake.answerOversized("r-big", huge);
    const auto sendsOf = [&](const std::string& requestId) {
        std::vector<std::string> ids;
        for (const auto& f : fake.framesOfType("action_invoke"))
            if (f.value("request_id", "") == requestId) ids.push_back(f["call_id"].get<std::string>());
        return ids;
    };
    struct Case {
        const char* name;
        bool streamed;
        std::int64_t otherAnswersAfterMs;  // the innocent call's answer, after its send on the new socket
        int otherSends;
    };
    for (const Case& t : {Case{"plain call, prompt answer", false, 1'000, 2},
                          Case{"stream call, prompt answer", true, 1'000, 2},
                          // Slower than a turn lasts: the big call goes beside it, both meet the
                          // second oversized message, neither is known, both go again.
                          Case{"plain call, slow answer", false, 25'000, 3}}) {
        SCOPED_TRACE(t.name);
        fake.clear();
        runTask(conn->ensureConnected(), &sched);
        fake.setHoldActions(true);
        InvokeCallbacks callbacks;
        if (t.streamed) callbacks.onDelta = [](const QString&) {};
        const int handshakes = fake.handshakes();
        // The innocent call is in flight, only waiting, when the big call's answer comes.
        const int recycled = recycles();
        auto other = startTask(conn->invokeAction("summary", {{"text", "x"}}, std::nullopt, "p", "r-other", 120'000));
        ASSERT_TRUE(pump([&] { return sendsOf("r-other").size() == 1; }));
        auto big = startTask(conn->invokeAction("translate", {{"text", "big"}}, std::nullopt, "p", "r-big", 120'000, callbacks));
        ASSERT_TRUE(pump([&] { return recycles() == recycled + 1; }));
        // After the redial the older call goes first, alone; the big one waits its turn.
        advance(6'000, 50);
        ASSERT_TRUE(pump([&] { return sendsOf("r-other").size() == 2; }));
        EXPECT_GT(fake.handshakes(), handshakes);
        settle();
        EXPECT_EQ(sendsOf("r-big").size(), 1u);
        EXPECT_FALSE(other.finished());
        EXPECT_FALSE(big.finished());
        advance(t.otherAnswersAfterMs, 50);
        if (t.otherSends == 3) {
            ASSERT_TRUE(pump([&] { return sendsOf("r-other").size() == 3; }));
            advance(6'000, 50);
            EXPECT_FALSE(big.finished()) << "not known to be the one yet";
        }
        fake.sendToAll(QString::fromStdString(nlohmann::ordered_json{
            {"type", "action_complete"}, {"call_id", sendsOf("r-other").back()},
            {"output", {{"summary_text", "fine"}}}}.dump()));
        ASSERT_TRUE(pump([&] { return other.finished(); }));
        EXPECT_EQ(other.get().output.value("summary_text", ""), "fine");
        // Alone on the socket now, the big call meets its oversized answer once more: it fails.
        ASSERT_TRUE(pump([&] { return big.finished(); }));
        try {
            big.get();
            FAIL() << "an oversized answer is no answer";
        } catch (const WsConnectionException& e) {
            EXPECT_EQ(e.gatewayCode(), "message_too_big");
            EXPECT_FALSE(e.retriable());
        }
        EXPECT_EQ(int(sendsOf("r-other").size()), t.otherSends);
        EXPECT_EQ(int(sendsOf("r-big").size()), t.otherSends);
        EXPECT_EQ(conn->pendingCount(), 0u);
        // The link comes back for the next call, which goes out at once.
        fake.setHoldActions(false);
        advance(6'000, 50);
        EXPECT_FALSE(runTask(conn->invokeAction("translate", {{"text", "after"}}, std::nullopt, "p", "r-after", 10'000),
                             &sched).output.empty());
    }
}

// An action that is not safe to repeat is never sent again behind its caller's back: in flight at
// an oversized message it fails as after a lost socket, retriable and not as too big, while an
// interim transcription, which only reads its buffer, goes again and is answered.
TEST_F(WsConnectionTest, AnOversizedMessageSendsAgainOnlyWhatIsSafeToRepeat) {
    fake.answerOversized("r-big", std::size_t(kMaxAnswerBytes) + 1024);
    const auto sendsOf = [&](const std::string& requestId) {
        std::vector<std::string> ids;
        for (const auto& f : fake.framesOfType("action_invoke"))
            if (f.value("request_id", "") == requestId) ids.push_back(f["call_id"].get<std::string>());
        return ids;
    };
    struct Case {
        const char* action;
        nlohmann::ordered_json inputs;
        bool sentAgain;
    };
    for (const Case& t : {Case{"vexa", {{"text", "what did she say?"}, {"language", "en"}}, false},
                          Case{"teach", {{"text", "why?"}, {"language", "en"}}, false},
                          Case{"transcribe", {{"msg_id", "m"}, {"column_id", 0}, {"language", "en"}, {"buffer_ref", 3}, {"is_final", true}}, false},
                          Case{"somethingNew", {{"text", "x"}}, false},
                          Case{"transcribe", {{"msg_id", "m"}, {"column_id", 0}, {"language", "en"}, {"buffer_ref", 3}, {"is_final", false}}, true}}) {
        SCOPED_TRACE(std::string(t.action) + " " + t.inputs.dump());
        fake.clear();
        runTask(conn->ensureConnected(), &sched);
        fake.setHoldActions(true);
        const int recycled = recycles();
        auto call = startTask(conn->invokeAction(t.action, t.inputs, std::nullopt, "p", "r-call", 120'000));
        ASSERT_TRUE(pump([&] { return sendsOf("r-call").size() == 1; }));
        auto big = startTask(conn->invokeAction("translate", {{"text", "big"}}, std::nullopt, "p", "r-big", 120'000));
        ASSERT_TRUE(pump([&] { return recycles() == recycled + 1; }));
        advance(6'000, 50);
        if (t.sentAgain) {
            ASSERT_TRUE(pump([&] { return sendsOf("r-call").size() == 2; }));
            fake.sendToAll(QString::fromStdString(nlohmann::ordered_json{
                {"type", "action_complete"}, {"call_id", sendsOf("r-call").back()}, {"output", {{"text", "heard"}}}}.dump()));
            ASSERT_TRUE(pump([&] { return call.finished(); }));
            EXPECT_EQ(call.get().output.value("text", ""), "heard");
        } else {
            ASSERT_TRUE(pump([&] { return call.finished(); }));
            try {
                call.get();
                FAIL() << "no answer came";
            } catch (const WsConnectionException& e) {
                EXPECT_NE(e.gatewayCode(), std::optional<QString>("message_too_big"));
                EXPECT_TRUE(e.retriable());
                EXPECT_EQ(e.reason(), std::nullopt) << "it may have been carried out";
            }
        }
        // The big call, alone at its second oversized answer, fails for good either way.
        ASSERT_TRUE(pump([&] { return big.finished(); }));
        EXPECT_THROW(big.get(), WsConnectionException);
        settle();
        EXPECT_EQ(sendsOf("r-call").size(), t.sentAgain ? 2u : 1u);
        EXPECT_EQ(sendsOf("r-big").size(), 2u);
        fake.setHoldActions(false);
        advance(6'000, 50);
    }
}

// A call waiting for its turn after an oversized message ends with the connection, like the call
// on the socket: neither is left waiting, nor sent once the connection is closed.
TEST_F(WsConnectionTest, ClosingEndsTheCallsWaitingForTheirTurn) {
    fake.answerOversized("r-big", std::size_t(kMaxAnswerBytes) + 1024);
    runTask(conn->ensureConnected(), &sched);
    fake.setHoldActions(true);
    auto other = startTask(conn->invokeAction("summary", {{"text", "x"}}, std::nullopt, "p", "r-other", 120'000));
    ASSERT_TRUE(pump([&] { return fake.countOf("action_invoke") == 1; }));
    auto big = startTask(conn->invokeAction("translate", {{"text", "big"}}, std::nullopt, "p", "r-big", 120'000));
    ASSERT_TRUE(pump([&] { return recycles() == 1; }));
    advance(6'000, 50);
    ASSERT_TRUE(pump([&] { return fake.countOf("action_invoke") == 3; }));
    settle();
    ASSERT_FALSE(big.finished()) << "waiting for its turn";
    runTask(conn->close(), &sched);
    ASSERT_TRUE(pump([&] { return other.finished() && big.finished(); }));
    EXPECT_THROW(other.get(), WsCancelledException);
    EXPECT_THROW(big.get(), WsCancelledException);
    advance(25'000, 500);
    EXPECT_EQ(fake.countOf("action_invoke"), 3);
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

// A socket that stops answering is probed 3 s after the oldest send nothing was heard after, and
// dropped 5 s later: the sync sent as it opens counts, and so does a send made while the probe
// of an earlier, answered one was still waiting.
TEST_F(WsConnectionTest, ASocketThatGoesSilentIsReplacedThreeAndFiveSecondsAfterASendGotNoAnswer) {
    struct Case {
        const char* name;
        bool silentFromTheOpen;
        std::int64_t lastSendAtMs;  // after the open; the deadline counts from it
    };
    for (const Case& t : {Case{"nothing answered from the open", true, 0},
                          Case{"a send made while an answered one's probe waited", false, 2'000}}) {
        SCOPED_TRACE(t.name);
        conn = makeConnection();
        lines.clear();
        fake.setSilent(t.silentFromTheOpen);
        runTask(conn->ensureConnected(), &sched);
        if (!t.silentFromTheOpen) {
            ASSERT_TRUE(pump([&] { return loggedContaining("Clock-Measured"); }));
            fake.setHoldActions(true);
            auto first = startTask(conn->invokeAction("summary", {{"text", "a"}}, std::nullopt, "p", "r-a", 60'000));
            ASSERT_TRUE(pump([&] { return fake.countOf("action_invoke") >= 1; }));
            advance(1'000, 50);
            fake.sendEvent(1);  // heard: the first send is answered
            ASSERT_TRUE(pump([&] { return conn->lastSeenSeq() == 1; }));
            fake.setSilent(true);
            advance(t.lastSendAtMs - 1'000, 50);
            auto second = startTask(conn->invokeAction("summary", {{"text", "b"}}, std::nullopt, "p", "r-b", 60'000));
            settle();
        }
        const std::int64_t due = t.lastSendAtMs + WsConnection::kSendSilenceMs + WsConnection::kPongDeadlineMs;
        advance(due - t.lastSendAtMs - 200, 50);
        EXPECT_FALSE(loggedContaining("recycling the socket — pong deadline"));
        advance(400, 50);
        EXPECT_TRUE(loggedContaining("recycling the socket — pong deadline"));
        fake.setSilent(false);
        fake.setHoldActions(false);
        runTask(conn->close(), &sched);
    }
}

// A young socket recycled for its silence leaves the link waiting on its status with no error of
// its own: work that meets that wait fails as worth trying once the link is back, and the retry
// gate holds it, rather than failing it for good (a take's final thrown away with its row).
TEST_F(WsConnectionTest, WorkMeetingASocketRecycledYoungForItsSilenceIsTriedAgain) {
    fake.setSilent(true);
    runTask(conn->ensureConnected(), &sched);
    // Up to the moment of the recycle, as the take's final meets it.
    advance(WsConnection::kSendSilenceMs + WsConnection::kPongDeadlineMs - 100, 50);
    for (int ms = 0; ms < 400 && !loggedContaining("recycling the socket — pong deadline"); ++ms) sched.advance(1);
    ASSERT_TRUE(loggedContaining("recycling the socket — pong deadline"));
    ASSERT_FALSE(conn->acceptsSend());
    std::exception_ptr failure;
    try {
        runTask(conn->ensureConnected(), &sched);
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure) << "the link took work while it waited on its status";
    EXPECT_EQ(classifyError(failure), RetryDecision::retry) << describeError(failure).toStdString();
    EXPECT_TRUE(conn->retryGate().holds(failure));
    fake.setSilent(false);
    runTask(conn->close(), &sched);
}

// A final transcription is never sent again behind its caller's back, so the first oversized
// answer fails it as a lost socket; the caller's next attempt asks the same question, goes alone,
// and on meeting the oversized answer again learns that it is over the limit: it fails once with
// that cause instead of being parked and sent again for minutes.
TEST_F(WsConnectionTest, AQuestionAskedAgainLearnsThatItsAnswerIsOverTheLimit) {
    fake.answerOversized("m-huge", std::size_t(kMaxAnswerBytes) + 1024);
    const nlohmann::ordered_json inputs = {{"msg_id", "m-huge"}, {"column_id", 0}, {"language", "en"},
                                           {"buffer_ref", 4}, {"is_final", true}};
    auto attempt = [&](const QString& requestId) -> std::optional<WsConnectionException> {
        runTask(conn->ensureConnected(), &sched);
        try {
            runTask(conn->invokeAction("transcribe", inputs, std::nullopt, "p", requestId, 60'000), &sched);
        } catch (const WsConnectionException& e) {
            return e;
        }
        return std::nullopt;
    };
    const auto first = attempt("r-1");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->retriable()) << "one oversized message may have answered anything";
    advance(6'000, 50);
    const auto second = attempt("r-2");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->gatewayCode(), std::optional<QString>("message_too_big"));
    EXPECT_FALSE(second->retriable());
    EXPECT_EQ(fake.countOf("action_invoke"), 2);
    // Another question starts with no doubt about it.
    advance(6'000, 50);
    runTask(conn->ensureConnected(), &sched);
    auto other = inputs;
    other["msg_id"] = "m-small";
    fake.failNextAction("provider_error");
    EXPECT_THROW(runTask(conn->invokeAction("transcribe", other, std::nullopt, "p", "r-3", 60'000), &sched),
                 WsConnectionException);
    EXPECT_EQ(recycles(), 2);
}

// A peer that sends nothing but malformed frames would write a line for each: the first is
// logged, then one line in a while with the count so far.
TEST_F(WsConnectionTest, MalformedFramesAreCountedAndLoggedNowAndThen) {
    runTask(conn->ensureConnected(), &sched);
    const auto logged = [&] {
        return int(std::count_if(lines.begin(), lines.end(),
                                 [](const LogRecord& r) { return r.message.contains("drop malformed ws frame"); }));
    };
    for (int i = 0; i < 500; ++i) fake.sendToAll("{not json");
    fake.sendEvent(1);
    ASSERT_TRUE(pump([&] { return conn->lastSeenSeq() == 1; }));
    EXPECT_EQ(logged(), 1);
    advance(10'000, 500);
    fake.sendToAll("{not json");
    ASSERT_TRUE(pump([&] { return logged() == 2; }));
    EXPECT_TRUE(loggedContaining("drop malformed ws frame (501 so far)"));
    EXPECT_TRUE(conn->isUp());
}

}  // namespace
