/*
 * Tests Session as a whole: a new room's defaults, the changes that updateSource,
 * updateTranslation and dispatch make, the queries, and writing and reading as JSON. An event goes
 * to a cell by the id of its row; the room works out the next CellState, carries it into that row,
 * tells the listeners and returns effects for the caller. The LiveRoom tests follow this path and
 * compare log entries and mutation counts exactly. The others mostly start from roomOf, where the
 * cell states are derived from the rows that were read.
 */
#include "app/domain/session/session.h"

#include "app/domain/clock/mono_clock.h"
#include "tests/support/fake_scheduler.h"

#include "tests/app/domain/session/session_fixtures.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace lintra {
namespace {

using namespace cell;
using test::FakeSessionEnv;
using test::ListenerLog;

// The exact key lists below rely on Json keeping its keys in the order of insertion.
std::vector<std::string> keysOf(const Json& j) {
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    return keys;
}

// A live room with two columns (en speaker 0, de listener 1) and the holder's listeners.
struct LiveRoom : testing::Test {
    // Order matters here: the initializer of room calls fake.env(), and the room keeps functions
    // that point to fake and to log. Declared before it, both are built first and destroyed last.
    FakeSessionEnv fake;
    ListenerLog log;
    Session room{fake.env()};

    void SetUp() override {
        room.addColumn(0, "c0", 0, 0, "en", "Ann");
        // The 5 is the number shown for this column and differs from its column number 1, so a
        // test can tell which of them was reported.
        room.addColumn(1, "c1", 5, 1, "de", "Ben");
        // Installed after the columns, so that adding them is not in the log and mutations starts
        // at 0. The structural revision did count them and stands at 2.
        room.installListeners(log.listeners());
    }
    // Takes positions in the lists, not column numbers. The reference may not outlive the next
    // change to the room, so tests copy the id out of it.
    const Message& rowAt(int colIndex, int rowIndex) const { return room.chatColumns()[colIndex].chatList[rowIndex]; }
};

TEST(SessionDefaults, NewRoomTakesNowAndFreshIds) {
    FakeSessionEnv fake;
    fake.now = 1'714'000'000'123;
    Session s(fake.env());
    // Without a name of its own, a room is filed under its creation time in milliseconds, written
    // as decimal text.
    EXPECT_EQ(s.filename(), "1714000000123");
    EXPECT_EQ(s.createdAt(), fake.now);
    EXPECT_EQ(s.modifiedAt(), fake.now);
    EXPECT_EQ(s.sessionId(), "id7-1");
    EXPECT_EQ(s.personaId(), "dev_default");
    EXPECT_EQ(s.structuralRevision(), 0);
    EXPECT_FALSE(s.speakVoice());
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(s.title()).hasMatch());
}

TEST(SessionDefaults, StandardEnvTakesTheEngineClockAndTimeOrderedRoomIds) {
    test::FakeScheduler scheduler;
    Container container{scheduler};
    MonoClock& clock = monoClock(container);
    Session s(SessionEnv::of(clock));
    EXPECT_EQ(s.createdAt(), clock.nowWallMs());
    // The third group must begin with 7, the version digit of a time-ordered UUID, and the fourth
    // with 8, 9, a or b, which carry the variant bits.
    const QRegularExpression v7("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    EXPECT_TRUE(v7.match(s.sessionId()).hasMatch()) << s.sessionId().toStdString();
    // The first 48 bits are the time in ms.
    EXPECT_EQ(QString(s.sessionId()).remove('-').left(12).toLongLong(nullptr, 16), clock.nowWallMs());
    EXPECT_TRUE(QRegularExpression("^[0-9a-f-]{36}$").match(makeUuid4()).hasMatch());
}

TEST_F(LiveRoom, JsonFormHasExactKeysAndWritesTheTimeOfWriting) {
    Json j = room.toJson();
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"title", "renamed", "chatColumns", "filename", "modifiedAt",
                                                   "createdAt", "session_id", "persona_id", "structuralRevision"}));
    fake.now += 5000;
    // A room without a voice leaves the key out, so one is drawn to make it appear. The function's
    // false stands for female, and true would give male.
    room.speakVoiceOrDraw([] { return false; });
    j = room.toJson();
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"title", "renamed", "chatColumns", "filename", "modifiedAt",
                                                   "createdAt", "session_id", "persona_id", "speak_voice",
                                                   "structuralRevision"}));
    EXPECT_EQ(j["speak_voice"], "female");
    EXPECT_EQ(j["modifiedAt"].get<std::int64_t>(), fake.now);
    EXPECT_TRUE(j["modifiedAt"].is_number_integer());
    EXPECT_EQ(j["createdAt"].get<std::int64_t>(), fake.now - 5000);
    EXPECT_TRUE(j["structuralRevision"].is_number_integer());
    EXPECT_EQ(room.modifiedAt(), fake.now - 5000);  // writing does not change the room
}

// The main road: a room changed event by event, written and read back.
TEST_F(LiveRoom, UtteranceCourseThroughDispatchAndBack) {
    // Must not lie before the room's creation, or the row would be refused.
    const std::int64_t ts = fake.now + 10;
    // An empty text opens the utterance: it creates the row and puts its cell into Listening
    // before a word is known.
    ASSERT_TRUE(room.updateSource(0, "", ts));
    const QString srcId = rowAt(0, 0).id;
    EXPECT_EQ(room.cellOf(srcId), CellState(Listening{0, SourceMode::speak}));
    // Column and timestamp are those of the first call, so both updates go to the same row. Each
    // passes the whole text so far, not just what was added.
    room.updateSource(0, "hello wor", ts);
    room.updateSource(0, "hello world", ts);
    EXPECT_EQ(room.chatColumns()[0].chatList.size(), 1);
    EXPECT_EQ(rowAt(0, 0).rawContent, "<user_speech>hello world</user_speech>");
    EXPECT_EQ(room.cellOf(srcId), CellState(Captured{"hello world", 0, SourceMode::speak}));

    // Creates the row in the other column. The equal timestamp ties it to the utterance, and the
    // source row's id is filled in from there.
    room.updateTranslation(1, ts, QString("de"), std::nullopt, 0);
    const QString trId = rowAt(1, 0).id;
    EXPECT_EQ(rowAt(1, 0).sourceMsgId, srcId);
    EXPECT_EQ(rowAt(1, 0).role, CellRole::translation);

    // Polish of the source, translation of the other column.
    auto fx = room.dispatch(srcId, TranslateOpened{srcId, 0, 1, CellKind::selfcheck, 0, 40'000, SourceMode::speak, true});
    // dispatch does not wait or start a timer itself: it returns the timeout as an effect for its
    // caller to carry out.
    EXPECT_EQ(fx, (std::vector<Effect>{ScheduleTimeout{srcId, 0, 40'000}}));
    room.dispatch(srcId, SelfcheckLanded{srcId, "Hello world."});
    EXPECT_EQ(rowAt(0, 0).content, "Hello world.");
    EXPECT_TRUE(rowAt(0, 0).completed);

    room.dispatch(trId, TranslateOpened{trId, 1, 2, CellKind::translate, 0, 41'000, SourceMode::speak, false});
    room.dispatch(trId, TranslateDelta{trId, 1, 2, "Hallo ", 42'000});
    EXPECT_EQ(rowAt(1, 0).content, "Hallo ");
    EXPECT_FALSE(rowAt(1, 0).completed);
    fx = room.dispatch(trId, TranslateLanded{trId, 1, 2, CellKind::translate, "Hallo Welt.", false, 47'000});
    // The landed text ends the wait, so what comes back is the order to cancel the timeout.
    EXPECT_EQ(fx, (std::vector<Effect>{CancelTimeout{trId}}));
    EXPECT_EQ(rowAt(1, 0).content, "Hallo Welt.");
    EXPECT_TRUE(rowAt(1, 0).completed);
    EXPECT_EQ(rowAt(1, 0).userColN, 0);

    // A CellState entry appears only when the kind of state changes. The third source update goes
    // from Captured to Captured and the delta from Rendering to Rendering, so neither adds one;
    // the update still logs its SourceMutated.
    EXPECT_EQ(log.eventNames(),
              (std::vector<QString>{"SourceMutated", "CellState-Idle-Listening", "SourceMutated",
                                    "CellState-Listening-Captured", "SourceMutated", "TranslationCellEnsured",
                                    "CellState-Captured-Polishing", "CellState-Polishing-Polished",
                                    "CellState-Idle-Rendering", "CellState-Rendering-Rendered"}));
    EXPECT_EQ(log.events[5].displayN, 5);  // column 1 shows as 5
    EXPECT_EQ(log.events[5].data, Json({{"lang", "de"}}));
    EXPECT_EQ(log.events[0].text, "");
    EXPECT_EQ(log.events[4].text, "hello world");
    EXPECT_EQ(log.events[0].msgIndex, 1);
    // One call for each updateSource, all three with spinning true; the translation row and the
    // dispatches add none.
    EXPECT_EQ(log.sourceCells, (std::vector<ListenerLog::SourceCell>{{srcId, 0, true}, {srcId, 0, true}, {srcId, 0, true}}));
    // Three source updates, one translation row, two dispatches for the polish and three for the
    // translation. The delta counts although it left no log entry, because it changed the row's
    // text.
    EXPECT_EQ(log.mutations, 3 + 1 + 2 + 3);

    const std::int64_t revision = room.structuralRevision();
    const Json written = room.toJson();
    const Session back = Session::fromJson(Json::parse(written.dump()), fake.env());
    // Equality leaves out the session id and the file name, so they are compared on their own
    // below.
    EXPECT_EQ(back, room);
    EXPECT_EQ(back.structuralRevision(), revision);
    EXPECT_EQ(back.sessionId(), room.sessionId());
    EXPECT_EQ(back.filename(), room.filename());
    EXPECT_EQ(back.createdAt(), room.createdAt());
    // The written form has no key for cells, so this state has been rebuilt from the fields of the
    // row.
    EXPECT_EQ(back.cellOf(trId), CellState(Rendered{"Hallo Welt.", 0, CellKind::translate, 0, SourceMode::speak}));
    EXPECT_EQ(back.chatColumns()[0].colUuid, "c0");
    // Writing the read room gives the same text (its time of writing aside).
    Json again = back.toJson();
    again["modifiedAt"] = written["modifiedAt"];
    EXPECT_EQ(again.dump(), written.dump());
}

// Columns of unequal length: a cell's text lands in its own row, whether it is the newest, the
// oldest or in the shorter column, and no other row changes.
TEST_F(LiveRoom, ACellLandsInItsOwnRowInColumnsOfUnequalLength) {
    for (int i = 0; i < 5; ++i) room.updateSource(0, QString("source %1").arg(i), fake.now + 10 + i);
    // Only the utterances 1 and 3 get a translation, so positions in the two columns do not match:
    // row 1 of the second column belongs to row 3 of the first.
    for (int i : {1, 3}) room.updateTranslation(1, fake.now + 10 + i, QString("de"), std::nullopt, 0);
    // Pairs of column position and row position. The rows 1 and 3 of the first column are left out
    // and serve as the untouched ones at the end.
    const std::vector<std::pair<int, int>> targets{{1, 0}, {0, 0}, {1, 1}, {0, 4}, {0, 2}};
    for (const auto& [ci, ri] : targets) {
        const QString id = rowAt(ci, ri).id;
        const int colN = room.chatColumns()[ci].colN;
        const QString text = QString("landed %1 %2").arg(ci).arg(ri);
        if (ci == 0) {
            // A captured source takes its polished text without an opening event, while the
            // translation cells below are opened first.
            room.dispatch(id, SelfcheckLanded{id, text});
        } else {
            room.dispatch(id, TranslateOpened{id, colN, 7, CellKind::translate, 0, 40'000, SourceMode::speak, false});
            room.dispatch(id, TranslateLanded{id, colN, 7, CellKind::translate, text, false, 41'000});
        }
        EXPECT_EQ(rowAt(ci, ri).content, text) << ci << "," << ri;
    }
    EXPECT_EQ(rowAt(0, 1).content, "source 1");
    EXPECT_EQ(rowAt(0, 3).content, "source 3");
}

TEST_F(LiveRoom, DispatchWithoutCellReducesFromIdleAndUnchangedDoesNothing) {
    // This makes a row but no cell, which is why the first event below has to start from Idle.
    room.updateTranslation(1, fake.now, QString("de"));
    const QString id = rowAt(1, 0).id;
    const int mutations = log.mutations;
    const size_t events = log.events.size();
    const Json before = room.toJson();

    // A delta for a request that was never opened leaves Idle as it is. Such a result is not even
    // stored: cellOf still finds nothing, and neither listeners nor rows notice.
    EXPECT_TRUE(room.dispatch(id, TranslateDelta{id, 1, 1, "x", 1}).empty());
    EXPECT_FALSE(room.cellOf(id));
    EXPECT_EQ(log.mutations, mutations);
    EXPECT_EQ(log.events.size(), events);
    EXPECT_EQ(room.toJson()["chatColumns"], before["chatColumns"]);

    // This event does change Idle, so now the cell is stored, the row is marked as failed and
    // exactly one mutation is reported.
    room.dispatch(id, FatalError{id});
    EXPECT_EQ(room.cellOf(id), CellState(Failed{-1, SourceMode::speak}));
    EXPECT_TRUE(rowAt(1, 0).error);
    EXPECT_EQ(log.mutations, mutations + 1);
    EXPECT_EQ(log.events.back().name, "CellState-Idle-Failed");
}

TEST_F(LiveRoom, DiscardTombstonesEvenAnIdleCell) {
    const std::int64_t ts = fake.now;
    room.updateSource(0, "", ts);
    room.updateSource(0, " ", ts);  // white space only: the shared idle state
    const QString id = rowAt(0, 0).id;
    ASSERT_EQ(room.cellOf(id), CellState(Idle{}));
    const int mutations = log.mutations;

    // The discard does not change the state, yet it has to set the tombstone and return CancelIo.
    // A shortcut for unchanged states must not skip these two.
    EXPECT_EQ(room.dispatch(id, ShortUtteranceDiscarded{id}), (std::vector<Effect>{CancelIo{id}}));
    EXPECT_TRUE(room.isTombstoned(id));
    EXPECT_EQ(log.mutations, mutations);  // nothing changed
    // A tombstoned id takes no more events: the same FatalError turns a living idle cell into
    // Failed, but here it has no effect.
    EXPECT_TRUE(room.dispatch(id, FatalError{id}).empty());
    EXPECT_EQ(room.cellOf(id), CellState(Idle{}));
    EXPECT_FALSE(room.updateSource(0, "late text", ts));
    EXPECT_EQ(rowAt(0, 0).content, " ");
    EXPECT_EQ(log.mutations, mutations);
}

TEST_F(LiveRoom, TombstonesKeepTheNewest512) {
    // A tombstone needs neither a row nor a cell. The ids t0 to t512 are one more than the limit,
    // so the oldest, t0, has to go.
    for (int i = 0; i < 513; ++i) room.dispatch(QString("t%1").arg(i), ShortUtteranceDiscarded{QString("t%1").arg(i)});
    EXPECT_EQ(room.tombstoneCount(), 512);
    EXPECT_FALSE(room.isTombstoned("t0"));
    EXPECT_TRUE(room.isTombstoned("t1"));
    EXPECT_TRUE(room.isTombstoned("t512"));
    room.dispatch("t5", ShortUtteranceDiscarded{"t5"});  // already there: keeps its place
    // Had t5 been entered a second time, the list would have passed its limit and pushed out t1,
    // now the oldest.
    EXPECT_TRUE(room.isTombstoned("t1"));
    EXPECT_EQ(room.tombstoneCount(), 512);
}

TEST_F(LiveRoom, CellWithoutRowIsStoredButProjectsNowhere) {
    const size_t events = log.events.size();
    // No row bears this id. The state is kept and counts as a mutation, but there is no row to
    // write it to, and no log entry is made.
    room.dispatch("ghost", TranslateOpened{"ghost", 1, 1, CellKind::translate, 0, 5, SourceMode::speak});
    EXPECT_TRUE(std::holds_alternative<Rendering>(*room.cellOf("ghost")));
    EXPECT_EQ(log.events.size(), events);
    EXPECT_EQ(log.mutations, 1);
    // Drops the cells whose id belongs to no row.
    room.pruneOrphanCells();
    EXPECT_FALSE(room.cellOf("ghost"));
}

TEST_F(LiveRoom, RowsBeforeCreationAreRefused) {
    // The limit is the creation time itself, which is still accepted, as the tests that use
    // fake.now show; one millisecond earlier is not.
    const std::int64_t before = room.createdAt() - 1;
    EXPECT_FALSE(room.updateSource(0, "x", before));
    room.updateTranslation(1, before, QString("de"));
    EXPECT_TRUE(room.chatColumns()[0].chatList.isEmpty());
    EXPECT_TRUE(room.chatColumns()[1].chatList.isEmpty());
    EXPECT_EQ(log.mutations, 0);
    EXPECT_TRUE(log.events.empty());
}

TEST_F(LiveRoom, StructuralRevisionRules) {
    const std::int64_t r0 = room.structuralRevision();  // after two addColumn
    // The revision moves when rows or columns come or go and stays when an existing row only gets
    // other text or another language. It starts at 2 here because both columns were added one at a
    // time.
    EXPECT_EQ(r0, 2);
    const std::int64_t ts = fake.now;
    room.updateSource(0, "a", ts);
    EXPECT_EQ(room.structuralRevision(), r0 + 1);  // new row
    room.updateSource(0, "ab", ts);
    EXPECT_EQ(room.structuralRevision(), r0 + 1);  // same row
    room.updateTranslation(1, ts, QString("de"));
    EXPECT_EQ(room.structuralRevision(), r0 + 2);
    room.updateTranslation(1, ts, QString("fr"), std::nullopt, 0);
    EXPECT_EQ(room.structuralRevision(), r0 + 2);  // adjusted only
    EXPECT_EQ(rowAt(1, 0).language, "fr");
    EXPECT_EQ(rowAt(1, 0).userColN, 0);
    const int mutations = log.mutations;
    room.updateTranslation(9, ts);  // no such column: no row, still a revision and a publication
    EXPECT_EQ(room.structuralRevision(), r0 + 3);
    EXPECT_EQ(log.mutations, mutations + 1);
    room.addColumn(2, "c2", 0, 2, "fr", "Cy");
    EXPECT_EQ(room.structuralRevision(), r0 + 4);
    room.removeEmptyColumn();  // drops Cy
    EXPECT_EQ(room.structuralRevision(), r0 + 5);
    room.removeEmptyColumn();  // nothing to drop
    EXPECT_EQ(room.structuralRevision(), r0 + 5);
    // Neither another persona nor a removal that finds no rows raises the revision.
    room.setPersona("p2");
    room.removeMessagesAt(ts + 99);  // nothing there
    EXPECT_EQ(room.structuralRevision(), r0 + 5);
    // Rows go from two columns at once, but the removal is a single step.
    room.removeMessagesAt(ts);
    EXPECT_EQ(room.structuralRevision(), r0 + 6);
}

TEST_F(LiveRoom, TranslationLanguageChangeOnASourceRowMakesItATranslation) {
    room.updateSource(0, "hi", fake.now);
    // The row already has the language en from its column, so this call gives no reason to change
    // its role.
    room.updateTranslation(0, fake.now, QString("en"));
    EXPECT_EQ(rowAt(0, 0).role, CellRole::source);
    room.updateTranslation(0, fake.now, QString("fr"));
    EXPECT_EQ(rowAt(0, 0).role, CellRole::translation);
    EXPECT_EQ(rowAt(0, 0).language, "fr");
}

TEST_F(LiveRoom, RemovedUtteranceStaysRemoved) {
    const std::int64_t ts = fake.now;
    room.updateSource(0, "hello", ts);
    room.updateTranslation(1, ts, QString("de"));
    const QString src = rowAt(0, 0).id;
    const QString tr = rowAt(1, 0).id;
    // Removes the rows of all columns at this time together with their cells, and leaves a
    // tombstone for each of their ids.
    room.removeMessagesAt(ts);
    EXPECT_TRUE(room.chatColumns()[0].chatList.isEmpty());
    EXPECT_TRUE(room.chatColumns()[1].chatList.isEmpty());
    EXPECT_TRUE(room.isTombstoned(src));
    EXPECT_TRUE(room.isTombstoned(tr));
    EXPECT_FALSE(room.cellOf(src));
    // A late interim of the deleted take must not bring it back.
    EXPECT_FALSE(room.updateSource(0, "hello again", ts));
    EXPECT_TRUE(room.chatColumns()[0].chatList.isEmpty());
    EXPECT_EQ(log.events.back().name, "SourceResurrectionBlocked");
    EXPECT_EQ(log.events.back().data, Json({{"reason", "wiped_utterance"}}));
    // Later utterances are unaffected.
    EXPECT_TRUE(room.updateSource(0, "next", ts + 1));
}

TEST_F(LiveRoom, CopiesKeepTheStateAtTheTimeOfCopyAndHaveNoListeners) {
    room.setTransient(true);
    room.updateSource(0, "one", fake.now);
    const Session copy = room.copyWith(QString("Renamed"), true);
    EXPECT_EQ(copy.title(), "Renamed");
    EXPECT_TRUE(copy.renamed());
    // The transient mark is not carried over, unlike the session id and the cell states.
    EXPECT_FALSE(copy.transient());
    EXPECT_EQ(copy.sessionId(), room.sessionId());
    EXPECT_EQ(copy.cells(), room.cells());
    room.updateSource(0, "one two", fake.now);
    // The room has moved on to "one two", but the copy must go on showing the text it was made
    // with.
    EXPECT_EQ(copy.chatColumns()[0].chatList[0].content, "one");
    EXPECT_EQ(room.chatColumns()[0].chatList[0].content, "one two");

    Session silent = room.copyWith();
    const int mutations = log.mutations;
    silent.updateSource(0, "three", fake.now);
    EXPECT_EQ(log.mutations, mutations);
}

TEST_F(LiveRoom, VoiceIsDrawnOnceAndOnlyMaleOrFemaleIsRead) {
    EXPECT_EQ(room.speakVoiceOrDraw([] { return true; }), "male");
    EXPECT_EQ(log.mutations, 1);
    // The voice is already settled, so the answer false is not used, the result stays male and
    // nothing is published again.
    EXPECT_EQ(room.speakVoiceOrDraw([] { return false; }), "male");
    EXPECT_EQ(log.mutations, 1);

    // Only the exact words are accepted: other capitals, a leading space or another word read as
    // no voice at all. The next draw then chooses one and reports a single mutation.
    for (const char* v : {"Male", "FEMALE", " male", "other"}) {
        Json j = room.toJson();
        j["speak_voice"] = v;
        Session read = Session::fromJson(j, fake.env());
        EXPECT_FALSE(read.speakVoice()) << v;
        ListenerLog other;
        read.installListeners(other.listeners());
        read.speakVoiceOrDraw([] { return false; });
        EXPECT_EQ(read.speakVoice(), "female");
        EXPECT_EQ(other.mutations, 1);
    }
}

TEST_F(LiveRoom, PersonaChangesOnlyWhenDifferent) {
    // A new room already has this persona, so setting it again must not be reported.
    room.setPersona("dev_default");
    EXPECT_EQ(log.mutations, 0);
    room.setPersona("p");
    EXPECT_EQ(room.personaId(), "p");
    EXPECT_EQ(log.mutations, 1);
}

TEST(SessionQueries, SourceIdsOriginsAndOrdinals) {
    FakeSessionEnv fake;
    // A translation by its role but vexa by its origin, and spoken by column 1, the same column
    // that holds it.
    Message answer = test::translationRow("v1", 20, 1, "answer", "de");
    answer.origin = SourceMode::vexa;
    Session s = test::roomOf(fake, {test::column(0, "en", "Ann", {test::sourceRow("s1", 10, 0, "hi", "en")}),
                                    test::column(1, "de", "Ben", {test::translationRow("t1", 10, 0, "hallo", "de"), answer})});
    EXPECT_EQ(s.sourceMsgIdFor(0, 10), "s1");
    // Column 1 does have a row at 10, but it is a translation of what column 0 said, so it is no
    // source.
    EXPECT_EQ(s.sourceMsgIdFor(1, 10), std::nullopt);
    EXPECT_EQ(s.sourceMsgIdAt(10), "s1");
    EXPECT_EQ(s.sourceMsgIdAt(20), "v1");  // the assistant's answer in its own column
    EXPECT_EQ(s.originOf(20), SourceMode::vexa);
    EXPECT_EQ(s.originOf(10), SourceMode::speak);
    EXPECT_TRUE(s.existMessage(1, 20));
    EXPECT_FALSE(s.existMessage(0, 20));
    // Numbers start at 1. Reading the room has already given them out in order of time over all
    // columns: 10 comes first, then 20.
    EXPECT_EQ(s.msgIndexOf(10), 1);
    EXPECT_EQ(s.msgIndexOf(20), 2);
    EXPECT_EQ(s.msgIndexOf(5), 3);  // first seen after loading: appended, even though older
    EXPECT_EQ(s.msgIndexOf(5), 3);
    EXPECT_TRUE(s.hasRecordedMessages());
    // The contents are joined column by column without a separator, and the title comes last.
    EXPECT_EQ(s.text(), "hihalloanswerRoom");
    EXPECT_EQ(s.getColumnIds(), (QList<int>{0, 1}));
}

// The view labels what it draws from a published copy: the copy must number each message as the
// room does (it once numbered every message of a copy 1), and reading it must number nothing.
TEST(SessionQueries, ACopyNumbersMessagesAsTheRoomDoesAndARoomWithoutRowsStartsAgain) {
    FakeSessionEnv fake;
    Session s = test::roomOf(fake, {test::column(0, "en", "Ann", {test::sourceRow("s1", 10, 0, "hi", "en"),
                                                                  test::sourceRow("s2", 20, 0, "there", "en")})});
    ASSERT_EQ(s.msgIndexOf(10), 1);
    ASSERT_EQ(s.msgIndexOf(20), 2);
    const Session copy = s.copyWith();
    EXPECT_EQ(copy.knownMsgIndexOf(10), 1);
    EXPECT_EQ(copy.knownMsgIndexOf(20), 2);
    // Asking for an unknown time answers 0 and assigns nothing, so the second call gives 0 again.
    // The room itself still has 3 free for this message below.
    EXPECT_EQ(copy.knownMsgIndexOf(30), 0);
    EXPECT_EQ(copy.knownMsgIndexOf(30), 0);
    EXPECT_EQ(s.msgIndexOf(30), 3);
    // A room stripped of its rows also forgets the numbering.
    EXPECT_EQ(s.withoutRows(0).knownMsgIndexOf(10), 0);
}

TEST(SessionQueries, RepeatedHeadersAreCounted) {
    FakeSessionEnv fake;
    Session s = test::roomOf(fake, {test::column(0, "en", "Ann"), test::column(1, "en", "Ann"),
                                    test::column(2, "de", "Ann"), test::column(3, "en", "Ann")});
    // The whole label is counted and not the name alone, so de-Ann is no repeat. The first en-Ann
    // stays plain and the later ones get 2 and 3.
    EXPECT_EQ(s.getColumnDisplayNames(), (QStringList{"en-Ann", "en-Ann (2)", "de-Ann", "en-Ann (3)"}));
    EXPECT_FALSE(s.hasRecordedMessages());
}

TEST(SessionQueries, ConvertListMergesByTimestamp) {
    FakeSessionEnv fake;
    Session s = test::roomOf(fake, {test::column(0, "en", "Ann", {test::sourceRow("a", 10, 0, "one", "en"),
                                                                   test::sourceRow("b", 30, 0, "three", "en"),
                                                                   test::sourceRow("c", 30, 0, "again", "en")}),
                                    test::column(1, "de", "Ben", {test::translationRow("d", 20, 1, "zwei", "de")})});
    // One line for each distinct timestamp, here 10, 20 and 30, with its entries in the order of
    // the columns asked for. There is no column 7.
    const auto lines = s.convertList({0, 7, 1});
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].size(), 3);
    EXPECT_EQ(lines[0][0].id, "a");
    EXPECT_EQ(lines[0][1].content, "");  // the missing column's placeholder
    EXPECT_TRUE(lines[0][1].completed);
    EXPECT_EQ(lines[0][1].timestamp, 10);
    EXPECT_EQ(lines[0][2].role, CellRole::translation);
    // Two rows from column 0 and a placeholder each for columns 7 and 1 make four, so a line can
    // be longer than the list of columns.
    EXPECT_EQ(lines[2].size(), 4);  // both rows of column 0 at 30

    const auto exported = s.convertList({0, 7, 1}, true);
    ASSERT_EQ(exported.size(), 3);
    // In this form the missing column is left out, and rows of one column with the same time are
    // joined by a line break. So each line has exactly one entry for each column that exists.
    for (const auto& line : exported) EXPECT_EQ(line.size(), 2);
    EXPECT_EQ(exported[2][0].content, "three\nagain");
    EXPECT_EQ(exported[1][1].content, "zwei");
}

TEST(SessionLoad, TerminalizeThenSeedSettlesEveryRow) {
    FakeSessionEnv fake;
    Session s = test::roomOf(fake, {test::column(0, "en", "Ann", {test::sourceRow("a", 10, 0, "cap", "en", false)}),
                                    test::column(1, "de", "Ben", {test::translationRow("b", 10, 0, "hal", "de", false)})});
    // Read back unfinished, a source row with text gives Captured and a translation with text
    // gives Rendering, both of which still wait for an answer.
    EXPECT_TRUE(std::holds_alternative<Captured>(*s.cellOf("a")));
    EXPECT_TRUE(std::holds_alternative<Rendering>(*s.cellOf("b")));
    const std::int64_t revision = s.structuralRevision();
    s.terminalizeStaleCellsOnLoad();
    s.seedCellsFromMessages();
    // After both calls the interrupted rows count as finished with the words they had: the source
    // as Polished, the translation as Rendered.
    EXPECT_EQ(s.cellOf("a"), CellState(Polished{"cap", 0, SourceMode::speak}));
    EXPECT_EQ(s.cellOf("b"), CellState(Rendered{"hal", 0, CellKind::translate, 0, SourceMode::speak}));
    // Settling rows adds and removes none, so the revision must not move.
    EXPECT_EQ(s.structuralRevision(), revision);
}

// A translation written while it waited for its answer or its retry (as at a quit) has no text:
// read back, it is a failed cell, which the room runs again, not an empty finished row.
TEST(SessionLoad, ATranslationWrittenBeforeItHadTextLoadsAsFailed) {
    FakeSessionEnv fake;
    Session s = test::roomOf(fake, {test::column(0, "en", "Ann", {test::sourceRow("a", 10, 0, "hello", "en", true)}),
                                    test::column(1, "de", "Ben", {test::translationRow("b", 10, 0, "", "de", false)})});
    s.terminalizeStaleCellsOnLoad();
    s.seedCellsFromMessages();
    // getColumnById gives a pointer that may be null, so it is tested before the first row is
    // taken.
    const Message* row = s.getColumnById(1) ? &s.getColumnById(1)->chatList.at(0) : nullptr;
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->error);
    // Failed and completed at once: nothing is in progress any more, and the error flag tells it
    // from a row that finished with an empty text.
    EXPECT_TRUE(row->completed);
    EXPECT_TRUE(std::holds_alternative<Failed>(*s.cellOf("b")));
}

TEST(SessionEquality, CoversTitleRenamedPersonaRevisionAndColumnsOnly) {
    FakeSessionEnv fake;
    Session a = test::roomOf(fake, {test::column(0, "en", "Ann")});
    Session b = test::roomOf(fake, {test::column(0, "en", "Ann")});
    b.setTransient(true);
    fake.now += 1;
    Json j = b.toJson();
    j["filename"] = "other";
    j["session_id"] = "other";
    // File name, session id and time of modification all differ from those of a, and the rooms
    // still compare equal.
    EXPECT_EQ(Session::fromJson(j, fake.env()), a);
    j["structuralRevision"] = 4;
    EXPECT_FALSE(Session::fromJson(j, fake.env()) == a);
    EXPECT_FALSE(a.copyWith(QString("t")) == a);
}

TEST(SessionRead, LenientTopLevelFields) {
    struct Case {
        const char* name;
        Json patch;  // keys set (null erases)
        std::function<void(const Session&)> check;
    };
    // Top-level fields are read far more leniently than rows and columns: in this table an odd
    // value is converted or replaced by a default, and none of them throws.
    const Case cases[] = {
        {"integer strings", {{"modifiedAt", "2000"}, {"createdAt", " 1500 "}, {"structuralRevision", "7"}},
         [](const Session& s) {
             EXPECT_EQ(s.modifiedAt(), 2000);
             // Text is trimmed before it is read as a number, so " 1500 " gives 1500.
             EXPECT_EQ(s.createdAt(), 1500);
             EXPECT_EQ(s.structuralRevision(), 7);
         }},
        {"fractional times truncated", {{"modifiedAt", 2000.9}, {"createdAt", -3.5}},
         [](const Session& s) {
             EXPECT_EQ(s.modifiedAt(), 2000);
             // Fractions are cut toward zero and not rounded down: -3.5 gives -3, not -4.
             EXPECT_EQ(s.createdAt(), -3);
         }},
        {"created falls back to modified", {{"createdAt", nullptr}, {"modifiedAt", 2000}},
         [](const Session& s) { EXPECT_EQ(s.createdAt(), 2000); }},
        {"modified falls back to created", {{"modifiedAt", "soon"}, {"createdAt", 1500}},
         [](const Session& s) { EXPECT_EQ(s.modifiedAt(), 1500); }},
        {"both absent take now", {{"modifiedAt", nullptr}, {"createdAt", nullptr}, {"filename", nullptr}},
         [](const Session& s) {
             // Each of the two times falls back on the other, and the clock is asked only when
             // neither can be read. The missing file name becomes the same number as text. In the
             // next case a modifiedAt of 0 does not serve as a fallback, so the creation time
             // again comes from the clock.
             EXPECT_EQ(s.modifiedAt(), 1'700'000'000'000);
             EXPECT_EQ(s.createdAt(), 1'700'000'000'000);
             EXPECT_EQ(s.filename(), "1700000000000");
         }},
        {"modified 0 gives created now", {{"modifiedAt", 0}, {"createdAt", nullptr}},
         [](const Session& s) { EXPECT_EQ(s.createdAt(), 1'700'000'000'000); }},
        {"text forms of other values", {{"title", 5}, {"filename", 2.5}, {"persona_id", true}},
         [](const Session& s) {
             // Numbers and booleans are turned into their text form here, whereas a numeric column
             // name throws.
             EXPECT_EQ(s.title(), "5");
             EXPECT_EQ(s.filename(), "2.5");
             EXPECT_EQ(s.personaId(), "true");
         }},
        {"renamed from text", {{"renamed", "TRUE"}}, [](const Session& s) { EXPECT_TRUE(s.renamed()); }},
        {"renamed from number", {{"renamed", 2}}, [](const Session& s) { EXPECT_TRUE(s.renamed()); }},
        {"renamed zero", {{"renamed", 0}}, [](const Session& s) { EXPECT_FALSE(s.renamed()); }},
        {"renamed other text", {{"renamed", "yes"}}, [](const Session& s) { EXPECT_FALSE(s.renamed()); }},
        {"absent ids get defaults", {{"session_id", nullptr}, {"persona_id", nullptr}},
         [](const Session& s) {
             EXPECT_EQ(s.sessionId(), "id7-1");
             EXPECT_EQ(s.personaId(), "dev_default");
         }},
        {"columns not a list", {{"chatColumns", "x"}}, [](const Session& s) { EXPECT_TRUE(s.chatColumns().isEmpty()); }},
        {"revision text not a number", {{"structuralRevision", "x"}},
         [](const Session& s) { EXPECT_EQ(s.structuralRevision(), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSessionEnv fake;
        Json j = test::roomOf(fake, {test::column(0, "en", "Ann")}).toJson();
        // roomOf has already read a room with this env, so the counter is set back to make the
        // next fresh id id7-1, whatever was drawn before.
        fake.uuid7Count = 0;
        for (auto it = c.patch.begin(); it != c.patch.end(); ++it) {
            // Since null means that the key is removed, a case cannot put a JSON null into the
            // room.
            if (it->is_null())
                j.erase(it.key());
            else
                j[it.key()] = *it;
        }
        c.check(Session::fromJson(j, fake.env()));
    }
}

TEST(SessionRead, ABadColumnMakesTheWholeRoomUnreadable) {
    FakeSessionEnv fake;
    Json j = test::roomOf(fake, {test::column(0, "en", "Ann")}).toJson();
    // The leniency ends inside the list. A chatColumns that is no list reads as no columns, but an
    // entry that is no object throws, even after a good column, so a room is never loaded with a
    // column silently missing.
    j["chatColumns"].push_back(3);
    EXPECT_THROW(Session::fromJson(j, fake.env()), JsonTypeError);
    // The outermost value must be an object as well; an empty array is not taken for an empty
    // room.
    EXPECT_THROW(Session::fromJson(Json::array(), fake.env()), JsonTypeError);
}

}  // namespace
}  // namespace lintra
