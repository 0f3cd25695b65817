/*
 * Drives the engine's caller providers against a fake gateway and a fake session socket on
 * loopback, and checks which AI caller is in force and what it sends. Tests change the routing,
 * the Session id or the gateway address through the fixture, then read the outcome from the
 * holder, the log records and the request counts of the two fakes. Calls are coroutines run on the
 * virtual scheduler `e.sched`; what has to cross a real socket is awaited with `pump`. Further
 * tests cover the settings readers made for the socket caller, the speech caller, and the cut of
 * answers too long for a cell.
 */
#include "app/domain/clock/mono_clock.h"
#include "app/features/session/state/session_ports.h"
#include "app/features/session/state/session_provider.h"
#include "app/features/translation/action_inputs.h"
#include "app/infrastructure/gateway/ai/cell_text.h"
#include "app/infrastructure/gateway/ai/vexa_backend_exception.h"
#include "tests/app/features/gateway_wiring/selection/selection_rig.h"

using namespace lintra;
using namespace lintra::test;

namespace {

class AiCallerSelectionTest : public SelectionRig {};

TEST_F(AiCallerSelectionTest, RoutingAndTheSessionIdChooseTheSocketOrHttp) {
    // The holder is read once and kept by reference, so each later check also shows that it
    // chooses again in place when the Session id or the routing changes.
    auto& holder = c.read(aiCallerProvider);
    EXPECT_FALSE(holder.socketCaller());
    EXPECT_TRUE(logged(QStringLiteral("(ws_tunnel selected but no Session id yet)")));

    setSession(QStringLiteral("S1"));
    ASSERT_TRUE(holder.socketCaller());
    EXPECT_EQ(holder.caller(), holder.socketCaller());
    EXPECT_TRUE(logged(QStringLiteral("aiCaller=WsAiCaller \u2192 ") + sessionSocketUrl(socket.baseUrl(), QStringLiteral("S1"))));
    // The warm-up dials the socket, signed in through the HTTP routes of the same address.
    EXPECT_TRUE(pump([&] { return socket.openSockets() == 1; }));
    EXPECT_EQ(gateway.countTo(FakeGateway::kRedeem), 1);

    setRouting(QStringLiteral("vexa_http"));
    // The Session id is still S1 here, so the routing alone takes the socket caller away.
    EXPECT_FALSE(holder.socketCaller());
    EXPECT_TRUE(logged(QStringLiteral("(forced by Settings.aiRouting=vexa_http)")));

    // Any routing other than the two HTTP ones selects the socket again.
    setRouting(QStringLiteral("carrier pigeon"));
    EXPECT_TRUE(holder.socketCaller());
}

// A caller made again on the same socket (here for a new sign-in manager) keeps its lanes'
// listeners on it: the caller it replaced clears only what is still its own when it goes.
TEST_F(AiCallerSelectionTest, ACallerReplacedOnTheSameSocketLeavesItsSuccessorsListeners) {
    auto& holder = c.read(aiCallerProvider);
    setSession(QStringLiteral("S1"));
    // Kept so that the test can later show the replacement uses this same connection, and can look
    // at the listeners set on it.
    const auto conn = c.read(wsConnectionProvider).connection();
    ASSERT_TRUE(conn);
    // Weak, because the test waits for the replaced caller to be destroyed; a shared pointer here
    // would keep it alive and the pump below would time out.
    std::weak_ptr<WsAiCaller> replaced = holder.socketCaller();
    ASSERT_FALSE(replaced.expired());
    c.read(authManagerProvider).invalidate();
    ASSERT_TRUE(holder.socketCaller());
    ASSERT_NE(holder.socketCaller(), replaced.lock());
    ASSERT_EQ(c.read(wsConnectionProvider).connection(), conn) << "the socket was not kept";
    // Its warm-up holds the replaced caller for a while.
    ASSERT_TRUE(pump([&] { return replaced.expired(); }));
    // Looked at only once the old caller is gone. Its going is the moment it could clear these, so
    // an earlier check would pass even if it wiped its successor's listeners.
    EXPECT_TRUE(conn->onInterim);
    EXPECT_TRUE(conn->onTranslation);
    EXPECT_TRUE(conn->onSocketLost);
    EXPECT_TRUE(conn->onResync);
}

TEST_F(AiCallerSelectionTest, WithoutAGatewayAddressEveryRoutingGivesHttpWithoutSignIn) {
    c.read(gatewayEnvironmentProvider).select({QStringLiteral("none"), QString()});
    // With a Session id set as well, the HTTP caller can only come from the gateway address.
    setSession(QStringLiteral("S1"));
    auto& holder = c.read(aiCallerProvider);
    EXPECT_FALSE(holder.socketCaller());
    EXPECT_TRUE(logged(QStringLiteral("aiCaller=VexaBackendCaller (config incomplete")));
    AiInvokeRequest request;
    request.action = QStringLiteral("selfcheck");
    EXPECT_THROW(runTask(holder.caller()->invoke(request), &e.sched), VexaBackendException);
    // The call failed before any sign-in was tried: no pass was redeemed.
    EXPECT_EQ(gateway.countTo(FakeGateway::kRedeem), 0);
}

TEST_F(AiCallerSelectionTest, TheSessionsCallsGoThroughTheCallerInForceWhenTheyStart) {
    // Taken before the routing and the Session id are set. It has to look up the caller in force
    // at each invoke; one that kept its first choice would fail one half of this test.
    std::shared_ptr<AiCaller> session = c.read(sessionAiCallerProvider).caller;
    AiInvokeRequest request;
    request.action = QStringLiteral("translate");
    request.inputs = action_inputs::translate(QStringLiteral("hello"), QStringLiteral("en"), QStringLiteral("ja"));

    setRouting(QStringLiteral("vexa_http"));
    setSession(QStringLiteral("S1"));
    auto overHttp = runTask(session->invoke(request), &e.sched);
    EXPECT_EQ(overHttp["translated_text"], "[ja] hello");
    EXPECT_EQ(gateway.countTo(FakeGateway::kInvoke), 1);
    EXPECT_EQ(socket.countOf("action_invoke"), 0);

    // The same caller of the session follows the switch to the socket.
    setRouting(QStringLiteral("auto"));
    auto overSocket = runTask(session->invoke(request), &e.sched);
    EXPECT_EQ(overSocket["translated_text"], "[ja] hello");
    EXPECT_EQ(socket.countOf("action_invoke"), 1);
    // Still 1 from the first call, so the second went over the socket and was not sent by HTTP
    // too.
    EXPECT_EQ(gateway.countTo(FakeGateway::kInvoke), 1);
}

TEST_F(AiCallerSelectionTest, AnUtteranceOfTheLiveRoomIsPolishedAndTranslatedByTheGateway) {
    setRouting(QStringLiteral("vexa_http"));
    SessionProvider& sp = c.read(sessionProvider);
    const std::int64_t ts = monoClock(c).nowWallMs() + 1;
    ASSERT_TRUE(runTask(sp.translate(1, QStringLiteral("good morning"), ts), &e.sched));
    // The utterance is spoken into column 1 and its translation belongs in column 2. The column is
    // polled, since the end of `translate` alone does not show that the text has landed.
    const auto landed = [&] {
        if (const Column* col = sp.live().getColumnById(2)) {
            for (const Message& m : col->chatList) if (m.content == u"[ja] good morning") return true;
        }
        return false;
    };
    ASSERT_TRUE(pump(landed));
    std::vector<std::string> actions;
    for (const auto& r : gateway.requestsTo(FakeGateway::kInvoke)) actions.push_back(r.json()["action"].get<std::string>());
    // Comparing the whole list fixes the order, polish before translation, and rules out a
    // repeated request.
    EXPECT_EQ(actions, (std::vector<std::string>{"selfcheck", "translate"}));
}

TEST_F(AiCallerSelectionTest, SettingsReadersFollowTheSettingsAtTheMomentOfUse) {
    // Made before the settings change. The readers must fetch the current settings at each call,
    // not a copy from this moment.
    WsCallerSettings readers = wsCallerSettingsOf(c);
    Settings s = withLiveColumns(4);  // en, ja, de, fr
    // Turns fr into a regional form of the second column's language. For the source en-US the
    // columns en, ja, de, ja-JP then give ja, de: en is the source's own, and ja-JP shortens to
    // ja, which is already listed.
    s.allColumns[3].language = QStringLiteral("ja-JP");
    s.sttMode = QStringLiteral("RealtimeLive");
    s.translateMode = QStringLiteral("RealtimeTrOai");
    settings().applyExternalSettings(s);
    EXPECT_EQ(readers.finalSource(), "RealtimeFinal");
    EXPECT_EQ(readers.interimKind(), "Realtime");
    EXPECT_EQ(readers.transmissionMode(), "IncrementalDelta");
    EXPECT_EQ(readers.realtimeVariant(), std::optional<QString>(QStringLiteral("live")));
    // Distinct bare targets of the other columns, without the source's own.
    EXPECT_EQ(readers.translateTargets(QStringLiteral("en-US")), (QStringList{"ja", "de"}));

    // `translateMode` stays at RealtimeTrOai, so the empty target list below is due to the speech
    // mode alone.
    s.sttMode = QStringLiteral("FullSendLegacy");
    settings().applyExternalSettings(s);
    EXPECT_EQ(readers.finalSource(), "SeparateBatch");
    EXPECT_EQ(readers.interimKind(), "BatchDelta");
    EXPECT_EQ(readers.transmissionMode(), "AlwaysFullSend");
    EXPECT_EQ(readers.realtimeVariant(), std::nullopt);
    EXPECT_TRUE(readers.translateTargets(QStringLiteral("en")).isEmpty()) << "realtime translation needs a realtime mode";
    EXPECT_EQ(readers.roomContext(), QString());
}

TEST_F(AiCallerSelectionTest, TheSpeechCallerIsSignedOnlyWithAGateway) {
    auto& speech = c.read(speechCallerProvider);
    // Holding the first caller keeps its address in use, so the inequality below cannot be upset
    // by a new caller placed at the same address.
    auto first = speech.caller();
    ASSERT_TRUE(first);
    c.read(gatewayEnvironmentProvider).select({QStringLiteral("none"), QString()});
    EXPECT_NE(speech.caller(), first);
    SpeakRequest request;
    request.text = QStringLiteral("hi");
    // Drains the speech stream and counts its blocks; a failure comes out of one of the awaits, so
    // the stream has to be walked for it to show. Caller and request are taken by value because
    // the coroutine's frame must own them across its suspensions.
    auto stream = [](std::shared_ptr<VexaBackendCaller> caller, SpeakRequest r) -> QCoro::Task<int> {
        int blocks = 0;
        auto gen = caller->speak(std::move(r));
        auto first = gen.begin();
        auto it = co_await std::move(first);
        while (it != gen.end()) {
            ++blocks;
            auto next = ++it;
            co_await std::move(next);
        }
        co_return blocks;
    };
    EXPECT_THROW(runTask(stream(speech.caller(), request), &e.sched), VexaBackendException);
    EXPECT_EQ(gateway.countTo(FakeGateway::kSpeech), 0);
}

// An answer longer than a cell takes, by either route, goes into the cell cut and marked at its
// end, and the cut is logged: a text of a megabyte would freeze the window that lays it out.
TEST_F(AiCallerSelectionTest, AnAnswerTooLongForACellIsCutAndMarkedOnEitherRoute) {
    std::shared_ptr<AiCaller> session = c.read(sessionAiCallerProvider).caller;
    // The fake puts "[ja] " before the text, so the full answer is five characters more than three
    // times the limit.
    const QString longText(3 * kMaxCellTextChars, QLatin1Char('w'));
    const auto inputs = action_inputs::translate(longText, QStringLiteral("en"), QStringLiteral("ja"));
    setSession(QStringLiteral("S1"));
    for (const char* routing : {"vexa_http", "auto"}) {
        SCOPED_TRACE(routing);
        setRouting(QString::fromLatin1(routing));
        AiInvokeRequest call;
        call.action = QStringLiteral("translate");
        call.inputs = inputs;
        const QString invoked = QString::fromStdString(runTask(session->invoke(call), &e.sched)["translated_text"].get<std::string>());
        // The mark counts towards the limit, so at most kMaxCellTextChars - 1 characters of the
        // answer itself remain.
        EXPECT_EQ(invoked.size(), kMaxCellTextChars);
        EXPECT_TRUE(invoked.startsWith(QStringLiteral("[ja] www")));
        EXPECT_EQ(invoked.back(), QChar(kCellTextCutMark));

        AiStreamRequest stream;
        stream.action = QStringLiteral("translate");
        stream.inputs = inputs;
        QString streamed;
        // The pieces are joined before measuring, because the limit holds for the whole answer:
        // pieces that are each short enough must still stop at it together, with the mark as the
        // last character.
        runTask([](std::shared_ptr<AiCaller> caller, AiStreamRequest r, QString& out) -> QCoro::Task<> {
            auto gen = caller->invokeStream(std::move(r));
            QCORO_FOREACH(const QString& piece, gen) { out += piece; }
        }(session, stream, streamed), &e.sched);
        EXPECT_EQ(streamed.size(), kMaxCellTextChars);
        EXPECT_EQ(streamed.back(), QChar(kCellTextCutMark));
        EXPECT_TRUE(logged(QStringLiteral("answer text cut action=translate")));
    }
}

}  // namespace
