/*
 * Checks what may be kept about a speech-to-text attempt. safeSttDiagnostics picks allow-listed
 * facts out of a gateway failure, and SttDiagnostics joins them with the attempt's own numbers and
 * keeps the latest results as snapshots. The JSON type is the ordered one, so comparing dumps also
 * checks the order of the keys.
 */
#include "app/domain/clock/mono_clock.h"
#include "app/infrastructure/logging/json_file_appender.h"
#include "app/infrastructure/observability/stt_diagnostics.h"
#include "app/infrastructure/resiliency/ai_http_exception.h"
#include "tests/app/infrastructure/resiliency/fake_failures.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace lintra;
using Json = nlohmann::ordered_json;
using lintra::test::FakeBackendFailure;
using lintra::test::FakeSocketFailure;

namespace {

// Puts the given facts where the filter looks for them, under "stt" in the failure's meta. The
// code, category and retriable flag set here come back as gateway facts in the snapshot test.
std::exception_ptr withStt(Json stt) {
    GatewayMeta meta = GatewayMeta::object();
    meta["stt"] = std::move(stt);
    return std::make_exception_ptr(FakeSocketFailure(true, QString("provider_error"), GatewayErrorCategory::unavailable, meta));
}

const DiagnosticContext kContext{"0f8fad5b-d9cb-469f-a165-70867728950e", "dornwick.lintra@1.0+7", "abc1234"};

SttAttemptFailure failure(std::exception_ptr error) {
    SttAttemptFailure f;
    f.attempt = 2;
    f.classification = RetryDecision::retry;
    f.column = 3;
    f.decision = SttAttemptDecision::retry;
    // Negative, to show that the remaining time is raised to 0 in the facts.
    f.effortLeftMs = -40;
    f.error = std::move(error);
    f.isFinal = true;
    f.maxAttempts = 4;
    f.messageIndex = 17;
    f.context = kContext;
    // More than a signed 32-bit integer can hold, so the facts must show 2147483647.
    f.patienceLeftMs = 5'000'000'000LL;
    f.sequence = 9;
    return f;
}

// Name, type and range must all fit, and a value that fails is left out, not corrected. Limits are
// tested on both sides, such as 384000 and 384001 for sample_rate or 128 and 129 characters for
// model. The JSON type counts too: status refuses 400.0 and "400", while duration_ms takes both
// 12.5 and 40. Free text never passes, since reason accepts only known words.
TEST(SafeSttDiagnosticsTest, OnlyAllowListedFactsOfTheRightShape) {
    const struct {
        const char* key;
        Json value;
        bool kept;
    } cases[] = {
        {"provider", "openrouter", true},
        {"provider", "someone_else", false},
        {"reason", "audio_too_short", true},
        {"reason", "the user said hello", false},
        {"container", "ogg", true},
        {"declared_format", "webm", true},
        {"declared_format", "aac", false},
        {"codec", "opus", true},
        {"structure", "inspection_limit", true},
        {"status", 400, true},
        {"status", 600, false},
        {"status", 99, false},
        {"status", 400.0, false},
        {"status", "400", false},
        {"bytes", 0, true},
        {"bytes", 2147483648LL, false},
        {"channels", 1, true},
        {"channels", 0, false},
        {"sample_rate", 384000, true},
        {"sample_rate", 384001, false},
        {"ogg_pages", 256, true},
        {"empty_opus_packets", 65281, false},
        {"samples", 9007199254740991LL, true},
        {"samples", -1, false},
        {"duration_ms", 12.5, true},
        {"duration_ms", 40, true},
        {"duration_ms", -1, false},
        {"duration_ms", std::numeric_limits<double>::infinity(), false},
        {"ogg_eos", true, true},
        {"retained", "yes", false},
        {"request_id", "0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"request_id", "req-1", false},
        {"model", "openai/whisper-large-v3:free", true},
        {"model", std::string(128, 'a'), true},
        {"model", std::string(129, 'a'), false},
        {"model", "-whisper", false},
        {"model", "SK-or-v1-abcdef", false},
        {"model", "has space", false},
        {"transcript", "hello there", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value.dump());
        // The braces hold a single pair that starts with a string, which the JSON library reads as
        // an object with one key.
        const Json out = safeSttDiagnostics(withStt(Json{{c.key, c.value}}));
        EXPECT_EQ(out.contains(c.key), c.kept);
        if (c.kept) {
            EXPECT_EQ(out[c.key], c.value);
        }
    }
    // Keys come out in the allow list's order, not the gateway's.
    const Json ordered = safeSttDiagnostics(withStt(Json{{"model", "m1"}, {"status", 415}, {"provider", "openrouter"}}));
    EXPECT_EQ(ordered.dump(), R"({"provider":"openrouter","status":415,"model":"m1"})");

    // A foreign exception, facts that are not an object, a failure without meta and a null pointer
    // must all give an empty result and not throw.
    EXPECT_TRUE(safeSttDiagnostics(std::make_exception_ptr(std::runtime_error("x"))).empty());
    EXPECT_TRUE(safeSttDiagnostics(withStt(Json::array({1}))).empty());
    EXPECT_TRUE(safeSttDiagnostics(std::make_exception_ptr(FakeBackendFailure(500))).empty());
    EXPECT_TRUE(safeSttDiagnostics(std::exception_ptr()).empty());
    // For an HTTP failure the facts come from the response body, at error.meta.stt.
    const AiHttpException http("bad", 415, QStringLiteral(R"({"error":{"meta":{"stt":{"codec":"pcm"}}}})"));
    EXPECT_EQ(safeSttDiagnostics(std::make_exception_ptr(http)).dump(), R"({"codec":"pcm"})");
}

class SttDiagnosticsTest : public ::testing::Test {
protected:
    test::FakeScheduler s;
    Container c{s};
    // Reads the provider on every call. The tests rely on getting the same instance each time,
    // since they observe in one call and fetch the snapshots in another.
    SttDiagnostics& diag() { return c.read(sttDiagnosticsProvider); }
};

TEST_F(SttDiagnosticsTest, FailedAttemptFactsInOrderWithContextInTheSnapshot) {
    s.advance(2500);
    const Json facts = diag().observe(failure(withStt(Json{{"status", 400}, {"reason", "invalid_audio"}})));
    // The filtered gateway facts come first, then the attempt's numbers, then the verdicts. The
    // two limits show the clamping: -40 became 0 and 5000000000 became 2147483647.
    EXPECT_EQ(facts.dump(),
              R"({"reason":"invalid_audio","status":400,"column":3,"msg":17,"seq":9,"final":true,"attempt":2,)"
              R"("max_attempts":4,"effort_left_ms":0,"patience_left_ms":2147483647,"classification":"retry",)"
              R"("decision":"retry","gateway_code":"provider_error","gateway_category":"UNAVAILABLE","retriable":true})");
    const auto snaps = diag().snapshots();
    ASSERT_EQ(snaps.size(), 1u);
    // The returned facts lack the context; only the snapshot has it, appended at the end. The
    // clock has not moved since observe(), so reading it again gives the same observed_at.
    Json want = facts;
    want["session_id"] = "0f8fad5b-d9cb-469f-a165-70867728950e";
    want["app_release"] = "dornwick.lintra@1.0+7";
    want["git_sha"] = "abc1234";
    want["observed_at"] = isoTimestampUtc(monoClock(c).nowUs()).toStdString();
    EXPECT_EQ(snaps[0].dump(), want.dump());
}

// An unlisted code and a missing code both become "other", so the original text never shows. A
// missing category is written as null, whereas retriable is left out when the failure doesn't
// carry it.
TEST_F(SttDiagnosticsTest, GatewayCodesOutsideTheListAreOther) {
    const struct {
        const char* name;
        std::exception_ptr error;
        Json code;
        Json category;
        bool hasRetriable;
    } cases[] = {
        {"listed", std::make_exception_ptr(FakeSocketFailure(false, QString("msg_daily"))), "msg_daily", nullptr, true},
        {"unlisted", std::make_exception_ptr(FakeSocketFailure(false, QString("secret_detail"))), "other", nullptr, true},
        {"carrier_without_code", std::make_exception_ptr(FakeBackendFailure(500, std::nullopt, GatewayErrorCategory::internal)),
         "other", "INTERNAL", false},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        const Json facts = diag().observe(failure(cs.error));
        EXPECT_EQ(facts["gateway_code"], cs.code);
        EXPECT_EQ(facts["gateway_category"], cs.category);
        EXPECT_EQ(facts.contains("retriable"), cs.hasRetriable);
    }
    // A failure that is no gateway failure still records the attempt, without gateway facts.
    const Json plain = diag().observe(failure(std::make_exception_ptr(std::runtime_error("text with words"))));
    EXPECT_FALSE(plain.contains("gateway_code"));
    EXPECT_FALSE(plain.contains("retriable"));
    EXPECT_EQ(plain["attempt"], 2);
    // Searches the complete dump, so the exception's text may not turn up under any key.
    EXPECT_EQ(plain.dump().find("text with words"), std::string::npos);
}

TEST_F(SttDiagnosticsTest, SuccessAndTheRingOf32) {
    SttAttemptSuccess ok;
    ok.attempt = 1;
    ok.chars = 57;
    ok.column = 2;
    ok.isFinal = false;
    ok.messageIndex = 4;
    ok.context = kContext;
    ok.sequence = 11;
    EXPECT_EQ(diag().succeeded(ok).dump(),
              R"({"column":2,"msg":4,"seq":11,"final":false,"attempt":1,"chars":57,"decision":"success"})");
    // One success and 32 failures make 33 entries, one more than the ring holds, so the oldest is
    // dropped and the sequences run from 100 to 131. The null error also shows that an attempt is
    // recorded without any exception.
    for (int i = 0; i < 32; ++i) {
        SttAttemptFailure f = failure(std::exception_ptr());
        f.sequence = 100 + i;
        diag().observe(f);
    }
    const auto snaps = diag().snapshots();
    ASSERT_EQ(snaps.size(), 32u);
    EXPECT_EQ(snaps.front()["seq"], 100);  // the success was pushed out
    EXPECT_EQ(snaps.back()["seq"], 131);
    EXPECT_EQ(diag().snapshotsJson().size(), 32u);
}

}  // namespace
