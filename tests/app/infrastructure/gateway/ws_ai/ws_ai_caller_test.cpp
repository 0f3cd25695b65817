/*
 * Drives WsAiCaller through plain actions, streams and transcriptions over the fake's socket. Each
 * test looks at both ends: the frames the fake received, and the result, log lines or unsent
 * report on the caller's side. Holding the fake's answers back lets a call run into its time
 * limit, which virtual time then reaches quickly. Tests wait for a call's frame to arrive before
 * they move the clock, because frames travel in real time.
 */
#include "app/infrastructure/gateway/ws_ai/ws_ai_caller.h"

#include "app/infrastructure/resiliency/ai_error_ui.h"
#include "app/infrastructure/resiliency/failure_policy.h"
#include "platform/toolkit/async.h"
#include "tests/app/infrastructure/gateway/socket/ws_test_support.h"
#include "tests/support/fake_gateway/fake_gateway.h"

#include <QFile>

using namespace lintra;
using namespace lintra::test;

namespace {

// The HTTP caller's place for whole-take uploads.
struct StubHttpCaller final : AiCaller {
    int uploads = 0;
    QCoro::Task<nlohmann::ordered_json> invoke(AiInvokeRequest) override { co_return nlohmann::ordered_json::object(); }
    QCoro::AsyncGenerator<QString> invokeStream(AiStreamRequest) override { co_return; }
    QCoro::Task<TranscriptionResult> transcribeAudio(AiTranscribeRequest) override {
        ++uploads;
        // This text differs from the fake gateway's "heard N bytes", so the result alone tells
        // which way a take went.
        co_return TranscriptionResult{"uploaded", QString("de"), false};
    }
    QCoro::Task<> warmUp() override { co_return; }
};

class WsAiCallerTest : public WsFixture {
protected:
    void SetUp() override {
        WsFixture::SetUp();
        // The empty deleter makes this a borrowed pointer: the base fixture's unique_ptr still
        // owns the connection, and a real deleter would free it twice.
        shared = std::shared_ptr<WsConnection>(conn.get(), [](WsConnection*) {});
        // The mode is read through a lambda on the fixture, so a test can change it between calls
        // without building a new caller.
        caller = std::make_unique<WsAiCaller>(c, shared, http, std::make_shared<PassAllowance>(c),
                                              WsCallerSettings{{}, {}, [this] { return mode; }});
    }
    void TearDown() override {
        // The caller works on the borrowed connection, so it goes before the base closes that
        // connection.
        caller.reset();
        WsFixture::TearDown();
    }
    QString take(int bytes) {
        // The size is in the name, so takes of different sizes can exist side by side; a second
        // take of the same size overwrites the first. The file is closed, and so fully written,
        // when f goes out of scope.
        const QString path = dir.filePath(QStringLiteral("take%1.ogg").arg(bytes));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(bytes, 'x'));
        return path;
    }
    std::vector<QString> uplinks() const {
        std::vector<QString> out;
        for (const auto& r : lines) if (r.message.contains("SttUplink")) out.push_back(r.message);
        return out;
    }

    std::shared_ptr<StubHttpCaller> http = std::make_shared<StubHttpCaller>();
    std::shared_ptr<WsConnection> shared;
    std::unique_ptr<WsAiCaller> caller;
    QString mode = "IncrementalDelta";
};

TEST_F(WsAiCallerTest, ActionsGoOverTheSocketWithTheDefaultPersona) {
    auto out = runTask(caller->invoke({.action = "translate", .colN = 2, .inputs = {{"text", "hi"}, {"target_lang", "fr"}},
                                       .msgIndex = 7}),
                       &sched);
    EXPECT_TRUE(out.contains("translated_text"));
    const auto frame = fake.framesOfType("action_invoke").at(0);
    EXPECT_EQ(frame["persona"], "dev_default");
    EXPECT_EQ(frame["msg_index"], 7);
    EXPECT_TRUE(loggedContaining("Col2-Msg7-AiCall — action=translate@v1"));
    EXPECT_TRUE(loggedContaining("persona=dev_default"));

    QString streamed;
    // The caller and the string come in as parameters because a coroutine keeps its parameters in
    // its own frame, while captures stay in the lambda object and are gone once that is destroyed.
    runTask([](WsAiCaller& c, QString& s) -> QCoro::Task<> {
        auto gen = c.invokeStream({.action = "summary", .inputs = {{"text", "a b c d e f"}}});
        QCORO_FOREACH(const QString& piece, gen) { s += piece; }
    }(*caller, streamed), &sched);
    EXPECT_FALSE(streamed.isEmpty());
    // Index 1, because the plain call above already sent the first action_invoke.
    EXPECT_EQ(fake.framesOfType("action_invoke").at(1)["stream"], true);
}

// A streamed call whose answer never comes ends as timed out once nothing came for its limit, so its
// cell fails and can be retried.
TEST_F(WsAiCallerTest, AStreamThatFallsSilentTimesOutAfterItsLimit) {
    fake.setHoldActions(true);
    auto consume = [](WsAiCaller& c) -> QCoro::Task<QString> {
        QString whole;
        auto gen = c.invokeStream({.action = "translate", .colN = 1, .inputs = {{"text", "hi"}}, .msgIndex = 3, .timeoutSeconds = 20});
        QCORO_FOREACH(const QString& piece, gen) { whole += piece; }
        co_return whole;
    };
    auto t = startTask(consume(*caller));
    ASSERT_TRUE(pump([&] { return fake.framesOfType("action_invoke").size() == 1; }));
    // Stops 100 ms short of the 20-second limit, where the call must still be waiting; the next
    // 200 ms carry it to 20,100 ms.
    advance(19'900);
    EXPECT_FALSE(t.finished());
    advance(200);
    ASSERT_TRUE(pump([&] { return t.finished(); }));
    EXPECT_THROW(t.get(), TimeoutError);
    EXPECT_TRUE(loggedContaining("Col1-Msg3-AiCallIdle — action=translate@v1 no answer for 20000 ms"));
}

// A call that is not streamed and gets no answer within its limit times out as any call does: it is
// told as a time-out, not as a problem on the gateway's side, and retried like one; a final take
// the gateway never started on is still noted unsent as timed out.
TEST_F(WsAiCallerTest, ACallThatIsNotStreamedTimesOutAsATimeOut) {
    fake.setHoldActions(true);
    std::size_t invokes = 0;
    // Runs one call to its limit and checks how its error is told. The limit is tested from both
    // sides: for 7,000 ms the call is still open at 6,900 and ended by 7,100. An ASSERT in here
    // leaves only the lambda, so the test goes on to the next call.
    auto check = [&](const char* name, QCoro::Task<> call, std::int64_t limitMs) {
        auto t = startTask(std::move(call));
        // The fake counts frames over the whole test, so the expected number grows with each call
        // checked.
        ASSERT_TRUE(pump([&] { return fake.framesOfType("action_invoke").size() == invokes + 1; })) << name;
        ++invokes;
        advance(limitMs - 100, 50);
        EXPECT_FALSE(t.finished()) << name;
        advance(200, 50);
        ASSERT_TRUE(pump([&] { return t.finished(); })) << name;
        // Kept as an exception_ptr because the same error is rethrown to check its type and then
        // handed to three classifiers.
        std::exception_ptr error;
        try {
            t.get();
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error) << name;
        try {
            std::rethrow_exception(error);
        } catch (const TimeoutError& e) {
            // The error carries the limit the request asked for, in milliseconds.
            EXPECT_EQ(e.ms(), limitMs) << name;
        } catch (const std::exception& e) {
            ADD_FAILURE() << name << ": " << e.what();
        }
        EXPECT_EQ(causeIdOf(error), "APP_TIMEOUT") << name;
        EXPECT_EQ(classifyError(error), RetryDecision::retry) << name;
        EXPECT_EQ(unsentReasonFor(error), UnsentReason::timeout) << name;
    };
    check("an action",
          [](WsAiCaller& c) -> QCoro::Task<> {
              AiInvokeRequest r{.action = "translate", .colN = 1, .msgIndex = 3, .timeoutSeconds = 7};
              r.inputs = {{"text", "hi"}};
              co_await c.invoke(std::move(r));
          }(*caller),
          7'000);
    check("a transcription",
          [](WsAiCaller& c, QString file) -> QCoro::Task<> {
              // The file name is a by-value parameter, so the coroutine holds its own copy.
              AiTranscribeRequest r{.colN = 1, .file = file, .isFinal = true, .msgIndex = 4, .timeoutSeconds = 9};
              co_await c.transcribeAudio(std::move(r));
          }(*caller, take(3000)),
          9'000);
    // Both calls tell the gateway to cancel when they give up.
    EXPECT_EQ(fake.countOf("action_cancel"), 2);
    const auto report = conn->unsent().report();
    // Both timed-out calls are noted in the order they ended, so the transcription is the second
    // entry. It is listed by its bare name, since the queue refuses names with a version such as
    // "translate@v1".
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[1]["action"], "transcribe");
    EXPECT_EQ(report[1]["reason"], "timeout");
}

TEST_F(WsAiCallerTest, DeltaTranscriptionClampsTheColumnAndLogsTheUplink) {
    // Both the column and the language are out of range on purpose: column 20 goes out as 15, and
    // language "x" as "en".
    auto result = runTask(caller->transcribeAudio({.colN = 20, .file = take(3000), .isFinal = false, .language = "x",
                                                   .msgIndex = 1}),
                          &sched);
    EXPECT_EQ(result.text, "heard 3000 bytes");
    const auto inputs = fake.framesOfType("action_invoke").at(0)["inputs"];
    EXPECT_EQ(inputs["column_id"], 15);
    EXPECT_EQ(inputs["language"], "en");
    ASSERT_EQ(uplinks().size(), 1u);
    EXPECT_TRUE(uplinks()[0].contains("mode=delta")) << uplinks()[0].toStdString();

    mode = "AlwaysFullSend";
    auto full = runTask(caller->transcribeAudio({.colN = 1, .file = take(48'000), .msgIndex = 2}), &sched);
    EXPECT_EQ(full.text, "uploaded");
    EXPECT_EQ(http->uploads, 1);
    const QString line = uplinks().back();
    // A full upload sends the whole file, so bytes equals full_bytes and the saving is 48,000 -
    // 48,000 = 0.
    for (const char* part : {"mode=full", "bytes=48000", "full_bytes=48000", "saved_bytes=0"}) {
        EXPECT_TRUE(line.contains(part)) << line.toStdString();
    }
}

TEST_F(WsAiCallerTest, OnlyFinalTranscriptionsThatNeverWentOutAreReportedUnsent) {
    // The handshake is refused, so the take never leaves the client.
    fake.refuseNext(503);
    EXPECT_ANY_THROW(runTask(caller->transcribeAudio({.file = take(10), .isFinal = false, .msgIndex = 4}), &sched));
    // Has to be checked here: the second call has the same action and message index, and the queue
    // would merge the two, so a wrong entry from the first could not be told from the count at the
    // end.
    EXPECT_EQ(conn->unsent().size(), 0u);
    // Runs past the link's wait after the first refusal before the second one is set up.
    advance(6'000);
    fake.refuseNext(503);
    EXPECT_ANY_THROW(runTask(caller->transcribeAudio({.file = take(10), .isFinal = true, .msgIndex = 4}), &sched));
    const auto report = conn->unsent().report();
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0]["action"], "transcribe");
    EXPECT_EQ(report[0]["reason"], "link_down");
    EXPECT_EQ(report[0]["msg_index"], 4);
}

// A relay that sends every frame twice garbles the pieces; the whole answer that ends the stream
// is the answer, and the pieces were only its preview.
TEST_F(WsAiCallerTest, AStreamOfRepeatedFramesEndsWithTheWholeAnswerAsItsText) {
    fake.setRepeatFrames(true);
    const nlohmann::ordered_json inputs = {{"text", "final 20150"}, {"target_lang", "de"}};
    // The expected text comes from the fake's own functions with the same inputs, so it is what
    // the gateway would stream without repeats.
    const QString answer = FakeGateway::streamText(*FakeGateway::actionOutput("translate", inputs));
    QString pieces;
    // Optional, so a callback that never ran differs from one that brought an empty text.
    std::optional<QString> whole;
    runTask([](WsAiCaller& c, const nlohmann::ordered_json& inputs, QString& pieces,
               std::optional<QString>& whole) -> QCoro::Task<> {
        auto gen = c.invokeStream({.action = "translate", .inputs = inputs,
                                   .onWhole = [&whole](const QString& t) { whole = t; }});
        QCORO_FOREACH(const QString& piece, gen) { pieces += piece; }
    }(*caller, inputs, pieces, whole), &sched);
    // Shows that the repeats did garble the preview; otherwise the check on the whole answer would
    // prove nothing.
    EXPECT_NE(pieces, answer) << "the relay repeated the pieces";
    EXPECT_EQ(whole, answer);
}

// An answer that keeps trickling a piece a second never falls silent for its limit; the whole
// stream has a limit too, at which the gateway is told to cancel and the stream fails as timed
// out, so its cell can be run again.
TEST_F(WsAiCallerTest, AStreamThatTricklesEndsAtTheLimitOfTheWholeStream) {
    fake.setHoldActions(true);
    auto consume = [](WsAiCaller& c) -> QCoro::Task<QString> {
        QString whole;
        auto gen = c.invokeStream({.action = "translate", .colN = 1, .inputs = {{"text", "hi"}}, .msgIndex = 3, .timeoutSeconds = 5});
        QCORO_FOREACH(const QString& piece, gen) { whole += piece; }
        co_return whole;
    };
    auto t = startTask(consume(*caller));
    ASSERT_TRUE(pump([&] { return fake.framesOfType("action_invoke").size() == 1; }));
    // The frames sent by hand below must carry this id to be matched to the call.
    const std::string callId = fake.framesOfType("action_invoke")[0]["call_id"];
    fake.sendToAll(QString::fromStdString(nlohmann::ordered_json{{"type", "action_started"}, {"call_id", callId}}.dump()));
    // The whole stream may last a multiple of its silence limit; with 5 seconds this gives the
    // 20,000 ms seen in the log line below.
    const std::int64_t limitMs = 5'000 * WsAiCaller::kWholeStreamIdles;
    // Sends a piece each virtual second, well inside the 5-second silence limit, and stops 200 ms
    // before the end. The last step is shortened: from 19,000 it advances 800, to 19,800.
    for (std::int64_t at = 0; at < limitMs - 200; at += 1'000) {
        fake.sendToAll(QString::fromStdString(nlohmann::ordered_json{{"type", "action_delta"}, {"call_id", callId}, {"delta", "a"}}.dump()));
        advance(std::min<std::int64_t>(1'000, limitMs - 200 - at), 100);
    }
    EXPECT_FALSE(t.finished());
    // Crosses the limit, from 19,800 to 20,200 ms, with no further piece sent.
    advance(400, 50);
    ASSERT_TRUE(pump([&] { return t.finished(); }));
    try {
        t.get();
        FAIL() << "a stream that never ends is no answer";
    } catch (const TimeoutError& e) {
        EXPECT_EQ(e.ms(), limitMs);
    }
    // The cancel crosses a real socket and may arrive after the stream has already failed, so it
    // is waited for.
    ASSERT_TRUE(pump([&] { return fake.countOf("action_cancel") == 1; }));
    EXPECT_TRUE(loggedContaining("Col1-Msg3-AiCallTooLong — action=translate@v1 no end within 20000 ms"));
}

}  // namespace
