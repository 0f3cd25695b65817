/*
 * Checks how a room's missing translations are found and checked again, how the speaker of an
 * utterance is worked out, and how the spoken text is gathered into a context string. Rows in
 * different columns belong to one utterance when their timestamps are equal. reconcilePlan goes
 * through these groups and names the live columns that lack a usable text, and recheckHole tests
 * one such hole against the room as it now stands. The rooms come from roomOf, so their rows have
 * been through the JSON reading rules before the functions see them.
 */
#include "app/domain/session/reconcile.h"

#include "tests/app/domain/session/session_fixtures.h"

#include <gtest/gtest.h>

namespace lintra {
namespace {

using test::column;
using test::FakeSessionEnv;
using test::sourceRow;
using test::translationRow;

// The predicate is given a column number and a timestamp; false for each pair means that no hole
// is held back.
const IsDeferred never = [](int, std::int64_t) { return false; };

// The text must be empty: reading a failed row drops words that have no marker behind them, and
// clears the error flag when words are kept. An empty failed row comes through roomOf as it was.
Message failedRow(const QString& id, std::int64_t ts, const QString& lang) {
    Message m = translationRow(id, ts, 0, "", lang);
    m.error = true;
    return m;
}

TEST(Reconcile, EmptyRoomHasNoPlan) {
    FakeSessionEnv fake;
    Session s = test::roomOf(fake, {column(0, "en", "Ann"), column(1, "de", "Ben")});
    EXPECT_TRUE(reconcilePlan(s, never, {0, 1}).isEmpty());
}

TEST(Reconcile, PlansEveryHoleOfTheLiveColumns) {
    FakeSessionEnv fake;
    // ts 10: de translated, fr missing, ja blank, es in a foreign language, it still in progress,
    // the language-less column never counts.
    Message foreign = translationRow("es10", 10, 0, "hello", "en");
    Session s = test::roomOf(
        fake, {column(0, "en", "Ann", {sourceRow("s10", 10, 0, "hello", "en"), sourceRow("s20", 20, 0, "bye", "en")}),
               column(1, "de", "Ben", {translationRow("de10", 10, 0, "hallo", "de")}),
               column(2, "fr", "Cy"),
               column(3, "ja", "Di", {translationRow("ja10", 10, 0, "  ", "ja")}),
               column(4, "es", "Ed", {foreign}),
               column(5, "it", "Fa", {translationRow("it10", 10, 0, "cia", "it", false)}),
               column(6, "", "Gu")});
    const auto plan = reconcilePlan(s, never, {0, 1, 2, 3, 4, 5, 6});
    // Holes are ordered by timestamp and then by column. At 10 the columns 2, 3 and 4 are open; at
    // 20 only the source row exists, so columns 1 to 5 are all open. Column 0 holds the text
    // itself and never appears.
    const QList<ReconcileHole> expected{
        {2, 10, "hello", "en", 0}, {3, 10, "hello", "en", 0}, {4, 10, "hello", "en", 0},
        {1, 20, "bye", "en", 0},   {2, 20, "bye", "en", 0},   {3, 20, "bye", "en", 0},
        {4, 20, "bye", "en", 0},   {5, 20, "bye", "en", 0}};
    EXPECT_EQ(plan, expected);
    EXPECT_EQ(plan[0].toString(), "ReconcileHole(col=2, ts=10, lang=en)");

    // Columns outside the live set and deferred ones are no holes.
    const auto live = reconcilePlan(s, [](int col, std::int64_t ts) { return col == 3 && ts == 20; }, {1, 3});
    // Column 1 is already filled at 10 and column 3 is held back at 20, which leaves one hole for
    // each. Columns 2, 4 and 5 are just as open but are not in the live set.
    EXPECT_EQ(live, (QList<ReconcileHole>{{3, 10, "hello", "en", 0}, {1, 20, "bye", "en", 0}}));
}

TEST(Reconcile, TruthFallsBackToATranslationInItsOwnLanguage) {
    FakeSessionEnv fake;
    // The source is still being captured; de and fr hold translations, fr has more rows.
    Session s = test::roomOf(
        fake, {column(0, "en", "Ann", {sourceRow("s", 10, 0, "hel", "en", false)}),
               column(1, "de", "Ben", {translationRow("d", 10, 0, "hallo", "de")}),
               column(2, "fr", "Cy", {translationRow("f0", 5, 0, "x", "fr", false), translationRow("f", 10, 0, "salut", "fr")}),
               column(3, "ja", "Di")});
    // The unfinished "hel" cannot serve as the text to translate. Among the translations the
    // column with more rows is preferred: fr has two and de has one, so "salut" is taken, and the
    // hole names fr as its language.
    EXPECT_EQ(reconcilePlan(s, never, {3}), (QList<ReconcileHole>{{3, 10, "salut", "fr", 0}}));

    // Equal row counts: the earlier column's translation wins.
    Session tie = test::roomOf(fake, {column(1, "de", "Ben", {translationRow("d", 10, 0, "hallo", "de")}),
                                      column(2, "fr", "Cy", {translationRow("f", 10, 0, "salut", "fr")}),
                                      column(3, "ja", "Di")});
    EXPECT_EQ(reconcilePlan(tie, never, {3}), (QList<ReconcileHole>{{3, 10, "hallo", "de", 0}}));
}

TEST(Reconcile, FailedEmptyRowInItsLanguageIsNoHoleButAnEmptyCompletedOneIs) {
    FakeSessionEnv fake;
    Session s = test::roomOf(fake, {column(0, "en", "Ann", {sourceRow("s", 10, 0, "hello", "en")}),
                                    column(1, "de", "Ben", {failedRow("d", 10, "de")}),
                                    column(2, "fr", "Cy", {failedRow("f", 10, "en")}),
                                    column(3, "ja", "Di", {translationRow("j", 10, 0, "", "ja")})});
    // A failure counts as the column's result only if the row is in the column's language. So de,
    // failed in de, is left alone, while fr, whose failed row is marked en, is a hole. The ja row
    // is finished and not failed but has no text, which makes it a hole as well.
    EXPECT_EQ(reconcilePlan(s, never, {0, 1, 2, 3}),
              (QList<ReconcileHole>{{2, 10, "hello", "en", 0}, {3, 10, "hello", "en", 0}}));
}

TEST(Reconcile, TruthColumnWhoseLanguageChangedIsAHoleOfItsOwnText) {
    FakeSessionEnv fake;
    Session s = test::roomOf(fake, {column(0, "pt", "Ann", {sourceRow("s", 10, 0, "hello", "en")})});
    // The column is now pt while its only row is en, so the utterance has no text in the column's
    // language. The column that supplies the text can therefore be the one that needs the
    // translation.
    EXPECT_EQ(reconcilePlan(s, never, {0}), (QList<ReconcileHole>{{0, 10, "hello", "en", 0}}));
}

TEST(Reconcile, RecheckRefreshesOrDropsTheHole) {
    FakeSessionEnv fake;
    Session s = test::roomOf(fake, {column(0, "en", "Ann", {sourceRow("s", 10, 0, "hello", "en")}),
                                    column(1, "de", "Ben")});
    // Text and language are out of date on purpose. Only the column and the timestamp identify the
    // hole; the rest has to be taken afresh from the room.
    const ReconcileHole hole{1, 10, "old text", "xx", 0};
    const Column& de = s.chatColumns()[1];
    EXPECT_EQ(recheckHole(s, de, hole, never), (ReconcileHole{1, 10, "hello", "en", 0}));
    // A hole that has been deferred since it was planned is dropped, although the room still lacks
    // the text.
    EXPECT_EQ(recheckHole(s, de, hole, [](int, std::int64_t) { return true; }), std::nullopt);

    Session filled = test::roomOf(fake, {column(0, "en", "Ann", {sourceRow("s", 10, 0, "hello", "en")}),
                                         column(1, "de", "Ben", {translationRow("d", 10, 0, "hallo", "de")})});
    // The column was filled in the meantime, so nothing is left to translate.
    EXPECT_EQ(recheckHole(filled, filled.chatColumns()[1], hole, never), std::nullopt);
}

TEST(Reconcile, CreatorOfEachUtterance) {
    FakeSessionEnv fake;
    Message unknownSource = sourceRow("u", 30, -1, "x", "en");
    Message unknownTranslation = translationRow("t", 40, -1, "y", "de");
    Session s = test::roomOf(
        fake, {column(0, "en", "Ann", {translationRow("a", 10, -1, "z", "en"), unknownSource}),
               column(1, "de", "Ben", {translationRow("b", 10, 2, "w", "de"), unknownTranslation}),
               column(2, "fr", "Cy", {sourceRow("c", 20, 2, "v", "fr")})});
    const auto creators = creatorByTimestamp(s);
    EXPECT_EQ(creators.value(10), 2);  // the first row without a speaker is passed over
    EXPECT_EQ(creators.value(20), 2);
    EXPECT_EQ(creators.value(30), 0);  // a source row without a speaker: its own column
    // A translation does not tell who spoke, so without a speaker it gives no entry. The test uses
    // contains because value(40) would return 0 for a missing key, which reads like column 0.
    EXPECT_FALSE(creators.contains(40));
}

TEST(Reconcile, Speakers) {
    FakeSessionEnv fake;
    Session s = test::roomOf(fake, {column(0, "en", "Ann"), column(3, "de", "Ben")});
    // The descriptor gives n as 1 for column 0, whereas the SpeakerRef below carries the column
    // number itself.
    EXPECT_EQ(speakerDescriptor(s, 0), Json({{"n", 1}, {"name", "Ann"}, {"lang", "en"}}));
    EXPECT_EQ(speakerOf(s, 3), (SpeakerRef{3, "Ben", "de"}));
    EXPECT_EQ(speakerDescriptor(s, -1), std::nullopt);
    // Columns are looked up by number and not by position: the room has a second column, but its
    // number is 3, so 1 finds nothing.
    EXPECT_EQ(speakerDescriptor(s, 1), std::nullopt);
}

TEST(RoomContext, OrdersFiltersAndFlattens) {
    FakeSessionEnv fake;
    Message vexa = sourceRow("v", 25, 0, "assistant", "en");
    vexa.origin = SourceMode::vexa;
    Message failed = sourceRow("f", 26, 0, "failed", "en");
    failed.error = true;
    Session s = test::roomOf(
        fake, {column(0, "en", "Ann",
                      {sourceRow("a", 10, 0, "  first\n\n  line  ", "en"), sourceRow("b", 30, 0, "tab\tkept", "en"),
                       sourceRow("i", 40, 0, "incomplete", "en", false), vexa, failed}),
               column(1, "de", "Ben",
                      {sourceRow("c", 20, 1, "zweite", "de"), translationRow("t", 35, 0, "translation", "de"),
                       sourceRow("d", 30, 1, "same time", "de")})});
    // Only finished source rows count that have no error and do not come from vexa, which leaves
    // four. They are sorted by time over both columns, and at 30 the earlier column goes first.
    // Line breaks with the spaces around them shrink to one space and the ends are trimmed, but a
    // tab inside a line stays.
    EXPECT_EQ(roomContext(s), "first line\nzweite\ntab\tkept\nsame time");
}

TEST(RoomContext, NeverLongerThan1500AndStartsAtALine) {
    FakeSessionEnv fake;
    const QString a(1000, 'a'), b(1000, 'b');
    Session s = test::roomOf(fake, {column(0, "en", "Ann", {sourceRow("a", 10, 0, a, "en"), sourceRow("b", 20, 0, b, "en")})});
    // Together the lines have 1000 + 1 + 1000 = 2001 characters, so the last 1500 begin at index
    // 501, in the middle of the first line.
    EXPECT_EQ(roomContext(s), b);  // the cut falls inside the first line, so the context starts at the next

    const QString longOne(1600, 'x');
    Session single = test::roomOf(fake, {column(0, "en", "Ann", {sourceRow("x", 10, 0, longOne, "en")})});
    // With no later line to start at, the cut inside the line has to stand; moving on to the next
    // line would leave nothing.
    EXPECT_EQ(roomContext(single), QString(1500, 'x'));

    // The limit is tested before each row of a column, newest row first: the older row is left
    // out although, by its later timestamp, it would have survived the final cut.
    Session two = test::roomOf(fake, {column(0, "en", "Ann", {sourceRow("p", 30, 0, "old", "en"),
                                                              sourceRow("q", 20, 0, QString(1501, 'x'), "en")})});
    EXPECT_EQ(roomContext(two), QString(1500, 'x'));

    // A line break exactly before the cut keeps the next line whole.
    const QString head(99, 'h'), mid(700, 'm'), last(799, 'l');
    Session exact = test::roomOf(fake, {column(0, "en", "Ann", {sourceRow("h", 10, 0, head, "en")}),
                                        column(1, "de", "Ben", {sourceRow("m", 20, 1, mid, "de")}),
                                        column(2, "fr", "Cy", {sourceRow("l", 30, 2, last, "fr")})});
    // The full text has 99 + 1 + 700 + 1 + 799 = 1600 characters. The last 1500 begin at index
    // 100, right after the break at 99, so skipping to the next break would wrongly lose the
    // middle line too.
    EXPECT_EQ(roomContext(exact), mid + "\n" + last);
}

}  // namespace
}  // namespace lintra
