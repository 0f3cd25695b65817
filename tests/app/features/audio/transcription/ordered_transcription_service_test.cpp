/*
 * Checks the ordering, retry, hold and cancellation rules of the transcription service on a fake
 * clock. The fixture's submit() spawns a coroutine that waits on the service and fills an outcome
 * slot, while the scripted caller suspends each transcription until the test answers it by index
 * or a script entry does so after a delay. Tests then read the slot, the recorded calls and the
 * log lines. Requests from one fixture share a key, so they compete with each other, and a test
 * that needs a link gate creates it before submitting.
 */
#include "app/features/audio/transcription/ordered_transcription_service.h"
#include "app/infrastructure/gateway/allowance/allowance_spent.h"
#include "app/infrastructure/gateway/http/http_client.h"
#include "app/infrastructure/resiliency/ai_http_exception.h"
#include "platform/toolkit/async.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroAsyncGenerator>
#include <QFile>
#include <QTemporaryDir>

#include <deque>
#include <variant>

namespace lintra {
namespace {

using Answer = std::variant<TranscriptionResult, std::exception_ptr>;

// An AI caller whose transcriptions answer when the test says so, or at once from a script.
class ScriptedCaller final : public AiCaller {
public:
    // One transcription as the service sent it. The completer is shared because the waiting
    // coroutine and a scheduled answer each keep hold of it, apart from this record.
    struct Call {
        AiTranscribeRequest request;
        std::int64_t atMs;
        std::shared_ptr<Completer<Answer>> answer = std::make_shared<Completer<Answer>>();
    };

    explicit ScriptedCaller(Scheduler& s) : s_(s) {}

    QCoro::Task<nlohmann::ordered_json> invoke(AiInvokeRequest) override { co_return nlohmann::ordered_json::object(); }
    QCoro::AsyncGenerator<QString> invokeStream(AiStreamRequest) override { co_return; }
    QCoro::Task<> warmUp() override { co_return; }

    // Each attempt, retries included, adds one entry to calls. The completer is copied out before
    // the wait because a later call can grow the vector and move its entries, which would leave a
    // reference into it dangling.
    QCoro::Task<TranscriptionResult> transcribeAudio(AiTranscribeRequest request) override {
        calls.push_back(Call{request, s_.elapsedMs()});
        auto answer = calls.back().answer;
        if (!script.empty()) {
            // Entries are used up in call order, and the delay counts from the moment the call is
            // made, so it stands for the length of the attempt.
            auto [delayMs, scripted] = script.front();
            script.pop_front();
            s_.schedule(delayMs, [answer, scripted] { answer->complete(scripted); });
        }
        const Answer got = co_await answer->wait();
        // Rethrowing here makes a scripted failure leave the co_await as an exception, so the
        // service's own error handling runs.
        if (const auto* e = std::get_if<std::exception_ptr>(&got)) std::rethrow_exception(*e);
        co_return std::get<TranscriptionResult>(got);
    }

    // The index is the order in which calls arrived, not the seq: after submitting 100 and then
    // 200, answer(1) answers 200. at() throws if that call was never made.
    void answer(std::size_t i, QString text) { calls.at(i).answer->complete(TranscriptionResult{std::move(text), "en", false}); }
    void fail(std::size_t i, std::exception_ptr e) { calls.at(i).answer->complete(e); }

    std::vector<Call> calls;
    std::deque<std::pair<std::int64_t, Answer>> script;  // (delay ms, answer) for the next calls

private:
    Scheduler& s_;
};

// Gives the bottom of the range each time, so back-offs come out the same on every run and tests
// can expect exact waits such as 800, 1600 and 3200 ms.
class FixedRandom final : public RandomSource {
public:
    double nextUnit() override { return 0.0; }
    std::int64_t nextInt(std::int64_t lo, std::int64_t) override { return lo; }
};

// The session socket's own failure while its link is down: what a link gate holds back.
class SocketLinkDown : public TransportFailure, public GateHeldFailure {
public:
    SocketLinkDown() : TransportFailure(Kind::socket, "link down") {}
};

// With a closed gate this failure puts a final on hold at once, whereas http(503) goes through a
// back-off first.
std::exception_ptr linkDown() { return std::make_exception_ptr(SocketLinkDown()); }
std::exception_ptr http(int status) {
    return std::make_exception_ptr(AiHttpException(QStringLiteral("upstream"), status));
}

// The slot stays empty until the job ends, which is how tests tell a waiting job from a finished
// one. The request is owned by the coroutine frame, but the service and the slot are not, so both
// must outlive the task.
QCoro::Task<> collect(OrderedTranscriptionService& service, TranscriptionRequest request,
                      std::optional<TranscriptionOutcome>* out) {
    auto submitting = service.submit(std::move(request));
    *out = co_await std::move(submitting);
}

class TranscriptionTest : public ::testing::Test {
protected:
    // QCoreApplication keeps referring to argc and argv for as long as it lives, so they are
    // static rather than locals. Only one instance may exist in a process, hence the check.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "audio_transcription_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }

    void SetUp() override {
        QCoro::waitFor(log.init(QStringLiteral("transcription-test"), LogLevel::trace, {}, dir.path()));
        log.subscribe([this](const LogRecord& r) { lines.push_back(r.message); });
        // The file has to exist for a submission to reach the caller; the scripted caller does not
        // read its contents.
        file = dir.filePath("take.ogg");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("OggS");
    }

    // Built on first use. The dependencies refer to fixture members and the lambdas read them at
    // call time, so a gate assigned later is still seen.
    OrderedTranscriptionService& service() {
        if (!service_) {
            service_ = std::make_unique<OrderedTranscriptionService>(OrderedTranscriptionService::Deps{
                .scheduler = sched,
                .clock = clock,
                .log = log,
                .diagnostics = diagnostics,
                .random = random,
                .caller = [this]() -> AiCaller& { return caller; },
                .linkGate = [this]() -> RetryLinkGate* {
                    // Counts every request for the gate, including those answered with null, so a
                    // test can prove that it was never consulted.
                    ++gateAsked;
                    return gate.get();
                },
                .context = [] { return DiagnosticContext{"s-1", "r", "g"}; },
            });
        }
        return *service_;
    }

    // Only seq and finality vary; source key and timestamp text stay fixed, so all these jobs fall
    // under one key. Column 1 and message 4 give the Col1-Msg4 log prefix. An interim gets no
    // retries, a final up to 5.
    TranscriptionRequest request(std::int64_t seq, bool isFinal) {
        return TranscriptionRequest{.seq = seq,
                                    .column = 1,
                                    .file = file,
                                    .isFinal = isFinal,
                                    .sourceKey = "col1",
                                    .language = "en",
                                    .maxRetries = isFinal ? 5 : 0,
                                    .messageLog = MessageLog::translate(log, 1, 4),
                                    .msgIndex = 4,
                                    .timestampText = "t100"};
    }

    // The job runs up to its first wait before this returns, so the call is already recorded, and
    // a job dropped without a call already has its outcome.
    std::optional<TranscriptionOutcome>& submit(TranscriptionRequest r) {
        outcomes.emplace_back();
        spawn(sched, collect(service(), std::move(r), &outcomes.back()));
        return outcomes.back();
    }

    // Matches a substring of any line logged since SetUp, so a negative check means "not so far in
    // this test".
    bool logged(const QString& text) const {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); });
    }

    // Declared first because the clock and the caller are built from it.
    test::FakeScheduler sched;
    MonoClock clock{sched};
    QTemporaryDir dir;
    AppLog log{clock};
    SttDiagnostics diagnostics{clock};
    FixedRandom random;
    ScriptedCaller caller{sched};
    std::unique_ptr<RetryLinkGate> gate;
    int gateAsked = 0;
    QStringList lines;
    QString file;
    // A deque, because adding at the end leaves references to earlier elements valid, and tests
    // hold several outcomes at once.
    std::deque<std::optional<TranscriptionOutcome>> outcomes;
    // Declared last so that it is destroyed first, while the scheduler, clock, log and caller it
    // refers to still exist.
    std::unique_ptr<OrderedTranscriptionService> service_;
};

TEST_F(TranscriptionTest, NewerInterimAnsweredFirstCancelsTheOlder) {
    auto& older = submit(request(100, false));
    auto& newer = submit(request(200, false));
    ASSERT_EQ(caller.calls.size(), 2u);
    HttpClient* olderClient = caller.calls[0].request.httpClient;
    caller.answer(1, "hello there");
    ASSERT_TRUE(newer.has_value());
    EXPECT_TRUE(newer->success);
    EXPECT_EQ(newer->text, "hello there");
    EXPECT_TRUE(logged("Col1-Msg4-SttJobCancelled seq=100 newer_seq=200"));
    EXPECT_TRUE(olderClient->isClosed()) << "the older request is cut";
    EXPECT_FALSE(older.has_value());
    // The cut request fails; the job was made obsolete, so it is dropped as cancelled.
    caller.fail(0, linkDown());
    ASSERT_TRUE(older.has_value());
    EXPECT_TRUE(older->dropped);
    EXPECT_FALSE(older->error);
    EXPECT_TRUE(logged("Col1-Msg4-SttDropped seq=100 reason=cancelled"));
    // The key does not depend on seq, so a request with seq 1 finds the count for both jobs; 0
    // shows that each was released.
    EXPECT_EQ(service().inFlight(request(1, false).key()), 0);
}

// Cancelling does not stop an answer already on its way. A cancelled job that then succeeds is
// dropped as obsolete, one that fails as cancelled, and in neither case does its text get out.
TEST_F(TranscriptionTest, CancelledJobWhoseAnswerStillArrivesIsObsolete) {
    auto& older = submit(request(100, false));
    submit(request(200, false));
    caller.answer(1, "newer");
    caller.answer(0, "older");
    ASSERT_TRUE(older.has_value());
    EXPECT_TRUE(older->dropped);
    EXPECT_TRUE(older->text.isEmpty());
    EXPECT_TRUE(logged("SttDropped seq=100 reason=obsolete"));
}

TEST_F(TranscriptionTest, OlderInterimAfterANewerAcceptedIsOutOfOrder) {
    auto& newer = submit(request(200, false));
    caller.answer(0, "newer");
    ASSERT_TRUE(newer->success);
    // An accepted interim does not block an older one from being sent, so this job makes its call
    // and is discarded only when the answer arrives. An accepted final, by contrast, stops later
    // interims before the call.
    auto& older = submit(request(100, false));
    caller.answer(1, "older");
    ASSERT_TRUE(older.has_value());
    EXPECT_TRUE(older->dropped);
    EXPECT_FALSE(older->success);
    EXPECT_TRUE(logged("2Transient-Seq100-OutOfOrderDiscarded"));
    EXPECT_TRUE(logged("SttAccepted seq=100 accepted=false len=5"));
}

// A final outranks interims whatever their seq: accepting 250 cancels interim 300 as well as the
// older final 150. The reasons differ, final_accepted for the interim and obsolete for the final.
TEST_F(TranscriptionTest, AcceptedFinalDropsAndCancelsInterims) {
    auto& running = submit(request(300, false));
    auto& olderFinal = submit(request(150, true));
    auto& final = submit(request(250, true));
    caller.answer(2, "the final text");
    ASSERT_TRUE(final.has_value());
    EXPECT_TRUE(final->success);
    EXPECT_TRUE(logged("SttJobCancelled seq=300 final_seq=250"));
    EXPECT_TRUE(logged("SttJobCancelled seq=150 final_seq=250"));
    caller.answer(0, "late interim");
    caller.answer(1, "late final");
    EXPECT_TRUE(running->dropped);
    EXPECT_TRUE(logged("SttDropped seq=300 reason=final_accepted"));
    EXPECT_TRUE(olderFinal->dropped);
    EXPECT_TRUE(logged("SttDropped seq=150 reason=obsolete"));

    const std::size_t callsBefore = caller.calls.size();
    auto& later = submit(request(400, false));
    ASSERT_TRUE(later.has_value()) << "dropped without a call";
    EXPECT_TRUE(later->dropped);
    EXPECT_EQ(caller.calls.size(), callsBefore);
}

// An empty final is neither a success, an error nor a drop. It does not count as the accepted
// final either, so the interim after it is still sent and accepted.
TEST_F(TranscriptionTest, FinalWithEmptyTextIsAcceptedAndBlocksNothing) {
    auto& final = submit(request(100, true));
    caller.answer(0, "");
    ASSERT_TRUE(final.has_value());
    EXPECT_FALSE(final->dropped);
    EXPECT_FALSE(final->success);
    EXPECT_FALSE(final->error);
    auto& interim = submit(request(200, false));
    caller.answer(1, "still works");
    EXPECT_TRUE(interim->success);
}

TEST_F(TranscriptionTest, InterimMakesOneAttemptAndNeverAsksTheLinkGate) {
    gate = std::make_unique<RetryLinkGate>(clock, false);
    auto& interim = submit(request(100, false));
    caller.fail(0, linkDown());
    // Ten minutes, far past any back-off or hold in these tests, so a retry would have shown up as
    // a second call.
    sched.advance(600'000);
    ASSERT_TRUE(interim.has_value());
    EXPECT_TRUE(interim->error);
    EXPECT_FALSE(interim->dropped);
    EXPECT_EQ(caller.calls.size(), 1u);
    EXPECT_EQ(gateAsked, 0);
    EXPECT_TRUE(caller.calls[0].request.extraHeaders.empty());
    EXPECT_EQ(caller.calls[0].request.model, kInterimTranscribeModel);
    EXPECT_TRUE(logged("2Transient-Seq100-Failed"));
}

// Time on hold counts neither as an attempt nor as effort; only the 2 s that the first call really
// ran are charged to the 60 s budget.
TEST_F(TranscriptionTest, HeldFinalWaitsForTheLinkWithoutSpendingEffort) {
    gate = std::make_unique<RetryLinkGate>(clock, false);
    auto& final = submit(request(100, true));
    sched.advance(2000);
    caller.fail(0, linkDown());
    EXPECT_TRUE(logged("Col1-Msg4-SttRetryHeld seq=100 retry=0"));
    sched.advance(100'000);  // far more than the effort budget
    EXPECT_EQ(caller.calls.size(), 1u);
    gate->onLink(true);
    // Opening the gate only makes the held job ready; it makes its next call when the scheduler
    // runs.
    sched.runPending();
    ASSERT_EQ(caller.calls.size(), 2u);
    EXPECT_TRUE(logged("SttRetryResumed seq=100 retry=0"));
    // Same attempt number: the first attempt's limit, less only the 2 s of real effort.
    EXPECT_EQ(caller.calls[1].request.timeoutSeconds, 30);
    caller.answer(1, "after the hold");
    ASSERT_TRUE(final.has_value());
    EXPECT_TRUE(final->success);
    // Both attempts carry the same idempotency key, made from the job's key and its seq, so a
    // retry is recognisable as the same request.
    for (const auto& call : caller.calls) {
        ASSERT_EQ(call.request.extraHeaders.size(), 1u);
        EXPECT_EQ(call.request.extraHeaders[0].first, "idempotency-key");
        EXPECT_EQ(call.request.extraHeaders[0].second, "stt-col1::t100-100");
        EXPECT_EQ(call.request.model, kFinalTranscribeModel);
    }
}

TEST_F(TranscriptionTest, HoldEndsAtThePatienceDeadline) {
    gate = std::make_unique<RetryLinkGate>(clock, false);
    auto& final = submit(request(100, true));
    sched.advance(10'000);
    caller.fail(0, linkDown());
    // Patience is 180 s from submission, not from the start of the hold: 10,000 + 169,999 leaves
    // the job 1 ms short, and the next step ends it.
    sched.advance(169'999);
    EXPECT_FALSE(final.has_value());
    sched.advance(1);
    ASSERT_TRUE(final.has_value());
    EXPECT_TRUE(final->error);
    EXPECT_TRUE(logged("SttRetryHoldExpired seq=100 status=ConnReset attempts=1"));
    EXPECT_TRUE(logged("2Transient-Seq100-RetryExhausted"));
    EXPECT_EQ(caller.calls.size(), 1u);
}

TEST_F(TranscriptionTest, ServerErrorUnderAnAnyFailureGateBacksOffBeforeItIsHeld) {
    gate = std::make_unique<RetryLinkGate>(clock, false, true);
    auto& final = submit(request(100, true));
    caller.fail(0, http(503));
    // A 503 is not a link failure, so the attempt counts and the job waits 800 ms first. That is
    // why the hold is logged with retry=1, where a link failure on the first attempt gives
    // retry=0.
    EXPECT_TRUE(logged("SttRetry seq=100 status=HttpError retry=1 wait_ms=800"));
    EXPECT_FALSE(logged("SttRetryHeld"));
    sched.advance(800);
    EXPECT_TRUE(logged("SttRetryHeld seq=100 retry=1"));
    EXPECT_EQ(caller.calls.size(), 1u);
    gate->onLink(true);
    sched.runPending();
    ASSERT_EQ(caller.calls.size(), 2u);
    EXPECT_EQ(caller.calls[1].request.timeoutSeconds, 59);  // the second attempt, 0.8 s of effort spent
    caller.answer(1, "ok");
    EXPECT_TRUE(final->success);
}

TEST_F(TranscriptionTest, AttemptTimeoutsGrowAndNeverFallBelowOneSecond) {
    // No gate: every 503 is retried after its back-off until the budget is gone.
    auto& final = submit(request(100, true));
    // Set after submit(), so the first call finds no script and is failed by hand below; these
    // entries answer attempts two to four.
    caller.script = {{20'000, http(503)}, {20'000, http(503)}, {17'000, http(503)}};
    caller.fail(0, http(503));  // at once
    sched.advance(200'000);
    ASSERT_TRUE(final.has_value());
    EXPECT_TRUE(final->error);
    // The remaining budget is cut to whole seconds: 60 - 22.4 = 37.6 gives 37, and 60 - 45.6 =
    // 14.4 gives 14.
    std::vector<int> timeouts;
    for (const auto& c : caller.calls) timeouts.push_back(c.request.timeoutSeconds);
    // Effort before each attempt: 0, 0.8, 22.4 and 45.6 s (back-offs 0.8, 1.6, 3.2 s), giving
    // 30; min(60, 59); min(120, 37); min(240, 14). The fourth fails at 62.6 s: no retry follows.
    EXPECT_EQ(timeouts, (std::vector<int>{30, 59, 37, 14}));
    EXPECT_TRUE(logged("SttRetryExhausted seq=100 status=HttpError attempts=4"));
    for (const auto& c : caller.calls) EXPECT_EQ(c.request.extraHeaders.at(0).second, "stt-col1::t100-100");
}

TEST_F(TranscriptionTest, LastAttemptOfASpentBudgetGetsOneSecond) {
    auto& final = submit(request(100, true));
    caller.script = {{58'500, http(503)}};
    caller.fail(0, http(503));  // 0.8 s back-off, then the second attempt runs 58.5 s
    sched.advance(59'300);
    ASSERT_EQ(caller.calls.size(), 2u);
    sched.advance(1'600);  // 59.3 s spent < 60 s: one more attempt after 1.6 s, at 60.9 s
    ASSERT_EQ(caller.calls.size(), 3u);
    // The budget is checked when an attempt fails, before the back-off. 59.3 s still allows a
    // retry, but by 60.9 s nothing is left, so the one-second floor sets the limit.
    EXPECT_EQ(caller.calls[2].request.timeoutSeconds, 1);
    caller.answer(2, "just in time");
    EXPECT_TRUE(final->success);
}

TEST_F(TranscriptionTest, CancelAllDuringAHoldDropsAtOnce) {
    gate = std::make_unique<RetryLinkGate>(clock, false);
    auto& final = submit(request(100, true));
    caller.fail(0, linkDown());
    sched.advance(5000);
    service().cancelAll();
    // The cancelled hold resumes through the scheduler, so the outcome is there only after this.
    sched.runPending();
    ASSERT_TRUE(final.has_value());
    EXPECT_TRUE(final->dropped);
    EXPECT_TRUE(logged("SttDropped seq=100 reason=cancelled"));
}

// A 400 is not retried although a final has retries left and no gate is set, unlike the 503 in the
// tests above.
TEST_F(TranscriptionTest, FatalFailureEndsTheJobAtOnce) {
    auto& final = submit(request(100, true));
    caller.fail(0, http(400));
    ASSERT_TRUE(final.has_value());
    EXPECT_TRUE(final->error);
    EXPECT_TRUE(logged("SttFatal seq=100 status=HttpError"));
    EXPECT_EQ(caller.calls.size(), 1u);
    EXPECT_TRUE(logged("SttError seq=100 final=true"));
}

// A missing file ends the job without a call and with no flag set, as an empty final does. After
// dispose() a submission is reported as dropped instead.
TEST_F(TranscriptionTest, MissingFileAndDisposedService) {
    TranscriptionRequest r = request(100, true);
    r.file = dir.filePath("gone.ogg");
    auto& missing = submit(r);
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->dropped);
    EXPECT_FALSE(missing->success);
    EXPECT_FALSE(missing->error);
    EXPECT_TRUE(logged("SttFileMissing seq=100 path="));
    EXPECT_TRUE(caller.calls.empty());

    service().dispose();
    auto& late = submit(request(200, false));
    ASSERT_TRUE(late.has_value());
    EXPECT_TRUE(late->dropped);
    EXPECT_TRUE(logged("SttDropped seq=200 reason=disposed"));
}

// These are the words that appear as status= in the log lines. A redirect such as 302 is no
// HttpError but falls to Failed, the same as an exception of an unknown type.
TEST(SttStatusFor, FailuresMapToTheirStatus) {
    const std::pair<std::exception_ptr, QString> rows[] = {
        {std::make_exception_ptr(AllowanceSpent("minutes_exhausted", std::nullopt, {}, false)), "NotSent"},
        {http(401), "Unauthorized"},
        {http(403), "Unauthorized"},
        {http(429), "RateLimited"},
        {http(302), "Failed"},
        {http(500), "HttpError"},
        {std::make_exception_ptr(TimeoutError(30'000)), "Timeout"},
        {linkDown(), "ConnReset"},
        {std::make_exception_ptr(std::runtime_error("odd")), "Failed"},
    };
    for (const auto& [e, status] : rows) EXPECT_EQ(sttStatusFor(e), status);
}

}  // namespace
}  // namespace lintra
