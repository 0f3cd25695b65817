/*
 * Checks how Message and Column are written to JSON and read back: the order of keys, which unset
 * fields are left out, and what reading does with a value that is missing or of the wrong type.
 * The tables of reading rules share one course: take the JSON of a valid object, let the case's
 * change function edit it, read it, then either inspect the result or expect an exception. Two
 * exceptions are told apart, JsonTypeError and std::invalid_argument, and the tables fix which
 * input leads to which. A FakeSessionEnv supplies the fresh ids, so a replaced id can be named
 * exactly. The last two tests cover equality and copyWith of a column.
 */
#include "app/domain/session/column.h"
#include "app/domain/session/message.h"

#include "tests/app/domain/session/session_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace lintra {
namespace {

using test::FakeSessionEnv;

// The keys come out in the order in which the object yields them. The expected lists are not
// alphabetical, so they can match only while Json keeps its keys in the order of insertion.
std::vector<std::string> keysOf(const Json& j) {
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    return keys;
}

// A valid row that the tests change field by field. sourceMsgId and startLostMs stay unset, and
// seq is 7 so that a reading that ends in -1 or 3 can be told from the value written.
Message sampleRow() {
    Message m = test::sourceRow("r1", 1234, 0, "Hello", "en");
    m.seq = 7;
    m.audio = {"a.ogg"};
    m.speechType = "normal";
    return m;
}

TEST(Message, JsonKeysInOrder) {
    Message m = sampleRow();
    // Neither sourceMsgId nor startLostMs appears here: an unset optional field of a row loses its
    // key and is not written as null.
    EXPECT_EQ(keysOf(m.toJson()), (std::vector<std::string>{"id", "seq", "timestamp", "role", "content", "rawContent",
                                                             "origin", "language", "userColN", "error", "audio",
                                                             "speechType", "completed"}));
    // Once set, the source id takes index 2, the place that timestamp has in a row without one.
    m.sourceMsgId = "src";
    m.role = CellRole::translation;
    m.origin = SourceMode::vexa;
    const Json j = m.toJson();
    EXPECT_EQ(keysOf(j)[2], "sourceMsgId");
    // The role called translation in the code is stored under the word assistant, so renaming the
    // enumerator must not change the text.
    EXPECT_EQ(j["role"], "assistant");
    EXPECT_EQ(j["origin"], "vexa");
    // The kind of number matters as well as its value: the reading rules below refuse a timestamp
    // of 1.5, so writing has to produce an integer.
    EXPECT_TRUE(j["timestamp"].is_number_integer());
    EXPECT_TRUE(j["seq"].is_number_integer());
    // The lost start of a take is written last, and only when there is one.
    m.startLostMs = 1500;
    EXPECT_EQ(keysOf(m.toJson()).back(), "startLostMs");
    EXPECT_EQ(m.toJson()["startLostMs"], 1500);
}

TEST(Message, RoundTripsEqual) {
    FakeSessionEnv fake;
    Message m = sampleRow();
    m.sourceMsgId = "src";
    EXPECT_EQ(Message::fromJson(m.toJson(), fake.env()), m);
    // The two optional fields take turns: the first pass had the source id set and the lost start
    // unset, this one has them the other way round.
    m.sourceMsgId.reset();
    m.startLostMs = 2300;
    EXPECT_EQ(Message::fromJson(m.toJson(), fake.env()), m);
    m.startLostMs.reset();
    m.content = QString::fromUtf8("Grüße 😀 \"quoted\"");
    // This pass also goes through text, so that dump and parse must carry umlauts, a character
    // that QString holds as a surrogate pair, and escaped quotation marks unchanged.
    EXPECT_EQ(Message::fromJson(Json::parse(m.toJson().dump()), fake.env()), m);
}

// How reading a changed JSON ends: with an object, with a JsonTypeError or with a
// std::invalid_argument. Both tables of reading rules use it to choose what is checked.
enum class Outcome { ok, typeError, argumentError };

struct ReadCase {
    const char* name;
    std::function<void(Json&)> change;
    Outcome outcome;
    // Called without a test when the outcome is ok, so such a case must supply it; an empty
    // std::function would throw std::bad_function_call.
    std::function<void(const Message&)> check = nullptr;
};

TEST(Message, ReadingRules) {
    // The fields fall into groups. Content, error, language, timestamp and completed are strict: a
    // wrong type throws. The numbers seq, userColN and startLostMs are lenient: a fraction is cut
    // off, and text gives -1 or, for the lost start, no value. Role and origin throw
    // std::invalid_argument for an unknown word but JsonTypeError for a number. An id that is
    // empty or not text is replaced, and id4-1 is the first one the fake env hands out.
    const ReadCase cases[] = {
        {"error absent", [](Json& j) { j.erase("error"); }, Outcome::typeError},
        {"error as text", [](Json& j) { j["error"] = "true"; }, Outcome::typeError},
        {"content a number", [](Json& j) { j["content"] = 3; }, Outcome::typeError},
        {"empty id replaced", [](Json& j) { j["id"] = ""; }, Outcome::ok,
         [](const Message& m) { EXPECT_EQ(m.id, "id4-1"); }},
        {"numeric id replaced", [](Json& j) { j["id"] = 5; }, Outcome::ok,
         [](const Message& m) { EXPECT_EQ(m.id, "id4-1"); }},
        {"seq of digits reads -1", [](Json& j) { j["seq"] = "12"; }, Outcome::ok,
         [](const Message& m) { EXPECT_EQ(m.seq, -1); }},
        {"fractional seq truncated", [](Json& j) { j["seq"] = 3.9; }, Outcome::ok,
         [](const Message& m) { EXPECT_EQ(m.seq, 3); }},
        {"sourceMsgId a number", [](Json& j) { j["sourceMsgId"] = 5; }, Outcome::typeError},
        {"sourceMsgId null", [](Json& j) { j["sourceMsgId"] = nullptr; }, Outcome::ok,
         [](const Message& m) { EXPECT_FALSE(m.sourceMsgId); }},
        {"fractional timestamp", [](Json& j) { j["timestamp"] = 1.5; }, Outcome::typeError},
        {"timestamp as text", [](Json& j) { j["timestamp"] = "1234"; }, Outcome::typeError},
        {"timestamp absent", [](Json& j) { j.erase("timestamp"); }, Outcome::typeError},
        {"unknown role", [](Json& j) { j["role"] = "system"; }, Outcome::argumentError},
        {"role a number", [](Json& j) { j["role"] = 1; }, Outcome::typeError},
        {"rawContent null", [](Json& j) { j["rawContent"] = nullptr; }, Outcome::typeError},
        {"unknown origin", [](Json& j) { j["origin"] = "Speak"; }, Outcome::argumentError},
        {"origin a number", [](Json& j) { j["origin"] = 0; }, Outcome::typeError},
        {"language absent", [](Json& j) { j.erase("language"); }, Outcome::typeError},
        {"fractional userColN truncated", [](Json& j) { j["userColN"] = 2.7; }, Outcome::ok,
         [](const Message& m) { EXPECT_EQ(m.userColN, 2); }},
        {"userColN as text reads -1", [](Json& j) { j["userColN"] = "2"; }, Outcome::ok,
         [](const Message& m) { EXPECT_EQ(m.userColN, -1); }},
        {"audio with a number", [](Json& j) { j["audio"] = Json::array({"a", 1}); }, Outcome::typeError},
        {"audio a text", [](Json& j) { j["audio"] = "a"; }, Outcome::typeError},
        {"speechType a number", [](Json& j) { j["speechType"] = 1; }, Outcome::typeError},
        {"completed absent", [](Json& j) { j.erase("completed"); }, Outcome::typeError},
        // The lost start is a mark an older room never wrote: what cannot be read is no mark.
        {"startLostMs absent", [](Json&) {}, Outcome::ok, [](const Message& m) { EXPECT_FALSE(m.startLostMs); }},
        {"startLostMs fractional", [](Json& j) { j["startLostMs"] = 812.9; }, Outcome::ok,
         [](const Message& m) { EXPECT_EQ(m.startLostMs, 812); }},
        {"startLostMs as text", [](Json& j) { j["startLostMs"] = "800"; }, Outcome::ok,
         [](const Message& m) { EXPECT_FALSE(m.startLostMs); }},
        {"startLostMs zero or less", [](Json& j) { j["startLostMs"] = -5; }, Outcome::ok,
         [](const Message& m) { EXPECT_FALSE(m.startLostMs); }},
        {"huge numbers clamp; a speaker outside any room is none", [](Json& j) { j["seq"] = 1e300; j["userColN"] = -1e300; },
         Outcome::ok,
         [](const Message& m) {
             // 1e300 lies far outside the range of std::int64_t, so the value stops at the upper
             // end. A plain cast of such a double would be undefined behaviour.
             EXPECT_EQ(m.seq, std::numeric_limits<std::int64_t>::max());
             // Clamping alone would leave a huge negative column number here; it has to end as -1,
             // the value that means no speaker.
             EXPECT_EQ(m.userColN, -1);
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new env for each case restarts the id counters. With a shared one the second replaced
        // id would be id4-2, and the expected values would depend on the order of the cases.
        FakeSessionEnv fake;
        Json j = sampleRow().toJson();
        c.change(j);
        switch (c.outcome) {
        case Outcome::ok: c.check(Message::fromJson(j, fake.env())); break;
        case Outcome::typeError: EXPECT_THROW(Message::fromJson(j, fake.env()), JsonTypeError); break;
        case Outcome::argumentError: EXPECT_THROW(Message::fromJson(j, fake.env()), std::invalid_argument); break;
        }
    }
}

TEST(Message, FailedRowKeepsOnlyWordsBeforeTheMarker) {
    struct Case {
        QString content;
        bool error;
        QString keptContent;
        bool keptError;
    };
    // With the error flag set, the text before the first warning sign is kept and trimmed, and the
    // flag is cleared: the second case gives "some words" although two marked lines follow. If no
    // words come before the sign, or there is no sign at all, the content is emptied and the flag
    // stays. A row without the flag is left alone, even when its text holds the sign.
    const Case cases[] = {
        {QString::fromUtf8("some words\n⚠ E_TIMEOUT"), true, "some words", false},
        {QString::fromUtf8("  some words  \n⚠ code\n⚠ more"), true, "some words", false},
        {QString::fromUtf8("⚠ E_TIMEOUT"), true, "", true},
        {"failed without a marker", true, "", true},
        {QString::fromUtf8("kept\n⚠ as is"), false, QString::fromUtf8("kept\n⚠ as is"), false},
    };
    for (const Case& c : cases) {
        FakeSessionEnv fake;
        Message m = sampleRow();
        m.content = c.content;
        m.error = c.error;
        const Message read = Message::fromJson(m.toJson(), fake.env());
        EXPECT_EQ(read.content, c.keptContent) << c.content.toStdString();
        EXPECT_EQ(read.error, c.keptError) << c.content.toStdString();
    }
}

TEST(Column, JsonKeysInOrderAndRoundTrip) {
    FakeSessionEnv fake;
    Column c = test::column(2, "de", "Anna", {sampleRow()});
    c.displayN = 3;
    EXPECT_EQ(keysOf(c.toJson()),
              (std::vector<std::string>{"col_n", "col_uuid", "name", "language", "channel", "display_n", "chatList"}));
    c.personaId = "p1";
    // A column without a channel still writes the key, with null as its value, while a column
    // without a persona leaves the key out.
    c.channel.reset();
    const Json j = c.toJson();
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"col_n", "col_uuid", "name", "language", "channel", "display_n",
                                                   "persona_id", "chatList"}));
    EXPECT_TRUE(j["channel"].is_null());
    const Column back = Column::fromJson(j, fake.env());
    EXPECT_EQ(back, c);
    // Column equality passes over the uuid, as the test after the reading rules shows, so it needs
    // a check of its own.
    EXPECT_EQ(back.colUuid, "col-2");
}

TEST(Column, ReadingRules) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        Outcome outcome;
        std::function<void(const Column&)> check = nullptr;
        // The exact text expected from what() when the outcome is argumentError; null leaves the
        // text unchecked.
        const char* message = nullptr;
    };
    // Columns are read by other rules than rows. The number col_n must be present and numeric,
    // though a fraction is cut off; display_n falls to 0 when it is text; a missing name becomes
    // empty. A missing or empty uuid is replaced from the uuid7 counter, hence id7-1, but a
    // numeric one throws. The messages of std::invalid_argument name the field, the type expected
    // and the type found.
    const Case cases[] = {
        {"missing uuid gets a fresh one", [](Json& j) { j.erase("col_uuid"); }, Outcome::ok,
         [](const Column& c) { EXPECT_EQ(c.colUuid, "id7-1"); }},
        {"empty uuid gets a fresh one", [](Json& j) { j["col_uuid"] = ""; }, Outcome::ok,
         [](const Column& c) { EXPECT_EQ(c.colUuid, "id7-1"); }},
        {"uuid a number", [](Json& j) { j["col_uuid"] = 5; }, Outcome::typeError},
        {"display_n as text reads 0", [](Json& j) { j["display_n"] = "3"; }, Outcome::ok,
         [](const Column& c) { EXPECT_EQ(c.displayN, 0); }},
        {"fractional display_n truncated", [](Json& j) { j["display_n"] = 2.9; }, Outcome::ok,
         [](const Column& c) { EXPECT_EQ(c.displayN, 2); }},
        {"col_n absent", [](Json& j) { j.erase("col_n"); }, Outcome::typeError},
        {"col_n as text", [](Json& j) { j["col_n"] = "1"; }, Outcome::typeError},
        {"fractional col_n truncated", [](Json& j) { j["col_n"] = 1.5; }, Outcome::ok,
         [](const Column& c) { EXPECT_EQ(c.colN, 1); }},
        {"name absent reads empty", [](Json& j) { j.erase("name"); }, Outcome::ok,
         [](const Column& c) { EXPECT_EQ(c.name, ""); }},
        {"name a number", [](Json& j) { j["name"] = 5; }, Outcome::argumentError, nullptr,
         "Column.name: expected a String, got int"},
        {"fractional channel", [](Json& j) { j["channel"] = 1.5; }, Outcome::argumentError, nullptr,
         "Column.channel: expected an int, got double"},
        {"channel absent is none", [](Json& j) { j.erase("channel"); }, Outcome::ok,
         [](const Column& c) { EXPECT_FALSE(c.channel); }},
        {"language absent", [](Json& j) { j.erase("language"); }, Outcome::typeError},
        {"persona a number", [](Json& j) { j["persona_id"] = 5; }, Outcome::typeError},
        {"chatList a text", [](Json& j) { j["chatList"] = "rows"; }, Outcome::typeError},
        {"chatList absent", [](Json& j) { j.erase("chatList"); }, Outcome::typeError},
        {"chatList entry a number", [](Json& j) { j["chatList"] = Json::array({1}); }, Outcome::argumentError, nullptr,
         "Column.chatList entry: expected a JSON object, got int"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSessionEnv fake;
        // The column holds one valid row, so an error in a case comes from its own change and not
        // from the row.
        Json j = test::column(1, "en", "Bo", {sampleRow()}).toJson();
        c.change(j);
        switch (c.outcome) {
        case Outcome::ok: c.check(Column::fromJson(j, fake.env())); break;
        case Outcome::typeError: EXPECT_THROW(Column::fromJson(j, fake.env()), JsonTypeError); break;
        case Outcome::argumentError:
            // EXPECT_THROW looks at the type alone, so the exception is caught by hand to compare
            // its text. One of another type passes this catch and leaves the test body, and the
            // later cases do not run.
            try {
                Column::fromJson(j, fake.env());
                // Reached only when fromJson returned normally. It records a failure without
                // throwing, so the loop goes on to the next case.
                ADD_FAILURE() << "no error";
            } catch (const std::invalid_argument& e) {
                if (c.message) {
                    EXPECT_STREQ(e.what(), c.message);
                }
            }
            break;
        }
    }
}

TEST(Column, EachReadWithoutUuidGetsAFreshOneYetStaysEqual) {
    // Both reads share this env, so they draw id7-1 and id7-2. If equality counted the uuid, a
    // stored column without one would differ from itself at each reading.
    FakeSessionEnv fake;
    Json j = test::column(1, "en", "Bo").toJson();
    j.erase("col_uuid");
    const Column a = Column::fromJson(j, fake.env());
    const Column b = Column::fromJson(j, fake.env());
    EXPECT_NE(a.colUuid, b.colUuid);
    EXPECT_EQ(a, b);
}

TEST(Column, CopyWithKeepsOmittedAndClearsPersonaOnlyWhenAsked) {
    Column c = test::column(1, "en", "Bo", {sampleRow()});
    c.personaId = "p";
    EXPECT_EQ(c.copyWith({.name = "Al"}).personaId, "p");
    // An empty optional that is passed counts as a given value and clears the persona; leaving the
    // field out keeps it, as the line above shows. The two must stay distinct.
    EXPECT_EQ(c.copyWith({.personaId = std::optional<QString>()}).personaId, std::nullopt);
    // The same holds for the rows: an empty list that is passed removes them all, while the fields
    // not named keep their values.
    const Column moved = c.copyWith({.messages = QList<Message>{}});
    EXPECT_TRUE(moved.chatList.isEmpty());
    EXPECT_EQ(c.chatList.size(), 1);  // the original keeps its rows
    EXPECT_EQ(moved.colN, c.colN);
    EXPECT_EQ(moved.colUuid, c.colUuid);
    EXPECT_EQ(c.displayName(), "en-Bo");
}

}  // namespace
}  // namespace lintra
