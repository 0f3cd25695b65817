/*
 * Checks how a failure is sorted into retry or fatal, and how its details are read. A
 * parameterised table feeds exceptions to classifyError, isRetryable and isNetworkFailure, which
 * must agree with the row. The tests after it take the readers one by one: category names, the
 * JSON error body, integers in the meta, the Retry-After header and the wait chosen from both,
 * then the code sets and the yes-or-no questions asked about a failure. The last test covers the
 * growing pause between attempts, first with scripted and then with real random numbers.
 */
#include "app/infrastructure/resiliency/ai_http_exception.h"
#include "app/infrastructure/resiliency/failure_policy.h"
#include "app/infrastructure/resiliency/gateway_error_body.h"
#include "platform/toolkit/async.h"
#include "platform/toolkit/channels.h"
#include "tests/app/infrastructure/resiliency/fake_failures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace lintra;
using namespace std::chrono_literals;
using lintra::test::FakeAuthFailure;
using lintra::test::FakeBackendFailure;
using lintra::test::FakeCancelled;
using lintra::test::FakeConnectFailure;
using lintra::test::FakeSocketFailure;

namespace {

// Takes the inner object and adds the envelope: {"code":"busy"} becomes {"error":{"code":"busy"}}.
// The input is not checked, so a malformed argument gives a malformed body.
QString errorBody(const char* errorJson) { return QStringLiteral("{\"error\":%1}").arg(QString::fromUtf8(errorJson)); }

// Needs the concrete type: the stored exception has the static type E, and a failure passed as its
// base class would lose what the classifier looks for.
template <typename E>
std::exception_ptr ptr(E e) {
    return std::make_exception_ptr(std::move(e));
}

// A channel failure whose inner failure is itself.
std::exception_ptr selfWrappingChannelFailure() {
    // The link can be set only after the exception exists, since it has to point at the very
    // pointer that holds it.
    std::exception_ptr p = ptr(WebSocketChannelFailure("loop"));
    try {
        std::rethrow_exception(p);
    } catch (WebSocketChannelFailure& w) {
        // Caught by reference, because a by-value catch would put the link on a copy and leave p
        // without a loop. From here on the exception holds a reference to itself and is not freed
        // until somebody clears the link; the Classification test does so.
        w.setInner(p);
    }
    return p;
}

// The two expectations are independent. A timeout is retried without counting as a network
// failure, and so is a FakeConnectFailure, while a TransportFailure is both.
struct ClassifyCase {
    const char* name;
    std::function<std::exception_ptr()> make;
    RetryDecision decision;
    bool network;
};

class Classification : public ::testing::TestWithParam<ClassifyCase> {};

// Runs the row's factory once and asks three functions about the same exception, so they can't be
// judged on different failures. isRetryable has no column of its own: it must be true exactly when
// the decision is retry.
TEST_P(Classification, DecisionAndNetworkFailure) {
    const ClassifyCase& c = GetParam();
    const std::exception_ptr e = c.make();
    EXPECT_EQ(classifyError(e), c.decision);
    EXPECT_EQ(isRetryable(e), c.decision == RetryDecision::retry);
    EXPECT_EQ(isNetworkFailure(e), c.network);
    // Break a self-wrapping failure's cycle so it is freed.
    try {
        // The check for null is required, as rethrowing an empty exception_ptr is undefined
        // behaviour and the row no_failure_at_all supplies one.
        if (e) std::rethrow_exception(e);
    } catch (WebSocketChannelFailure& w) {
        // Clears the link only if it leads straight back to e. Ordinary chains, such as a channel
        // failure around a socket failure, have no loop and free themselves.
        if (w.inner() == e) w.setInner(nullptr);
    } catch (...) {
    }
}

// Built from an empty object, so the result is an object even without entries; a repeated key
// keeps the later value.
GatewayMeta meta(std::initializer_list<std::pair<const char*, nlohmann::ordered_json>> entries) {
    GatewayMeta m = GatewayMeta::object();
    for (const auto& [k, v] : entries) m[k] = v;
    return m;
}

// Returns a factory and not an exception, which lets http(503) stand directly in a row. Status and
// body are captured by value because the factory outlives this call. Where the failure itself is
// needed, it is called on the spot, as in http(503)().
auto http = [](int status, std::optional<QString> body = std::nullopt) {
    return [=] { return ptr(AiHttpException("failed", status, body)); };
};

// A named wait outranks the status: 45000 ms at 503 is still retried, 50000 ms is fatal, and the
// same limit stops a socket failure marked retriable. Without a wait, 500 to 599 are retried, and
// of the 4xx rows just 408, 425 and 429; the rows for 499 and 600 guard the edges. A channel
// failure is retried for a transport failure inside it, not for any retriable cause: wrapped
// around a 503 it is fatal, although a bare 503 is retried.
const ClassifyCase kClassifyCases[] = {
    {"hold_above_45s_is_fatal_even_at_503",
     http(503, errorBody(R"({"code":"busy","meta":{"retry_after_ms":50000}})")), RetryDecision::fatal, false},
    {"hold_of_4s_at_503_retries", http(503, errorBody(R"({"meta":{"retry_after_ms":4000}})")), RetryDecision::retry,
     false},
    {"hold_exactly_45s_still_retries", http(503, errorBody(R"({"meta":{"retry_after_ms":45000}})")),
     RetryDecision::retry, false},
    {"http_400", http(400), RetryDecision::fatal, false},
    {"http_404", http(404), RetryDecision::fatal, false},
    {"http_408", http(408), RetryDecision::retry, false},
    {"http_425", http(425), RetryDecision::retry, false},
    {"http_429", http(429), RetryDecision::retry, false},
    {"http_499", http(499), RetryDecision::fatal, false},
    {"http_500", http(500), RetryDecision::retry, false},
    {"http_599", http(599), RetryDecision::retry, false},
    {"http_600", http(600), RetryDecision::fatal, false},
    {"auth_without_status", [] { return ptr(FakeAuthFailure(std::nullopt)); }, RetryDecision::fatal, false},
    {"auth_503", [] { return ptr(FakeAuthFailure(503)); }, RetryDecision::retry, false},
    {"timeout", [] { return ptr(TimeoutError(2000)); }, RetryDecision::retry, false},
    {"socket", [] { return ptr(TransportFailure(TransportFailure::Kind::socket, "reset")); }, RetryDecision::retry,
     true},
    {"tls", [] { return ptr(TransportFailure(TransportFailure::Kind::tls, "handshake")); }, RetryDecision::retry, true},
    {"http_client", [] { return ptr(TransportFailure(TransportFailure::Kind::httpClient, "closed")); },
     RetryDecision::retry, true},
    {"channel_wrapping_socket",
     [] {
         // The outer failure says nothing about the cause, so retry and network must both come
         // from the socket failure inside.
         return ptr(WebSocketChannelFailure("ws", ptr(TransportFailure(TransportFailure::Kind::socket, "reset"))));
     },
     RetryDecision::retry, true},
    {"channel_wrapping_channel_wrapping_tls",
     [] {
         // Two channel layers around one TLS failure: looking a single level down would find
         // another channel failure and give fatal. The row with the self-wrapping failure is the
         // counterpart, where following the chain has to come to an end.
         auto inner = ptr(WebSocketChannelFailure("ws", ptr(TransportFailure(TransportFailure::Kind::tls, "x"))));
         return ptr(WebSocketChannelFailure("outer", inner));
     },
     RetryDecision::retry, true},
    {"channel_wrapping_itself", selfWrappingChannelFailure, RetryDecision::fatal, false},
    {"channel_without_inner", [] { return ptr(WebSocketChannelFailure("ws")); }, RetryDecision::fatal, false},
    {"channel_wrapping_an_app_failure", [] { return ptr(WebSocketChannelFailure("ws", http(503)())); },
     RetryDecision::fatal, false},
    {"socket_failure_retriable", [] { return ptr(FakeSocketFailure(true)); }, RetryDecision::retry, false},
    {"socket_failure_not_retriable", [] { return ptr(FakeSocketFailure(false)); }, RetryDecision::fatal, false},
    {"retriable_but_hold_too_long",
     [] { return ptr(FakeSocketFailure(true, "busy", std::nullopt, meta({{"retry_after_ms", 60000}}))); },
     RetryDecision::fatal, false},
    {"connect_failure", [] { return ptr(FakeConnectFailure()); }, RetryDecision::retry, false},
    {"cancelled", [] { return ptr(FakeCancelled()); }, RetryDecision::fatal, false},
    {"plain_runtime_error", [] { return ptr(std::runtime_error("boom")); }, RetryDecision::fatal, false},
    {"not_a_std_exception", [] { return std::make_exception_ptr(42); }, RetryDecision::fatal, false},
    {"no_failure_at_all", [] { return std::exception_ptr(); }, RetryDecision::fatal, false},
};

// The names become part of the test names, so GoogleTest needs them unique and limited to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Classification, ::testing::ValuesIn(kClassifyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The rows stand in the order of kGatewayErrorCategories, and a new category needs a row at the
// same position. The way to a status can't be reversed: 400 and 500 each belong to three
// categories and 409 to two, so only the wire text leads back to a category.
TEST(GatewayErrorCategoryTest, WireTextsStatusesAndStrictParsing) {
    const struct {
        GatewayErrorCategory c;
        const char* wire;
        int status;
    } rows[] = {
        {GatewayErrorCategory::cancelled, "CANCELLED", 499},
        {GatewayErrorCategory::unknown, "UNKNOWN", 500},
        {GatewayErrorCategory::invalidArgument, "INVALID_ARGUMENT", 400},
        {GatewayErrorCategory::deadlineExceeded, "DEADLINE_EXCEEDED", 504},
        {GatewayErrorCategory::notFound, "NOT_FOUND", 404},
        {GatewayErrorCategory::alreadyExists, "ALREADY_EXISTS", 409},
        {GatewayErrorCategory::permissionDenied, "PERMISSION_DENIED", 403},
        {GatewayErrorCategory::resourceExhausted, "RESOURCE_EXHAUSTED", 429},
        {GatewayErrorCategory::failedPrecondition, "FAILED_PRECONDITION", 400},
        {GatewayErrorCategory::aborted, "ABORTED", 409},
        {GatewayErrorCategory::outOfRange, "OUT_OF_RANGE", 400},
        {GatewayErrorCategory::unimplemented, "UNIMPLEMENTED", 501},
        {GatewayErrorCategory::internal, "INTERNAL", 500},
        {GatewayErrorCategory::unavailable, "UNAVAILABLE", 503},
        {GatewayErrorCategory::dataLoss, "DATA_LOSS", 500},
        {GatewayErrorCategory::unauthenticated, "UNAUTHENTICATED", 401},
    };
    // An assertion that ends the test, because the loop indexes both arrays with the same i and
    // would read past the shorter one.
    ASSERT_EQ(std::size(rows), kGatewayErrorCategories.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].wire);
        EXPECT_EQ(kGatewayErrorCategories[i], rows[i].c);
        EXPECT_EQ(wireText(rows[i].c), rows[i].wire);
        EXPECT_EQ(statusForCategory(rows[i].c), rows[i].status);
        EXPECT_EQ(parseGatewayErrorCategory(QString::fromLatin1(rows[i].wire)), rows[i].c);
    }
    // Parsing neither folds case nor trims, and what it doesn't know gives nullopt, not
    // GatewayErrorCategory::unknown, which is reserved for the text UNKNOWN.
    EXPECT_EQ(parseGatewayErrorCategory(QStringLiteral("resource_exhausted")), std::nullopt);
    EXPECT_EQ(parseGatewayErrorCategory(QStringLiteral(" UNKNOWN")), std::nullopt);
    EXPECT_EQ(parseGatewayErrorCategory(QString()), std::nullopt);
    EXPECT_EQ(parseGatewayErrorCategory(std::nullopt), std::nullopt);
}

// The three readers work on the same body and must each give nullopt, without throwing, when it is
// cut off, not JSON, or has an array at the top. A field of the wrong type counts as missing: the
// code 7 is not turned into text, and a meta that is an array or an empty object is no meta.
TEST(GatewayErrorBodyTest, OnlyAnErrorObjectCounts) {
    const struct {
        const char* body;
        std::optional<QString> code;
        std::optional<GatewayErrorCategory> category;
        bool hasMeta;
    } cases[] = {
        {R"({"error":{"code":"msg_daily","category":"RESOURCE_EXHAUSTED","meta":{"limit":3}}})", QString("msg_daily"),
         GatewayErrorCategory::resourceExhausted, true},
        {R"([{"error":{"code":"x"}}])", std::nullopt, std::nullopt, false},
        {R"({"error":"msg_daily"})", std::nullopt, std::nullopt, false},
        {R"({"error":{"code":""}})", std::nullopt, std::nullopt, false},
        {R"({"error":{"code":7,"category":"nope","meta":{}}})", std::nullopt, std::nullopt, false},
        {R"({"error":{"meta":[1,2]}})", std::nullopt, std::nullopt, false},
        {R"({"error":{"code":"x",)", std::nullopt, std::nullopt, false},
        {"not json", std::nullopt, std::nullopt, false},
        {"", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const std::optional<QString> body = QString::fromUtf8(c.body);
        EXPECT_EQ(gatewayCodeFromBody(body), c.code);
        EXPECT_EQ(gatewayCategoryFromBody(body), c.category);
        EXPECT_EQ(gatewayMetaFromBody(body).has_value(), c.hasMeta);
    }
    EXPECT_EQ(gatewayCodeFromBody(std::nullopt), std::nullopt);

    // The exception reads its body on each access.
    AiHttpException e("quota", 429, errorBody(R"({"code":"msg_hourly","meta":{"limit":200}})"));
    EXPECT_EQ(e.gatewayCode(), QString("msg_hourly"));
    EXPECT_EQ(gatewayMetaInt(e, "limit"), 200);
    // The status is part of what(), so it shows up wherever just the message is logged.
    EXPECT_STREQ(e.what(), "AiHttpException (HTTP 429): quota");
}

// Fractions are cut off, so 12.7 gives 12. Negative numbers, strings, null and booleans give
// nullopt; "5" is not converted and true is not read as 1. Zero is returned as 0, which keeps it
// apart from a missing key.
TEST(FailureReadingTest, MetaIntegers) {
    FakeSocketFailure e(true, "x", std::nullopt,
                        meta({{"a", 12.7}, {"b", -1}, {"c", "5"}, {"d", 0}, {"e", nullptr}, {"f", true}}));
    EXPECT_EQ(gatewayMetaInt(e, "a"), 12);
    EXPECT_EQ(gatewayMetaInt(e, "b"), std::nullopt);
    EXPECT_EQ(gatewayMetaInt(e, "c"), std::nullopt);
    EXPECT_EQ(gatewayMetaInt(e, "d"), 0);
    EXPECT_EQ(gatewayMetaInt(e, "e"), std::nullopt);
    EXPECT_EQ(gatewayMetaInt(e, "f"), std::nullopt);
    EXPECT_EQ(gatewayMetaInt(e, "missing"), std::nullopt);
    // A failure that carries no meta is a normal input and gives nullopt.
    EXPECT_EQ(gatewayMetaInt(std::runtime_error("x"), "a"), std::nullopt);
}

// Accepts whole seconds made of digits, with blanks around them; a sign, a fraction or the date
// form gives nullopt. The value is not capped here: 120 stays 120 s, and the limit of 30 s shows
// up first in namedWait.
TEST(FailureReadingTest, RetryAfterHeader) {
    const struct {
        std::optional<QString> header;
        std::optional<std::chrono::milliseconds> wait;
    } cases[] = {
        {QString(" 12 "), 12s},
        {QString("0"), 0s},
        {QString("120"), 120s},
        {QString("-3"), std::nullopt},
        {QString("+3"), std::nullopt},
        {QString("1.5"), std::nullopt},
        {QString("Wed, 21 Oct 2015 07:28:00 GMT"), std::nullopt},
        {QString(""), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header.value_or("<none>").toStdString());
        EXPECT_EQ(parseRetryAfter(c.header), c.wait);
    }
}

// The meta is asked first and the header second. A meta of 70000 ms wins over a header of 5 s and
// is not capped, while a header of 120 s is cut to 30000 ms. Zero means no wait in either place: a
// zero meta passes the question on to the header, and a zero header gives nullopt.
TEST(FailureReadingTest, NamedWaits) {
    const struct {
        const char* name;
        std::exception_ptr e;
        std::optional<std::chrono::milliseconds> wait;
    } cases[] = {
        {"meta_wait", ptr(AiHttpException("x", 503, errorBody(R"({"meta":{"retry_after_ms":4000}})"))), 4000ms},
        {"meta_wins_over_header",
         ptr(AiHttpException("x", 503, errorBody(R"({"meta":{"retry_after_ms":70000}})"), 5s)), 70000ms},
        {"zero_meta_falls_back_to_header",
         ptr(AiHttpException("x", 503, errorBody(R"({"meta":{"retry_after_ms":0}})"), 5s)), 5000ms},
        {"header_capped_at_30s", ptr(AiHttpException("x", 429, std::nullopt, 120s)), 30000ms},
        {"header_of_zero_names_no_wait", ptr(AiHttpException("x", 429, std::nullopt, 0s)), std::nullopt},
        {"nothing_named", ptr(AiHttpException("x", 429)), std::nullopt},
        {"not_a_carrier", ptr(TimeoutError(5)), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(namedWait(c.e), c.wait);
    }
}

// The list of 19 is laid out in blocks: 11 entries, then the 4 allowance codes from index 11, then
// 4 more from index 15. Adding a code to an earlier block shifts these positions, so the sizes and
// indexes here have to change with it.
TEST(FailureReadingTest, CodeSetsAndRefusals) {
    EXPECT_EQ(passLevelGatewayCodes().size(), 11);
    EXPECT_EQ(allowanceGatewayCodes(), (QStringList{"msg_hourly", "msg_daily", "msg_total", "token_budget"}));
    const QStringList& all = entitlementRefusalGatewayCodes();
    // Stops the test on a wrong size, since the lines below index into the list.
    ASSERT_EQ(all.size(), 19);
    EXPECT_EQ(all.first(), "pass_not_found");
    EXPECT_EQ(all[11], "msg_hourly");
    EXPECT_EQ(all.mid(15), (QStringList{"action_not_allowed", "persona_not_allowed", "not_entitled", "budget_exceeded"}));

    EXPECT_TRUE(isAllowanceRefusal(FakeSocketFailure(false, "token_budget")));
    // budget_exceeded refuses entitlement but is not an allowance, despite its likeness to
    // token_budget.
    EXPECT_FALSE(isAllowanceRefusal(FakeSocketFailure(false, "budget_exceeded")));
    EXPECT_TRUE(isUpgradeRequired(FakeBackendFailure(426, "upgrade_required")));
    // Status 426 is not enough by itself; the code has to be there too.
    EXPECT_FALSE(isUpgradeRequired(FakeBackendFailure(426)));
    EXPECT_EQ(gatewayCodeOf(std::runtime_error("x")), std::nullopt);
}

// A bare 401 or 403 counts only when it comes from signing in; the same 401 as a
// FakeBackendFailure does not. Once a code is present it decides: device_revoked counts even at
// 400, while an unlisted code at 401 does not.
TEST(FailureReadingTest, PassAuthFailures) {
    const struct {
        const char* name;
        std::exception_ptr e;
        bool pass;
    } cases[] = {
        {"sign_in_401_without_code", ptr(FakeAuthFailure(401)), true},
        {"sign_in_403_without_code", ptr(FakeAuthFailure(403)), true},
        {"sign_in_500", ptr(FakeAuthFailure(500)), false},
        {"sign_in_without_status", ptr(FakeAuthFailure(std::nullopt)), false},
        {"sign_in_401_pass_level_code", ptr(FakeAuthFailure(401, "pass_revoked")), true},
        {"sign_in_401_other_code", ptr(FakeAuthFailure(401, "nope")), false},
        {"backend_401_without_code", ptr(FakeBackendFailure(401)), false},
        {"backend_any_status_pass_level_code", ptr(FakeBackendFailure(400, "device_revoked")), true},
        {"unimplemented_operation", ptr(UnimplementedOperationError("warmUp")), true},
        {"channel_not_implemented", ptr(NotImplementedException("speak", "lintra/system_speech")), true},
        {"plain", ptr(std::runtime_error("x")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isPassAuthFailure(c.e), c.pass);
    }
}

// The second argument quiets failures that would be retried: a 503 is silent with true and loud
// with false. A 404 is loud even with true, because it is fatal. The used-up daily allowance stays
// quiet with either value.
TEST(FailureReadingTest, LoudFailures) {
    const FakeSocketFailure daily(false, "msg_daily");
    EXPECT_FALSE(failureIsLoud(daily, true));
    EXPECT_FALSE(failureIsLoud(daily, false));
    const FakeBackendFailure upgrade(426, "upgrade_required");
    EXPECT_FALSE(failureIsLoud(upgrade, false));
    const AiHttpException retryable("x", 503);
    EXPECT_FALSE(failureIsLoud(retryable, true));
    EXPECT_TRUE(failureIsLoud(retryable, false));
    const AiHttpException fatal("x", 404);
    EXPECT_TRUE(failureIsLoud(fatal, true));
    // An exception outside the std hierarchy has to be loud and must not be lost for want of a
    // known type.
    EXPECT_TRUE(failureIsLoud(std::make_exception_ptr(7), true));
}

// The base is 800 ms doubled per attempt and capped: attempt 4 gives 6400, attempt 5 would give
// 12800 and is held at 8000. Attempts below 1 count as the first, and attempt 100 must not
// overflow on the way to the cap.
TEST(RetryBackoffTest, DoublesToEightSecondsWithJitterUpTo800) {
    const struct {
        int attempt;
        std::int64_t base;
    } cases[] = {{-3, 800}, {0, 800}, {1, 800}, {2, 1600}, {3, 3200}, {4, 6400}, {5, 8000}, {17, 8000}, {100, 8000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attempt);
        // The flag picks the end of the range that is drawn: false gives the lowest value, true
        // the highest, so the two results enclose the possible pauses.
        test::ScriptedRandom low({0.0}, false);
        test::ScriptedRandom high({0.0}, true);
        EXPECT_EQ(retryBackoff(c.attempt, low).count(), c.base);
        EXPECT_EQ(retryBackoff(c.attempt, high).count(), c.base + 800);
        // Both bounds are inclusive, and the jitter stays at 800 however large the base grows.
        EXPECT_EQ(high.lastBounds, (std::pair<std::int64_t, std::int64_t>{0, 800}));
    }
    // Attempt 100 sits at the cap, so real draws have to fall between 8000 and 8800. The
    // assertions end the test at the first value outside, which avoids up to 200 repeated reports.
    SystemRandomSource real;
    for (int i = 0; i < 200; ++i) {
        const auto w = retryBackoff(100, real).count();
        ASSERT_GE(w, 8000);
        ASSERT_LE(w, 8800);
    }
}

}  // namespace
