/*
 * Feeds broken, extreme and randomly changed JSON to the room, history and archive readers and
 * checks which errors come out and what still reads. Many of the tests start from sampleRoom, a
 * two-column room written to JSON, and damage it as a tree or as bytes. An archive is handled in
 * two steps: ConversationArchive::decode accepts or refuses the whole text, then Session::fromJson
 * reads each entry by itself. The last two tests hold fromJsonText and roomJsonText, which work on
 * text directly, to the results of the way through a tree.
 */
#include "app/domain/session/conversation_archive.h"
#include "app/domain/session/histories.h"
#include "app/domain/session/room_text.h"

#include "tests/app/domain/session/session_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>

namespace lintra {
namespace {

using test::column;
using test::FakeSessionEnv;
using test::sourceRow;
using test::translationRow;

// The room mixes a failed row, a vexa answer that names row s as its source and has audio, and
// plain rows, so damage can hit many kinds of field. Row s is the one the tests reach as
// chatColumns[0].chatList[0].
Json sampleRoom(FakeSessionEnv& fake) {
    Message failed = translationRow("f", 20, 0, QString::fromUtf8("partial\n⚠ E1"), "fr");
    failed.error = true;
    Message answer = translationRow("v", 30, 1, "answer", "en", false);
    answer.origin = SourceMode::vexa;
    answer.sourceMsgId = "s";
    answer.audio = {"x.ogg"};
    Session s = test::roomOf(fake, {column(0, "en", "Ann", {sourceRow("s", 20, 0, "hello", "en"), answer}),
                                    column(1, "fr", "Bo", {failed, translationRow("t", 30, 1, "oui", "fr")})});
    s.speakVoiceOrDraw([] { return true; });
    return s.toJson();
}

// What the room history does with an archive: nothing unless the whole file decodes, then every
// entry that reads as a room.
struct ImportResult {
    int imported = 0;
    int unreadable = 0;
};
ImportResult importInto(Histories& stored, const std::string& text, const SessionEnv& env) {
    // decode throws before the loop starts, so an ArchiveFormatError leaves stored as it was; it
    // is not caught here and reaches the caller.
    const std::vector<Json> entries = ConversationArchive::decode(text);
    ImportResult r;
    for (const Json& e : entries) {
        try {
            // The room is read in full before stored is assigned, so an entry that throws changes
            // nothing and the loop goes on to the next.
            stored = stored.upsertHistory(std::make_shared<Session>(Session::fromJson(e, env)));
            ++r.imported;
        } catch (const JsonTypeError&) {
            ++r.unreadable;
        } catch (const std::invalid_argument&) {
            ++r.unreadable;
        }
    }
    return r;
}

TEST(MalformedInput, RoomFileTable) {
    // The kind of error is fixed case by case and does not follow from the JSON type alone: a
    // number in place of a column gives JsonTypeError, a text in place of a row
    // std::invalid_argument.
    enum Outcome { reads, typeError, argumentError };
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        Outcome outcome;
    };
    // Numbers are where the fields differ most. A timestamp of 2.0 is refused for being a
    // floating-point value though it is whole, while 18446744073709551615, too large for a signed
    // 64-bit integer, is read. For col_n the values -1, 2147483647 and 1e40 are all refused, yet
    // the same 2147483647 in display_n or userColN lets the room through.
    const Case cases[] = {
        {"columns element a number", [](Json& j) { j["chatColumns"][0] = 3; }, typeError},
        {"columns element a list", [](Json& j) { j["chatColumns"][0] = Json::array(); }, typeError},
        {"columns element null", [](Json& j) { j["chatColumns"][1] = nullptr; }, typeError},
        {"columns a map", [](Json& j) { j["chatColumns"] = Json::object(); }, reads},
        {"row a text", [](Json& j) { j["chatColumns"][0]["chatList"][0] = "row"; }, argumentError},
        {"row without content", [](Json& j) { j["chatColumns"][0]["chatList"][0].erase("content"); }, typeError},
        {"row role unknown", [](Json& j) { j["chatColumns"][0]["chatList"][0]["role"] = "bot"; }, argumentError},
        {"row timestamp huge unsigned",
         [](Json& j) { j["chatColumns"][0]["chatList"][0]["timestamp"] = std::uint64_t(-1); }, reads},
        {"row timestamp fractional", [](Json& j) { j["chatColumns"][0]["chatList"][0]["timestamp"] = 2.0; }, typeError},
        {"row completed text", [](Json& j) { j["chatColumns"][0]["chatList"][0]["completed"] = "true"; }, typeError},
        {"column name a map", [](Json& j) { j["chatColumns"][0]["name"] = Json::object(); }, argumentError},
        {"column col_n null", [](Json& j) { j["chatColumns"][0]["col_n"] = nullptr; }, typeError},
        {"column col_n huge", [](Json& j) { j["chatColumns"][0]["col_n"] = 1e40; }, typeError},
        {"column col_n at the int limit", [](Json& j) { j["chatColumns"][0]["col_n"] = 2147483647; }, typeError},
        {"column col_n negative", [](Json& j) { j["chatColumns"][0]["col_n"] = -1; }, typeError},
        {"column display_n at the int limit", [](Json& j) { j["chatColumns"][0]["display_n"] = 2147483647; }, reads},
        {"row speaker at the int limit",
         [](Json& j) { j["chatColumns"][0]["chatList"][0]["userColN"] = 2147483647; }, reads},
        {"column channel text", [](Json& j) { j["chatColumns"][0]["channel"] = "1"; }, argumentError},
        {"every top-level field wrong", [](Json& j) {
             for (const char* k : {"title", "renamed", "filename", "modifiedAt", "createdAt", "session_id",
                                   "persona_id", "speak_voice", "structuralRevision"})
                 j[k] = Json::array({1, {{"a", nullptr}}});
         }, reads},
        {"empty map", [](Json& j) { j = Json::object(); }, reads},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSessionEnv fake;
        Json j = sampleRoom(fake);
        c.change(j);
        switch (c.outcome) {
        case reads: EXPECT_NO_THROW(Session::fromJson(j, fake.env())); break;
        case typeError: EXPECT_THROW(Session::fromJson(j, fake.env()), JsonTypeError); break;
        case argumentError: EXPECT_THROW(Session::fromJson(j, fake.env()), std::invalid_argument); break;
        }
    }
}

TEST(MalformedInput, SpeakerAndShownNumbersOutsideAnyRoomAreNone) {
    // The largest 32-bit int, a number that needs more than 32 bits and a negative one all read as
    // -1, which stands for no speaker, and the room itself is kept.
    for (const std::int64_t n : {std::int64_t(2147483647), std::int64_t(1) << 40, std::int64_t(-5)}) {
        SCOPED_TRACE(n);
        FakeSessionEnv fake;
        Json j = sampleRoom(fake);
        j["chatColumns"][0]["chatList"][0]["userColN"] = n;
        const Session s = Session::fromJson(j, fake.env());
        EXPECT_EQ(s.chatColumns()[0].chatList[0].userColN, -1);
    }
    FakeSessionEnv fake;
    Json j = sampleRoom(fake);
    j["chatColumns"][0]["display_n"] = 2147483647;
    const Session s = Session::fromJson(j, fake.env());
    EXPECT_EQ(s.chatColumns()[0].displayN, 0);
}

TEST(MalformedInput, ABadArchiveLeavesStoredRoomsUntouched) {
    FakeSessionEnv fake;
    Histories stored({std::make_shared<Session>(Session::fromJson(sampleRoom(fake), fake.env()))});
    const Histories before = stored;
    Json room = sampleRoom(fake);
    // The other filename matters: had a failing import stored this room first, stored would hold
    // two rooms and the size check would fail.
    room["filename"] = "other";

    // The last text puts a good room before a list that is no room. decode refuses the text as a
    // whole, so the good room is not stored either.
    for (const std::string& bad :
         {std::string("{"), std::string(R"({"format":"lintra_conversations","version":7,"sessions":[]})"),
          std::string(R"({"format":"lintra_conversations","version":1,"sessions":[1]})"),
          R"({"format":"lintra_conversations","version":1,"sessions":[)" + room.dump() + ",[]]}"}) {
        EXPECT_THROW(importInto(stored, bad, fake.env()), ArchiveFormatError);
        EXPECT_EQ(stored, before);
        EXPECT_EQ(stored.size(), 1);
    }

    // An unreadable room is counted and costs no other room.
    Json broken = room;
    broken["chatColumns"][0]["chatList"][0]["role"] = "bot";
    broken["filename"] = "broken";
    // The broken room comes first, so the good one is reached only if the loop goes on after a
    // failure. Its role is wrong but it is still a map, which is enough for decode.
    const std::string text = ConversationArchive::encode({broken, room}, "1", "dev", 0);
    const ImportResult r = importInto(stored, text, fake.env());
    EXPECT_EQ(r.imported, 1);
    EXPECT_EQ(r.unreadable, 1);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0], before[0]);
    EXPECT_EQ(stored[1].filename(), "other");
}

TEST(MalformedInput, HostileArchivesAreFormatErrors) {
    const std::string head = R"({"format":"lintra_conversations","version":1,"sessions":[)";
    std::string wide = R"({"format":"lintra_conversations","version":1,)";
    for (int i = 0; i < 80'000; ++i) wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    wide += R"("sessions":[{"filename":"w"}]})";
    // The two messages tell the refusals apart: a text cut short and 1e400, beyond the largest
    // double of about 1.8e308, fail as JSON, whereas 50 000 nested lists fail as an archive.
    // Brackets within a string add no level, so that text reads.
    const struct {
        const char* name;
        std::string text;
        const char* error;  // none: reads
    } cases[] = {
        {"50 000 levels", head + std::string(50'000, '[') + std::string(50'000, ']') + "]}",
         "Not a Lintra conversations archive"},
        {"brackets in strings are no nesting", head + R"({"title":")" + std::string(50'000, '[') + R"("}]})", nullptr},
        {"1e400 in a room", head + R"({"createdAt":1e400}]})", "Not a JSON file"},
        {"1e400 as the version", R"({"format":"lintra_conversations","version":1e400,"sessions":[]})",
         "Not a JSON file"},
        {"80 000 keys", wide, nullptr},
        {"cut short", head, "Not a JSON file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.error) {
            EXPECT_EQ(ConversationArchive::decode(c.text).size(), 1u);
            continue;
        }
        try {
            ConversationArchive::decode(c.text);
            ADD_FAILURE() << "decoded";
        } catch (const ArchiveFormatError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

// Random values of every JSON kind, with the texts the readers look for.
Json randomValue(std::mt19937& rng) {
    static const Json pool[] = {nullptr, true, false, 0, -1, 1, 7, 1.5, -2.5, 1e300, std::uint64_t(-1), "", "x",
                                "user", "assistant", "speak", "vexa", "male", "1", "true", "\u26A0 ", "\n\u26A0 e",
                                Json::array(), Json::object(), Json::array({"a", 1}), Json{{"col_n", 1}}};
    return pool[rng() % std::size(pool)];
}

// Lists the node itself and then everything below it, parents before children. The pointers hold
// only while the tree keeps its shape.
void collect(Json& node, std::vector<Json*>& out) {
    out.push_back(&node);
    if (node.is_structured())
        for (Json& child : node) collect(child, out);
}

void mutateTree(Json& root, std::mt19937& rng) {
    std::vector<Json*> nodes;
    // The nodes are collected anew on every call because the edit below may free some of them;
    // with one edit per call no stale pointer is used.
    collect(root, nodes);
    Json& target = *nodes[rng() % nodes.size()];
    // An edit that does not fit the node's kind, such as erasing a key from a number, leaves the
    // tree unchanged, so a round may change nothing.
    switch (rng() % 5) {
    case 0: target = randomValue(rng); break;
    case 1:
        if (target.is_object() && !target.empty()) {
            auto it = target.begin();
            std::advance(it, rng() % target.size());
            target.erase(it.key());
        }
        break;
    case 2:
        if (target.is_array() && !target.empty()) target.push_back(target[rng() % target.size()]);
        break;
    case 3: target = Json::array({target}); break;
    case 4:
        if (target.is_object()) target[std::string(1, char('a' + rng() % 26))] = randomValue(rng);
        break;
    }
}

void mutateBytes(std::string& text, std::mt19937& rng) {
    // The remainder by the text's size needs a text that is not empty, and an earlier cut at
    // position 0 can leave none.
    if (text.empty()) return;
    const size_t at = rng() % text.size();
    switch (rng() % 4) {
    case 0: text[at] = char(rng() % 256); break;
    case 1: text.erase(at, 1 + rng() % 8); break;
    case 2: text.insert(at, 1, "{}[]\",:0\\"[rng() % 9]); break;
    case 3: text.resize(at); break;
    }
}

// Whatever a mutated archive holds, decoding and reading never fail other than with the errors the
// formats name, and whatever reads as a room writes back and reads again equal.
TEST(MalformedInput, RandomMutationsNeverCrashAndReadRoomsRoundTrip) {
    FakeSessionEnv fake;
    const Json room = sampleRoom(fake);
    const std::string archive = ConversationArchive::encode({room, room}, "1.0+1", "dev", 0);
    // The seed is fixed, so a failing iteration number leads to the same input on every run.
    std::mt19937 rng(20240501);
    int decoded = 0, rooms = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        // A third of the rounds damage bytes, which can break the JSON itself; the others damage
        // the parsed tree and dump it, so the text stays valid JSON and gets further into the
        // readers.
        if (i % 3 == 0) {
            text = archive;
            for (int k = 0, n = 1 + int(rng() % 3); k < n; ++k) mutateBytes(text, rng);
        } else {
            Json tree = Json::parse(archive);
            for (int k = 0, n = 1 + int(rng() % 4); k < n; ++k) mutateTree(tree, rng);
            text = tree.dump();
        }
        std::vector<Json> entries;
        try {
            entries = ConversationArchive::decode(text);
        } catch (const ArchiveFormatError&) {
            continue;
        }
        ++decoded;
        for (const Json& e : entries) {
            try {
                Session s = Session::fromJson(e, fake.env());
                ++rooms;
                // The room goes through text, not only through a tree, so escaping and number
                // formatting are part of the round trip.
                const Session back = Session::fromJson(Json::parse(s.toJson().dump()), fake.env());
                ASSERT_EQ(back, s) << "iteration " << i << ": " << e.dump();
            } catch (const JsonTypeError&) {
            } catch (const std::invalid_argument&) {
            }
        }
        // The history reader swallows per room, never the list.
        Json list = Json::array();
        for (const Json& e : entries) list.push_back(e);
        EXPECT_NO_THROW(Histories::fromJson(list, fake.env()));
    }
    // The loop exercised both the archive and the room readers.
    EXPECT_GT(decoded, 500);
    // Were every archive or room refused, the loop would compare nothing and still pass without
    // these floors.
    EXPECT_GT(rooms, 500);
}

// What reading a room's text gives: the room written back, or the kind and text of the failure.
std::string outcomeOf(const std::function<Session(SessionEnv)>& read) {
    // Each reading gets its own fake, so nothing the first reading did to its environment can show
    // up as a difference in the second.
    FakeSessionEnv fake;
    try {
        return roomJsonText(read(fake.env()), 0);
    } catch (const JsonReadError& e) {
        return std::string("not JSON: ") + e.what();
    } catch (const JsonTypeError& e) {
        return std::string("type: ") + e.what();
    } catch (const std::invalid_argument& e) {
        return std::string("argument: ") + e.what();
    }
}

void expectSameReading(const std::string& text) {
    constexpr JsonReadLimits limits{1u << 24, kMaxJsonDepth};
    const std::string viaTree =
        outcomeOf([&](SessionEnv env) { return Session::fromJson(readBoundedJson(text, limits), std::move(env)); });
    const std::string streamed =
        outcomeOf([&](SessionEnv env) { return Session::fromJsonText(text, limits, std::move(env)); });
    // Failures are compared by kind and message, so the streaming reader has to report the same
    // fault as the tree reader, not merely fail too.
    EXPECT_EQ(streamed, viaTree) << text;
}

TEST(MalformedInput, ReadingStraightFromTheTextAgreesWithReadingTheTree) {
    FakeSessionEnv fake;
    const std::string room = sampleRoom(fake).dump();
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = room;
        // Only the first match is replaced. For a pattern that is not in the text, find gives npos
        // and replace throws std::out_of_range, so the patterns have to match the dump exactly,
        // without spaces.
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // Repeated keys keep their last value; a number too large makes the reader read the text a
    // second time, which must not give the rows twice.
    const std::string fixed[] = {
        room,
        replaced(R"("chatList":[)", R"("chatList":[],"chatList":[)"),
        replaced(R"("chatList":[)", R"("chatList":[{"id":"gone"}],"chatList":[)"),
        replaced(R"("display_n":0)", R"("display_n":0,"chatList":[])"),
        replaced(R"("title":"Room")", R"("title":"Room","chatColumns":[{"col_n":5,"language":"de","chatList":[7]}])"),
        replaced(R"("chatList":[)", R"("chatList":[{"x":1e400},)"),
        replaced(R"("seq":-1,)", R"("seq":1e400,)"),
        replaced(R"("title":"Room")", R"("title":1e400)"),
        R"([{"chatColumns":[]}])",
        R"({"chatColumns":[{"col_n":0,"language":"en","chatList":[[],{}]}]})",
        R"({"chatColumns":[{"col_n":0,"chatList":[{}]}]})",
    };
    for (const std::string& text : fixed) expectSameReading(text);

    std::mt19937 rng(20261219);
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        if (i % 3 == 0) {
            text = room;
            for (int k = 0, n = 1 + int(rng() % 3); k < n; ++k) mutateBytes(text, rng);
        } else {
            Json tree = Json::parse(room);
            for (int k = 0, n = 1 + int(rng() % 4); k < n; ++k) mutateTree(tree, rng);
            text = tree.dump();
        }
        expectSameReading(text);
        // Stops at the first disagreement, whose message already holds the whole text.
        if (HasFailure()) break;
    }
}

TEST(MalformedInput, TheRoomsTextIsTheDumpOfItsTree) {
    FakeSessionEnv fake;
    // The text mixes quotes and a backslash, control characters with a short escape such as the
    // tab and without one such as 0x01, and characters of two, three and four UTF-8 bytes, as each
    // kind is written in its own way.
    Message odd = sourceRow("q\"\\", 5, 0, QString::fromUtf8("tab\tnl\nret\r\b\f\x01\x1f\x7f \u00e9 \u4e2d \U0001F600"), "en");
    // A surrogate without its partner has no valid UTF-8 form, and both writers must put the same
    // thing in its place.
    odd.rawContent = QString(QChar(0xD800)) + QStringLiteral("lone surrogate");
    odd.audio = {"a.ogg", "b \"c\".ogg"};
    odd.speechType = "vad";
    odd.startLostMs = 1250;
    Column withPersona = column(1, "fr", "Bo", {translationRow("t", 5, 0, "oui", "fr")});
    withPersona.personaId = "p1";
    withPersona.channel.reset();
    withPersona.displayN = -3;
    const std::vector<Session> rooms = [&] {
        std::vector<Session> out;
        out.push_back(Session::fromJson(sampleRoom(fake), fake.env()));
        out.push_back(test::roomOf(fake, {column(0, "en", "", {odd}), withPersona}));
        out.push_back(test::roomOf(fake, {}));
        out.push_back(test::roomOf(fake, {column(0, "", "\"")}, -5));
        return out;
    }();
    for (const Session& room : rooms) {
        // roomJsonText is given the time while toJson takes none, so the fake's clock is set to
        // the same number before the two are compared.
        fake.now = -42;
        // With its default handler dump throws on invalid UTF-8; replace writes U+FFFD instead,
        // and -1 asks for the compact form.
        EXPECT_EQ(roomJsonText(room, -42), room.toJson().dump(-1, ' ', false, Json::error_handler_t::replace));
        fake.now = 1'700'000'000'123;
        EXPECT_EQ(roomJsonText(room, fake.now), room.toJson().dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

}  // namespace
}  // namespace lintra
