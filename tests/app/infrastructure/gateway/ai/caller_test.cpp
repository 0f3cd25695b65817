/*
 * Drives VexaBackendCaller against a scripted fake gateway and checks both what goes out on the
 * wire and what comes back, as a value or as a typed exception. A test first tells the gateway how
 * to answer the next request on a path, then runs the caller's coroutine, then reads the recorded
 * requests, the reporter's counts, the allowance and the log. The script has to be set before the
 * call that is to meet it. Time limits run on the rig's virtual scheduler, which tests advance by
 * hand, apart from one test that builds a caller on a real-time scheduler.
 */
#include "app/infrastructure/gateway/ai/vexa_backend_caller.h"
#include "app/infrastructure/gateway/config/client_stamp.h"
#include "app/infrastructure/resiliency/failure_policy.h"
#include "platform/toolkit/async.h"
#include "tests/app/infrastructure/gateway/auth/auth_test_support.h"
#include "tests/support/ogg_checksum.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace lintra;
using namespace lintra::test;
using json = nlohmann::ordered_json;

namespace {

// Turns health reports into plain counts. The fixture owns one, so the counts start at zero in
// each test, which is why some tests can compare with an absolute number such as 1.
struct RecordingReporter final : NetHealthReporter {
    int ok = 0;
    int failed = 0;
    int held = 0;
    void healthOk() override { ++ok; }
    void healthFailed() override { ++failed; }
    void sendHeld() override { ++held; }
};

// Takes the generator by value, so the coroutine's own frame keeps it alive across the waits. An
// exception from the generator leaves through here and the pieces gathered so far are lost with
// it; a test that needs those pieces as well runs its own loop.
QCoro::Task<std::vector<QString>> collect(QCoro::AsyncGenerator<QString> gen) {
    std::vector<QString> out;
    auto first = gen.begin();
    auto it = co_await first;
    // Reaching end() means the generator finished normally; begin() and ++ both have to be
    // awaited, as the next piece may not be there yet.
    while (it != gen.end()) {
        out.push_back(*it);
        auto advance = ++it;
        co_await advance;
    }
    co_return out;
}

// The same walk as collect, but it joins the blocks, so a test sees the whole audio and not where
// one block ended and the next began.
QCoro::Task<QByteArray> collectBytes(QCoro::AsyncGenerator<QByteArray> gen) {
    QByteArray out;
    auto first = gen.begin();
    auto it = co_await first;
    while (it != gen.end()) {
        out += *it;
        auto advance = ++it;
        co_await advance;
    }
    co_return out;
}

// Builds a small take whose length can be read from the granule position of its Ogg page. The
// tests count 48'000 granules to a second: 96'000 is expected to come out as 2.000 seconds, and 0
// as no length.
QByteArray oggTake(std::int64_t granule) {
    QByteArray page("OggS");
    page += char(0);
    page += char(4);
    // Low byte first, as Ogg stores it: 96'000 is 0x17700, so the bytes are 00 77 01 and five
    // zeros. The cast to unsigned keeps the sign out of the shift.
    for (int i = 0; i < 8; ++i) page += char((static_cast<std::uint64_t>(granule) >> (8 * i)) & 0xFF);
    page += QByteArray(12, '\x01');  // serial, sequence, checksum
    page += char(1);                  // one segment of five bytes
    page += char(5);
    // The 55 bytes in front of the page begin with the same four letters as a real page. A reader
    // that settles for the first marker would take filler text for the granule.
    return QByteArray("OggS-head-page-") + QByteArray(40, 'h') + lintra::test::withOggChecksum(page + "audio");
}

class CallerTest : public ::testing::Test {
protected:
    // The manager has to exist before the caller, which is given it on construction.
    void SetUp() override {
        auth = rig.make();
        caller = std::make_unique<VexaBackendCaller>(rig.c, allowance, rig.config(), &reporter, auth);
    }
    // Runs after each test and so holds one rule over all of them: a health request carries
    // neither the client stamp nor a token, and a request to another path carries the stamp,
    // sign-in included. Requests a test dropped with clearRequests are not looked at here.
    void TearDown() override {
        const QByteArray stamp = clientStampHeaders().front().second;
        for (const auto& r : rig.gateway.requests()) {
            if (r.path == FakeGateway::kHealth) {
                EXPECT_FALSE(r.hasHeader("X-VEXA-Client"));
                EXPECT_FALSE(r.hasHeader("Authorization"));
            } else {
                EXPECT_EQ(r.header("X-VEXA-Client"), stamp) << r.path.toStdString();
            }
        }
    }
    // The persona is set beside the inputs and not in them; the caller is expected to merge it in.
    // Column 3 and message 7 come back in the log as channel col3.http and the prefix Col3-Msg7.
    AiInvokeRequest translate(const QString& text, const QString& lang = "de") {
        AiInvokeRequest r;
        r.action = "translate";
        r.colN = 3;
        r.msgIndex = 7;
        r.inputs = {{"text", text.toStdString()}, {"target_lang", lang.toStdString()}};
        r.persona = "p1";
        r.timeoutSeconds = 20;
        return r;
    }
    // The ten seconds set here are the limit that the virtual-time tests count towards. Progress
    // goes into the fixture's vector through the captured this, so it adds up over the streams of
    // one test and the request must not outlive the fixture.
    AiStreamRequest stream(const QString& action, const QString& text) {
        AiStreamRequest r;
        r.action = action;
        r.colN = 2;
        r.msgIndex = 1;
        r.inputs = {{"text", text.toStdString()}, {"target_lang", "fr"}};
        r.persona = "p1";
        r.timeoutSeconds = 10;
        r.onProgress = [this](const QString& kind, const QString& text) { progress.push_back(kind + "=" + text); };
        return r;
    }
    // The file is closed, and its bytes written out, when f goes out of scope, so the path is
    // ready to upload on return. The check is an EXPECT because an ASSERT needs a function that
    // returns void.
    QString writeTake(const QString& name, const QByteArray& bytes) {
        const QString path = rig.dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // E stands first so that a test names just the exception it expects and T follows from the
    // task. It is a member because the task has to be driven on the rig's scheduler.
    template <typename E, typename T>
    std::optional<E> fails(QCoro::Task<T> t) {
        return failureOf<E>(std::move(t), rig.sched);
    }

    // The order of the members matters. The allowance is built from rig.c, so the rig has to come
    // before it; and since members are destroyed in reverse, the caller goes before the reporter
    // it holds a plain pointer to and before the rig.
    SignInRig rig;
    RecordingReporter reporter;
    // Shared with the caller, so a test can see which meters an answer has closed.
    std::shared_ptr<PassAllowance> allowance = std::make_shared<PassAllowance>(rig.c);
    std::shared_ptr<AuthManager> auth;
    std::unique_ptr<VexaBackendCaller> caller;
    std::vector<QString> progress;
};

TEST_F(CallerTest, AnActionRunsAsOneJsonAnswer) {
    const json out = rig.run(caller->invoke(translate("hello")));
    EXPECT_EQ(out, (json{{"translated_text", "[de] hello"}}));
    const auto sent = rig.gateway.requestsTo(FakeGateway::kInvoke);
    ASSERT_EQ(sent.size(), 1u);
    // The keys are compared as a list, so their order in the body counts as well as their names.
    EXPECT_EQ(sent[0].jsonKeys(), (std::vector<std::string>{"action", "version", "inputs", "call_id"}));
    const json body = sent[0].json();
    EXPECT_EQ(body["action"], "translate");
    EXPECT_EQ(body["version"], "v1");
    EXPECT_EQ(body["inputs"], (json{{"text", "hello"}, {"target_lang", "de"}, {"persona", "p1"}}));
    // Pins a version 7 UUID in lower case: the third group starts with 7 and the fourth with 8, 9,
    // a or b.
    static const QRegularExpression v7(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    const QString callId = QString::fromStdString(body["call_id"].get<std::string>());
    EXPECT_TRUE(v7.match(callId).hasMatch());
    // Asks the manager after the call, so this compares the token sent with the one still held.
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + rig.run(auth->currentAccessJwt()).toUtf8());
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    // The log line has to carry the same id as the body, so that an entry can be matched with the
    // request the gateway saw.
    EXPECT_EQ(rig.messages("col3.http", LogLevel::info),
              (std::vector<QString>{"Col3-Msg7-AiCall \u2014 action=translate@v1 op=invoke req=" + callId + " persona=p1"}));
    EXPECT_EQ(reporter.ok, 1);

    // A persona the inputs already carry stays.
    AiInvokeRequest own = translate("hi");
    own.inputs["persona"] = "mine";
    // Sends this second request over a client of its own, so the persona rule is checked on that
    // route too.
    own.freshClient = true;
    rig.run(caller->invoke(own));
    EXPECT_EQ(rig.gateway.requestsTo(FakeGateway::kInvoke).back().json()["inputs"]["persona"], "mine");
}

// A retry's own client ends with the caller, like the shared one: at an engine's end nothing is
// left waiting to resume into it.
TEST_F(CallerTest, ClosingTheCallerEndsTheCallsInFlightOnTheirOwnClientsToo) {
    for (bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "own client" : "shared client");
        rig.gateway.holdNext(FakeGateway::kInvoke);
        // Taken before the call because the gateway's count may not start from zero in the second
        // round; the wait below looks for an increase and not for a fixed number.
        const int heldBefore = rig.gateway.heldCount();
        AiInvokeRequest req = translate("held");
        req.freshClient = fresh;
        auto started = startTask(caller->invoke(req));
        // The request has to be at the gateway before close() is called, or the test would end a
        // call that had not yet gone out.
        ASSERT_TRUE(pumpUntil([&] { return rig.gateway.heldCount() > heldBefore; }, &rig.sched));
        caller->close();
        // The request allows twenty seconds and nothing here advances the clock, so it is close()
        // that ends the call. That is also why a TransportFailure is expected and not a
        // TimeoutError.
        ASSERT_TRUE(pumpUntil([&] { return started.finished(); }, &rig.sched, 3000));
        EXPECT_THROW(started.get(), TransportFailure);
        rig.gateway.releaseHeld();
        // The old caller stays closed, so the next round needs a new one.
        caller = std::make_unique<VexaBackendCaller>(rig.c, allowance, rig.config(), &reporter, auth);
    }
}

TEST_F(CallerTest, A401LeadsToARefreshedTokenAndOneResend) {
    // Signs in first so that there is a token to revoke. Without this the call would fetch a fresh
    // token after the revocation and there would be no 401 to recover from.
    rig.run(auth->currentAccessJwt());
    rig.gateway.revokeAccessTokens();
    EXPECT_EQ(rig.run(caller->invoke(translate("again")))["translated_text"], "[de] again");
    const auto sent = rig.gateway.requestsTo(FakeGateway::kInvoke);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].header("Authorization"), sent[1].header("Authorization"));
    // Two sends and one refresh: the new token came from refreshing, and the resend was accepted.
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRefresh), 1);
}

TEST_F(CallerTest, EveryStateChangingCallReachesTheGatewayOncePerAttemptWithOneId) {
    SpeakRequest speech;
    speech.text = "hello";
    speech.language = "en";
    AiTranscribeRequest take;
    take.file = writeTake("take_2.ogg", oggTake(48'000));
    take.model = "stt-large";
    take.extraHeaders = {{"idempotency-key", "stt-take-2-1"}};
    // One row for each kind of call. callCut expects the connection to be cut and returns the
    // failure, call expects success, and idOf finds the id where that kind carries it: in the
    // body's call_id, in the idempotency-key header, or in X-VEXA-Request-Id. The calls are
    // closures because a task runs once and each use needs a new one.
    struct Case {
        const char* path;
        std::function<std::optional<TransportFailure>()> callCut;
        std::function<void()> call;
        std::function<QByteArray(const RecordedRequest&)> idOf;
    };
    // The closures refer to speech and take by reference, so both have to stay in scope until the
    // loop is done.
    const Case cases[] = {
        {FakeGateway::kInvoke, [&] { return fails<TransportFailure>(caller->invoke(translate("x"))); },
         [&] { rig.run(caller->invoke(translate("x"))); },
         [](const RecordedRequest& r) { return QByteArray::fromStdString(r.json()["call_id"].get<std::string>()); }},
        {FakeGateway::kTranscriptions, [&] { return fails<TransportFailure>(caller->transcribeAudio(take)); },
         [&] { rig.run(caller->transcribeAudio(take)); },
         [](const RecordedRequest& r) { return r.header("idempotency-key").value_or(""); }},
        {FakeGateway::kSpeech, [&] { return fails<TransportFailure>(collectBytes(caller->speak(speech))); },
         [&] { rig.run(collectBytes(caller->speak(speech))); },
         [](const RecordedRequest& r) { return r.header("X-VEXA-Request-Id").value_or(""); }},
    };
    rig.run(auth->currentAccessJwt());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        rig.gateway.clearRequests();
        // The gateway takes the request and closes the connection without an answer. The caller
        // cannot tell whether the work was done, so sending again by itself could do it twice.
        rig.gateway.closeUnansweredNext(c.path);
        const auto cut = c.callCut();
        ASSERT_TRUE(cut);
        EXPECT_EQ(cut->kind(), TransportFailure::Kind::socket);
        // The condition never holds, so this just lets the event loop run for a while. A late,
        // silent resend would arrive in that time and raise the count checked next.
        pumpUntil([] { return false; }, &rig.sched, 100);
        EXPECT_EQ(rig.gateway.countTo(c.path), 1);

        // The client's own resend, after a refused token, carries the same id.
        rig.gateway.clearRequests();
        rig.gateway.revokeAccessTokens();
        c.call();
        const auto sent = rig.gateway.requestsTo(c.path);
        ASSERT_EQ(sent.size(), 2u);
        // idOf gives an empty value for a missing header, and two missing headers would compare as
        // equal. This check rules that out before the comparison.
        EXPECT_FALSE(c.idOf(sent[0]).isEmpty());
        EXPECT_EQ(c.idOf(sent[0]), c.idOf(sent[1]));
    }
}

TEST_F(CallerTest, WithoutASignInManagerTheStaticTokenIsAllThereIs) {
    VexaBackendConfig cfg = rig.config();
    cfg.accessJwt = "not-a-valid-token";
    VexaBackendCaller staticCaller(rig.c, nullptr, cfg, &reporter, nullptr);
    // With no manager there is nothing to refresh with, so the 401 goes straight to the caller of
    // invoke as the gateway's own error.
    const auto refused = fails<VexaBackendException>(staticCaller.invoke(translate("x")));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->statusCode(), 401);
    EXPECT_EQ(refused->message(), "invoke translate@v1 failed");
    EXPECT_EQ(refused->gatewayCode(), QStringLiteral("jwt_invalid"));
    EXPECT_STREQ(refused->what(), "VexaBackendException (HTTP 401): invoke translate@v1 failed");

    cfg.accessJwt.clear();
    VexaBackendCaller noToken(rig.c, nullptr, cfg, &reporter, nullptr);
    EXPECT_EQ(fails<VexaBackendException>(noToken.invoke(translate("x")))->message(),
              "no access JWT \u2014 provide an AuthManager or static accessJwt");
    // A token is present here, so the refusal comes from the address alone: a plain http address
    // on another host is turned down before the token goes out.
    cfg.baseUrl = "http://gateway.example.com";
    cfg.accessJwt = "token";
    VexaBackendCaller plain(rig.c, nullptr, cfg, &reporter, nullptr);
    EXPECT_TRUE(fails<VexaBackendException>(plain.invoke(translate("x")))->message().startsWith("gateway address must use https"));
    cfg.baseUrl.clear();
    VexaBackendCaller none(rig.c, nullptr, cfg, &reporter, nullptr);
    EXPECT_EQ(fails<VexaBackendException>(none.invoke(translate("x")))->message(),
              "VexaBackendConfig is incomplete \u2014 gateway base url missing");
    // The one request is the refused token's. The callers without a token, without https and
    // without an address failed before they sent anything.
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kInvoke), 1);
}

TEST_F(CallerTest, AStreamGivesItsPiecesInOrder) {
    const auto pieces = rig.run(collect(caller->invokeStream(stream("translate", "one two three"))));
    // Four pieces and not one joined text: the spaces stay with the words they follow, so a reader
    // can append the pieces as they come.
    EXPECT_EQ(pieces, (std::vector<QString>{"[fr] ", "one ", "two ", "three"}));
    EXPECT_EQ(progress, (std::vector<QString>{"started=translate"}));
    const auto sent = rig.gateway.requestsTo(FakeGateway::kInvoke);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Accept"), "text/event-stream");
    EXPECT_TRUE(sent[0].header("Authorization")->startsWith("Bearer "));
}

TEST_F(CallerTest, AStreamRefusedWith401IsDrainedAndSentAgainWithANewToken) {
    rig.run(auth->currentAccessJwt());
    rig.gateway.revokeAccessTokens();
    // The next answer on this path is the 401, since the token has just been revoked. The delay
    // makes the caller wait for it before it can refresh and send again.
    rig.gateway.delayNext(FakeGateway::kInvoke, 5);
    // Just the second attempt's pieces come out; the refused answer adds none of its own.
    EXPECT_EQ(rig.run(collect(caller->invokeStream(stream("selfcheck", "fixed text")))),
              (std::vector<QString>{"fixed ", "text"}));
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kInvoke), 2);
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kRefresh), 1);
}

TEST_F(CallerTest, AStreamWithoutPiecesGivesTheFinalTextOnce) {
    // Four events with one rule each: progress goes to onProgress, an unknown type is passed over,
    // the final output becomes a piece because no delta came before it, and what follows the final
    // event is not read.
    rig.gateway.streamNext(FakeGateway::kInvoke,
                           FakeStream::events({{{"type", "action_progress"}, {"kind", "thinking"}},
                                               {{"type", "something_new"}},
                                               {{"type", "action_complete"}, {"output", {{"response_text", "Done."}}}},
                                               {{"type", "action_delta"}, {"delta", "after the end"}}}));
    EXPECT_EQ(rig.run(collect(caller->invokeStream(stream("vexa", "q")))), (std::vector<QString>{"Done."}));
    // Checked before the streams below, which report into the same vector.
    EXPECT_EQ(progress, (std::vector<QString>{"thinking="}));

    // A JSON answer to a stream request: its text, or nothing when it is empty.
    rig.gateway.answerNext(FakeGateway::kInvoke, FakeReply::json(200, {{"translated_text", "whole"}}));
    EXPECT_EQ(rig.run(collect(caller->invokeStream(stream("translate", "q")))), (std::vector<QString>{"whole"}));
    // An empty text gives no piece at all, not one empty piece.
    rig.gateway.answerNext(FakeGateway::kInvoke, FakeReply::json(200, {{"translated_text", ""}}));
    EXPECT_TRUE(rig.run(collect(caller->invokeStream(stream("translate", "q")))).empty());
}

TEST_F(CallerTest, AStreamThatEndsWithoutATerminalEventIsAnError) {
    rig.gateway.streamNext(FakeGateway::kInvoke, FakeStream::events({{{"type", "action_delta"}, {"delta", "partial"}}}));
    std::vector<QString> got;
    // Its own loop in place of collect, so the pieces that came before the error stay in got. The
    // lambda is a coroutine that reaches its captures through the closure, so the closure has to
    // be a named local that outlives the task; a temporary would be gone at the first wait.
    auto consume = [&]() -> QCoro::Task<> {
        auto gen = caller->invokeStream(stream("translate", "q"));
        auto first = gen.begin();
        auto it = co_await first;
        while (it != gen.end()) {
            got.push_back(*it);
            auto advance = ++it;
            co_await advance;
        }
    };
    const auto e = fails<VexaBackendException>(consume());
    ASSERT_TRUE(e);
    EXPECT_EQ(got, (std::vector<QString>{"partial"}));
    // Status 502 puts a broken-off stream among the errors worth another try, while an unreadable
    // body with status 200 counts as fatal in MalformedAnswersGiveTypedErrors.
    EXPECT_EQ(e->statusCode(), 502);
    EXPECT_EQ(e->message(), "invokeStream translate@v1 stream ended without a terminal frame");
    EXPECT_EQ(classifyError(*e), RetryDecision::retry);
    EXPECT_EQ(rig.messages("col2.http", LogLevel::error),
              (std::vector<QString>{"Col2-Msg1-AiCallError \u2014 action=translate@v1 op=invokeStream"}));
}

TEST_F(CallerTest, AFailedEventBecomesTheGatewaysError) {
    // The event is what the gateway sends; status, body and message are what the exception has to
    // show for it.
    struct Case {
        const char* name;
        json event;
        int status;
        QString body;
        QString message;
    };
    // The status follows the category when it is a known one, so RESOURCE_EXHAUSTED gives 429.
    // Without one, a retriable event gives 503 and the rest 400. The message ends with the event's
    // text, or with its code when the text is empty, as in "failed: busy"; a missing code becomes
    // upstream_error. The body is rebuilt in the form of an HTTP error body, and a missing or
    // unknown category is left out of it.
    const std::vector<Case> cases = {
        {"allowance refusal",
         {{"type", "action_failed"}, {"code", "msg_hourly"}, {"category", "RESOURCE_EXHAUSTED"}, {"message", "hourly cap"}},
         429, R"({"error":{"code":"msg_hourly","category":"RESOURCE_EXHAUSTED","message":"hourly cap"}})",
         "invokeStream translate@v1 failed: hourly cap"},
        {"retriable without category",
         {{"type", "action_failed"}, {"code", "busy"}, {"retriable", true}},
         503, R"({"error":{"code":"busy","message":""}})", "invokeStream translate@v1 failed: busy"},
        {"neither", {{"type", "action_failed"}, {"category", "NOT_A_CATEGORY"}}, 400,
         R"({"error":{"code":"upstream_error","message":""}})", "invokeStream translate@v1 failed: upstream_error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.gateway.streamNext(FakeGateway::kInvoke, FakeStream::events({c.event}));
        const auto e = fails<VexaBackendException>(collect(caller->invokeStream(stream("translate", "q"))));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->statusCode(), c.status);
        EXPECT_EQ(e->body(), c.body);
        EXPECT_EQ(e->message(), c.message);
    }
    // The first case once more, to show that a refusal inside a stream is recognised by the same
    // checks as one that comes as an HTTP error.
    rig.gateway.streamNext(FakeGateway::kInvoke, FakeStream::events({cases[0].event}));
    const auto refusal = fails<VexaBackendException>(collect(caller->invokeStream(stream("translate", "q"))));
    EXPECT_TRUE(isAllowanceRefusal(*refusal));
    EXPECT_EQ(refusal->gatewayCategory(), GatewayErrorCategory::resourceExhausted);
}

TEST_F(CallerTest, MalformedAnswersGiveTypedErrors) {
    // A 200 with a web page, as a network's login portal would give. It is fatal because the
    // status alone gives no ground to expect a better answer next time.
    rig.gateway.answerNext(FakeGateway::kInvoke, FakeReply::text(200, "<html>portal</html>", "text/html"));
    const auto notJson = fails<VexaBackendException>(caller->invoke(translate("x")));
    ASSERT_TRUE(notJson);
    EXPECT_EQ(notJson->message(), "invoke translate@v1 returned non-object body");
    EXPECT_EQ(notJson->statusCode(), 200);
    EXPECT_EQ(classifyError(*notJson), RetryDecision::fatal);

    rig.gateway.answerNext(FakeGateway::kInvoke, FakeReply::json(200, json::array({"a"})));
    EXPECT_EQ(fails<VexaBackendException>(caller->invoke(translate("x")))->message(),
              "invoke translate@v1 returned non-object body");

    FakeStream bad;
    // The byte C3 opens a two-byte UTF-8 sequence, and 28 is an ordinary bracket that cannot
    // complete it, so the text cannot be decoded and the stream fails.
    bad.chunks = {"data: {\"type\":\"action_delta\",\"delta\":\"\xC3\x28\"}\n"};
    rig.gateway.streamNext(FakeGateway::kInvoke, bad);
    EXPECT_TRUE(fails<AnswerFormatError>(collect(caller->invokeStream(stream("translate", "q")))));

    // An event whose type is not a text is the gateway's format error, whatever the type's value.
    for (const json& type : {json(5), json(nullptr), json::array({"action_delta"}), json::object()}) {
        SCOPED_TRACE(type.dump());
        rig.gateway.streamNext(FakeGateway::kInvoke, FakeStream::events({{{"type", type}, {"delta", "x"}}}));
        EXPECT_TRUE(fails<AnswerFormatError>(collect(caller->invokeStream(stream("translate", "q")))));
    }

    // The event itself is well formed and just the field has the wrong type, so this is a shape
    // error and not a format error. The transcription below draws the same line with an array as
    // its text.
    rig.gateway.streamNext(FakeGateway::kInvoke, FakeStream::events({{{"type", "action_complete"}, {"output", {{"translated_text", 5}}}}}));
    EXPECT_TRUE(fails<AnswerShapeError>(collect(caller->invokeStream(stream("translate", "q")))));

    rig.gateway.answerNext(FakeGateway::kTranscriptions, FakeReply::json(200, {{"text", json::array()}}));
    AiTranscribeRequest t;
    t.file = writeTake("take.ogg", oggTake(48'000));
    t.model = "m";
    EXPECT_TRUE(fails<AnswerShapeError>(caller->transcribeAudio(t)));
}

TEST_F(CallerTest, TheGapBetweenEventsIsBoundedInVirtualTime) {
    FakeStream slow = FakeStream::events({{{"type", "action_delta"}, {"delta", "first"}}});
    // Keeps the connection open after the first event, so neither data nor an end can finish the
    // stream and the time limit has to.
    slow.hangAtEnd = true;
    rig.gateway.streamNext(FakeGateway::kInvoke, slow);
    std::vector<QString> got;
    auto consume = [&]() -> QCoro::Task<> {
        auto gen = caller->invokeStream(stream("translate", "q"));
        auto first = gen.begin();
        auto it = co_await first;
        while (it != gen.end()) {
            got.push_back(*it);
            auto advance = ++it;
            co_await advance;
        }
    };
    auto t = startTask(consume());
    // The first piece has to be in before the clock moves, since the limit is counted from that
    // event.
    ASSERT_TRUE(pumpUntil([&] { return got.size() == 1; }, &rig.sched));
    // 9'999 ms is one short of the request's ten seconds; the single millisecond added below
    // reaches the limit exactly.
    rig.sched.advance(9'999);
    EXPECT_FALSE(t.finished());
    const int failedBefore = reporter.failed;
    rig.sched.advance(1);
    ASSERT_TRUE(pumpUntil([&] { return t.finished(); }, &rig.sched));
    EXPECT_THROW(t.get(), TimeoutError);
    // Compared with the count just before the limit, so the one extra failure is the time-out's
    // own.
    EXPECT_EQ(reporter.failed, failedBefore + 1);
    rig.gateway.releaseHeld();
}

// Each byte of a trickling answer is a block, and none is an event: its time limit runs from the
// last whole event, in virtual time, while the bytes go on arriving, and it ends as a time-out
// (what a cell runs again).
TEST_F(CallerTest, AStreamThatTricklesEndsAsATimeOutCountedFromItsLastWholeEvent) {
    for (const char* action : {"translate", "vexa", "teach", "summary"}) {
        SCOPED_TRACE(action);
        rig.gateway.streamNext(FakeGateway::kInvoke, FakeStream::tricklingAfter({{{"type", "action_delta"}, {"delta", "first"}}}, 5));
        std::vector<QString> got;
        auto consume = [&]() -> QCoro::Task<> {
            auto gen = caller->invokeStream(stream(action, "q"));
            auto first = gen.begin();
            auto it = co_await first;
            while (it != gen.end()) {
                got.push_back(*it);
                auto advance = ++it;
                co_await advance;
            }
        };
        auto t = startTask(consume());
        ASSERT_TRUE(pumpUntil([&] { return got.size() == 1; }, &rig.sched));
        // A second of virtual time for every few bytes that came: the limit is ten seconds.
        const auto trickleFor = [&](int seconds) {
            for (int i = 0; i < seconds && !t.finished(); ++i) {
                // Runs the real event loop without the virtual scheduler: in 25 ms, at a byte
                // every 5 ms, about five bytes arrive. Only then does the virtual clock move on.
                pumpUntil([] { return false; }, nullptr, 25);
                rig.sched.advance(1000);
            }
        };
        // Nine seconds stay under the limit of ten, and three more pass it. If each byte restarted
        // the limit, the stream would still be running after the second stretch.
        trickleFor(9);
        EXPECT_FALSE(t.finished());
        trickleFor(3);
        ASSERT_TRUE(pumpUntil([&] { return t.finished(); }, &rig.sched));
        try {
            t.get();
            ADD_FAILURE() << "the trickling stream ended well";
        } catch (const TimeoutError& e) {
            // The exception gives the limit that was set, not the time that went by.
            EXPECT_EQ(e.ms(), 10'000);
        }
        EXPECT_EQ(got, (std::vector<QString>{"first"}));
        rig.gateway.releaseHeld();
    }
}

// The same on the application's own scheduler, in real time: a limit of a second, a byte every
// 50 ms for twenty seconds more, and the stream ends as a time-out a second after its last event.
TEST_F(CallerTest, AStreamThatTricklesEndsAsATimeOutInRealTime) {
    VexaBackendConfig cfg = rig.config();
    // This caller gets no sign-in manager, so the token is fetched beforehand through the rig's.
    cfg.accessJwt = rig.run(auth->currentAccessJwt());
    // Declared before the container and the caller that run on it, so it is destroyed after them.
    const std::unique_ptr<Scheduler> realTime = makeQtScheduler();
    Container engine{*realTime};
    VexaBackendCaller realCaller(engine, nullptr, cfg, nullptr, nullptr);
    rig.gateway.streamNext(FakeGateway::kInvoke, FakeStream::tricklingAfter({{{"type", "action_delta"}, {"delta", "first"}}}, 50));
    AiStreamRequest r = stream("translate", "q");
    r.timeoutSeconds = 1;
    QElapsedTimer wall;
    wall.start();
    auto t = startTask(collect(realCaller.invokeStream(r)));
    // Ten seconds lie between the limit of one second and the twenty seconds of trickling, so a
    // limit that bytes could push back would show up here as a failure.
    ASSERT_TRUE(pumpUntil([&] { return t.finished(); }, nullptr, 10000)) << "the trickling stream never ended";
    // A little under a full second, to leave room for a timer that fires slightly early.
    EXPECT_GE(wall.elapsed(), 900);
    EXPECT_THROW(t.get(), TimeoutError);
    rig.gateway.releaseHeld();
}

TEST_F(CallerTest, ATakeUploadsAsMultipartWithItsDurationAndLanguage) {
    AiTranscribeRequest t;
    t.colN = 1;
    t.msgIndex = 4;
    t.file = writeTake("take_1.ogg", oggTake(96'000));
    t.model = "stt-large";
    t.language = "de";
    t.extraHeaders = {{"idempotency-key", "take-1-final"}};
    const TranscriptionResult r = rig.run(caller->transcribeAudio(t));
    EXPECT_EQ(r.text, QString("final transcript of take_1.ogg (%1 bytes)").arg(oggTake(96'000).size()));
    EXPECT_EQ(r.language, QStringLiteral("de"));
    EXPECT_FALSE(r.noSignal);
    const auto sent = rig.gateway.requestsTo(FakeGateway::kTranscriptions);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/v2/passthrough/auto/v1/audio/transcriptions?variant=final");
    EXPECT_EQ(sent[0].header("idempotency-key"), "take-1-final");
    EXPECT_TRUE(sent[0].header("Authorization")->startsWith("Bearer "));
    const auto parts = sent[0].formParts();
    std::vector<QString> names;
    for (const auto& p : parts) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<QString>{"model", "response_format", "temperature", "file", "audio_seconds", "language"}));
    EXPECT_EQ(parts[0].data, "stt-large");
    EXPECT_EQ(parts[1].data, "json");
    EXPECT_EQ(parts[2].data, "0");
    EXPECT_EQ(parts[3].fileName, QStringLiteral("take_1.ogg"));
    EXPECT_EQ(parts[3].contentType, "application/octet-stream");
    EXPECT_EQ(parts[3].data, oggTake(96'000));
    // 96'000 granules at 48'000 a second, written with three decimals.
    EXPECT_EQ(parts[4].data, "2.000");
    EXPECT_EQ(parts[5].data, "de");

    // An interim take without a readable length or a language hint leaves both out.
    t.isFinal = false;
    t.language.clear();
    // A granule of zero gives no length, so audio_seconds is left out and not sent as 0.
    t.file = writeTake("take_2.ogg", oggTake(0));
    rig.gateway.answerNext(FakeGateway::kTranscriptions,
                           FakeReply::json(200, {{"text", "  spaced  "}, {"language", "it"}, {"no_signal", true}}));
    const TranscriptionResult interim = rig.run(caller->transcribeAudio(t));
    // The text comes back without the spaces around it, and the language is the one the gateway
    // detected, as none was given.
    EXPECT_EQ(interim, (TranscriptionResult{"spaced", QStringLiteral("it"), true}));
    const auto last = rig.gateway.requestsTo(FakeGateway::kTranscriptions).back();
    EXPECT_EQ(last.query.queryItemValue("variant"), "interim");
    // The six parts of the final take less audio_seconds and language.
    EXPECT_EQ(last.formParts().size(), 4u);
}

TEST_F(CallerTest, ASpentTokenBudgetStopsTheNextTakeBeforeItIsSent) {
    // The waiting time is given twice, as 600'000 ms in the body and as 600 seconds in the header,
    // and the two agree.
    rig.gateway.answerNext(FakeGateway::kTranscriptions,
                           FakeReply::gatewayError(429, "token_budget", QStringLiteral("RESOURCE_EXHAUSTED"),
                                                   {{"retry_after_ms", 600'000}}, {{"Retry-After", "600"}}));
    AiTranscribeRequest t;
    t.file = writeTake("take.ogg", oggTake(48'000));
    t.model = "m";
    const auto refused = fails<VexaBackendException>(caller->transcribeAudio(t));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), "transcribeAudio failed");
    EXPECT_EQ(refused->retryAfter(), std::chrono::milliseconds(600'000));
    // The refused take was a final one, yet the budget is common to both kinds, so the interim
    // meter closes with it.
    EXPECT_TRUE(allowance->isClosed(AllowanceMeter::call));
    EXPECT_TRUE(allowance->isClosed(AllowanceMeter::interim));

    t.isFinal = false;
    // A different type from the gateway's refusal: this one is raised from the closed meter, and
    // the request count below stays at 1.
    const auto spent = fails<AllowanceSpent>(caller->transcribeAudio(t));
    ASSERT_TRUE(spent);
    EXPECT_EQ(spent->code(), "token_budget");
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kTranscriptions), 1);
}

TEST_F(CallerTest, SpeechStreamsTheVoicesAudio) {
    SpeakRequest s;
    s.text = "hello";
    s.language = "en";
    s.voice = "v1";
    s.theme = "light";
    s.readingMode = "normal";
    s.persona = "p1";
    s.sessionId = "room-1";
    s.msgId = "m-3";
    EXPECT_EQ(rig.run(collectBytes(caller->speak(s))), "FAKE-AUDIO:hello");
    const auto sent = rig.gateway.requestsTo(FakeGateway::kSpeech);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].jsonKeys(), (std::vector<std::string>{"text", "language", "voice", "theme", "reading_mode",
                                                           "persona", "session_id", "msg_id"}));
    EXPECT_TRUE(sent[0].hasHeader("X-VEXA-Request-Id"));

    rig.gateway.failNext(FakeGateway::kSpeech, 400, "voice_unknown");
    const auto e = fails<VexaBackendException>(collectBytes(caller->speak(s)));
    ASSERT_TRUE(e);
    // Just the start is compared, because the request id that follows differs from call to call.
    EXPECT_TRUE(e->message().startsWith("speak failed (req="));
    EXPECT_EQ(e->gatewayCode(), QStringLiteral("voice_unknown"));
}

TEST_F(CallerTest, WarmingUpAsksForHealthWithoutHeadersAndNeverFails) {
    rig.run(caller->warmUp());
    ASSERT_EQ(rig.gateway.countTo(FakeGateway::kHealth), 1);
    EXPECT_EQ(reporter.ok, 1);

    // Listening on port 0 makes the system pick a free port, and closing the server leaves that
    // port with nobody behind it, so the connection is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    VexaBackendConfig cfg;
    cfg.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    VexaBackendCaller unreachable(rig.c, nullptr, cfg, &reporter, nullptr);
    rig.run(unreachable.warmUp());
    // The failure is counted but not thrown; rig.run would have passed an exception on.
    EXPECT_EQ(reporter.failed, 1);

    // Without an address there is nothing to ask, so warming up simply returns and the gateway's
    // count stays as it was.
    VexaBackendCaller nowhere(rig.c, nullptr, VexaBackendConfig{}, &reporter, nullptr);
    rig.run(nowhere.warmUp());
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kHealth), 1);
}

TEST_F(CallerTest, AHeldSignInFailureIsReportedOnceNotForEveryCaller) {
    // Just one redeem is set to fail. A second caller that tried again would succeed, so its
    // failure below shows that the first result is being held.
    rig.gateway.failNext(FakeGateway::kRedeem, 500, "boom");
    EXPECT_TRUE(fails<VexaAuthException>(caller->invoke(translate("a"))));
    EXPECT_EQ(reporter.failed, 1);  // the sign-in's own 500
    EXPECT_TRUE(fails<VexaAuthException>(caller->invoke(translate("b"))));
    EXPECT_EQ(reporter.failed, 1);
    EXPECT_EQ(rig.gateway.countTo(FakeGateway::kInvoke), 0);
}

}  // namespace
