// Settings JSON is outside input (a file, or a message from the other window): no value of any
// shape may crash the reader. Each input either reads or fails with SettingsReadError.

#include "app/domain/settings/json_rules.h"
#include "app/domain/settings/settings.h"
#include "app/domain/settings/settings_read_error.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

using lintra::Settings;
using Json = nlohmann::ordered_json;

namespace {

// Reads a value and round-trips the result; returns false when the read was refused.
bool readsCleanly(const Json& j) {
    // Both reads share this block, so a refusal of the record's own written text also returns
    // false. An exception of another type is not caught and fails the calling test.
    try {
        const Settings s = Settings::fromJson(j);
        // The second read goes through dump() and parseDocument, so the written record has to
        // survive as text and not just as a tree of values.
        const Settings again = Settings::fromJson(lintra::settings_json::parseDocument(s.toJson().dump()));
        // Comparing the written texts also compares key order, since ordered_json keeps it. Only
        // stability is demanded: the input may have been repaired, but a second read and write
        // must change nothing more.
        EXPECT_EQ(again.toJson().dump(), s.toJson().dump());
        (void)lintra::textForm(s);
        // A failed EXPECT_EQ does not leave the function, so a record that changed on the way
        // round still counts as accepted and shows up as a test failure.
        return true;
    } catch (const lintra::SettingsReadError&) {
        return false;
    }
}

// Holds the JSON kinds and edges within them: both ends of the 64-bit range, minus zero, text that
// looks like a number, a four-byte UTF-8 character, an empty key and nested arrays.
std::vector<Json> oddValues() {
    return {
        Json(), Json(true), Json(false), Json(0), Json(-1), Json(1.5), Json(-0.0), Json(1e308), Json(-1e308),
        Json(std::numeric_limits<std::int64_t>::min()), Json(std::numeric_limits<std::uint64_t>::max()),
        Json(""), Json("x"), Json("-"), Json("1e999"), Json(" 12 "), Json("\xF0\x9F\x98\x80"), Json::array(),
        Json::object(), Json::array({1, "a", nullptr, Json::object()}), Json::object({{"id", "x"}, {"", 1}}),
        Json::parse(R"([[[[[[[[[[[]]]]]]]]]]])"),
    };
}

}  // namespace

// One top-level key is replaced at a time in an otherwise default record, so a wrong verdict
// points at a single key and value.
TEST(SettingsReaderFuzz, EveryKeyWithEveryOddValue) {
    // These keys refuse a value of the wrong kind, the others must cope with whatever oddValues
    // holds. A key the reader starts to refuse has to be added here. A key the default record does
    // not write is not visited by the loop.
    const std::vector<std::string> strictKeys = {"whisperDuration", "uiSizeScaler", "desktopSidebarScale",
                                                 "externalUiSizeScaler", "externalHeaderScale", "micMode"};
    const Json reference = Settings().toJson();
    for (const auto& [key, _] : reference.items()) {
        for (const Json& v : oddValues()) {
            Json j = reference;
            j[key] = v;
            const bool strict = std::find(strictKeys.begin(), strictKeys.end(), key) != strictKeys.end();
            const bool accepted = readsCleanly(j);
            if (!strict) {
                EXPECT_TRUE(accepted) << key << " = " << v.dump();
            } else if (key == "micMode") {
                // Null passes for a strict key too. Any text is accepted, so a mode name such as
                // "x" is not a reason to refuse the record.
                EXPECT_EQ(accepted, v.is_null() || v.is_string()) << key << " = " << v.dump();
            } else {
                // Only the kind decides: -1 and 1e308 are accepted, while the text " 12 " is
                // refused and not converted.
                EXPECT_EQ(accepted, v.is_null() || v.is_number()) << key << " = " << v.dump();
            }
        }
    }
}

// No column field is strict: whatever one field holds, the record as a whole must still read.
TEST(SettingsReaderFuzz, ColumnFieldsWithEveryOddValue) {
    const Json reference = Settings().toJson();
    // Indexing a const Json creates nothing that is missing, so this needs default settings with
    // at least one column.
    const Json column = reference["allColumns"][0];
    for (const auto& [key, _] : column.items()) {
        for (const Json& v : oddValues()) {
            Json j = reference;
            j["allColumns"][0][key] = v;
            EXPECT_TRUE(readsCleanly(j)) << key << " = " << v.dump();
        }
    }
}

TEST(SettingsReaderFuzz, DeepAndWideValues) {
    using lintra::settings_json::parseDocument;
    std::string wide = "{";
    // For i = 0, 3, ..., 99999 the value is true (33334 entries), for the rest it is 1 (66666
    // entries). One object can so feed both a map of flags and a map of numbers.
    for (int i = 0; i < 100000; ++i) wide += (i ? ",\"k" : "\"k") + std::to_string(i) + (i % 3 ? "\":1" : "\":true");
    wide += "}";
    std::string columns = "[";
    for (int i = 0; i < 2000; ++i) columns += (i ? ",{\"id\":" : "{\"id\":") + std::to_string(i) + "}";
    columns += "]";
    // The record's own object takes one level, so the arrays under "theme" may take the remaining
    // kMaxDocumentDepth - 1.
    const int depth = lintra::settings_json::kMaxDocumentDepth - 1;
    const std::string text = R"({"theme":)" + std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']') +
                             R"(,"rememberedSections":)" + wide + R"(,"channelGainDb":)" + wide +
                             R"(,"vadActiveByInput":)" + wide + R"(,"allColumns":)" + columns + "}";
    const Json j = parseDocument(text);
    EXPECT_TRUE(readsCleanly(j));
    const Settings s = Settings::fromJson(j);
    // Entries of the wrong kind are dropped one by one without losing the map: the flags keep the
    // 33334 true values, the gains the 66666 numbers.
    EXPECT_EQ(s.rememberedSections->size(), 33334u);
    EXPECT_EQ(s.channelGainDb.size(), 66666u);
    // The ids run from 0 to 1999, and the next number to hand out is one past the largest.
    EXPECT_EQ(s.nextColN, 2000);
}

TEST(SettingsReaderFuzz, DocumentParserBoundsNestingAndKeepsKeyOrder) {
    using lintra::settings_json::parseDocument;
    const int limit = lintra::settings_json::kMaxDocumentDepth;
    // Gives n opening characters followed by n closing ones: nested(2, '[', ']') is "[[]]".
    auto nested = [](int n, char open, char close) {
        return std::string(std::size_t(n), open) + std::string(std::size_t(n), close);
    };
    // The limit is inclusive: exactly kMaxDocumentDepth levels parse, one more is refused.
    EXPECT_NO_THROW(parseDocument(nested(limit, '[', ']')));
    EXPECT_THROW(parseDocument(nested(limit + 1, '[', ']')), lintra::SettingsReadError);
    // The shape that overflowed the stack: a deep value followed by keys that grow its object.
    std::string hostile = R"({"theme":)" + nested(200000, '[', ']');
    for (int i = 0; i < 64; ++i) hostile += ",\"k" + std::to_string(i) + "\":1";
    hostile += "}";
    EXPECT_THROW(parseDocument(hostile), lintra::SettingsReadError);
    // Text that stops early, empty text and text after the end of the value fail with the same
    // error type as excess depth, so callers need one handler.
    EXPECT_THROW(parseDocument(R"({"theme":)"), lintra::SettingsReadError);
    EXPECT_THROW(parseDocument(""), lintra::SettingsReadError);
    EXPECT_THROW(parseDocument(R"({"a":1} x)"), lintra::SettingsReadError);
    // For a repeated key the last value wins but the first position stays: "b" becomes 4 and is
    // still written before "a".
    EXPECT_EQ(parseDocument(R"({"b":1,"a":[2,{"c":3}],"b":4})").dump(), R"({"b":4,"a":[2,{"c":3}]})");
    // Brackets inside a string are plain text and open no level.
    EXPECT_EQ(parseDocument("\"[[[\"").dump(), "\"[[[\"");
    // The spelling decides the kind of number, so 6.0 does not turn into an integer.
    EXPECT_TRUE(parseDocument("6.0").is_number_float());
    EXPECT_TRUE(parseDocument("6").is_number_integer());
}

// Random structural mutations of a real record: a fixed seed keeps the run deterministic.
TEST(SettingsReaderFuzz, RandomMutationsNeverCrash) {
    // The draws use % and not a standard distribution: the sequence of mt19937 is fixed by the
    // standard, the results of a distribution may differ between libraries.
    std::mt19937 rng(20240611);
    const std::vector<Json> values = oddValues();
    const Json reference = [] {
        Settings s;
        s.rememberedSections = lintra::StringKeyMap<bool>{{"a", true}};
        s.channelGainDb.insert("d#1", 2.0);
        return s.toJson();
    }();
    // The names are taken from the untouched record, so a key erased by an earlier edit can be
    // drawn again and come back at the end of the object.
    std::vector<std::string> keys;
    for (const auto& [k, _] : reference.items()) keys.push_back(k);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        Json j = reference;
        const int edits = 1 + int(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            const std::string& key = keys[rng() % keys.size()];
            switch (rng() % 4) {
            case 0: j[key] = values[rng() % values.size()]; break;
            case 1: j.erase(key); break;
            case 2:
                // An earlier edit of the same round may have erased or replaced the columns, and
                // indexing a value of another kind would throw from the test itself.
                if (j.contains("allColumns") && j["allColumns"].is_array() && !j["allColumns"].empty() &&
                    j["allColumns"][0].is_object()) {
                    const Json& column = reference["allColumns"][0];
                    auto it = column.begin();
                    std::advance(it, long(rng() % column.size()));
                    j["allColumns"][0][it.key()] = values[rng() % values.size()];
                }
                break;
            // Wraps the current value and an odd one in an array, with null standing in for an
            // erased key. Repeated draws of one key nest it deeper.
            default: j[key] = Json::array({j.value(key, Json()), values[rng() % values.size()]}); break;
            }
        }
        accepted += readsCleanly(j) ? 1 : 0;
    }
    // Without this the test would also pass if the reader refused every mutated record and the
    // round trip never ran.
    EXPECT_GT(accepted, 0);
}

// Byte-level damage of the written file: the parser refuses or the reader copes.
TEST(SettingsReaderFuzz, DamagedBytesNeverCrash) {
    std::mt19937 rng(7);
    const std::string text = Settings().toJson().dump();
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = text;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = rng() % damaged.size();
            switch (rng() % 3) {
            case 0: damaged[at] = char(rng() % 256); break;
            // Removes one to eight bytes; near the end erase() stops at the last one.
            case 1: damaged.erase(at, 1 + rng() % 8); break;
            // The literal holds 15 characters, matching the % 15. If its length changes, that
            // number has to change with it.
            default: damaged.insert(at, 1, "{}[],:\"0e-.tfn\\"[rng() % 15]); break;
            }
            // The next edit computes % damaged.size(), which must not be zero.
            if (damaged.empty()) damaged = "{";
        }
        Json j;
        try {
            j = lintra::settings_json::parseDocument(damaged);
        } catch (const lintra::SettingsReadError&) {
            continue;
        }
        // Either verdict is fine here; a crash, a foreign exception or an unstable round trip is
        // what fails.
        readsCleanly(j);
    }
}

// Reproducers from fuzzing: column numbers at the top of the int range overflowed the "+ 1" that
// hands out the next id and the counter that numbers unnumbered columns. A number no room could
// reach reads as damage, and what is handed out stays above every number in use.
TEST(SettingsReaderFuzz, ColumnNumbersAtTheEndOfTheIntRangeNeverOverflow) {
    const std::int64_t intMax = std::numeric_limits<int>::max();
    struct Case {
        const char* name;
        Json columns;
        Json nextColN;
    };
    // A null nextColN leaves the default record's own next_col_n in place.
    const std::vector<Case> cases = {
        {"id", Json::array({{{"id", intMax}, {"language", "en"}}, {{"id", 1}}}), nullptr},
        {"display_n", Json::array({{{"id", 0}, {"display_n", intMax}}, {{"id", 1}, {"display_n", 0}}}), nullptr},
        {"both", Json::array({{{"id", intMax}, {"display_n", intMax}}, {{"id", intMax - 1}, {"display_n", 0}}}), nullptr},
        {"negative", Json::array({{{"id", -intMax - 1}, {"display_n", -intMax - 1}}}), nullptr},
        {"next_col_n", Json::array({{{"id", 3}}}), intMax},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Json j = Settings().toJson();
        j["allColumns"] = k.columns;
        if (!k.nextColN.is_null()) j["next_col_n"] = k.nextColN;
        ASSERT_TRUE(readsCleanly(j));
        const Settings s = Settings::fromJson(j);
        std::set<int> numbers;
        for (const auto& c : s.allColumns) {
            EXPECT_GE(c.id, 0);
            EXPECT_LT(c.id, s.nextColN);
            EXPECT_GE(c.displayN, 1);
            // The bound leaves room above the largest readable number for one handed-out number
            // per column.
            EXPECT_LE(c.displayN, lintra::kMaxColumnNumber + int(s.allColumns.size()));
            // insert() reports false in second when the number is already in the set, which is how
            // a duplicate shows.
            EXPECT_TRUE(numbers.insert(c.displayN).second) << "display number " << c.displayN << " twice";
        }
        EXPECT_LE(s.nextColN, lintra::kMaxColumnNumber + 1);
    }
    // Given directly rather than read, the largest numbers saturate instead of wrapping.
    lintra::SettingsArgs args;
    lintra::ColumnSetting big;
    big.id = std::numeric_limits<int>::max();
    big.displayN = std::numeric_limits<int>::max();
    // displayN keeps its default here, and the record still has to give this column a number of 1
    // or more, although its neighbour holds the largest int.
    lintra::ColumnSetting unnumbered;
    unnumbered.id = 2;
    args.allColumns = lintra::ColumnSettingsList{big, unnumbered};
    args.nextColN = std::numeric_limits<int>::max();
    const Settings direct(args);
    EXPECT_EQ(direct.nextColN, lintra::kMaxColumnNumber + 1);
    EXPECT_GE(direct.allColumns[1].displayN, 1);
}
