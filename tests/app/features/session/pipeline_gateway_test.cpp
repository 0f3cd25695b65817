// The pipeline against the fake gateway as a separate server over HTTP, timers in virtual time.

#include "tests/app/features/session/session_test_support.h"

#include "app/features/assistant/vexa_busy.h"
#include "app/features/translation/action_inputs.h"
#include "app/infrastructure/gateway/ai/vexa_backend_caller.h"
#include "tests/app/infrastructure/gateway/auth/auth_test_support.h"

using namespace lintra;
using namespace lintra::test;
using json = nlohmann::ordered_json;

namespace {

// Collects the inputs sent for one action in the order the requests arrived, so index 0 is the
// earliest. The body is const, and a const operator[] does not insert what is missing: an invoke
// request has to carry "action" as well as "inputs".
std::vector<json> inputsOf(const FakeGateway& gw, const char* action) {
    std::vector<json> out;
    for (const auto& r : gw.requestsTo(FakeGateway::kInvoke)) {
        const json body = r.json();
        if (body["action"] == action) out.push_back(body["inputs"]);
    }
    return out;
}

// Keeps the keys in their order, so comparing with a list checks the order as well as the names.
// "persona" is skipped and may be present or absent without failing a test.
std::vector<std::string> keysOf(const json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "persona") out.push_back(it.key());
    return out;
}

class PipelineGatewayTest : public ::testing::Test {
protected:
    // The session rig is given the scheduler and the container of the sign-in rig, so both sides
    // share one virtual clock and one set of providers. A test that advances rig.sched moves the
    // sign-in timers too.
    PipelineGatewayTest() : caller(makeCaller()), rig({"en", "de", "ja"}, caller, &signIn.sched, &signIn.c) {
        signIn.gateway.setStrictInputs(true);
    }
    // Runs while the fixture is still being constructed, so it may touch nothing but signIn.
    std::shared_ptr<AiCaller> makeCaller() {
        return std::make_shared<VexaBackendCaller>(signIn.c, nullptr, signIn.config(), nullptr, signIn.make());
    }
    // The gateway's requests run on the Qt loop; the holder's timers in the engine's virtual time.
    bool pump(const std::function<bool()>& done) { return pumpUntil(done, &rig.sched); }

    // The order of these three members matters: makeCaller() reads signIn, and rig takes the
    // caller together with pointers into signIn. Destruction in reverse order ends the session
    // before what it points to.
    SignInRig signIn;
    std::shared_ptr<AiCaller> caller;
    SessionRig rig;
};

// The whole way of one utterance in column 0: a polish request, then one translation for each of
// the other two columns, whose pieces stream into the cells until both report ready.
TEST_F(PipelineGatewayTest, OneUtterancePolishesThenStreamsOneTranslationPerOtherColumn) {
    auto& sp = rig.sp();
    const std::int64_t ts = rig.now() + 1;
    ASSERT_TRUE(runTask(sp.translate(0, QStringLiteral("good morning everyone"), ts), &rig.sched));
    ASSERT_TRUE(pump([&] { return rig.ready.size() == 2; }));

    const auto& sent = signIn.gateway.requestsTo(FakeGateway::kInvoke);
    // One polish and two translations. Both translations have the same action, so their mutual
    // order is left open here and their targets are gathered in a set below.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].json()["action"], "selfcheck");
    EXPECT_EQ(sent[1].json()["action"], "translate");
    EXPECT_EQ(sent[2].json()["action"], "translate");
    // A first utterance has no earlier speech to go with it, so its polish carries no room_context
    // key at all.
    const json polish = inputsOf(signIn.gateway, "selfcheck")[0];
    EXPECT_EQ(keysOf(polish), (std::vector<std::string>{"text", "language"}));
    EXPECT_EQ(polish["text"], "good morning everyone");
    EXPECT_EQ(polish["language"], "en");
    std::set<std::string> targets;
    for (const json& in : inputsOf(signIn.gateway, "translate")) {
        // The room's speech so far is the context; before the polish landed there was none.
        EXPECT_EQ(keysOf(in),
                  (std::vector<std::string>{"text", "source_language", "target_language", "room_context", "speaker"}));
        // The translations are sent after the polish landed, so the utterance itself is already
        // part of the room's context.
        EXPECT_TRUE(QString::fromStdString(in["room_context"].get<std::string>()).contains("good morning everyone"));
        EXPECT_EQ(in["text"], "good morning everyone");
        EXPECT_EQ(in["source_language"], "en");
        EXPECT_EQ(in["speaker"], "Speaker 1");
        targets.insert(in["target_language"].get<std::string>());
    }
    EXPECT_EQ(targets, (std::set<std::string>{"de", "ja"}));

    // The stream's pieces reached each cell in order and add up to what landed.
    for (int col : {1, 2}) {
        // Events of both columns lie mixed in rig.seen. The row id picks out those of this cell.
        const QString id = rig.row(col, ts)->id;
        QString streamed;
        int deltas = 0;
        for (const auto& s : rig.seen)
            if (auto* d = std::get_if<cell::TranslateDelta>(&s.event); d && s.msgId == id) {
                streamed += d->text;
                ++deltas;
            }
        const QString expected = QStringLiteral("[%1] good morning everyone").arg(col == 1 ? "de" : "ja");
        // More than one piece shows that the answer was streamed and not delivered as a whole at
        // the end.
        EXPECT_GT(deltas, 1);
        EXPECT_EQ(streamed, expected);
        EXPECT_EQ(rig.row(col, ts)->content, expected);
        EXPECT_TRUE(std::holds_alternative<cell::Rendered>(rig.cellAt(col, ts)));
    }
    std::set<int> readyColumns;
    for (const auto& r : rig.ready) {
        EXPECT_EQ(r.sessionId, sp.live().sessionId());
        readyColumns.insert(r.colN);
    }
    EXPECT_EQ(readyColumns, (std::set<int>{1, 2}));
    // The next publication carries the landed translations.
    rig.sched.advance(SessionProvider::kPublishMs);
    // sp.state() is the published copy, which lags behind the live room until the publication
    // window has passed.
    EXPECT_EQ(sp.state()->getColumnById(1)->chatList.back().content, QStringLiteral("[de] good morning everyone"));
}

// The polish gets 30 s. After that the translations go out with the text as it was heard, and an
// answer that still arrives is ignored.
TEST_F(PipelineGatewayTest, AHangingPolishLetsTheTranslationsStartAtThirtySeconds) {
    auto& sp = rig.sp();
    signIn.gateway.holdNext(FakeGateway::kInvoke);
    const std::int64_t ts = rig.now() + 1;
    ASSERT_TRUE(runTask(sp.translate(0, QStringLiteral("wait for it"), ts), &rig.sched));
    // No scheduler is passed, so the request travels on the Qt loop while the test's virtual clock
    // is left alone. The 30 s can then be measured to the millisecond below.
    ASSERT_TRUE(pumpUntil([&] { return signIn.gateway.heldCount() == 1; }));
    rig.sched.advance(29'999);
    pumpUntil([] { return false; }, nullptr, 50);  // give a wrongly early request time to arrive
    EXPECT_EQ(signIn.gateway.countTo(FakeGateway::kInvoke), 1);
    // 29'999 + 1 gives exactly 30'000 ms; one millisecond earlier nothing but the polish had been
    // sent.
    rig.sched.advance(1);
    ASSERT_TRUE(pump([&] { return rig.ready.size() == 2; }));
    EXPECT_EQ(inputsOf(signIn.gateway, "translate").size(), 2u);
    EXPECT_EQ(inputsOf(signIn.gateway, "translate")[0]["text"], "wait for it");
    // The polish answering late changes nothing.
    signIn.gateway.releaseHeld();
    pumpUntil([] { return false; }, &rig.sched, 100);
    EXPECT_EQ(rig.row(1, ts)->content, QStringLiteral("[de] wait for it"));
    // One polish and two translations. A late polish that started the translations anew would
    // raise the count.
    EXPECT_EQ(signIn.gateway.countTo(FakeGateway::kInvoke), 3);
}

// The replies are used up in the order the requests arrive: the first answers the polish, the 429
// hits whichever translation comes first, and the other one gets the normal answer.
TEST_F(PipelineGatewayTest, ADailyLimitFailsTheCellAndTheSweepFillsItLater) {
    auto& sp = rig.sp();
    signIn.gateway.answerNext(FakeGateway::kInvoke, FakeReply::json(200, json{{"corrected_text", "Thanks a lot."}}));
    signIn.gateway.failNext(FakeGateway::kInvoke, 429, QStringLiteral("msg_daily"), QStringLiteral("RESOURCE_EXHAUSTED"));
    const std::int64_t ts = rig.now() + 1;
    ASSERT_TRUE(runTask(sp.translate(0, QStringLiteral("thanks a lot"), ts), &rig.sched));
    // Waits for both ends, the landed cell and the failed one, so that the failure list holds
    // exactly one entry when it is read.
    ASSERT_TRUE(pump([&] { return rig.ready.size() == 1 && sp.pipeline().failures().size() == 1; }));

    const auto& failures = sp.pipeline().failures();
    // The failures are keyed by row id, which is checked against the row itself below.
    const QString failedId = failures.begin().key();
    // The server's "msg_daily" arrives here in upper case.
    EXPECT_EQ(failures.begin()->error.causeId, QStringLiteral("MSG_DAILY"));
    // Either translation may reach the gateway first, so the failed column is read from the entry
    // and not assumed.
    const int failedCol = failures.begin()->colN;
    const auto failedRow = rig.row(failedCol, ts);
    ASSERT_TRUE(failedRow);
    EXPECT_EQ(failedRow->id, failedId);
    EXPECT_TRUE(failedRow->error);
    EXPECT_TRUE(std::holds_alternative<cell::Failed>(rig.cellAt(failedCol, ts)));
    // The other column got the polished text.
    const int otherCol = failedCol == 1 ? 2 : 1;
    EXPECT_TRUE(rig.row(otherCol, ts)->content.endsWith(QStringLiteral("Thanks a lot.")));
    // No retry for a refusal that will not pass today.
    rig.sched.advance(CellEngine::kRetryDelayMs + 1);
    pumpUntil([] { return false; }, &rig.sched, 50);
    // Still the two first translations: a retry would have been due within the time just advanced.
    EXPECT_EQ(inputsOf(signIn.gateway, "translate").size(), 2u);

    // The quiet room's own sweep may be under way; the forced one still ends with the hole filled.
    auto sweep = startTask(sp.reconcile());
    ASSERT_TRUE(pump([&] { return sweep.finished(); }));
    const auto batches = inputsOf(signIn.gateway, "translateBatch");
    // At least one, since the quiet room's sweep may have sent a batch of its own.
    ASSERT_GE(batches.size(), 1u);
    // The segment is the one hole of the failed column; the cell that landed is not sent again.
    EXPECT_EQ(batches[0]["segments"].size(), 1u);
    EXPECT_EQ(batches[0]["segments"][0]["text"], "Thanks a lot.");
    EXPECT_TRUE(rig.row(failedCol, ts)->content.endsWith(QStringLiteral("Thanks a lot.")));
    EXPECT_FALSE(rig.row(failedCol, ts)->error);
    EXPECT_TRUE(sp.pipeline().failures().isEmpty());
}

// Virtual time goes on a second for every few bytes of an answer that trickles, until `done` or
// `seconds` have passed; whether `done` came.
bool trickleUntil(FakeScheduler& sched, int seconds, const std::function<bool()>& done) {
    // Each round gives the Qt loop 25 ms of real time so that bytes can arrive, then lets one
    // virtual second pass. With 25 seconds and no result, the virtual clock has moved 25'000 ms.
    for (int i = 0; i < seconds && !done(); ++i) {
        pumpUntil([] { return false; }, nullptr, 25);
        sched.advance(1000);
    }
    // A last look after the final second, because a result may still need turns of the loop. When
    // nothing comes, this wait is spent in full.
    return pumpUntil(done, &sched, 2000);
}

// A translation whose answer trickles, a byte at a time after its first piece, fails its cell as
// a time-out 30 s after that piece, however many bytes still come, and the cell is run again.
TEST_F(PipelineGatewayTest, ATranslationThatTricklesFailsItsCellAsATimeOutThatIsRunAgain) {
    auto& sp = rig.sp();
    // The first reply serves the polish, so the trickling stream queued next goes to the first
    // translation that arrives.
    signIn.gateway.answerNext(FakeGateway::kInvoke, FakeReply::json(200, json{{"corrected_text", "Slowly now."}}));
    signIn.gateway.streamNext(FakeGateway::kInvoke,
                              FakeStream::tricklingAfter({{{"type", "action_delta"}, {"delta", "Lang"}}}, 5));
    const std::int64_t ts = rig.now() + 1;
    ASSERT_TRUE(runTask(sp.translate(0, QStringLiteral("slowly now"), ts), &rig.sched));
    ASSERT_TRUE(pump([&] { return rig.ready.size() == 1; }));
    // 25 s lie below the limit of 30 s, and the 10 s added next go beyond it. The failure has to
    // fall between 25 and 35 s.
    EXPECT_FALSE(trickleUntil(rig.sched, 25, [&] { return !sp.pipeline().failures().isEmpty(); }))
        << "failed before its limit";
    ASSERT_TRUE(trickleUntil(rig.sched, 10, [&] { return !sp.pipeline().failures().isEmpty(); }))
        << "a trickling answer kept its cell open";
    // A copy, not a reference: the entry may leave the list when the cell is run again, and its
    // column is still needed afterwards.
    const auto failure = *sp.pipeline().failures().begin();
    EXPECT_EQ(failure.error.causeId, QStringLiteral("APP_TIMEOUT"));
    // A time-out is retried, so the cell is Retrying, while the daily limit in the test before
    // left its cell Failed.
    EXPECT_TRUE(std::holds_alternative<cell::Retrying>(rig.cellAt(failure.colN, ts)));
    // Run again, it lands.
    rig.sched.advance(CellEngine::kRetryDelayMs + 1);
    ASSERT_TRUE(pump([&] { return rig.ready.size() == 2; }));
    EXPECT_TRUE(rig.row(failure.colN, ts)->content.endsWith(QStringLiteral("Slowly now.")));
    EXPECT_FALSE(rig.row(failure.colN, ts)->error);
    signIn.gateway.releaseHeld();
}

// An assistant's answer (the question, a lesson, a summary) that trickles closes the room's input
// while it lasts: it fails as a time-out, its row says it failed, and the input opens again.
TEST_F(PipelineGatewayTest, AnAssistantAnswerThatTricklesFailsAndOpensTheInputAgain) {
    auto& sp = rig.sp();
    const std::int64_t ts = rig.now() + 1;
    ASSERT_TRUE(runTask(sp.translate(0, QStringLiteral("good morning everyone"), ts), &rig.sched));
    ASSERT_TRUE(pump([&] { return rig.ready.size() == 2; }));
    // A reference to the holder, so state() gives the current value at each check.
    const VexaIsBusyHolder& inputClosed = signIn.c.read(vexaIsBusyProvider);
    struct Case {
        const char* name;
        // Starts the request for one case; the return value says whether it was accepted.
        std::function<bool()> ask;
        bool closesInput;
    };
    // The lambdas add 10 on each call, so the question is stamped ts + 20 and the lesson ts + 30.
    // Both come after the utterance and no two rows share a timestamp.
    std::int64_t at = ts + 10;
    const Case cases[] = {
        {"vexa", [&] { return sp.vexa().sendVexa(0, QStringLiteral("what is the time"), at += 10, false); }, true},
        {"teach", [&] { return sp.vexa().sendVexa(0, QStringLiteral("teach me a word"), at += 10, true); }, true},
        {"summary", [&] { return sp.vexa().summarize(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests and failure messages pile up over the three cases, so each case compares with
        // the counts it started from.
        const int invokesBefore = signIn.gateway.countTo(FakeGateway::kInvoke);
        signIn.gateway.streamNext(FakeGateway::kInvoke,
                                  FakeStream::tricklingAfter({{{"type", "action_progress"}, {"kind", "started"}}}, 5));
        const std::size_t failedBefore = rig.messages("failed for col").size();
        ASSERT_TRUE(c.ask());
        // An accepted request has not necessarily arrived yet. The checks on the input start once
        // the gateway has counted it.
        ASSERT_TRUE(pump([&] { return signIn.gateway.countTo(FakeGateway::kInvoke) == invokesBefore + 1; }));
        EXPECT_EQ(inputClosed.state(), c.closesInput);
        // The same bracket as for translations: no failure after 25 s, one at the latest after 10
        // more.
        EXPECT_FALSE(trickleUntil(rig.sched, 25, [&] { return rig.messages("failed for col").size() > failedBefore; }));
        EXPECT_EQ(inputClosed.state(), c.closesInput) << "the input opened while the answer was still coming";
        ASSERT_TRUE(trickleUntil(rig.sched, 10, [&] { return rig.messages("failed for col").size() > failedBefore; }))
            << "a trickling answer never ended";
        EXPECT_FALSE(inputClosed.state()) << "the input stayed closed";
        signIn.gateway.releaseHeld();
    }
}

// Holds the engine's input builders against the rules of the fake gateway, so that neither can
// change alone. contractViolation() returns an empty string for inputs it accepts and a text for
// those it refuses.
TEST(ActionInputsContract, WhatTheEngineSendsIsWhatTheFakeGatewayReads) {
    using namespace action_inputs;
    struct Case {
        const char* action;
        json inputs;
    } kept[] = {
        {"selfcheck", selfcheck("hi", "en")},
        {"selfcheck", selfcheck("hi", "en", "earlier: hello")},
        {"translate", translate("hi", "en", "de")},
        {"translate", translate("hi", "en", "de", "ctx", "Ann")},
        {"translate", translate("hi", "en", "de", {}, "Ann")},
        {"translateInterim", translate("h", "en", "ja", "ctx")},
        {"translateBatch", translateBatch("en", "de", {{1, "a"}, {4, "b"}})},
        {"translateBatch", translateBatch("en", "de", {}, "ctx")},
        {"summary", summary("en", {{0, "en", "Ann", "hello"}, {1, "de", {}, "hallo"}})},
        {"summary", summary("en", {}, "ctx")},
        {"vexa", vexa("what time is it", "en", {{0, "en", "Ann", "what time is it"}}, "ctx")},
        {"teach", teach("say hello", "ja", {{0, "ja", {}, "say hello"}})},
    };
    for (const Case& k : kept) EXPECT_EQ(FakeGateway::contractViolation(k.action, k.inputs), QString()) << k.inputs.dump();
    // Optional keys without a value are left out.
    EXPECT_FALSE(translate("hi", "en", "de", QString(), QString()).contains("room_context"));
    EXPECT_FALSE(selfcheck("hi", "en", QString()).contains("room_context"));

    // Near misses that must be refused: the right keys in the wrong order, target_lang for
    // target_language, an empty speaker, a null room_context where the key should be absent,
    // missing segments or transcript, and a room_context on "teach", whose builder is not given
    // one above.
    const Case broken[] = {
        {"selfcheck", json{{"language", "en"}, {"text", "hi"}}},
        {"translate", json{{"text", "hi"}, {"target_lang", "de"}}},
        {"translate", json{{"text", "hi"}, {"source_language", "en"}, {"target_language", "de"}, {"speaker", ""}}},
        {"translate", json{{"text", "hi"}, {"source_language", "en"}, {"target_language", "de"}, {"room_context", nullptr}}},
        {"translateBatch", json{{"source_language", "en"}, {"target_language", "de"}, {"segments", json{{{"i", "1"}, {"text", "a"}}}}}},
        {"translateBatch", json{{"source_language", "en"}, {"target_language", "de"}}},
        {"summary", json{{"language", "en"}, {"transcript", json{{{"column", 0}, {"text", "hi"}}}}}},
        {"vexa", json{{"text", "hi"}, {"language", "en"}}},
        {"teach", json{{"text", "hi"}, {"language", "en"}, {"transcript", json::array()}, {"room_context", "ctx"}}},
    };
    for (const Case& k : broken) EXPECT_NE(FakeGateway::contractViolation(k.action, k.inputs), QString()) << k.inputs.dump();
}

}  // namespace
