/*
 * Covers how rooms leave the app and come back: the JSON archive with its reader, the names of
 * exported files, and the CSV table of one room. Archive tests encode rooms and decode them again,
 * feed the reader broken texts and check its exact errors, and hold its memory use down on a huge
 * input. CSV tests write a table from fixture rows and split it again with a small parser of their
 * own, so that they check what a spreadsheet would show as well as the raw text. A single instant,
 * kT, underlies the archive date, file stamps and CSV times.
 */
#include "app/domain/session/conversation_archive.h"
#include "app/domain/json/bounded_json.h"
#include "app/domain/session/export_names.h"
#include "app/domain/session/session_csv.h"

#include "tests/app/domain/session/session_fixtures.h"

#include <QFile>

#include <gtest/gtest.h>

namespace lintra {
namespace {

using test::column;
using test::FakeSessionEnv;
using test::sourceRow;
using test::translationRow;

constexpr std::int64_t kT = 1'700'000'000'000;  // 2023-11-14 22:13:20 UTC

// Returns the keys in iteration order, so a writer that reorders them is noticed.
std::vector<std::string> keysOf(const Json& j) {
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    return keys;
}

TEST(ConversationArchive, EncodesInOrderAndDecodesBackToEqualRooms) {
    FakeSessionEnv fake;
    // The quotes and the comma in the row's text have to survive JSON escaping.
    Session a = test::roomOf(fake, {column(0, "en", "Ann", {sourceRow("s", 10, 0, "hi, \"you\"", "en")}),
                                    column(1, "de", "Ben", {translationRow("t", 10, 0, "hallo", "de")})});
    // A room without rows and with a name outside Latin-1 must survive as well.
    Session b = test::roomOf(fake, {column(0, "ja", QString::fromUtf8("花子"))});
    const std::string text =
        ConversationArchive::encode({a.toJson(), b.toJson()}, "1.2.0+45", QString::fromUtf8("Büro-Mac"), kT);
    const Json root = Json::parse(text);
    EXPECT_EQ(keysOf(root),
              (std::vector<std::string>{"format", "version", "exportedAt", "appVersion", "device", "sessions"}));
    EXPECT_EQ(root["format"], "lintra_conversations");
    // The type is checked apart from the value, because the JSON library holds 1.0 equal to 1,
    // while the archive reader refuses 1.0 as a version.
    EXPECT_TRUE(root["version"].is_number_integer());
    EXPECT_EQ(root["version"], 1);
    EXPECT_EQ(root["exportedAt"], "2023-11-14T22:13:20.000Z");
    EXPECT_EQ(root["appVersion"], "1.2.0+45");
    EXPECT_EQ(root["device"], "Büro-Mac");

    const auto rooms = ConversationArchive::decode(text);
    // Fatal, since rooms[0] and rooms[1] are read next.
    ASSERT_EQ(rooms.size(), 2u);
    EXPECT_EQ(rooms[0], a.toJson());
    // Equal JSON isn't enough: the room rebuilt from it must equal the original Session too.
    EXPECT_EQ(Session::fromJson(rooms[0], fake.env()), a);
    EXPECT_EQ(Session::fromJson(rooms[1], fake.env()), b);
    EXPECT_EQ(keysOf(rooms[0]), keysOf(a.toJson()));  // key order survives the archive
}

TEST(ConversationArchive, RefusesWhatItCannotRead) {
    struct Case {
        std::string text;
        const char* error;
    };
    // The errors follow the depth of the problem: unreadable text, then a missing or foreign
    // format, then the version, then the sessions list, then its entries. A version has to be an
    // integer, so "1", 1.0 and a missing one all get the message about a newer version, with the
    // value as it was read. One bad entry refuses the whole archive, even between good ones.
    const Case cases[] = {
        {"", "Not a JSON file"},
        {"{\"format\":", "Not a JSON file"},
        {"\xff\xfe{}", "Not a JSON file"},
        {"[1,2]", "Not a Lintra conversations archive"},
        {R"({"version":1,"sessions":[]})", "Not a Lintra conversations archive"},
        {R"({"format":"lintra_settings","version":1,"sessions":[]})", "Not a Lintra conversations archive"},
        {R"({"format":"lintra_conversations","version":2,"sessions":[]})",
         "Archive version 2 is newer than this app can read"},
        {R"({"format":"lintra_conversations","version":"1","sessions":[]})",
         "Archive version 1 is newer than this app can read"},
        {R"({"format":"lintra_conversations","version":1.0,"sessions":[]})",
         "Archive version 1.0 is newer than this app can read"},
        {R"({"format":"lintra_conversations","sessions":[]})", "Archive version null is newer than this app can read"},
        {R"({"format":"lintra_conversations","version":1})", "Archive has no sessions list"},
        {R"({"format":"lintra_conversations","version":1,"sessions":{}})", "Archive has no sessions list"},
        {R"({"format":"lintra_conversations","version":1,"sessions":[{},3,{}]})", "Malformed session entry"},
        {R"({"format":"lintra_conversations","version":1,"sessions":[null]})", "Malformed session entry"},
        // Nesting no archive of ours has, and which would exhaust the stack when copied or printed.
        {R"({"format":"lintra_conversations","version":1,"sessions":[{"title":)" + std::string(100000, '[') +
             std::string(100000, ']') + "}]}",
         "Not a Lintra conversations archive"},
    };
    for (const Case& c : cases) {
        try {
            ConversationArchive::decode(c.text);
            // Reached only if decode returns. An exception of another type isn't caught here and
            // fails the test through the framework.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ArchiveFormatError& e) {
            EXPECT_STREQ(e.what(), c.error) << c.text;
        }
    }
    // Older versions and unknown extra fields read.
    EXPECT_EQ(ConversationArchive::decode(R"({"format":"lintra_conversations","version":0,"sessions":[{"x":1}]})").size(),
              1u);
}

// The peak of the process's resident memory since the last reset.
std::int64_t residentPeakKb() {
    // Reads a Linux proc file; on a system without it the result is -1, which the caller takes as
    // no measurement.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toLongLong();
    return -1;
}

void resetResidentPeak() {
    // Writing 5 to this Linux file sets the recorded peak back to the current resident size. If it
    // can't be opened, the peak simply stays as it was.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    // Reserving the full size avoids regrowth, which would copy the text and briefly hold two
    // buffers for inputs of many megabytes.
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(ConversationArchive, AnArchiveOfManyTinyValuesIsReadWithoutATreeOfItAndItsRoomsAreCounted) {
    const std::string head = R"({"format":"lintra_conversations","version":1,)";
    // 24 MiB of empty objects beside the rooms and inside one: as a tree, well over half a gigabyte.
    constexpr std::size_t kTiny = 8u << 20;
    // The closing {} has no comma after it, which keeps the list valid JSON.
    const std::string tiny = repeated("{},", kTiny) + "{}";
    const std::string text = head + R"("notes":[)" + tiny + R"(],"sessions":[{"title":"a","notes":[)" + tiny +
                             R"(]},{"title":"b"}]})";
    // Reset only after the text is built, so the memory of the input is in both readings and their
    // difference is the reader's own share.
    resetResidentPeak();
    const std::int64_t before = residentPeakKb();
    // The result is a list of views, which own no text, so the input must outlive them.
    const std::vector<std::string_view> rooms = ConversationArchive::sessionTexts(text);
    const std::int64_t after = residentPeakKb();
    ASSERT_EQ(rooms.size(), 2u);
    // The second argument is the largest size accepted; this room takes a few bytes and fits
    // easily within 1024.
    EXPECT_EQ(ConversationArchive::readSession(rooms[1], 1024)["title"], "b");
    // Both readings are in KiB, so 64 * 1024 allows 64 MiB of growth. The check is skipped where
    // no reading could be had.
    if (before > 0 && after > 0) EXPECT_LT(after - before, 64 * 1024) << "resident peak grew by " << (after - before) << " KiB";
    // A room larger than the bound given is refused as too large, unread.
    try {
        // The first room holds about 24 MiB of empty objects, far over the bound of 1024.
        ConversationArchive::readSession(rooms[0], 1024);
        ADD_FAILURE() << "read";
    } catch (const JsonReadError& e) {
        EXPECT_EQ(e.reason(), JsonReadError::Reason::tooLarge);
    }

    // One room more than an archive may hold is refused whole, before any is read.
    const auto entries = [&](std::size_t n) { return head + R"("sessions":[)" + repeated("{},", n - 1) + "{}]}"; };
    // Exactly the maximum is still accepted. The helper writes n - 1 entries with a comma and one
    // without; n must be at least 1, since the unsigned n - 1 would wrap at 0.
    EXPECT_EQ(ConversationArchive::sessionTexts(entries(ConversationArchive::kMaxSessions)).size(),
              ConversationArchive::kMaxSessions);
    try {
        ConversationArchive::sessionTexts(entries(ConversationArchive::kMaxSessions + 1));
        ADD_FAILURE() << "accepted";
    } catch (const ArchiveFormatError& e) {
        // The reason lets callers tell this refusal from the others without comparing message
        // text.
        EXPECT_EQ(e.reason(), ArchiveFormatError::Reason::tooManyRooms);
        EXPECT_STREQ(e.what(), "Archive holds more than 100000 rooms");
    }
}

TEST(ConversationArchive, TheRoomsTextsAreFoundAsTheReaderFindsThem) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> titles;
    } cases[] = {
        {"strings with brackets and escapes", R"({"format":"lintra_conversations","version":1,"sessions":[{"title":"[{\"]}"},{"title":"\\"}]})",
         {"[{\"]}", "\\"}},
        {"blanks everywhere", "\xEF\xBB\xBF { \"format\" : \"lintra_conversations\" ,\n\"version\":1 , \"sessions\" :\t[ {\"title\":\"a\"} ,\r\n{ \"title\" : \"b\" } ] } ",
         {"a", "b"}},
        {"the last of a repeated key", R"({"sessions":[{"title":"old"}],"format":"lintra_conversations","version":1,"sessions":[{"title":"new"}]})",
         {"new"}},
        {"an escaped key", R"({"format":"lintra_conversations","version":1,"sess\u0069ons":[{"title":"x"}]})", {"x"}},
        {"numbers and nesting beside", R"({"version":1,"x":[1,-2.5e3,true,null,{"a":[[]]}],"format":"lintra_conversations","sessions":[]})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> titles;
        // Titles are read from the parsed rooms, so a wrongly cut room shows up as a parse error
        // or a wrong title.
        for (const Json& room : ConversationArchive::decode(c.text)) titles.push_back(room["title"].get<std::string>());
        EXPECT_EQ(titles, c.titles);
    }
}

TEST(ExportNames, StampsAndFileNames) {
    const QTimeZone utc = QTimeZone::utc();
    EXPECT_EQ(exportStamp(kT, utc), "20231114_221320");
    // The zone moves the clock time in the name: one hour east, 22:13:20 becomes 23:13:20.
    EXPECT_EQ(exportStamp(kT, QTimeZone(3600)), "20231114_231320");
    // Only the device part is cleaned: the colon becomes an underscore and blanks stay. This name
    // has no extension, while the CSV name below brings its own.
    EXPECT_EQ(archiveBaseName("My Mac: Pro", kT, utc), "lintra_all_20231114_221320_My Mac_ Pro");
    EXPECT_EQ(sessionCsvFileName(kT, "Team / Weekly?", utc), "lintra_session_20231114_221320_Team _ Weekly_.csv");
    EXPECT_EQ(csvTimestamp(kT, utc), "2023-11-14 22:13:20");
}

TEST(ExportNames, SafeFileName) {
    struct Case {
        QString in, out;
    };
    // Runs of blanks, tabs and line breaks shrink to one blank and the ends are trimmed. Each
    // forbidden or other control character becomes its own underscore, so nine in a row give nine.
    // A name with nothing left becomes a single underscore. The limit is 80 UTF-16 units: after 79
    // letters an emoji would take units 80 and 81, so it is dropped whole and 79 remain.
    const Case cases[] = {
        {"plain name", "plain name"},
        {"  a\t\n  b  ", "a b"},
        {"\\/:*?\"<>|", "_________"},
        {"   ", "_"},
        {"", "_"},
        {QString("a") + QChar(0x01) + QChar(0x1F) + "b", "a__b"},
        {QString::fromUtf8("Grüße 会議"), QString::fromUtf8("Grüße 会議")},
        {QString(79, 'x') + "  yyyy", QString(79, 'x')},                 // cut to 80, trailing blank removed
        {QString(100, 'z'), QString(80, 'z')},
        {QString(79, 'e') + QString::fromUtf8("😀") + "tail", QString(79, 'e')},  // never half a pair
    };
    for (const Case& c : cases) EXPECT_EQ(safeFileName(c.in), c.out) << c.in.toStdString();
}

TEST(ExportNames, ZoneLabels) {
    // A short abbreviation made of letters is used in lower case. One letter, six letters, a digit
    // or a full zone name lead to the offset instead.
    EXPECT_EQ(exportZoneLabel("CET", 3600), "cet");
    EXPECT_EQ(exportZoneLabel("UTC", 0), "utc");
    EXPECT_EQ(exportZoneLabel("AEDT", 39600), "aedt");
    EXPECT_EQ(exportZoneLabel("-03", -3 * 3600), "utc-0300");
    // 19800 seconds are 5 hours and 30 minutes, hence +0530.
    EXPECT_EQ(exportZoneLabel("India Standard Time", 19800), "utc+0530");
    EXPECT_EQ(exportZoneLabel("A", 0), "utc+0000");
    // The sign is split off before dividing: 34200 seconds are 9 hours 30 minutes, so the result
    // is -0930.
    EXPECT_EQ(exportZoneLabel("ABCDEF", -9 * 3600 - 1800), "utc-0930");
    EXPECT_EQ(exportZoneLabel("C3T", 0), "utc+0000");

    // The first argument is the time that decides the zone label; the second is used in its place
    // when there is none.
    EXPECT_EQ(csvTimestampHeader(kT, 0, QTimeZone::utc()), "timestamp_utc");
    EXPECT_EQ(csvTimestampHeader(kT, 0, QTimeZone(-3 * 3600)), "timestamp_utc-0300");
    const QTimeZone berlin("Europe/Berlin");
    // A named zone depends on the system's time zone data; without it the checks below would mean
    // nothing.
    ASSERT_TRUE(berlin.isValid());
    EXPECT_EQ(csvTimestampHeader(kT, 0, berlin), "timestamp_cet");         // November
    // 120 days before kT is mid-July, so Berlin is on summer time. The LL suffix matters, as the
    // product of about 10.4 billion doesn't fit in 32 bits.
    EXPECT_EQ(csvTimestampHeader(std::nullopt, kT - 120LL * 86'400'000, berlin), "timestamp_cest");  // July: now
}

// A reader of the written table, as a spreadsheet would split it.
std::vector<std::vector<QString>> parseCsv(const QString& text) {
    // Starts with one open record, so even an empty text yields one record with one empty field.
    std::vector<std::vector<QString>> records(1);
    QString field;
    bool quoted = false, inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            // Inside quotes a doubled quote stands for one: both characters are consumed and one
            // is kept. This must come before the test for a closing quote, which would otherwise
            // end the field early.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                inQuotes = false;
            } else {
                // Commas and line breaks inside quotes are plain text and don't split the field.
                field += c;
            }
        } else if (c == '"') {
            inQuotes = quoted = true;
        } else if (c == ',') {
            records.back().push_back(field);
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            records.back().push_back(field);
            field.clear();
            records.emplace_back();
            // Steps over the line feed of the pair, which would otherwise start the next record's
            // first field.
            ++i;
        } else {
            field += c;
        }
    }
    // The last field has no separator after it, so it is added here.
    records.back().push_back(field);
    return records;
}

TEST(SessionCsv, OneFieldPerColumnEvenWithTwoRowsAtOneTime) {
    FakeSessionEnv fake;
    // Six rows fall on three times. At kT + 1000 the first column has two rows, and the last two
    // columns share both language and name.
    Session s = test::roomOf(
        fake, {column(0, "en", "Ann", {sourceRow("a", kT, 0, "Hello, world", "en"),
                                       sourceRow("b", kT + 1000, 0, "first", "en"),
                                       sourceRow("c", kT + 1000, 0, "second", "en")}),
               column(1, "de", "Ben", {translationRow("d", kT, 0, "Sag \"hallo\"", "de"),
                                       translationRow("e", kT + 1000, 0, " spaced ", "de")}),
               column(2, "de", "Ben", {translationRow("f", kT + 2000, 0, "=SUM(A1)", "de")})});
    const QString csv = sessionCsv(s, 0, QTimeZone::utc());
    const auto records = parseCsv(csv);
    // The header and one record for each distinct time, not for each row.
    ASSERT_EQ(records.size(), 4u);
    // The second column labelled de-Ben gets a number, so the headings stay distinct.
    const std::vector<QString> header{"timestamp_utc", "en-Ann", "de-Ben", "de-Ben (2)"};
    EXPECT_EQ(records[0], header);
    for (const auto& r : records) EXPECT_EQ(r.size(), header.size());
    EXPECT_EQ(records[1], (std::vector<QString>{"2023-11-14 22:13:20", "Hello, world", "Sag \"hallo\"", ""}));
    // Two rows of one column at the same time share a field, joined by a line break in row order,
    // so the columns after it don't shift.
    EXPECT_EQ(records[2], (std::vector<QString>{"2023-11-14 22:13:21", "first\nsecond", " spaced ", ""}));
    // Columns with no row at that time stay empty, and text starting with an equals sign gets an
    // apostrophe in front.
    EXPECT_EQ(records[3], (std::vector<QString>{"2023-11-14 22:13:22", "", "", "'=SUM(A1)"}));
    // Checked on the raw text, because the parser has already undone the doubling of quotes.
    EXPECT_TRUE(csv.contains("\"Sag \"\"hallo\"\"\""));
    EXPECT_FALSE(csv.endsWith("\r\n"));
}

// Commas, quotes, line breaks and blanks at either end call for quoting. A leading =, +, -, @ or
// tab, which a spreadsheet may take as the start of a formula, gets an apostrophe first. The
// apostrophe goes inside the quotes when both apply, as with =A1,B1. An equals sign further in, as
// in a=b, changes nothing.
TEST(SessionCsv, FieldQuotingAndFormulaGuard) {
    EXPECT_EQ(csvField("plain"), "plain");
    EXPECT_EQ(csvField("a,b"), "\"a,b\"");
    EXPECT_EQ(csvField("say \"x\""), "\"say \"\"x\"\"\"");
    EXPECT_EQ(csvField("two\nlines"), "\"two\nlines\"");
    EXPECT_EQ(csvField(" edge"), "\" edge\"");
    EXPECT_EQ(csvField("edge "), "\"edge \"");
    EXPECT_EQ(csvField(""), "");
    EXPECT_EQ(csvField("+1 555"), "'+1 555");
    EXPECT_EQ(csvField("-5 degrees"), "'-5 degrees");
    EXPECT_EQ(csvField("@cmd"), "'@cmd");
    EXPECT_EQ(csvField("\tx"), "'\tx");
    EXPECT_EQ(csvField("=A1,B1"), "\"'=A1,B1\"");
    EXPECT_EQ(csvField("a=b"), "a=b");
}

TEST(SessionCsv, RoomWithoutRowsHasTheHeaderOfNow) {
    FakeSessionEnv fake;
    Session s = test::roomOf(fake, {column(0, "en", "Ann")});
    const QTimeZone berlin("Europe/Berlin");
    // With no row to give a time, the label comes from the passed current time, here in July.
    EXPECT_EQ(sessionCsv(s, kT - 120LL * 86'400'000, berlin), "timestamp_cest,en-Ann");
    Session none = test::roomOf(fake, {});
    // A room without columns still has the time heading, with no comma after it.
    EXPECT_EQ(sessionCsv(none, kT, berlin), "timestamp_cet");
}

}  // namespace
}  // namespace lintra
