/*
 * Pins the identifier and the English text that a failure is turned into, with one parameterised
 * test per row of a table. A row holds a factory for a std::exception_ptr, the expected cause id
 * and a function for the expected sentence; the test body runs both functions and compares the
 * results with classifyAiError and causeIdOf. Small builders above the table make the refusals,
 * socket failures and HTTP failures. Two plain tests follow: one for answers whose row is not
 * kept, one for the wording of waiting times.
 */
#include "app/i18n/strings_en.h"
#include "app/infrastructure/resiliency/ai_error_ui.h"
#include "app/infrastructure/resiliency/ai_http_exception.h"
#include "platform/toolkit/async.h"
#include "tests/app/infrastructure/resiliency/fake_failures.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace lintra;
using lintra::test::FakeAuthFailure;
using lintra::test::FakeBackendFailure;
using lintra::test::FakeCancelled;
using lintra::test::FakeConnectFailure;
using lintra::test::FakeSocketFailure;

namespace {

// Built on the first call and kept for the rest of the run, so the returned reference stays valid
// across the cases. The table's rows reach it through lambdas, so no translations are built while
// the table itself is initialised.
const Translations& english() {
    static const std::unique_ptr<Translations> t = AppLocale::en.buildSync();
    return *t;
}

// The leading space joins this text to sentences that stop right before it, such as those ending
// in "contact" or a dash.
QString contact() { return u' ' + english().errors.contactSupport(); }
QString passPage() { return u' ' + english().errors.managePass(); }

// Starting from an explicit object makes an empty list yield {} and not JSON null. A key given
// twice keeps its last value, because each entry is assigned.
GatewayMeta meta(std::initializer_list<std::pair<const char*, nlohmann::ordered_json>> entries) {
    GatewayMeta m = GatewayMeta::object();
    for (const auto& [k, v] : entries) m[k] = v;
    return m;
}

// std::make_exception_ptr stores an object of its argument's static type. Taking the concrete
// failure by value keeps that type; going through a base class reference would slice it, and the
// classifier would see only the base.
template <typename E>
std::exception_ptr ptr(E e) {
    return std::make_exception_ptr(std::move(e));
}

// The status is fixed at 403, so failures built here differ just in code and meta. That
// pass_expired and msg_daily still get different texts shows that a known code decides ahead of
// the status.
std::exception_ptr refusal(const char* code, std::optional<GatewayMeta> m = std::nullopt) {
    return ptr(FakeBackendFailure(403, QString::fromLatin1(code), std::nullopt, std::move(m)));
}

// No HTTP status goes in: the outcome of these rows rests on the retriable flag, the code, the
// category and the meta.
std::exception_ptr ws(bool retriable, std::optional<QString> code, std::optional<GatewayErrorCategory> cat,
                      std::optional<GatewayMeta> m = std::nullopt) {
    return ptr(FakeSocketFailure(retriable, std::move(code), cat, std::move(m)));
}

// A null body becomes nullopt and not an empty string, so a status can be tested on its own.
std::exception_ptr aiHttp(int status, const char* body = nullptr) {
    return ptr(AiHttpException("failed", status, body ? std::optional<QString>(QString::fromUtf8(body)) : std::nullopt));
}

// The expected texts are spelled out and not read from english(), so a change of wording in the
// translations fails a test. The table copies these strings through is() during static
// initialisation, which runs from top to bottom within one source file; placed below the table,
// they would be copied before they are constructed.
const QString kNetwork = "No network connection. Lintra will pick up where it left off once you are back online.";
const QString kTimeout = "The response did not arrive in time. This one line can be re-run.";
const QString kServer = "Lintra ran into a problem on our side. It should clear on its own shortly.";
const QString kAuthStale = "This device's pass was not accepted. Re-scan your PASS to reconnect it.";
const QString kFailed = "The request did not go through.";
// An unfinished sentence: rows append contact() to it, so it has to end in "contact" without a
// trailing space.
const QString kActionNotAllowed = "This feature is not in your plan. To add it, contact";
const QString kRateLimited = "Lintra is at its own capacity limit right now. It clears on its own.";

// Both the failure and the expected sentence are held as functions. Each test then creates its own
// exception, and sentences that need the translations are put together only when the test runs.
struct AiCase {
    const char* name;
    std::function<std::exception_ptr()> make;
    QString causeId;
    std::function<QString()> explanation;  // what follows the identifier line
};

// Wraps a fixed text to fit AiCase::explanation. The capture is by value because the parameter is
// gone by the time the function is called.
std::function<QString()> is(QString s) {
    return [s] { return s; };
}

class AiFailureTexts : public ::testing::TestWithParam<AiCase> {};

TEST_P(AiFailureTexts, CauseIdAndEnglishMessage) {
    const AiCase& c = GetParam();
    const std::exception_ptr e = c.make();
    const AiErrorUi ui = classifyAiError(e, english());
    EXPECT_EQ(ui.causeId, c.causeId);
    // The whole message is compared, separators included. For aiHttp(503) it is the warning sign,
    // a space, HTTP_503, a newline and then kServer.
    EXPECT_EQ(ui.message, QString::fromUtf8("\u26a0 ") + c.causeId + u'\n' + c.explanation());
    // causeIdOf takes no translations, yet it must name the same id as the full classification, or
    // one failure would go by two identifiers.
    EXPECT_EQ(causeIdOf(e), c.causeId);
}

// Waits are rounded up: 5'400'000 ms is 90 minutes and reads as 2 hours, 90000 ms reads as 2
// minutes. The sentence with the count appears with a wait and a limit above 0; with the limit
// missing or 0, the plain one is used. A code becomes the id in upper case, but a failure that
// ends in kFailed gets APP_FAILED even if it had a code, as bad_input shows. A bare 401 gives
// kAuthStale from FakeAuthFailure and kServer from AiHttpException, so the type counts as well as
// the status.
const AiCase kAiCases[] = {
    {"socket", [] { return ptr(TransportFailure(TransportFailure::Kind::socket, "reset")); }, "APP_OFFLINE", is(kNetwork)},
    {"tls", [] { return ptr(TransportFailure(TransportFailure::Kind::tls, "bad cert")); }, "APP_OFFLINE", is(kNetwork)},
    {"gateway_connect", [] { return ptr(FakeConnectFailure()); }, "APP_OFFLINE", is(kNetwork)},
    {"timeout", [] { return ptr(TimeoutError(30000)); }, "APP_TIMEOUT", is(kTimeout)},
    {"persona_not_allowed", [] { return refusal("persona_not_allowed"); }, "PERSONA_NOT_ALLOWED",
     [] { return "This persona is not in your plan. Choose another, or ask your issuer to add it \u2014" + contact(); }},
    {"action_not_allowed", [] { return refusal("action_not_allowed"); }, "ACTION_NOT_ALLOWED",
     [] { return kActionNotAllowed + contact(); }},
    {"not_entitled", [] { return refusal("not_entitled"); }, "NOT_ENTITLED", [] { return kActionNotAllowed + contact(); }},
    {"pass_expired", [] { return refusal("pass_expired"); }, "PASS_EXPIRED",
     [] { return "Your pass has expired. To renew it, contact" + contact(); }},
    {"pass_suspended", [] { return refusal("pass_suspended"); }, "PASS_SUSPENDED",
     [] { return "Your pass is suspended. To have it resumed, contact" + contact(); }},
    {"device_cap", [] { return refusal("device_cap_exceeded"); }, "DEVICE_CAP_EXCEEDED",
     [] {
         // The one row that ends in passPage() and not contact(), since the text sends the reader
         // to that page to free a slot.
         return "Your pass has no free device slot. Free one by turning off a device you no longer use at" + passPage();
     }},
    {"msg_hourly_with_wait",
     [] { return refusal("msg_hourly", meta({{"retry_after_ms", 1'800'000}, {"limit", 50}})); }, "MSG_HOURLY",
     is("This pass has used all 50 of its hourly allowance. The next one is available in about 30 minutes.")},
    {"msg_hourly_plain", [] { return refusal("msg_hourly", meta({{"retry_after_ms", 1'800'000}})); }, "MSG_HOURLY",
     is("This pass has reached its hourly usage limit. It refills automatically.")},
    {"msg_daily_with_wait",
     [] { return refusal("msg_daily", meta({{"retry_after_ms", 5'400'000}, {"limit", 200}})); }, "MSG_DAILY",
     is("This pass has used all 200 of its daily allowance. The next one is available in about 2 hours.")},
    {"msg_daily_zero_limit",
     [] { return refusal("msg_daily", meta({{"retry_after_ms", 5'400'000}, {"limit", 0}})); }, "MSG_DAILY",
     is("This pass has reached its daily usage limit. It refills automatically.")},
    {"msg_total", [] { return refusal("msg_total"); }, "MSG_TOTAL",
     [] { return "This pass has reached its total usage limit. To raise it, contact" + contact(); }},
    {"token_budget_with_wait", [] { return refusal("token_budget", meta({{"retry_after_ms", 120'000}})); },
     "TOKEN_BUDGET",
     is("This pass has reached its usage limit for now. This is a limit, not a fault. More is available in about 2 "
        "minutes.")},
    {"token_budget_plain", [] { return refusal("token_budget"); }, "TOKEN_BUDGET",
     is("This pass has reached its usage limit for now. This is a limit, not a fault. It refills automatically.")},
    {"pass_revoked", [] { return refusal("pass_revoked"); }, "PASS_REVOKED",
     [] { return "This pass is no longer valid. To have it reissued, contact" + contact(); }},
    {"pass_inactive_over_socket", [] { return ws(false, QString("pass_inactive"), std::nullopt); }, "PASS_INACTIVE",
     [] { return "This pass is no longer valid. To have it reissued, contact" + contact(); }},
    {"other_pass_level_code", [] { return refusal("refresh_replayed"); }, "REFRESH_REPLAYED", is(kAuthStale)},
    {"stale_routing", [] { return ptr(UnimplementedOperationError("warmUp")); }, "APP_STALE_ROUTING", is(kAuthStale)},
    {"socket_code_with_server_category",
     [] { return ws(false, QString("provider_error"), GatewayErrorCategory::unavailable); }, "PROVIDER_ERROR",
     is(kServer)},
    {"socket_code_exhausted_with_wait",
     [] { return ws(true, QString("busy"), GatewayErrorCategory::resourceExhausted, meta({{"retry_after_ms", 30000}})); },
     "BUSY", is("Lintra is at its own capacity limit right now. It clears in under a minute.")},
    {"socket_code_unauthenticated", [] { return ws(true, QString("jwt_bad"), GatewayErrorCategory::unauthenticated); },
     "JWT_BAD", is(kAuthStale)},
    {"socket_code_permission_denied", [] { return ws(true, QString("nope"), GatewayErrorCategory::permissionDenied); },
     "NOPE", [] { return kActionNotAllowed + contact(); }},
    {"socket_code_other_category_not_retriable",
     [] { return ws(false, QString("bad_input"), GatewayErrorCategory::invalidArgument); }, "APP_FAILED", is(kFailed)},
    {"socket_code_retriable_without_category", [] { return ws(true, QString("glitch"), std::nullopt); }, "GLITCH",
     is(kServer)},
    {"socket_retriable_without_code", [] { return ws(true, std::nullopt, std::nullopt); }, "APP_FAILED", is(kServer)},
    {"cancelled", [] { return ptr(FakeCancelled()); }, "APP_FAILED", is(kFailed)},
    {"plain_error", [] { return ptr(std::runtime_error("x")); }, "APP_FAILED", is(kFailed)},
    {"not_a_std_exception", [] { return std::make_exception_ptr(3); }, "APP_FAILED", is(kFailed)},
    {"http_without_status", [] { return ptr(FakeBackendFailure(std::nullopt)); }, "APP_NOT_SET_UP",
     is("AI is not set up on this device yet. Scan a PASS to finish setup.")},
    {"sign_in_401_without_code", [] { return ptr(FakeAuthFailure(401)); }, "HTTP_401", is(kAuthStale)},
    {"http_401_not_sign_in", [] { return aiHttp(401); }, "HTTP_401", is(kServer)},
    {"http_403_with_other_code", [] { return aiHttp(403, R"({"error":{"code":"weird"}})"); }, "WEIRD", is(kServer)},
    {"http_408", [] { return aiHttp(408); }, "HTTP_408", is(kTimeout)},
    {"http_425", [] { return aiHttp(425); }, "HTTP_425", is(kTimeout)},
    {"http_429_plain", [] { return aiHttp(429); }, "HTTP_429", is(kRateLimited)},
    {"http_429_with_wait", [] { return aiHttp(429, R"({"error":{"meta":{"retry_after_ms":90000}}})"); }, "HTTP_429",
     is("Lintra is at its own capacity limit right now. It clears in about 2 minutes.")},
    {"http_503", [] { return aiHttp(503); }, "HTTP_503", is(kServer)},
    {"http_502_with_code", [] { return aiHttp(502, R"({"error":{"code":"upstream_error"}})"); }, "UPSTREAM_ERROR",
     is(kServer)},
    {"http_404_without_body", [] { return aiHttp(404); }, "APP_FAILED", is(kFailed)},
    {"http_404_category_without_rule", [] { return aiHttp(404, R"({"error":{"category":"NOT_FOUND"}})"); },
     "APP_FAILED", is(kFailed)},
    {"http_409_category_unavailable_keeps_status_id",
     [] { return aiHttp(409, R"({"error":{"category":"UNAVAILABLE"}})"); }, "HTTP_409", is(kServer)},
    {"http_400_code_with_unauthenticated_category",
     [] { return aiHttp(400, R"({"error":{"code":"bad","category":"UNAUTHENTICATED"}})"); }, "BAD", is(kAuthStale)},
};

// GoogleTest builds the test names from these strings, so each must be unique and consist of
// letters, digits and underscores; a space or a hyphen would be rejected at registration.
INSTANTIATE_TEST_SUITE_P(Cases, AiFailureTexts, ::testing::ValuesIn(kAiCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An answer whose failed row is not kept (the assistant's, teaching, a summary) keeps the cause and
// the identifier line, but a time-out does not offer the re-run of a row that is not there; any
// other cause reads as for a kept row.
TEST(UnkeptAnswerFailure, ATimeOutSaysTheAnswerWasLeftOutAndOtherCausesReadAsForARow) {
    // Shares its first sentence with kTimeout, so the comparison turns on the second one.
    const QString leftOut = "The response did not arrive in time. It was not added to the conversation.";
    // This table lives inside the test, so the exceptions and contact() can be evaluated at once,
    // without the factories that AiCase needs.
    const struct {
        const char* name;
        std::exception_ptr e;
        QString causeId;
        QString explanation;
    } cases[] = {
        {"timeout", ptr(TimeoutError(30000)), "APP_TIMEOUT", leftOut},
        {"http_408", aiHttp(408), "HTTP_408", leftOut},
        {"http_425", aiHttp(425), "HTTP_425", leftOut},
        {"socket", ptr(TransportFailure(TransportFailure::Kind::socket, "reset")), "APP_OFFLINE", kNetwork},
        {"http_503", aiHttp(503), "HTTP_503", kServer},
        {"action_not_allowed", refusal("action_not_allowed"), "ACTION_NOT_ALLOWED", kActionNotAllowed + contact()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AiErrorUi ui = classifyUnkeptAnswerError(c.e, english());
        EXPECT_EQ(ui.causeId, c.causeId);
        EXPECT_EQ(ui.message, QString::fromUtf8("\u26a0 ") + c.causeId + u'\n' + c.explanation);
        // kTimeout contains "re-run", so this still catches the offer if leftOut is ever edited to
        // match a wrong text.
        EXPECT_FALSE(ui.message.contains("re-run"));
    }
}

// Pins the rounding and the change of unit. Minutes are rounded up, so 60'001 ms gives 2, and a
// result of 60 moves on to hours: 3'540'001 ms is just over 59 minutes and reads "about an hour".
// Hours are rounded up too, so 3'600'001 ms gives 2. A full day is still told in hours.
TEST(FormatWaitTest, Phrases) {
    const struct {
        std::int64_t ms;
        const char* text;
    } cases[] = {
        {0, "under a minute"},
        {59'999, "under a minute"},
        {60'000, "about a minute"},
        {60'001, "about 2 minutes"},
        {3'540'000, "about 59 minutes"},
        {3'540'001, "about an hour"},
        {3'600'000, "about an hour"},
        {3'600'001, "about 2 hours"},
        {86'400'000, "about 24 hours"},
    };
    for (const auto& c : cases) {
        // The rows have no name, so the wait itself labels a failing one.
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(formatWait(c.ms, english()), QString::fromUtf8(c.text));
    }
}

}  // namespace
