/*
 * Tests a JSON reader that puts limits on text size, nesting depth and number range and reports a
 * refusal with a reason. Small generators build deep, wide and repetitive input, and the tests
 * compare either the reason or the value read. Further tests cover repeated keys, reading time as
 * the key count grows, and paths whose content is checked but not kept.
 */
#include "app/domain/json/bounded_json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

using namespace lintra;
using Json = nlohmann::ordered_json;
using Reason = JsonReadError::Reason;

namespace {

// The two presets share a size limit of 2^24 and a depth of 64. They differ only in whether a
// number too large for a double becomes null or refuses the text.
constexpr JsonReadLimits kLenient{1u << 24, 64, OutOfRangeNumber::asNull};
constexpr JsonReadLimits kStrict{1u << 24, 64, OutOfRangeNumber::refuse};

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nestedObjects(int depth) {
    std::string s;
    // Each level opens an object under the key "a", and the innermost value is 1, so the text is
    // valid JSON at any depth.
    for (int i = 0; i < depth; ++i) s += "{\"a\":";
    return s + "1" + std::string(depth, '}');
}

// Keys run from k0 to k(n-1), each holding its own number, so a test can work out both position
// and value of a key.
std::string manyKeys(int n) {
    std::string s = "{";
    for (int i = 0; i < n; ++i) s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    return s + "}";
}

// Turns the outcome into a value for the table: no reason means the text was read. Only
// JsonReadError is caught, so any other exception fails the test.
std::optional<Reason> failureOf(const std::string& text, const JsonReadLimits& limits) {
    try {
        readBoundedJson(text, limits);
    } catch (const JsonReadError& e) {
        return e.reason();
    }
    return std::nullopt;
}

TEST(BoundedJson, HostileTextFailsWithItsReasonAndNeverCrashes) {
    // A fault in the syntax wins over a number out of range, as "[1e400,]" shows. A number too
    // small, such as 1e-400, is not out of range even under the strict preset.
    const struct {
        const char* name;
        std::string text;
        JsonReadLimits limits;
        std::optional<Reason> failure;
    } cases[] = {
        {"50 000 levels", nested(50'000), kLenient, Reason::tooDeep},
        {"50 000 levels of objects", nestedObjects(50'000), kLenient, Reason::tooDeep},
        {"at the depth limit", nested(64), kLenient, std::nullopt},
        {"one past the depth limit", nested(65), kLenient, Reason::tooDeep},
        {"brackets in a string are no nesting", "\"" + std::string(1000, '[') + "\"", kLenient, std::nullopt},
        {"over the size limit", "\"" + std::string(100, 'x') + "\"", {50, 64}, Reason::tooLarge},
        {"strict 1e400", R"({"a":1e400})", kStrict, Reason::numberOutOfRange},
        {"strict 400 digits", "[" + std::string(400, '9') + "]", kStrict, Reason::numberOutOfRange},
        {"strict tiny number reads", R"([1e-400])", kStrict, std::nullopt},
        {"unterminated", R"({"a":)", kLenient, Reason::syntax},
        {"trailing text", R"({"a":1} x)", kLenient, Reason::syntax},
        {"empty", "", kLenient, Reason::syntax},
        {"broken UTF-8", "\"\xff\"", kLenient, Reason::syntax},
        {"overflow next to a syntax fault", R"([1e400,])", kLenient, Reason::syntax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.text, c.limits), c.failure);
    }
}

TEST(BoundedJson, NumbersBeyondADoubleReadAsNullWhereLenient) {
    const Json j = readBoundedJson(R"({"a":1e400,"b":-1E+400,"c":"1e400","d":[2, 1e400],"e":1e-400,"f":12})", kLenient);
    EXPECT_TRUE(j["a"].is_null());
    EXPECT_TRUE(j["b"].is_null());
    EXPECT_EQ(j["c"], "1e400");
    EXPECT_EQ(j["d"].dump(), "[2,null]");
    EXPECT_EQ(j["e"], 0.0);
    EXPECT_EQ(j["f"], 12);
    // The exponent is taken into account: 400 digits scaled by 1e-3 still come to about 1e397,
    // beyond the double limit of about 1.8e308.
    EXPECT_TRUE(readBoundedJson("[" + std::string(400, '9') + ".5e-3]", kLenient)[0].is_null());
    // The escaped quote does not end the string, so the 1e400 after it is text and must not be
    // replaced by null.
    EXPECT_EQ(readBoundedJson("\"a\\\"1e400\"", kLenient), "a\"1e400");
}

TEST(BoundedJson, RepeatedKeysKeepTheirFirstPlaceAndLastValue) {
    EXPECT_EQ(readBoundedJson(R"({"b":1,"a":[2,{"c":3}],"b":4})", kLenient).dump(), R"({"b":4,"a":[2,{"c":3}]})");
    // The same past the size at which an object's keys are indexed.
    std::string large = manyKeys(40);
    // Inserted just before the closing brace. Both keys exist already, so the size stays 40, k3
    // stays fourth and k39 stays last, each with its new value.
    large.insert(large.size() - 1, R"(,"k3":"again","k39":"last")");
    const Json j = readBoundedJson(large, kLenient);
    EXPECT_EQ(j.size(), 40u);
    EXPECT_EQ(j.begin().key(), "k0");
    EXPECT_EQ(std::next(j.begin(), 3).key(), "k3");
    EXPECT_EQ(j["k3"], "again");
    EXPECT_EQ(std::prev(j.end()).key(), "k39");
    EXPECT_EQ(j["k39"], "last");
    // The spelling decides the type: 6.0 stays a float although its value is whole.
    EXPECT_TRUE(readBoundedJson("6.0", kLenient).is_number_float());
    EXPECT_TRUE(readBoundedJson("6", kLenient).is_number_integer());
}

TEST(BoundedJson, ManyKeysCostLinearTime) {
    // Ten times the keys must cost about ten times as long, not a hundred: a ratio in the test's
    // own terms, so a slow machine does not fail it.
    const auto timeOf = [](const std::string& text) {
        const auto from = std::chrono::steady_clock::now();
        const Json j = readBoundedJson(text, kLenient);
        // The text length tells the two inputs apart: 8 000 keys take roughly 100 000 characters
        // and 80 000 keys about 1.2 million.
        EXPECT_EQ(j.size(), text.size() > 500'000 ? 80'000u : 8'000u);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    };
    const std::string small = manyKeys(8'000);
    const std::string large = manyKeys(80'000);
    double best = 1e9;
    // Keeps the lowest ratio of three rounds, so a pause during one measurement does not decide
    // the test. The limit of 35 lies between the 10 of linear cost and the 100 of quadratic cost.
    for (int round = 0; round < 3; ++round) best = std::min(best, timeOf(large) / timeOf(small));
    EXPECT_LT(best, 35.0);
    EXPECT_EQ(readBoundedJson(large, kLenient)["k79999"], 79'999);
}

TEST(BoundedJson, ASkippedPathIsLeftEmptyButItsTextIsStillChecked) {
    // The "*" stands for any element of an array and does not match the keys of an object. A
    // container found at the end of the path is left empty but keeps its kind, so an array reads
    // as [] and an object as {}.
    const JsonSkip rows{{"cols", "*", "rows"}};
    struct Case {
        const char* text;
        const char* read;  // the value read, or null when the text is refused
    } cases[] = {
        {R"({"cols":[{"n":1,"rows":[{"a":[1,2]},"x"]},{"rows":{"k":1},"n":2}],"t":"kept"})",
         R"({"cols":[{"n":1,"rows":[]},{"rows":{},"n":2}],"t":"kept"})"},
        // Only that path: the same key elsewhere, or under an object where the path wants an array.
        {R"({"rows":[1],"cols":[{"x":{"rows":[2]}}]})", R"({"rows":[1],"cols":[{"x":{"rows":[2]}}]})"},
        {R"({"cols":{"a":{"rows":[3]}}})", R"({"cols":{"a":{"rows":[3]}}})"},
        // A plain value at the path is kept as it is.
        {R"({"cols":[{"rows":7}]})", R"({"cols":[{"rows":7}]})"},
        // What is skipped must still be JSON.
        {R"({"cols":[{"rows":[{"a":}]}]})", nullptr},
        {R"({"cols":[{"rows":[1,2)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (!c.read) {
            EXPECT_THROW(readBoundedJson(c.text, kLenient, rows), JsonReadError);
            continue;
        }
        EXPECT_EQ(readBoundedJson(c.text, kLenient, rows).dump(), c.read);
    }
    // Nesting inside a skipped container still counts towards the limit.
    const std::string deep = R"({"cols":[{"rows":)" + nested(61) + "}]}";
    EXPECT_NO_THROW(readBoundedJson(deep, kLenient, rows));
    const std::string tooDeep = R"({"cols":[{"rows":)" + nested(62) + "}]}";
    // Written as a try block because the reason is checked too; ADD_FAILURE covers the case that
    // nothing is thrown.
    try {
        readBoundedJson(tooDeep, kLenient, rows);
        ADD_FAILURE() << "read past the nesting limit";
    } catch (const JsonReadError& e) {
        EXPECT_EQ(e.reason(), Reason::tooDeep);
    }
}

}  // namespace
