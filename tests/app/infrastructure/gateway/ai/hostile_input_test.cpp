// Answers a hostile or broken gateway could give, against the readers that take them in.

#include "app/infrastructure/gateway/ai/reply_text.h"
#include "app/infrastructure/gateway/ai/sse_lines.h"
#include "app/infrastructure/gateway/ai/vexa_backend_exception.h"
#include "app/infrastructure/gateway/auth/credential.h"
#include "app/infrastructure/gateway/auth/jwt_payload.h"
#include "app/infrastructure/gateway/auth/vexa_auth_exception.h"
#include "app/infrastructure/gateway/http/gateway_answer.h"
#include "tests/support/fake_gateway/fake_jwt.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace lintra;
using Json = nlohmann::ordered_json;

namespace {

// A depth of 2 gives [[]]. At 50'000 the text is a mere 100'000 bytes, so it is the nesting that a
// reader has to limit and not the size.
std::string deepArray(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// With n = 2 and "a":1 as the last member this gives {"k0":0,"k1":1,"a":1}. The member a test
// looks for stands at the end, so a reader has to get through the others to find it.
std::string manyKeys(int n, const std::string& last) {
    std::string s = "{";
    for (int i = 0; i < n; ++i) s += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    return s + last + "}";
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// Texts shaped like an error body {"error": {...}} around what each case puts inside.
struct Hostile {
    const char* name;
    std::string body;
    std::optional<QString> code;  // what the error readers make of it
};

// Where the text is cut short or too deep, no code is read even though it stands before the bad
// part: the body counts as a whole or not at all. 1e400 is beyond a double, which costs just that
// value, so the code beside it survives.
std::vector<Hostile> hostileBodies() {
    return {
        {"50 000 levels", R"({"error":{"code":"deep","meta":{"x":)" + deepArray(50'000) + "}}}", std::nullopt},
        {"80 000 keys", manyKeys(80'000, R"("error":{"code":"wide"})"), QStringLiteral("wide")},
        {"1e400 in meta", R"({"error":{"code":"num","meta":{"retry":1e400}}})", QStringLiteral("num")},
        {"1e400 as the code", R"({"error":{"code":1e400}})", std::nullopt},
        {"cut short", R"({"error":{"code":"cut")", std::nullopt},
    };
}

// Both exception types get the same body and have to agree on the code.
TEST(HostileAnswers, ErrorBodiesReadWithoutCrashing) {
    for (const Hostile& h : hostileBodies()) {
        SCOPED_TRACE(h.name);
        const VexaBackendException backend(QStringLiteral("failed"), 500, q(h.body));
        EXPECT_EQ(backend.gatewayCode(), h.code);
        const VexaAuthException auth(QStringLiteral("auth_refresh_failed"), QStringLiteral("failed"), 500, q(h.body));
        EXPECT_EQ(auth.gatewayCode(), h.code);
        // An empty optional does not equal the text, so the cases without a code skip this block.
        if (h.code == u"num") {
            ASSERT_TRUE(backend.gatewayMeta());
            EXPECT_TRUE((*backend.gatewayMeta())["retry"].is_null());
        }
    }
}

TEST(HostileAnswers, AnswerObjectsAreBoundedAndTyped) {
    const QByteArray deep = QByteArray::fromStdString(R"({"text":)" + deepArray(50'000) + "}");
    EXPECT_THROW(parseAnswerObject(deep, 200, QStringLiteral("transcribeAudio")), AnswerFormatError);
    const Json wide = parseAnswerObject(QByteArray::fromStdString(manyKeys(80'000, R"("text":"hi")")), 200, "x");
    EXPECT_EQ(wide["text"], "hi");
    const Json big = parseAnswerObject(R"({"text":"hi","audio_seconds":1e400})", 200, "x");
    EXPECT_TRUE(big["audio_seconds"].is_null());
    // The two quotation marks put this text two bytes over the cap.
    const QByteArray overCap = "\"" + QByteArray(kMaxAnswerBytes, 'x') + "\"";
    EXPECT_THROW(parseAnswerObject(overCap, 200, "x"), AnswerFormatError);
    // An action's output prints its fields within the same bound.
    EXPECT_EQ(extractActionText("other", parseAnswerObject(R"({"text":[[1]]})", 200, "x")), "[[1]]");
}

TEST(HostileAnswers, EventStreamLinesAreBounded) {
    SseLines lines;
    // A deep or broken frame is skipped; the stream goes on.
    auto events = lines.feed(QByteArray::fromStdString("data: " + deepArray(50'000) + "\ndata: {\"type\":\"a\"}\n"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "a");

    // A line that never ends fails once it passes the cap, whether it comes in one block or many.
    SseLines one;
    EXPECT_THROW(one.feed("data: " + QByteArray(SseLines::kMaxLineBytes, 'x')), AnswerTooLargeError);
    SseLines many;
    const QByteArray block(64 * 1024, 'x');
    // Grows after a block was accepted, so the block that throws is not counted. The loop's bound
    // ends the test with a failure, not an endless run, if nothing is thrown.
    qsizetype fed = 0;
    EXPECT_THROW(
        {
            while (fed <= SseLines::kMaxLineBytes) {
                many.feed(block);
                fed += block.size();
            }
        },
        AnswerTooLargeError);
    EXPECT_LE(fed, SseLines::kMaxLineBytes + block.size());
    // Just under the cap is a line like any other.
    SseLines under;
    // The frame around the text takes 29 bytes, so the line comes to 11 bytes under the cap.
    const QByteArray text(SseLines::kMaxLineBytes - 40, 'y');
    events = under.feed("data: {\"type\":\"d\",\"delta\":\"" + text + "\"}\n");
    ASSERT_EQ(events.size(), 1u);
}

TEST(HostileAnswers, TokenPayloadsAreBoundedAndTimingSaturates) {
    const auto token = [](const std::string& payload) {
        return QString::fromLatin1(test::FakeJwt::withRawPayload(QByteArray::fromStdString(payload)));
    };
    EXPECT_FALSE(jwtPayload(token(R"({"a":)" + deepArray(50'000) + "}")));
    const auto wide = jwtPayload(token(manyKeys(80'000, R"("exp":2000000000)")));
    ASSERT_TRUE(wide);
    EXPECT_EQ(integerClaim(*wide, "exp"), 2'000'000'000);
    const auto huge = jwtPayload(token(R"({"exp":1e400})"));
    ASSERT_TRUE(huge);
    // The payload still reads, but the claim has no usable integer and counts as missing.
    EXPECT_FALSE(integerClaim(*huge, "exp"));

    constexpr std::int64_t wall = 1'700'000'000'000;
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    // exp and iat are in seconds while wall is in milliseconds, so values near the limits would
    // overflow when multiplied by 1000. lasts says whether the refresh has to land more than a
    // year ahead or be due already.
    const struct {
        const char* name;
        std::optional<std::int64_t> exp, iat;
        bool lasts;
    } cases[] = {
        {"exp near the limit", max - 5, std::nullopt, true},
        {"exp near the limit, iat", max - 5, 1'700'000'000, true},
        {"exp at the limit, iat at the bottom", max, min, true},
        {"exp at the bottom", min, std::nullopt, false},
        {"iat far ahead", 1'700'000'000, max, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Tok t = Tok::received("t", c.exp, c.iat, wall);
        // A year in milliseconds is 31'536'000'000, more than 32 bits hold, hence the LL on the
        // first factor.
        EXPECT_EQ(t.refreshAtMs > wall + 365LL * 24 * 3600 * 1000, c.lasts);
        if (!c.lasts) { EXPECT_LE(t.refreshAtMs, wall); }
        ASSERT_TRUE(t.unusableAtMs);
        // Holds for the extreme values too: a token is due for refresh no later than the moment it
        // stops being usable.
        EXPECT_LE(t.refreshAtMs, *t.unusableAtMs);
    }
    // This exp is 807 below the largest 64-bit value, so the conversion to milliseconds has to
    // stop at the limit; wrapping round could make a far-off expiry look past.
    EXPECT_GT(tokAt(token(R"({"exp":9223372036854775000})"), wall).refreshAtMs, wall);
}

}  // namespace
