/*
 * Runs the session engine with a scripted AI caller and virtual time, so each answer, failure and
 * timer comes when the test wants it. Speech enters through addInterim() or translate(), becomes
 * rows and cells in the live room, is polished and translated per column, and reaches watchers in
 * publications that gather the changes of a short window. Work is queued, so a test has to run the
 * pending tasks or advance the clock before it checks. The later tests cover what hangs on the
 * room: sweeps for failed cells, language switching, ink arrivals and the persona.
 */
#include "tests/app/features/session/session_test_support.h"

#include "app/features/session/state/active_session_persona.h"
#include "app/features/session/state/ink_arrivals.h"
#include "app/features/session/state/ink_marks.h"
#include "app/features/session/state/language_auto_switch.h"
#include "app/infrastructure/gateway/ai/vexa_backend_exception.h"

using namespace lintra;
using namespace lintra::test;

namespace {

// S has to be one of the alternatives of CellState; anything else does not compile.
template <typename S>
bool is(const cell::CellState& s) {
    return std::holds_alternative<S>(s);
}

}  // namespace

TEST(SessionHolder, TenMutationsWithinTheWindowPublishOnce) {
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    // Building the rig may have published already, so the counts below are relative to this one.
    const int before = sp.publications();
    int announced = 0;
    QObject::connect(&sp, &HolderSignals::changed, [&] { ++announced; });
    const std::int64_t ts = rig.now() + 1;
    for (int i = 0; i < 10; ++i) {
        sp.addInterim(0, QStringLiteral("word %1").arg(i), ts, false);
        // Ten steps of 4 ms make 40 ms, still inside the window, so nothing is published until the
        // 50 ms after the loop.
        rig.sched.advance(4);
    }
    EXPECT_EQ(sp.publications(), before);
    rig.sched.advance(50);
    EXPECT_EQ(sp.publications(), before + 1);
    EXPECT_EQ(announced, 1);
    // The copy shows the last text, and later changes do not reach it.
    const PublishedSession copy = sp.state();
    EXPECT_EQ(copy->getColumnById(0)->chatList.back().content, QStringLiteral("word 9"));
    sp.addInterim(0, QStringLiteral("later"), ts, false);
    EXPECT_EQ(copy->getColumnById(0)->chatList.back().content, QStringLiteral("word 9"));
    rig.sched.advance(50);
    EXPECT_EQ(sp.publications(), before + 2);
}

// The expected values agree with the largest of three numbers: now, the candidate + 1 and the
// newest row + 1. With the newest row at now + 100, a candidate of now gives now + 101, and one of
// now + 500 gives now + 501.
TEST(SessionHolder, FreshTimestampsStrictlyIncrease) {
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    const std::int64_t now = rig.now();
    EXPECT_EQ(sp.freshTimestamp(now - 5'000), now);  // an empty room: now
    sp.addInterim(0, QStringLiteral("ahead"), now + 100, false);
    struct Case {
        std::int64_t candidate;
        std::int64_t expected;
    } cases[] = {{now - 1, now + 101}, {now, now + 101}, {now + 100, now + 101}, {now + 500, now + 501}};
    for (const Case& k : cases) EXPECT_EQ(sp.freshTimestamp(k.candidate), k.expected) << k.candidate - now;
    rig.sched.advance(1'000);  // now passes every row
    EXPECT_EQ(sp.freshTimestamp(0), rig.now());
    // Back to back rows written with fresh timestamps never share one.
    std::int64_t last = 0;
    // The clock stands still in this loop, so the candidate is the same each time. The growth has
    // to come from the rows just written.
    for (int i = 0; i < 5; ++i) {
        const std::int64_t ts = sp.freshTimestamp(rig.now());
        sp.addInterim(1, QStringLiteral("r%1").arg(i), ts, false);
        EXPECT_GT(ts, last);
        last = ts;
    }
}

TEST(SourceIntakeEndTake, ReturnsItsThreeOutcomesWithTheirEvents) {
    SessionRig rig({"en", "de", "ja"});
    auto& sp = rig.sp();
    const std::int64_t t0 = rig.now() + 1;

    // Nothing there.
    EXPECT_EQ(sp.endTake(0, t0), TakeEnd::none);
    // There is no column 7; that counts as nothing to end, not as an error.
    EXPECT_EQ(sp.endTake(7, t0), TakeEnd::none);

    // A take that said nothing: the source and its placeholders are discarded.
    sp.addInterim(0, QString(), t0, true);
    ASSERT_TRUE(rig.row(1, t0));
    ASSERT_TRUE(rig.row(2, t0));
    // The count of three cells below is the source plus the placeholders that the interim opened
    // in columns 1 and 2.
    EXPECT_EQ(sp.endTake(0, t0), TakeEnd::removed);
    EXPECT_EQ(rig.messages(QStringLiteral("RowDiscarded")).size(), 1u);
    EXPECT_TRUE(rig.messages(QStringLiteral("RowDiscarded"))[0].contains(QStringLiteral("cells=3")))
        << rig.messages(QStringLiteral("RowDiscarded"))[0].toStdString();
    int discarded = 0;
    for (const auto& s : rig.seen) discarded += std::holds_alternative<cell::ShortUtteranceDiscarded>(s.event);
    EXPECT_EQ(discarded, 3);
    // A take without words must cost no request.
    EXPECT_TRUE(rig.scripted->calls.empty());
    // The blank rows leave the room in every column, so none is kept or saved.
    for (int col : {0, 1, 2}) EXPECT_FALSE(rig.row(col, t0)) << col;
    // A late interim of that take cannot bring it back.
    sp.addInterim(0, QStringLiteral("late"), t0, false);
    EXPECT_EQ(sp.endTake(0, t0), TakeEnd::none);
    for (int col : {0, 1, 2}) EXPECT_FALSE(rig.row(col, t0)) << col;

    // A take with a preview lands it as the final text.
    const std::int64_t t1 = t0 + 10;
    sp.addInterim(0, QStringLiteral("good morning"), t1, false);
    // Keeps the polish unanswered so that the cell stays in Polishing for the last checks.
    rig.scripted->hangAll(QStringLiteral("selfcheck"));
    EXPECT_EQ(sp.endTake(0, t1), TakeEnd::landed);
    EXPECT_EQ(rig.messages(QStringLiteral("RowLanded-Preview")).size(), 1u);
    ASSERT_EQ(rig.scripted->callsOf("selfcheck").size(), 1u);
    EXPECT_EQ(rig.scripted->callsOf("selfcheck")[0].inputs["text"], "good morning");

    // While it is being polished, ending the take again does nothing.
    EXPECT_TRUE(is<cell::Polishing>(rig.cellAt(0, t1)));
    // The take has landed already; a second landing would send a second polish.
    EXPECT_EQ(sp.endTake(0, t1), TakeEnd::none);
    EXPECT_EQ(rig.scripted->callsOf("selfcheck").size(), 1u);
}

// The last argument of addInterim() decides about the other columns: with false only the source
// row is written, with true each other column gets a row and an interim translation is requested
// for it.
TEST(SourceIntakeInterim, CutsRepeatedRunsAndOpensPlaceholders) {
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    const std::int64_t ts = rig.now() + 1;
    sp.addInterim(0, QStringLiteral("yes yes yes yes yes yes yes"), ts, false);
    // Compares lengths only, so the test does not fix how many repeats are kept.
    EXPECT_LT(rig.row(0, ts)->content.size(), QStringLiteral("yes yes yes yes yes yes yes").size());
    EXPECT_FALSE(rig.row(1, ts));
    sp.addInterim(0, QStringLiteral("hello there"), ts, true);
    rig.sched.runPending();
    ASSERT_EQ(rig.scripted->callsOf("translateInterim").size(), 1u);
    EXPECT_EQ(rig.scripted->callsOf("translateInterim")[0].inputs["target_language"], "de");
    EXPECT_EQ(rig.row(1, ts)->content, QStringLiteral("[de] hello there"));
    EXPECT_TRUE(rig.ready.empty());  // a preview is no landed translation
}

// A source that hears nothing for 30 s is closed. While it is pinned the timer fires without
// closing it and is armed again, so the wait starts afresh each time.
TEST(CellEngineStall, APinnedCellReArmsAndTimesOutOnlyOnceUnpinned) {
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    const std::int64_t ts = rig.now() + 1;
    sp.addInterim(0, QStringLiteral("hold on"), ts, false);
    const auto pin = sp.pinSource(0, ts);
    ASSERT_TRUE(pin);
    EXPECT_TRUE(sp.cellEngine().timerArmed(*pin));
    rig.sched.advance(30'000);
    // The second full wait shows that the timer was armed again after the first, and did not just
    // survive it.
    rig.sched.advance(30'000);
    EXPECT_TRUE(is<cell::Captured>(rig.cellAt(0, ts)));  // still waiting
    EXPECT_TRUE(sp.cellEngine().timerArmed(*pin));
    sp.unpinSource(*pin);
    // The last re-arming was at 60'000 ms, the moment of the unpin. The cell holds at 89'999 and
    // is closed at 90'000.
    rig.sched.advance(29'999);
    EXPECT_TRUE(is<cell::Captured>(rig.cellAt(0, ts)));
    rig.sched.advance(1);
    // The stalled source is sealed with what was heard.
    EXPECT_TRUE(is<cell::Polished>(rig.cellAt(0, ts)));
    EXPECT_FALSE(sp.cellEngine().timerArmed(*pin));
    // No row has this timestamp, so there is nothing to pin.
    EXPECT_FALSE(sp.pinSource(0, ts + 1));
}

// One first call and five relaunches make six requests. When the delay passes for the sixth time,
// no seventh request goes out; the cell gets RetriesExhausted and ends as Failed.
TEST(CellEngineRetry, TheSixthRelaunchGivesRetriesExhausted) {
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    // More failures than will be used, so that an extra relaunch would fail too and show up in the
    // call count.
    for (int i = 0; i < 10; ++i)
        rig.scripted->scriptNext("translate", {.error = gatewayFailure(503, "upstream_unavailable")});
    const std::int64_t ts = rig.now() + 1;
    ASSERT_TRUE(runTask(sp.translate(0, QStringLiteral("are you there"), ts), &rig.sched));
    rig.sched.runPending();
    ASSERT_EQ(rig.scripted->callsOf("translate").size(), 1u);
    EXPECT_TRUE(is<cell::Retrying>(rig.cellAt(1, ts)));
    for (int relaunch = 1; relaunch <= 5; ++relaunch) {
        rig.sched.advance(CellEngine::kRetryDelayMs);
        // After the first relaunch two calls are expected, after the fifth six.
        EXPECT_EQ(rig.scripted->callsOf("translate").size(), std::size_t(1 + relaunch));
    }
    int exhausted = 0;
    for (const auto& s : rig.seen) exhausted += std::holds_alternative<cell::RetriesExhausted>(s.event);
    EXPECT_EQ(exhausted, 0);
    rig.sched.advance(CellEngine::kRetryDelayMs);
    // Adds to the same counter over the whole event list. The first pass left it at 0, so the sum
    // is the true number of events.
    for (const auto& s : rig.seen) exhausted += std::holds_alternative<cell::RetriesExhausted>(s.event);
    EXPECT_EQ(exhausted, 1);
    EXPECT_EQ(rig.scripted->callsOf("translate").size(), 6u);
    EXPECT_TRUE(is<cell::Failed>(rig.cellAt(1, ts)));
    EXPECT_TRUE(rig.row(1, ts)->error);
    // A failed cell has no timer left: a minute later there is still no new request.
    rig.sched.advance(60'000);
    EXPECT_EQ(rig.scripted->callsOf("translate").size(), 6u);
}

TEST(CellEngineRetry, ARelaunchRefusedForAHiddenColumnVacatesTheCell) {
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    rig.scripted->scriptNext("translate", {.error = gatewayFailure(503, "upstream_unavailable")});
    const std::int64_t ts = rig.now() + 1;
    ASSERT_TRUE(runTask(sp.translate(0, QStringLiteral("hi"), ts), &rig.sched));
    rig.sched.runPending();
    ASSERT_TRUE(is<cell::Retrying>(rig.cellAt(1, ts)));
    rig.port().columns.removeLast();  // column 1 hidden
    // The retry timer still fires, but the relaunch finds its column gone. The cell goes back to
    // Idle instead of waiting in Retrying for a call that will not come.
    rig.sched.advance(CellEngine::kRetryDelayMs);
    EXPECT_TRUE(is<cell::Idle>(rig.cellAt(1, ts)));
    EXPECT_EQ(rig.scripted->callsOf("translate").size(), 1u);
}

// Translating again with the same timestamp writes to the same row. The newer job replaces the
// older one there, and whatever the older one still brings is dropped.
TEST(TranslationPipeline, ALateAnswerOfASupersededJobIsNeverDelivered) {
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    const std::int64_t ts = rig.now() + 1;
    // Scripted for one call, so it hangs the first job alone; the second one gets the default
    // "[de] ..." answer.
    rig.scripted->scriptNext("translate", {.pieces = {"old ", "answer"}, .hang = true});
    ASSERT_TRUE(runTask(sp.translate(0, QStringLiteral("first words"), ts), &rig.sched));
    rig.sched.runPending();
    ASSERT_EQ(rig.scripted->hanging(), 1);
    // The utterance is heard again: a new job for the same row and stage.
    ASSERT_TRUE(runTask(sp.translate(0, QStringLiteral("first words, corrected"), ts), &rig.sched));
    rig.sched.runPending();
    EXPECT_EQ(rig.row(1, ts)->content, QStringLiteral("[de] first words, corrected"));
    ASSERT_EQ(rig.ready.size(), 1u);
    rig.scripted->release();
    rig.sched.advance(100);
    EXPECT_EQ(rig.row(1, ts)->content, QStringLiteral("[de] first words, corrected"));
    // The pieces are checked as well as the final text, since an old piece could flash up in the
    // cell and be overwritten.
    for (const auto& s : rig.seen)
        if (auto* d = std::get_if<cell::TranslateDelta>(&s.event)) { EXPECT_NE(d->text, QStringLiteral("old ")); }
    EXPECT_EQ(rig.ready.size(), 1u);
}

TEST(TranslationPipeline, ANewRoomCancelsEverythingStillRunning) {
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    rig.scripted->hangAll("translate");
    ASSERT_TRUE(runTask(sp.translate(0, QStringLiteral("before the new room")), &rig.sched));
    rig.sched.runPending();
    ASSERT_EQ(rig.scripted->hanging(), 1);
    sp.newChat();
    // Turned off before the release, so a translation started by mistake from here on would get
    // its answer and show in the checks below.
    rig.scripted->hangAll("translate", false);
    rig.scripted->release();
    rig.sched.advance(100);
    EXPECT_TRUE(rig.ready.empty());
    for (const Column& c : sp.live().chatColumns()) EXPECT_TRUE(c.chatList.isEmpty());
}

// The translation comes with its language, and the column is found by that: "ja" lands in column 2
// although the call names source column 0. Blank text opens no row, and a landed one counts as
// ready without any request to the gateway.
TEST(TranslationPipeline, RealtimeLaneTranslationsLandInTheColumnsOfThatLanguage) {
    SessionRig rig({"en", "de", "ja"});
    auto& sp = rig.sp();
    const std::int64_t ts = rig.now() + 1;
    sp.addInterim(0, QStringLiteral("hello"), ts, false);
    sp.addRealtimeTranslation(0, QStringLiteral("ja"), QStringLiteral("   "), ts);
    EXPECT_FALSE(rig.row(2, ts));
    sp.addRealtimeTranslation(0, QStringLiteral("ja"), QStringLiteral("こんにちは"), ts);
    EXPECT_EQ(rig.row(2, ts)->content, QStringLiteral("こんにちは"));
    EXPECT_FALSE(rig.row(1, ts));
    ASSERT_EQ(rig.ready.size(), 1u);
    EXPECT_EQ(rig.ready[0].colN, 2);
    EXPECT_TRUE(rig.scripted->calls.empty());
}

TEST(Backfill, AForcedSweepFillsTheHoleOfAFailedCellAndAQuietRoomSweepsByItself) {
    SessionRig rig({"en", "de", "ja"});
    auto& sp = rig.sp();
    const std::int64_t ts = rig.now() + 1;
    // This refusal is not retried, so the cell is Failed at once and becomes a hole for the sweep,
    // while column 2 gets its translation.
    rig.scripted->scriptNext("translate", {.error = gatewayFailure(403, "feature_not_in_plan")});
    ASSERT_TRUE(runTask(sp.translate(0, QStringLiteral("one two"), ts), &rig.sched));
    rig.sched.runPending();
    ASSERT_TRUE(is<cell::Failed>(rig.cellAt(1, ts)));
    EXPECT_EQ(rig.row(2, ts)->content, QStringLiteral("[ja] one two"));
    ASSERT_EQ(sp.backfill().plan().size(), 1);

    // A forced sweep does not wait for the room to be quiet.
    runTask(sp.reconcile(), &rig.sched);
    const auto batches = rig.scripted->callsOf("translateBatch");
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].inputs["target_language"], "de");
    EXPECT_EQ(batches[0].inputs["segments"].size(), 1u);
    EXPECT_EQ(rig.row(1, ts)->content, QStringLiteral("[de] one two"));
    EXPECT_FALSE(rig.row(1, ts)->error);
    EXPECT_TRUE(sp.backfill().plan().isEmpty());

    // A second failure is swept when the room has been quiet, within its budget only.
    const std::int64_t t2 = ts + 100;
    rig.scripted->scriptNext("translate", {.error = gatewayFailure(403, "feature_not_in_plan")});
    for (int i = 0; i < 5; ++i)
        rig.scripted->scriptNext("translateBatch", {.error = gatewayFailure(403, "feature_not_in_plan")});
    ASSERT_TRUE(runTask(sp.translate(0, QStringLiteral("three"), t2), &rig.sched));
    rig.sched.runPending();
    // 100 ms short of the quiet period the one batch call is still that of the forced sweep.
    rig.sched.advance(BackfillDriver::kQuietMs - 100);
    EXPECT_EQ(rig.scripted->callsOf("translateBatch").size(), 1u);
    for (int i = 0; i < 6; ++i) rig.sched.advance(BackfillDriver::kQuietMs + 100);
    // The leading 1 is the forced sweep. The rest is the budget of the new hole, which is used up
    // because each batch is scripted to fail.
    EXPECT_EQ(rig.scripted->callsOf("translateBatch").size(), 1u + BackfillDriver::kAttemptsPerHole);
}

// The switch needs five detections of the same language in a row, not five in all: the eight "fr"
// around the single "es" are two runs of four and change nothing.
TEST(LanguageAutoSwitch, FiveAgreeingDetectionsSwitchAndFourDoNot) {
    SessionRig rig({"en", "de"});
    auto& sw = rig.c.read(languageAutoSwitchProvider);
    auto& port = rig.port();
    for (int i = 0; i < 4; ++i) sw.observeFinalDetection(0, QStringLiteral("fr"));
    EXPECT_TRUE(port.languageChanges.empty());
    // The status holds the language, the detections so far and the number needed.
    EXPECT_EQ(sw.state().value(0), (LanguageAutoStatus{QStringLiteral("fr"), 4, 5}));
    // Another language breaks the run.
    sw.observeFinalDetection(0, QStringLiteral("es"));
    for (int i = 0; i < 4; ++i) sw.observeFinalDetection(0, QStringLiteral("fr"));
    EXPECT_TRUE(port.languageChanges.empty());
    // So does the column's own language.
    sw.observeFinalDetection(0, QStringLiteral("en"));
    // Hearing the column's own language removes the entry instead of starting a run of its own.
    EXPECT_FALSE(sw.state().contains(0));
    for (int i = 0; i < 5; ++i) sw.observeFinalDetection(0, QStringLiteral("fr"));
    EXPECT_EQ(port.languageChanges, (std::vector<std::pair<int, QString>>{{0, QStringLiteral("fr")}}));
    // The run is used up by the switch, so the next one starts from zero.
    EXPECT_FALSE(sw.state().contains(0));
    // Unknown columns and blank detections change nothing.
    sw.observeFinalDetection(9, QStringLiteral("fr"));
    sw.observeFinalDetection(1, QString());
    EXPECT_TRUE(sw.state().isEmpty());
    sw.observeFinalDetection(1, QStringLiteral("it"));
    sw.clearColumn(1);
    EXPECT_TRUE(sw.state().isEmpty());
}

TEST(InkArrivals, ArrivalsExpireAfterTwoSeconds) {
    SessionRig rig({"en", "de"});
    auto& ink = rig.c.read(inkArrivalsProvider);
    ink.arrived({QStringLiteral("a")});
    const std::int64_t at = ink.state().value(QStringLiteral("a"));
    rig.sched.advance(1'999);
    ink.arrived({QStringLiteral("b")});
    EXPECT_TRUE(ink.state().contains(QStringLiteral("a")));
    rig.sched.advance(1);
    // An empty call brings no new cell but gives the holder occasion to drop old ones. At 1'999 ms
    // "a" was kept, at exactly 2'000 it goes.
    ink.arrived({});
    EXPECT_FALSE(ink.state().contains(QStringLiteral("a")));
    EXPECT_EQ(ink.state().value(QStringLiteral("b")), at + 1'999);
}

TEST(InkArrivals, ThePublicationRecordsCellsWhoseTextJustAppeared) {
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    // Turned on in the fake port before any text is written, as the test is about arrivals
    // recorded by the publication.
    rig.port().animation = true;
    const std::int64_t ts = rig.now() + 1;
    sp.addInterim(0, QString(), ts, false);
    rig.sched.advance(50);
    auto& ink = rig.c.read(inkArrivalsProvider);
    EXPECT_TRUE(ink.state().isEmpty());
    sp.addInterim(0, QStringLiteral("now words"), ts, false);
    rig.sched.advance(50);
    const QString id = rig.row(0, ts)->id;
    ASSERT_TRUE(ink.state().contains(id));
    const std::int64_t first = ink.state().value(id);
    sp.addInterim(0, QStringLiteral("now more words"), ts, false);
    rig.sched.advance(50);
    EXPECT_EQ(ink.state().value(id), first);  // already had text: not a new arrival
    // Emptied, then written again: its text appears anew.
    sp.addInterim(0, QString(), ts, false);
    // The empty text has to be published on its own. Without this step both changes would fall
    // into one publication, and the gap between them would not be seen.
    rig.sched.advance(50);
    sp.addInterim(0, QStringLiteral("words again"), ts, false);
    rig.sched.advance(50);
    ASSERT_TRUE(ink.state().contains(id));
    EXPECT_GT(ink.state().value(id), first);
}

// Rows written earlier in the room, in either column: only the cell whose text appears again
// counts, however many rows stand around it.
TEST(InkArrivals, AnEarlierRowsTextThatAppearsAgainIsItsOnlyArrival) {
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    rig.port().animation = true;
    auto& ink = rig.c.read(inkArrivalsProvider);
    const std::int64_t ts = rig.now() + 1;
    // i % 2 picks the column, so rows 1, 3 and 5 stand in column 1 and rows 0, 2 and 4 in column
    // 0. The calls below have to use the same pairs to reach these rows.
    for (int i = 0; i < 6; ++i) sp.addInterim(i % 2, QStringLiteral("words %1").arg(i), ts + i, false);
    // Long enough for the rows to be published and for the arrivals recorded then to expire, so
    // the test starts from an empty state.
    rig.sched.advance(SessionProvider::kPublishMs + InkArrivalsNotifier::kKeepMs);
    ink.arrived({});
    ASSERT_TRUE(ink.state().isEmpty());

    sp.addInterim(1, QStringLiteral("more words 1"), ts + 1, false);
    sp.addInterim(0, QStringLiteral("more words 4"), ts + 4, false);
    rig.sched.advance(SessionProvider::kPublishMs);
    EXPECT_TRUE(ink.state().isEmpty());  // both had text
    sp.addInterim(1, QString(), ts + 1, false);
    rig.sched.advance(SessionProvider::kPublishMs);
    sp.addInterim(1, QStringLiteral("again"), ts + 1, false);
    sp.addInterim(0, QStringLiteral("still more words 2"), ts + 2, false);
    rig.sched.advance(SessionProvider::kPublishMs);
    // Row 2 changed in the same publication but had text before, so the one key is that of row 1.
    EXPECT_EQ(ink.state().keys(), QStringList{rig.row(1, ts + 1)->id});

    // A row joining the room still counts as it arrives, and the rows before it do not.
    rig.sched.advance(InkArrivalsNotifier::kKeepMs);
    ink.arrived({});
    sp.addInterim(0, QStringLiteral("late"), ts + 9, false);
    sp.addInterim(1, QStringLiteral("again and again"), ts + 1, false);
    rig.sched.advance(SessionProvider::kPublishMs);
    EXPECT_EQ(ink.state().keys(), QStringList{rig.row(0, ts + 9)->id});
}

// Text that was there when a room is loaded, or that comes with a baseline snapshot, is taken as
// already seen. An ordinary snapshot is compared with the room it replaces, and its new text
// counts as arriving.
TEST(InkArrivals, ALoadedRoomIsABaselineAndASnapshotRecordsOnlyItsNewText) {
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    rig.port().animation = true;
    auto& ink = rig.c.read(inkArrivalsProvider);
    const std::int64_t ts = rig.now() + 1;
    sp.addInterim(0, QStringLiteral("first words"), ts, false);
    rig.sched.advance(SessionProvider::kPublishMs + InkArrivalsNotifier::kKeepMs);
    ink.arrived({});
    ASSERT_TRUE(ink.state().isEmpty());

    // Read back from its file form: the take left open is ended, nothing counts as arriving.
    sp.load(std::make_unique<Session>(Session::fromJson(sp.live().toJson(), SessionEnv::of(monoClock(rig.c)))));
    EXPECT_TRUE(rig.row(0, ts)->completed);
    EXPECT_TRUE(ink.state().isEmpty());
    EXPECT_EQ(rig.c.read(activeSessionIdProvider).state(), sp.live().sessionId());

    // The main window's next copy holds one new row.
    auto snapshot = std::make_unique<Session>(Session::fromJson(sp.live().toJson(), SessionEnv::of(monoClock(rig.c))));
    // The id is taken here because the snapshot is moved into the provider on the next line and
    // the pointer is empty afterwards.
    const QString newId = snapshot->updateSource(1, QStringLiteral("zweite"), ts + 5)->id;
    sp.applyExternalSnapshot(std::move(snapshot), false);
    EXPECT_EQ(ink.state().keys(), QStringList{newId});
    // A baseline snapshot records nothing, however much text it brings.
    rig.sched.advance(InkArrivalsNotifier::kKeepMs);
    ink.arrived({});
    auto baseline = std::make_unique<Session>(Session::fromJson(sp.live().toJson(), SessionEnv::of(monoClock(rig.c))));
    baseline->updateSource(1, QStringLiteral("dritte"), ts + 9);
    // The flag marks the snapshot as a baseline; with false the row "dritte" would be expected as
    // an arrival, as "zweite" was.
    sp.applyExternalSnapshot(std::move(baseline), true);
    EXPECT_TRUE(ink.state().isEmpty());
}

// The persona is read from the published room, so each change needs a publication window to pass
// before it can be seen.
TEST(ActiveSessionPersona, FollowsThePublishedRoom) {
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    auto& persona = rig.c.read(activeSessionPersonaProvider);
    rig.sched.advance(SessionProvider::kPublishMs);
    EXPECT_EQ(persona.state(), sp.live().personaId());
    int changes = 0;
    auto watching = persona.listen([&](const QString&, const QString&) { ++changes; });

    auto guided = std::make_unique<Session>(Session::fromJson(sp.live().toJson(), SessionEnv::of(monoClock(rig.c))));
    guided->setPersona(QStringLiteral("guide"));
    sp.load(std::move(guided));
    rig.sched.advance(SessionProvider::kPublishMs);
    EXPECT_EQ(persona.state(), QStringLiteral("guide"));
    // Rows arriving in the same room publish it again without announcing a persona change.
    sp.addInterim(0, QStringLiteral("words"), rig.now() + 1, false);
    rig.sched.advance(SessionProvider::kPublishMs);
    // Two publications have gone by since the listener was added, but only the loaded room brought
    // another persona.
    EXPECT_EQ(changes, 1);

    sp.newChat();
    rig.sched.advance(SessionProvider::kPublishMs);
    EXPECT_EQ(persona.state(), sp.live().personaId());
}

// A mark travels when its cell exists, is being written and has text. "over" is left out because
// its new text is still empty, "polishing", "done" and "failed" because of their state, and "gone"
// because it has no cell.
TEST(InkMarks, OnlyMarkedCellsStillBeingWrittenTravel) {
    using namespace cell;
    CellMap cells;
    cells.insert("writing", Rendering{QStringLiteral("Hal"), 1, CellKind::translate, 0, 0, SourceMode::speak, QString()});
    cells.insert("writing2", Captured{QStringLiteral("he"), 0, SourceMode::speak});
    cells.insert("unmarked", Rendering{QStringLiteral("x"), 1, CellKind::translate, 0, 0, SourceMode::speak, QString()});
    cells.insert("over", Rendering{QString(), 2, CellKind::translate, 0, 0, SourceMode::speak, QStringLiteral("old")});
    cells.insert("polishing", Polishing{QString(), QStringLiteral("hi"), 3, 0, SourceMode::speak});
    cells.insert("done", Rendered{QStringLiteral("Hallo"), 1, CellKind::translate, 0, SourceMode::speak});
    cells.insert("failed", Failed{0, SourceMode::speak});
    const QSet<QString> marks{"writing2", "writing", "over", "polishing", "done", "failed", "gone"};
    // A QSet has no fixed order, so the result has to be put in order for this comparison to hold
    // on every run.
    EXPECT_EQ(inkMarksForWire(marks, cells), (QStringList{"writing", "writing2"}));
    EXPECT_TRUE(inkMarksForWire({}, cells).isEmpty());
}

TEST(TranslationPipeline, CancellingACellsWorkDropsItsAnswerAndItsHoldOnTheSweep) {
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    const std::int64_t ts = rig.now() + 1;
    rig.scripted->scriptNext("translate", {.pieces = {"late"}, .hang = true});
    ASSERT_TRUE(runTask(sp.translate(0, QStringLiteral("never mind"), ts), &rig.sched));
    rig.sched.runPending();
    const QString id = rig.row(1, ts)->id;
    // While the translation runs, its cell is deferred, which keeps the sweep from filling it a
    // second time.
    EXPECT_TRUE(sp.cellEngine().isDeferred(1, ts));
    // Discarding the row's utterance takes the cell out of its running state; the log line checked
    // next shows that the work behind it was cancelled.
    sp.cellEngine().dispatch(1, id, cell::ShortUtteranceDiscarded{id});
    EXPECT_EQ(rig.messages(QStringLiteral("CancelIoObserved")).size(), 1u);
    rig.scripted->release();
    rig.sched.runPending();
    EXPECT_NE(rig.row(1, ts)->content, QStringLiteral("late"));
    // If the hold outlived the cancelled work, the sweep would go on passing over this cell.
    EXPECT_FALSE(sp.cellEngine().isDeferred(1, ts));
    EXPECT_FALSE(sp.cellEngine().pinned(id));
    EXPECT_TRUE(rig.ready.empty());
}
