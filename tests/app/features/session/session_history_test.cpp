// The live room and its history: autosave, retiring rooms, teach mode, the assistant, summaries,
// exports and import, a column's new language, and where pipeline failures go.

#include "tests/app/features/session/session_test_support.h"

#include "app/domain/session/conversation_archive.h"
#include "app/domain/session/export_names.h"
#include "app/features/assistant/vexa_busy.h"
#include "app/features/exports/conversation_export.h"
#include "app/features/history/background_work.h"
#include "app/features/history/chat_history.h"
#include "app/features/history/room_files.h"
#include "app/features/provisioning/pass_health/pass_health.h"
#include "app/features/session/state/message_deletes.h"
#include "app/features/session/state/room_log_hooks.h"
#include "app/infrastructure/gateway/ai/vexa_backend_exception.h"
#include "app/infrastructure/gateway/auth/auth_manager.h"
#include "app/infrastructure/storage/secret_store.h"
#include "platform/keychain/keychain.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <mutex>

using namespace lintra;
using namespace lintra::test;

namespace {

// The import and export tests also spell this path out relative to the storage root, so a change
// of folder has to be made there too.
QString historyDir(SessionRig& rig) { return rig.storage.filePath(QStringLiteral("support/g3/chat_history")); }
QString roomFile(SessionRig& rig, const QString& name) { return historyDir(rig) + QLatin1Char('/') + name + ".json"; }
// Counts log lines, not files: a room written twice to the same file counts as two saves, which is
// what the autosave test needs to tell one write from several.
std::size_t saves(SessionRig& rig) { return rig.messages(QStringLiteral("history saved file=")).size(); }
// Rooms are written on a worker: the count once the write that began is back.
std::size_t savesLanded(SessionRig& rig, std::size_t expected) {
    // The wait accepts more saves than expected, and its result is dropped on purpose: on a
    // timeout or an extra write the caller's equality check fails and shows the real count.
    pumpUntil([&] { return saves(rig) >= expected; }, &rig.sched);
    return saves(rig);
}

// Every file under the folder, relative to it.
QStringList filesUnder(const QString& root) {
    // Hidden files are listed as well, so a stray dot file left by a write also shows up when two
    // listings are compared.
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
    // QDirIterator promises no order; sorting lets the callers compare against a fixed list.
    out.sort();
    return out;
}

// Builds an archive entry from a real room, so that everything but the title, filename and id
// stays valid and a refusal can be pinned on the field under test. Passing nullopt removes the id
// key altogether, which stands for a room that never had one; the importer gives such a room a new
// id.
Json roomMap(const Session& room, const QString& title, const QString& filename, std::optional<QString> id) {
    Json map = room.toJson();
    map["title"] = title.toStdString();
    map["filename"] = filename.toStdString();
    if (id)
        map["session_id"] = id->toStdString();
    else
        map.erase("session_id");
    return map;
}

// The real pool, noting the thread of the piece of work during which a file watched for appeared.
class FileWatchingWork final : public BackgroundWork {
public:
    // Called from the test's thread while work on the pool may be reading the path, hence the lock
    // here and in the two getters.
    void watch(const QString& path) {
        std::lock_guard lock(mutex_);
        path_ = path;
    }
    QThread* writtenOn() {
        std::lock_guard lock(mutex_);
        return writtenOn_;
    }
    QString watched() {
        std::lock_guard lock(mutex_);
        return path_;
    }
    // Wraps each piece of work in a check made on the same thread: was the watched file there
    // before, and is it there after? Because the check runs inside the closure given to the pool,
    // currentThread() is the thread that did the work. The done callback is handed on untouched.
    void run(std::function<void()> work, std::function<void()> done) override {
        inner_->run(
            [this, work = std::move(work)] {
                // The path is read once, before the work: a watch set while the work runs does not
                // count for that piece, since its state beforehand was never looked at.
                const QString path = watched();
                // With no path set this is true, so work that ran before watch() is never credited
                // with the file.
                const bool before = path.isEmpty() || QFileInfo::exists(path);
                work();
                std::lock_guard lock(mutex_);
                // The first piece of work that made the file appear keeps the credit; later ones
                // that rewrite it find it already there.
                if (!writtenOn_ && !before && QFileInfo::exists(path)) writtenOn_ = QThread::currentThread();
            },
            std::move(done));
    }

private:
    std::mutex mutex_;
    QString path_;
    QThread* writtenOn_ = nullptr;
    // Declared last and therefore destroyed first, while the mutex and path that its work reaches
    // through this still exist.
    std::unique_ptr<BackgroundWork> inner_ = makeThreadPoolWork();
};

}  // namespace

// Runs the three ways a room gets saved one after the other on the rig's clock: the settle timer,
// the safety net and an explicit flush. The save count carries over from part to part, so it goes
// 0, 1, 2, 3.
TEST(Autosave, ABurstWritesOnce250msAfterTheLastChangeWithASixtySecondSafetyNet) {
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    const std::int64_t ts = rig.now() + 1;
    for (int i = 0; i < 5; ++i) {
        // The same timestamp each time rewrites one row rather than adding five, as speech still
        // being heard does.
        sp.addInterim(0, QStringLiteral("word %1").arg(i), ts, false);
        rig.sched.advance(100);
    }
    EXPECT_EQ(saves(rig), 0u);
    // The loop already moved the clock 100 ms past the last change. With a settle time of 250 ms
    // this adds 149 and stops at 249, one millisecond short; the next step reaches 250 and the
    // write begins.
    rig.sched.advance(PersistenceCoordinator::kSettleMs - 100 - 1);
    EXPECT_EQ(saves(rig), 0u);
    rig.sched.advance(1);
    EXPECT_EQ(savesLanded(rig, 1), 1u);
    EXPECT_TRUE(QFileInfo::exists(roomFile(rig, sp.live().filename())));

    // A room that never goes quiet is still written once a minute.
    const std::int64_t start = rig.sched.elapsedMs();
    // Changes come every 200 ms, less than the settle time, so the settle timer is pushed back
    // each time and cannot fire. With a net of 60,000 ms the loop ends at 59,800, still without a
    // save; the change and the 200 ms after it reach 60,000, where the net writes.
    while (rig.sched.elapsedMs() - start < PersistenceCoordinator::kSafetyNetMs - 200) {
        sp.addInterim(1, QStringLiteral("chatter %1").arg(rig.sched.elapsedMs()), ts, false);
        rig.sched.advance(200);
    }
    EXPECT_EQ(saves(rig), 1u);
    sp.addInterim(1, QStringLiteral("still talking"), ts, false);
    rig.sched.advance(200);
    EXPECT_EQ(savesLanded(rig, 2), 2u);

    // flushHistory writes at once.
    sp.addInterim(0, QStringLiteral("last words"), ts, false);
    runTask(sp.flushHistory(), &rig.sched);
    EXPECT_EQ(saves(rig), 3u);
    const Json file = room_files::readRoomMap(roomFile(rig, sp.live().filename()));
    EXPECT_EQ(file["chatColumns"][0]["chatList"][0]["content"], "last words");
    // Goes well past the settle time to show that the flush left no timer behind that would write
    // the same change again.
    rig.sched.advance(1'000);
    EXPECT_EQ(saves(rig), 3u);
}

// Follows a room through its life: newChat files the room left behind, the fresh live room stays
// out of the list until it holds something, and loadChat brings the filed one back. The log hooks
// are replaced by recorders to show that the log name follows the live room at both changes.
TEST(SessionRooms, NewChatFilesTheRoomAndAnEmptyRoomNeverReachesTheHistory) {
    SessionRig rig({"en", "de"});
    std::vector<QString> logBases;
    int uploads = 0;
    auto& hooks = rig.c.read(roomLogHooksProvider);
    hooks.applyChatLogFileBase = [&](const QString& f) { logBases.push_back(f); };
    hooks.uploadOnChatStart = [&] { ++uploads; };
    auto& sp = rig.sp();
    const QString first = sp.live().filename();
    sp.addInterim(0, QStringLiteral("hello"), rig.now() + 1, false);
    sp.newChat();
    // newChat returns before its write on the worker is done, so the file is waited for rather
    // than checked at once.
    EXPECT_TRUE(pumpUntil([&] { return QFileInfo::exists(roomFile(rig, first)); }, &rig.sched));
    ChatHistory& history = rig.c.read(chatHistoryProvider);
    ASSERT_EQ(history.state().size(), 1);
    // No entry of the list is current, because the new live room is not in the history; after
    // loadChat the index becomes 0.
    EXPECT_EQ(history.currentIndex(), -1);
    EXPECT_EQ(logBases, std::vector<QString>{sp.live().filename()});
    EXPECT_EQ(uploads, 1);

    rig.sched.advance(5);
    const QString empty = sp.live().filename();
    // The room left here has no rows. Neither this newChat nor the flush after it may create a
    // file or a list entry for it.
    sp.newChat();
    runTask(sp.flushHistory(), &rig.sched);
    EXPECT_FALSE(QFileInfo::exists(roomFile(rig, empty)));
    EXPECT_EQ(history.state().size(), 1);

    // Opening the stored room makes it live and names its log.
    bool delivered = runTask(history.loadChat(0, [&](std::unique_ptr<Session> s) { sp.load(std::move(s)); }), &rig.sched);
    EXPECT_TRUE(delivered);
    EXPECT_EQ(sp.live().filename(), first);
    EXPECT_EQ(history.currentIndex(), 0);
    EXPECT_EQ(logBases.back(), first);
}

// Covers both sides of teach mode: the room left is saved so that it can be opened again, while
// the lesson is marked transient and is kept off the disk. Coming back must restore the filename,
// all three columns and the row spoken before.
TEST(TeachMode, OpensAOneColumnLessonThatIsNeverStoredAndReturnsToTheRoomBefore) {
    SessionRig rig({"en", "de", "ja"});
    auto& sp = rig.sp();
    auto& active = rig.c.read(teachModeActiveProvider);
    const QString before = sp.live().filename();
    const std::int64_t ts = rig.now() + 1;
    // Gives the room a row to be stored; without one there would be no file to return to, which is
    // the case of the next test.
    runTask(sp.translate(0, QStringLiteral("good morning"), ts), &rig.sched);
    rig.sched.advance(100);

    sp.enterTeachMode();
    EXPECT_TRUE(active.state());
    EXPECT_EQ(sp.live().chatColumns().size(), 1);
    EXPECT_EQ(sp.live().chatColumns()[0].language, QStringLiteral("en"));
    EXPECT_TRUE(sp.live().transient());
    EXPECT_TRUE(pumpUntil([&] { return QFileInfo::exists(roomFile(rig, before)); }, &rig.sched));

    const QString lesson = sp.live().filename();
    EXPECT_TRUE(runTask(sp.translate(0, QStringLiteral("say thank you"), std::nullopt, false), &rig.sched));
    // In a lesson the same translate() call goes to the teacher, not to the translation route or
    // the assistant.
    ASSERT_EQ(rig.scripted->callsOf("teach").size(), 1u);
    EXPECT_EQ(rig.scripted->callsOf("vexa").size(), 0u);
    // Tries both ways to save the lesson: the clock passes the settle time first, then a flush is
    // asked for outright. Neither may leave a file.
    rig.sched.advance(1'000);
    runTask(sp.flushHistory(), &rig.sched);
    EXPECT_FALSE(QFileInfo::exists(roomFile(rig, lesson)));

    runTask(sp.exitTeachMode(), &rig.sched);
    EXPECT_FALSE(active.state());
    EXPECT_EQ(sp.live().filename(), before);
    EXPECT_EQ(sp.live().chatColumns().size(), 3);
    EXPECT_EQ(rig.row(0, ts)->content, QStringLiteral("good morning"));
}

// The room before had no rows, so entering teach mode stored nothing that could be opened again.
// Leaving then starts a fresh room, with a new filename and the two columns of the settings
// instead of the lesson's single one.
TEST(TeachMode, ReturnsToANewRoomWhenTheOneBeforeWasNeverStored) {
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    const QString before = sp.live().filename();
    sp.enterTeachMode();
    rig.sched.advance(10);
    runTask(sp.exitTeachMode(), &rig.sched);
    EXPECT_FALSE(sp.teachMode());
    EXPECT_NE(sp.live().filename(), before);
    EXPECT_EQ(sp.live().chatColumns().size(), 2);
}

// A claim keeps the floor for a limited time between asking and the answer's start, and hands back
// a token with which it can be given up early. A running answer is a stronger hold: it refuses new
// claims until it ends.
TEST(Assistant, AFloorClaimHoldsFifteenSecondsUnlessAnAnswerRuns) {
    SessionRig rig({"en", "de"});
    auto& busy = rig.c.read(vexaBusyProvider);
    auto& isBusy = rig.c.read(vexaIsBusyProvider);
    const auto claim = busy.claimFloor(1);
    ASSERT_TRUE(claim);
    EXPECT_TRUE(isBusy.state());
    // Stops one millisecond before the claim runs out, then steps over the edge, so a claim that
    // is a millisecond too short or too long fails.
    rig.sched.advance(VexaBusyNotifier::kFloorClaimMs - 1);
    EXPECT_TRUE(isBusy.state());
    rig.sched.advance(1);
    EXPECT_FALSE(isBusy.state());

    // Releasing another claim than the one held changes nothing.
    const auto second = busy.claimFloor(0);
    // The first claim has expired and its token is stale. Releasing by token keeps a late release
    // from the first asker from freeing the floor that the second now holds.
    busy.releaseIfPending(*claim);
    EXPECT_TRUE(isBusy.state());
    busy.releaseIfPending(*second);
    EXPECT_FALSE(isBusy.state());

    busy.answerStarted(0, QStringLiteral("cell"));
    EXPECT_FALSE(busy.claimFloor(1));
    // The answer is ended under the same cell id it was started with; after that the floor can be
    // claimed again.
    busy.answerEnded(QStringLiteral("cell"));
    EXPECT_TRUE(busy.claimFloor(1));
}

// Runs two questions in one room. The first answer is held open so that the busy state, the
// progress and the empty answer row can be looked at, and is then stopped; the second runs to its
// end and shows what reaches the rows, the translation and the location prompt.
TEST(Assistant, AnAnswerRunsBelowTheQuestionAndStopVexaRemovesItAndClearsBusyAndProgress) {
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    rig.port().vexa = true;
    auto& busy = rig.c.read(vexaBusyProvider);
    auto& progress = rig.c.read(vexaProgressProvider);
    int warmed = 0;
    std::vector<QString> asked;
    auto& location = rig.c.read(vexaLocationHooksProvider);
    location.warm = [&] { ++warmed; };
    location.askUnprompted = [&](const QString& why) { asked.push_back(why); };

    // Keeps the assistant's stream open, so that translate() returns with the answer still
    // running.
    rig.scripted->hangAll("vexa");
    const std::int64_t ts = rig.now() + 1;
    EXPECT_TRUE(runTask(sp.translate(0, QStringLiteral("what is the capital of France"), ts), &rig.sched));
    ASSERT_EQ(rig.scripted->callsOf("vexa").size(), 1u);
    const auto inputs = rig.scripted->callsOf("vexa")[0].inputs;
    EXPECT_EQ(inputs["text"], "what is the capital of France");
    EXPECT_EQ(inputs["language"], "en");
    // The question is the last entry of the transcript sent along, so its row has to be in the
    // room before the call is put together.
    EXPECT_EQ(inputs["transcript"].back()["text"], "what is the capital of France");
    EXPECT_EQ(warmed, 1);
    EXPECT_EQ(rig.scripted->callsOf("selfcheck").size(), 0u);
    EXPECT_EQ(rig.messages(QStringLiteral("VexaStreamStart")).size(), 1u);
    EXPECT_TRUE(rig.messages(QStringLiteral("VexaStreamStart"))[0].contains(QStringLiteral("location=false")));

    ASSERT_TRUE(busy.state());
    const QString answer = busy.state()->cellId;
    // The question and the answer's row: the latter is opened at the start, before any text has
    // come.
    EXPECT_EQ(sp.live().getColumnById(0)->chatList.size(), 2);
    EXPECT_FALSE(busy.claimFloor(1));
    // 700 characters are more than the progress view keeps; the note is cut to kMaxText rather
    // than refused.
    progress.note(answer, QStringLiteral("thinking"), QString(700, QLatin1Char('x')));
    EXPECT_EQ(progress.state().value(answer).text.size(), VexaProgress::kMaxText);

    // Everything is checked straight after the call without moving the clock: the busy state, the
    // progress entry and the unfinished row go at once, and only the question is left in the
    // column.
    sp.stopVexa();
    EXPECT_FALSE(busy.state());
    EXPECT_FALSE(progress.state().contains(answer));
    EXPECT_EQ(sp.live().getColumnById(0)->chatList.size(), 1);
    // The stopped call's late answer lands nowhere.
    rig.scripted->hangAll("vexa", false);
    // Lets the held call go on after its row was removed. The row count must stay at 1, and no
    // location prompt may come from an answer that was stopped.
    rig.scripted->release();
    rig.sched.advance(100);
    EXPECT_EQ(sp.live().getColumnById(0)->chatList.size(), 1);
    EXPECT_TRUE(asked.empty());

    // A full answer shows only its visible text, is translated and may ask for the location.
    rig.scripted->scriptNext("vexa", {{"<think>hm</think>", "<vexa_response>Paris", " it is</vexa_response>"}, {}, {}, false});
    const std::int64_t ts2 = sp.freshTimestamp(rig.now());
    runTask(sp.translate(0, QStringLiteral("and of Spain"), ts2), &rig.sched);
    rig.sched.advance(100);
    const auto& rows = sp.live().getColumnById(0)->chatList;
    // One question left from the stopped round, the second question and its answer make three
    // rows.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.back().content, QStringLiteral("Paris it is"));
    EXPECT_EQ(rows.back().origin, SourceMode::vexa);
    EXPECT_EQ(asked, std::vector<QString>{QStringLiteral("answer")});
    EXPECT_FALSE(busy.state());
    // One translation over both rounds: the questions themselves are not translated, and the
    // answer is sent as its visible text, without tags or thinking.
    ASSERT_EQ(rig.scripted->callsOf("translate").size(), 1u);
    EXPECT_EQ(rig.scripted->callsOf("translate")[0].inputs["text"], "Paris it is");
    EXPECT_EQ(rig.row(1, rows.back().timestamp)->content, QStringLiteral("[de] Paris it is"));
}

// A take whose rows opened for translation (the assistant's mode came on while it was heard)
// becomes a question: the answer takes their place, so no row waits in the other columns, empty
// or holding the preview of what was heard so far.
class QuestionAfterInterim : public ::testing::TestWithParam<const char*> {};

TEST_P(QuestionAfterInterim, LeavesNoRowWaitingForATranslationInTheOtherColumns) {
    SessionRig rig({"en", "de", "ja"});
    auto& sp = rig.sp();
    const std::int64_t ts = rig.now() + 1;
    const QString heard = QString::fromUtf8(GetParam());
    // The last argument asks for translation rows: this interim opens a row in each of the other
    // columns, which the autosave test avoids by passing false.
    sp.addInterim(0, heard, ts, true);
    rig.sched.advance(100);
    // Makes sure that there is a row to remove; otherwise its absence at the end would prove
    // nothing.
    ASSERT_TRUE(rig.row(1, ts)) << "the take opened no translation row";
    if (!heard.isEmpty()) ASSERT_EQ(rig.row(1, ts)->content, QStringLiteral("[de] ") + heard) << "no preview landed";
    // The assistant is switched on only after the rows were opened. The final text comes under the
    // same timestamp, so it completes the take already begun, now as a question.
    rig.port().vexa = true;
    rig.scripted->scriptNext("vexa", {{"<vexa_response>Paris</vexa_response>"}, {}, {}, false});
    runTask(sp.translate(0, QStringLiteral("what is the capital of France"), ts), &rig.sched);
    rig.sched.advance(100);
    EXPECT_FALSE(rig.row(1, ts)) << "German";
    EXPECT_FALSE(rig.row(2, ts)) << "Japanese";
    EXPECT_EQ(rig.row(0, ts)->content, QStringLiteral("what is the capital of France"));
    EXPECT_EQ(sp.live().getColumnById(0)->chatList.back().content, QStringLiteral("Paris"));
}

INSTANTIATE_TEST_SUITE_P(Heard, QuestionAfterInterim, ::testing::Values("", "what is the"));

// Covers the button and the typed command on an empty room, then a summary of a room with one row.
// The command must not be taken for text to translate either, which is why the whole call list is
// checked and not just the summary calls.
TEST(Summary, AnEmptyRoomMakesNoCallAndAFullOneGetsItsSummaryRow) {
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    sp.summarize();
    runTask(sp.translate(1, QStringLiteral("/summary")), &rig.sched);
    EXPECT_TRUE(rig.scripted->calls.empty());

    runTask(sp.translate(1, QStringLiteral("wir fangen an"), rig.now() + 1), &rig.sched);
    rig.sched.advance(100);
    rig.scripted->calls.clear();
    rig.scripted->scriptNext("summary", {{"They ", "began."}, {}, {}, false});
    sp.summarize();
    rig.sched.advance(100);
    const auto calls = rig.scripted->callsOf("summary");
    ASSERT_EQ(calls.size(), 1u);
    // The words were spoken in the German column, yet the summary is asked for in English and
    // lands in the first column.
    EXPECT_EQ(calls[0].inputs["language"], "en");
    EXPECT_EQ(calls[0].inputs["transcript"][0]["text"], "wir fangen an");
    EXPECT_EQ(sp.live().getColumnById(0)->chatList.back().content, QStringLiteral("They began."));
}

// A second press while a summary is written asks nothing: one summary at a time, whether it
// lands or fails; after it, the next press asks again.
TEST(Summary, ASecondPressWhileOneIsWrittenAsksNothing) {
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    // A summary of an empty room asks nothing, so the room needs a row before the presses can be
    // counted.
    runTask(sp.translate(1, QStringLiteral("wir fangen an"), rig.now() + 1), &rig.sched);
    rig.sched.advance(100);
    auto summaryRows = [&] {
        int n = 0;
        for (const Message& m : sp.live().getColumnById(0)->chatList) n += m.content.startsWith(QStringLiteral("Summary")) ? 1 : 0;
        return n;
    };
    // Both rounds use the same room, the failing one second. A failure that left the summary
    // marked as running would show up in the last press of that round.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "landing");
        rig.scripted->calls.clear();
        // The final true holds the answer until release(), so the second press falls while the
        // first summary is still being written.
        ScriptedAiCaller::Answer answer{{"Summary: ", "they began."}, {}, {}, true};
        if (fails) answer.error = std::make_exception_ptr(std::runtime_error("broken stream"));
        rig.scripted->scriptNext("summary", answer);
        // The second round starts with the rows of the first still in the column, so the count is
        // compared with this and not with a fixed number.
        const int before = summaryRows();
        sp.summarize();
        rig.sched.advance(150);
        sp.summarize();
        rig.sched.advance(100);
        EXPECT_EQ(rig.scripted->callsOf("summary").size(), 1u) << "asked twice";
        rig.scripted->release();
        rig.sched.advance(100);
        if (!fails) EXPECT_EQ(summaryRows(), before + 1) << "written twice";
        rig.scripted->scriptNext("summary", {{"Summary: ", "again."}, {}, {}, false});
        sp.summarize();
        // The first answer is over, so this press must ask: one call from the held summary plus
        // this one makes two.
        rig.sched.advance(100);
        EXPECT_EQ(rig.scripted->callsOf("summary").size(), 2u) << "the next press is not asked";
    }
}

// Changing the language of an existing column asks again for its translated rows, while the rows
// spoken elsewhere stay as they were. A column id the room cannot take leads to a log line with
// the id and the reason instead of a call.
TEST(ColumnLanguage, ANewLanguageTranslatesTheColumnsRowsAgainAndAMissingColumnIsLogged) {
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    const std::int64_t ts = rig.now() + 1;
    runTask(sp.translate(0, QStringLiteral("hello"), ts), &rig.sched);
    rig.sched.advance(100);
    ASSERT_EQ(rig.row(1, ts)->content, QStringLiteral("[de] hello"));
    // Drops the call that made the German row, so the count below is that of the refill alone.
    rig.scripted->calls.clear();

    sp.changeColumnLanguageAndBackfill(1, QStringLiteral("fr"));
    rig.sched.advance(100);
    EXPECT_EQ(sp.live().getColumnById(1)->language, QStringLiteral("fr"));
    // One row in the column, one call: the refill works from the spoken text, so "[de] hello" is
    // not translated a second time as if it were the source.
    ASSERT_EQ(rig.scripted->callsOf("translate").size(), 1u);
    EXPECT_EQ(rig.scripted->callsOf("translate")[0].inputs["target_language"], "fr");
    EXPECT_EQ(rig.row(1, ts)->content, QStringLiteral("[fr] hello"));
    // The speaker's own row stays as spoken.
    EXPECT_EQ(rig.row(0, ts)->content, QStringLiteral("hello"));

    sp.changeColumnLanguageAndBackfill(9, QStringLiteral("fr"));
    const auto skipped = rig.messages(QStringLiteral("ColumnLanguageSwapSkipped"));
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_TRUE(skipped[0].contains(QStringLiteral("col=9")));
    EXPECT_TRUE(skipped[0].contains(QStringLiteral("reason=not_in_room")));
}

// A column added to the settings after the room began gets its language: it joins the room, its
// earlier rows are translated into it and the next row reaches it too.
TEST(ColumnLanguage, AColumnAddedAfterTheRoomBeganJoinsItWithItsLanguage) {
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    const std::int64_t ts = rig.now() + 1;
    runTask(sp.translate(0, QStringLiteral("hello"), ts), &rig.sched);
    rig.sched.advance(100);
    ColumnSetting added = ColumnSetting::withLanguage(2, QString());
    added.displayN = 3;
    rig.settingsRaw->columns << added;
    // Adding the column to the settings does not alter a room already running; it joins through
    // the language change below.
    ASSERT_EQ(sp.live().getColumnById(2), nullptr);

    rig.settingsRaw->setColumnLanguage(2, QStringLiteral("ja"));
    // Column 2 is in the settings though not yet in the room, so it is added here and filled from
    // the earlier row. That sets it apart from column 9 in the test above, which is logged as
    // skipped.
    sp.changeColumnLanguageAndBackfill(2, QStringLiteral("ja"));
    rig.sched.advance(100);
    ASSERT_NE(sp.live().getColumnById(2), nullptr);
    EXPECT_EQ(sp.live().getColumnById(2)->language, QStringLiteral("ja"));
    ASSERT_TRUE(rig.row(2, ts).has_value());
    EXPECT_EQ(rig.row(2, ts)->content, QStringLiteral("[ja] hello"));
    EXPECT_TRUE(rig.messages(QStringLiteral("ColumnLanguageSwapSkipped")).empty());

    const std::int64_t next = ts + 1000;
    runTask(sp.translate(0, QStringLiteral("again"), next), &rig.sched);
    rig.sched.advance(100);
    ASSERT_TRUE(rig.row(2, next).has_value());
    EXPECT_EQ(rig.row(2, next)->content, QStringLiteral("[ja] again"));
}

// Fifty rows and a new column language: a few requests at a time, newest rows first; a second
// change drops the first one's work, so nothing of the old language lands.
TEST(ColumnLanguage, ANewLanguageRefillsAFewRowsAtATimeNewestFirstAndANewerChangeWins) {
    // Holds the translations back to count how many are under way at once, changes the language a
    // second time while the first batch hangs, and then lets everything run out. The total number
    // of calls at the end shows that the rest of the first refill was never asked for.
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    std::vector<std::int64_t> stamps;
    for (int i = 0; i < 50; ++i) {
        // Rising timestamps make row 49 the newest, which the order of the refill is checked
        // against.
        stamps.push_back(rig.now() + 1 + i);
        runTask(sp.translate(0, QStringLiteral("row %1").arg(i), stamps.back()), &rig.sched);
    }
    rig.sched.advance(1000);
    ASSERT_EQ(rig.row(1, stamps.back())->content, QStringLiteral("[de] row 49"));
    rig.scripted->calls.clear();

    rig.scripted->hangAll("translate");
    sp.changeColumnLanguageAndBackfill(1, QStringLiteral("fr"));
    rig.sched.advance(100);
    auto calls = rig.scripted->callsOf("translate");
    ASSERT_EQ(calls.size(), std::size_t(TranslationPipeline::kRefillInFlight));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // Newest first: call 0 carries row 49, call 1 row 48, call 2 row 47.
        EXPECT_EQ(calls[i].inputs["text"], QStringLiteral("row %1").arg(49 - int(i)).toStdString());
        EXPECT_EQ(calls[i].inputs["target_language"], "fr");
    }

    sp.changeColumnLanguageAndBackfill(1, QStringLiteral("it"));
    rig.sched.advance(100);
    calls = rig.scripted->callsOf("translate");
    // The second change does not wait for the hanging calls of the first: its own batch starts
    // beside them, so with three in flight there are now six. Its first call, at index 3, begins
    // again with row 49.
    ASSERT_EQ(calls.size(), std::size_t(2 * TranslationPipeline::kRefillInFlight));
    EXPECT_EQ(calls.back().inputs["target_language"], "it");
    EXPECT_EQ(calls[TranslationPipeline::kRefillInFlight].inputs["text"], "row 49");

    // New calls no longer hang, but those already held stay so until they are released in the
    // loop.
    rig.scripted->hangAll("translate", false);
    int most = 0;
    // The limit of 200 rounds keeps a refill that never comes to an end from blocking the test
    // run.
    for (int round = 0; round < 200 && rig.scripted->hanging() > 0; ++round) {
        most = std::max(most, rig.scripted->hanging());
        rig.scripted->release();
        rig.sched.advance(50);
    }
    EXPECT_LE(most, 2 * TranslationPipeline::kRefillInFlight);
    rig.sched.advance(1000);
    // The first change's three and every row once in the language of the second.
    EXPECT_EQ(rig.scripted->callsOf("translate").size(), std::size_t(TranslationPipeline::kRefillInFlight + 50));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(rig.row(1, stamps[std::size_t(i)])->content, QStringLiteral("[it] row %1").arg(i)) << i;
}

// A refusal of one translation because of the pass itself is more than a failed row: it has to
// change the state of the pass for the whole app.
TEST(PipelineFailures, APassLevelRefusalReachesPassHealth) {
    SessionRig rig({"en", "de"});
    // Keeps the gateway's secrets in memory, so the test does not touch the keychain of the
    // machine it runs on.
    rig.c.overrideWith(gatewaySecretStoreProvider, [](Container& c) {
        return std::make_unique<KeychainSecretStore>(makeKeychain(KeychainBackend::Memory, c.scheduler()));
    });
    auto& sp = rig.sp();
    // Starts from a working pass, so the lapsed state at the end can be told from the initial one.
    rig.c.read(passHealthProvider).setState(PassHealth::working);
    rig.scripted->scriptNext("translate", {{}, {}, gatewayFailure(403, "pass_revoked"), false});
    runTask(sp.translate(0, QStringLiteral("hello"), rig.now() + 1), &rig.sched);
    rig.sched.advance(100);
    EXPECT_EQ(rig.c.read(passHealthProvider).state(), PassHealth::passLapsed);
}

// Takes two rows through the delete, one undone and one left to run out. The row stays in the room
// during the undo time and is merely listed as pending, which is what hides it; the removal comes
// when the time is up.
TEST(MessageDelete, ARowIsHiddenAtOnceAndGoneAfterFourSecondsUnlessUndone) {
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    std::function<void()> undo;
    auto& prompts = rig.c.read(messageDeletePromptsProvider);
    prompts.confirm = []() -> QCoro::Task<bool> { co_return true; };
    // Keeps the closure behind the notice's undo button, so that the test can press it when it
    // likes.
    prompts.showUndoNotice = [&](std::function<void()> u) { undo = std::move(u); };
    auto& pending = rig.c.read(pendingMessageDeletesProvider);
    const std::int64_t a = rig.now() + 1;
    const std::int64_t b = a + 1;
    sp.addInterim(0, QStringLiteral("keep me"), a, false);
    sp.addInterim(0, QStringLiteral("drop me"), b, false);

    // Started rather than run to its end: the task waits out the undo time, and the test has to
    // act and move the clock while it does.
    auto kept = startTask(confirmThenDeleteMessageRow(rig.c, sp, a));
    EXPECT_TRUE(pending.state().contains(a));
    rig.sched.advance(1'000);
    undo();
    // Lets the whole undo time pass after the undo, to show that no timer removes the row later.
    rig.sched.advance(kMessageDeleteUndoMs);
    EXPECT_TRUE(kept.finished());
    EXPECT_TRUE(rig.row(0, a));

    auto dropped = startTask(confirmThenDeleteMessageRow(rig.c, sp, b));
    // One millisecond before the time is up the row is still in the room; the next step removes it
    // and finishes the task.
    rig.sched.advance(kMessageDeleteUndoMs - 1);
    EXPECT_TRUE(rig.row(0, b));
    rig.sched.advance(1);
    EXPECT_TRUE(dropped.finished());
    EXPECT_FALSE(rig.row(0, b));
    EXPECT_TRUE(pending.state().isEmpty());
}

// Sends six entries through one import. Two come in, the second under a changed name; one has the
// id of a stored room and is skipped; three cannot be used, for want of columns, for a foreign id
// and for a filename that is a path.
TEST(ConversationImport, CountsEachKindOfEntryAndWritesNothingOutsideTheHistoryFolder) {
    SessionRig rig({"en", "de"});
    auto& sp = rig.sp();
    ChatHistory& history = rig.c.read(chatHistoryProvider);
    sp.addInterim(0, QStringLiteral("already here"), rig.now() + 1, false);
    const QString existingName = sp.live().filename();
    const QString existingId = sp.live().sessionId();
    runTask(sp.flushHistory(), &rig.sched);

    const Session& base = sp.live();
    const QString clashId = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
    std::vector<Json> entries{
        roomMap(base, "new one", "imported_1", QStringLiteral("0190a1b2-0000-7000-8000-000000000001")),
        roomMap(base, "clashing name", existingName, clashId),
        roomMap(base, "duplicate", "other", existingId),
        [&] {
            Json m = roomMap(base, "no columns", "nocols", std::nullopt);
            // The columns are what makes this entry unreadable. Its id is left out as well, but a
            // room without an id is accepted.
            m.erase("chatColumns");
            return m;
        }(),
        roomMap(base, "foreign id", "foreign", QStringLiteral("room-42")),
        roomMap(base, "escape", "../../x", QStringLiteral("0190a1b2-0000-7000-8000-000000000009")),
    };
    const std::string archive = ConversationArchive::encode(entries, "1.0+1", "Studio", rig.now());
    // Lists the whole storage root, not just the history folder: "../../x" seen from
    // support/g3/chat_history would end up as support/x.json and would show up here.
    const QStringList before = filesUnder(rig.storage.path());
    const ImportCounts counts = runTask(history.importArchive(archive), &rig.sched);
    EXPECT_EQ(counts, (ImportCounts{2, 1, 3}));
    EXPECT_EQ(rig.messages(QStringLiteral("importArchive: imported=2 skipped=1 unreadable=3")).size(), 1u);

    QStringList added;
    for (const QString& f : filesUnder(rig.storage.path()))
        if (!before.contains(f)) added << f;
    // A name already taken gets the first eight characters of the entry's own id, here
    // "-0190a1b2".
    const QString clashed = existingName + "-" + clashId.left(8);
    EXPECT_EQ(added, (QStringList{"support/g3/chat_history/" + clashed + ".json", "support/g3/chat_history/imported_1.json"}));
    EXPECT_EQ(history.state().size(), 3);
    EXPECT_EQ(room_files::readRoomMap(roomFile(rig, clashed))["title"], "clashing name");

    // A clash with the suffixed name too counts on.
    Json again = roomMap(base, "third", existingName, QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-ffffffffffff"));
    runTask(history.importArchive(ConversationArchive::encode({again}, "1.0+1", "Studio", rig.now())), &rig.sched);
    // This id begins with the same eight characters, so the suffixed name is taken too and a
    // counter follows: "-0190a1b2", then "-0190a1b2-2". The file from the first import stays.
    EXPECT_TRUE(QFileInfo::exists(roomFile(rig, existingName + "-0190a1b2")));
    EXPECT_TRUE(QFileInfo::exists(roomFile(rig, existingName + "-0190a1b2-2")));

    // Data that is no archive at all throws, unlike a bad entry within an archive, which is
    // counted.
    EXPECT_THROW(runTask(history.importArchive("not json"), &rig.sched), ArchiveFormatError);
}

// Two clashes that a look at the folder would not find: the name of the live room, which has no
// file yet, and a stored id written in capitals. The 500 empty objects show that bad entries do
// not flood the log.
TEST(ConversationImport, TheLiveRoomsNameAndAStoredRoomsIdInCapitalsAreTakenAndUnreadableEntriesLoggedOnce) {
    SessionRig rig({"en"});
    auto& sp = rig.sp();
    ChatHistory& history = rig.c.read(chatHistoryProvider);
    sp.addInterim(0, QStringLiteral("stored"), rig.now() + 1, false);
    runTask(sp.flushHistory(), &rig.sched);
    const QString storedId = sp.live().sessionId();
    sp.newChat();
    rig.sched.advance(2'000);
    // The new room is not saved yet: its name is in no list and on no disk.
    const QString liveName = sp.live().filename();
    // Guards the setup: if the live room were already on disk, the name clash would be found there
    // and the test would prove nothing new.
    ASSERT_FALSE(QFileInfo::exists(roomFile(rig, liveName)));
    const Session& base = sp.live();
    std::vector<Json> entries{
        roomMap(base, "takes the live room's name", liveName, QStringLiteral("0190a1b2-0000-7000-8000-0000000000a1")),
        roomMap(base, "a stored room again", "again", storedId.toUpper()),
    };
    for (int i = 0; i < 500; ++i) entries.push_back(Json::object());
    const ImportCounts counts =
        runTask(history.importArchive(ConversationArchive::encode(entries, "1.0+1", "Studio", rig.now())), &rig.sched);
    EXPECT_EQ(counts, (ImportCounts{1, 1, 500}));
    EXPECT_FALSE(QFileInfo::exists(roomFile(rig, liveName)));
    EXPECT_FALSE(QFileInfo::exists(roomFile(rig, "again")));
    const QString renamed = liveName + QStringLiteral("-0190a1b2");
    ASSERT_TRUE(QFileInfo::exists(roomFile(rig, renamed)));
    // The live room's first save keeps its own name and leaves the imported room whole.
    sp.addInterim(0, QStringLiteral("live"), rig.now() + 1, false);
    // The first write of the live room, after the import. Had the imported room been given this
    // name, the write would replace it.
    runTask(sp.flushHistory(), &rig.sched);
    EXPECT_EQ(room_files::readRoomMap(roomFile(rig, renamed))["title"], "takes the live room's name");
    EXPECT_EQ(room_files::readRoomMap(roomFile(rig, liveName))["chatColumns"][0]["chatList"][0]["content"], "live");
    // Five hundred entries that do not read: one line, with their count.
    std::size_t lines = 0;
    for (const auto& r : rig.records) lines += r.message.startsWith(QStringLiteral("importArchive: unreadable"));
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(rig.messages(QStringLiteral("importArchive: unreadable entries count=500 \u2014 missing required keys")).size(), 1u);
}

// Each row of the table is one entry with the outcome expected of it, and the totals are worked
// out from the table, so a new case needs just a new row.
TEST(ConversationImport, NamesTheFileSystemCannotHoldOrThatHideTheirTextAreRefusedAndCaseClashesRenamed) {
    SessionRig rig({"en"});
    auto& sp = rig.sp();
    ChatHistory& history = rig.c.read(chatHistoryProvider);
    sp.addInterim(0, QStringLiteral("here"), rig.now() + 1, false);
    runTask(sp.flushHistory(), &rig.sched);
    const Session& base = sp.live();
    const QString existing = sp.live().filename();
    int n = 0;
    // Gives each entry an id of its own, so none is skipped as a duplicate. All begin with
    // 0190a1b2, which fixes the suffix that a renamed room gets.
    const auto id = [&n] { return QStringLiteral("0190a1b2-0000-7000-8000-%1").arg(++n, 12, 10, QChar('0')); };
    struct Row {
        const char* name;
        QString filename;
        bool imported;
    };
    // The limit is 255 bytes for the name on disk. 246 characters leave nine bytes, five for
    // ".json" and four for what the write adds, and just fit; 247 do not. Bytes count, not
    // characters: 84 euro signs are 252 bytes in UTF-8 and go over the limit once the extension is
    // added.
    const std::vector<Row> rows = {
        {"300 characters", QString(300, u'a'), false},
        {"255 bytes with the extension and the write's own", QString(246, u'b'), true},
        {"one byte more", QString(247, u'c'), false},
        {"three-byte characters over the limit", QString(84, QChar(0x20AC)), false},
        {"a right-to-left override", QString::fromUtf8("invoice\u202Egpj.exe"), false},
        {"a zero-width joiner", QString::fromUtf8("a\u200Db"), false},
        {"a dot", QStringLiteral("."), false},
        {"a case-only twin of a room", existing.toUpper(), true},
        {"two case-only twins in one archive (first)", QStringLiteral("Twin"), true},
        {"two case-only twins in one archive (second)", QStringLiteral("tWIN"), true},
    };
    std::vector<Json> entries;
    for (const Row& r : rows) entries.push_back(roomMap(base, QString::fromLatin1(r.name), r.filename, id()));
    const ImportCounts counts =
        runTask(history.importArchive(ConversationArchive::encode(entries, "1.0+1", "Studio", rig.now())), &rig.sched);
    int expected = 0;
    for (const Row& r : rows) expected += r.imported;
    // Four of the ten rows are marked as imported, so this expects 4, 0 and 6: refused names count
    // as unreadable, not as skipped.
    EXPECT_EQ(counts, (ImportCounts{expected, 0, int(rows.size()) - expected}));

    // Every room counted is on disk under a name no other room has in any case.
    QSet<QString> folded;
    // Compares the names case-folded, so a clash is found even if the test runs on a file system
    // that tells upper from lower case.
    for (const QString& f : QDir(historyDir(rig)).entryList({"*.json"}, QDir::Files)) {
        EXPECT_FALSE(folded.contains(f.toCaseFolded())) << f.toStdString();
        folded.insert(f.toCaseFolded());
    }
    // The room saved at the start plus the four imported ones.
    EXPECT_EQ(folded.size(), 1 + expected);
    EXPECT_TRUE(QFileInfo::exists(roomFile(rig, existing.toUpper() + "-0190a1b2")));
    EXPECT_TRUE(QFileInfo::exists(roomFile(rig, "Twin")));
    // The first twin keeps its name and the second gives way, so names handed out earlier in the
    // same archive count as taken, just like those of stored rooms.
    EXPECT_TRUE(QFileInfo::exists(roomFile(rig, "tWIN-0190a1b2")));

    // What a later start reads is what the import counted.
    for (const QString& f : QDir(historyDir(rig)).entryList({"*.json"}, QDir::Files))
        EXPECT_NO_THROW(room_files::readRoomMap(historyDir(rig) + "/" + f)) << f.toStdString();
    EXPECT_EQ(history.state().size(), 1 + expected);
}

TEST(ConversationImport, ARoomCountsAsImportedOnlyOnceItsFileIsWritten) {
    SessionRig rig({"en"});
    ChatHistory& history = rig.c.read(chatHistoryProvider);
    // Lets the first reading of the list finish before its folder is replaced below.
    pumpUntil([&] { return history.listLoaded(); }, &rig.sched);
    // The history folder cannot take files, whoever runs the test: it is a file system that holds
    // none of ours.
    const QString folder = historyDir(rig);
    QDir(folder).removeRecursively();
    // The link stands where the folder was, so writes to the usual path end up in /proc, where
    // even root cannot create files.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc"), folder));
    const Session& base = rig.sp().live();
    const std::vector<Json> entries{roomMap(base, "a", "a", QStringLiteral("0190a1b2-0000-7000-8000-0000000000a1")),
                                    roomMap(base, "b", "b", QStringLiteral("0190a1b2-0000-7000-8000-0000000000b2"))};
    const ImportCounts counts =
        runTask(history.importArchive(ConversationArchive::encode(entries, "1.0+1", "Studio", rig.now())), &rig.sched);
    // Both entries are well formed, yet they count in the last number because their files could
    // not be written.
    EXPECT_EQ(counts, (ImportCounts{0, 0, 2}));
    EXPECT_TRUE(history.state().isEmpty()) << "no room is listed that has no file";
    std::size_t notWritten = 0;
    for (const auto& r : rig.records)
        notWritten += r.level == LogLevel::warn && r.message.startsWith(QStringLiteral("importArchive: entry not written file="));
    // One warning for each entry with its file name, unlike entries that do not read, which share
    // a line with their count.
    EXPECT_EQ(notWritten, 2u);
}

// Measures how the import time grows with the number of rooms when all have the same name, the
// case with the most clashes to resolve. Each measured run also checks that nothing was lost and
// how the progress was reported.
TEST(ConversationImport, RoomsSharingANameImportInLinearTimeWithProgressInBatches) {
    // Rooms without ids get new ones in the same millisecond: their first 8 characters agree, so
    // every room after the second walks the counter.
    const auto archiveOf = [](SessionRig& rig, int count) {
        std::vector<Json> entries;
        for (int i = 0; i < count; ++i) entries.push_back(roomMap(rig.sp().live(), "same", "same", std::nullopt));
        return ConversationArchive::encode(entries, "1.0+1", "Studio", rig.now());
    };
    // Takes the processor time of the whole process, worker threads included, so that waiting and
    // other programs on the machine distort the ratio less than with wall time.
    const auto cpuSeconds = [] {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    };
    const auto importTime = [&](int count) {
        SessionRig rig({"en"});
        ChatHistory& history = rig.c.read(chatHistoryProvider);
        pumpUntil([&] { return history.listLoaded(); }, &rig.sched);
        // Built before the clock is started, so that encoding the archive is not part of the
        // measured time.
        std::string archive = archiveOf(rig, count);
        std::vector<std::pair<int, int>> steps;
        const double start = cpuSeconds();
        const ImportCounts counts = runTask(
            history.importArchive(std::move(archive), [&](int done, int total) { steps.emplace_back(done, total); }), &rig.sched,
            120'000);
        const double spent = cpuSeconds() - start;
        EXPECT_EQ(counts.imported, count);
        EXPECT_EQ(QDir(historyDir(rig)).entryList({"*.json"}, QDir::Files).size(), count);
        EXPECT_TRUE(QFileInfo::exists(roomFile(rig, "same")));
        EXPECT_EQ(int(history.state().size()), count);
        // Progress from none to all, in batches.
        EXPECT_EQ(steps.front(), std::make_pair(0, count));
        EXPECT_EQ(steps.back(), std::make_pair(count, count));
        // One report at the start, then one per batch, with the division rounded up. If a batch
        // were 64 rooms, 150 rooms would give (150 + 63) / 64 = 3 batches and so 4 reports.
        EXPECT_EQ(int(steps.size()), 1 + (count + ChatHistory::kImportBatch - 1) / ChatHistory::kImportBatch);
        EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
        return spent;
    };
    importTime(50);  // warm up
    // The lesser of two runs is the one less disturbed by whatever else was going on.
    const double small = std::min(importTime(150), importTime(150));
    const double large = std::min(importTime(600), importTime(600));
    // Four times the rooms: about four times the work; the per-room scans took sixteen or more.
    EXPECT_LT(large / std::max(small, 1e-6), 9.0) << "small=" << small << "s large=" << large << "s";
}

// The CSV is built and written on the worker, as the rest of the history: a room of many rows
// held the window for a quarter of a second.
TEST(ConversationExport, ARowExportsTheRoomChosenThoughTheLiveRoomIsSavedFirst) {
    SessionRig rig({"en", "de"});
    // A plain view of an object the container owns; it is set when the provider is first read, so
    // it stays null until then.
    FileWatchingWork* work = nullptr;
    rig.c.overrideWith(backgroundWorkProvider, [&work](Container&) -> std::unique_ptr<BackgroundWork> {
        auto w = std::make_unique<FileWatchingWork>();
        work = w.get();
        return w;
    });
    auto& sp = rig.sp();
    runTask(sp.translate(0, QStringLiteral("the room chosen"), rig.now() + 1), &rig.sched);
    rig.sched.advance(100);
    runTask(sp.flushHistory(), &rig.sched);
    // The title, creation time and filename are kept now, because newChat puts another room in the
    // place of the live one.
    const QString chosenTitle = sp.live().title();
    const std::int64_t chosenCreated = sp.live().createdAt();
    const QString chosenFile = sp.live().filename();
    sp.newChat();
    rig.sched.advance(2'000);
    // A first row of the new room, not saved yet: the export's flush lists it ahead of the chosen one.
    sp.addInterim(1, QStringLiteral("the live room"), sp.freshTimestamp(rig.now()), false);
    ChatHistory& history = rig.c.read(chatHistoryProvider);
    // The chosen room is still the single entry, at index 0. The export first saves the live room,
    // which moves the chosen one down, so the index must be resolved to a room before that flush;
    // resolved afterwards it would export "the live room".
    ASSERT_EQ(history.state().size(), 1);
    ASSERT_EQ(history.state()[0].filename(), chosenFile);

    const QString expected = rig.storage.filePath("documents/Lintra_data/CSV_conversation/") +
                             sessionCsvFileName(chosenCreated, chosenTitle);
    ASSERT_TRUE(work);
    // Set before the export starts and while the file does not exist yet, both of which the
    // watcher needs to give credit for it.
    work->watch(expected);
    const auto csv = runTask(exportSessionCsv(rig.c, sp, 0), &rig.sched);
    ASSERT_TRUE(csv);
    EXPECT_EQ(history.state().size(), 2);
    EXPECT_EQ(*csv, expected);
    ASSERT_NE(work->writtenOn(), nullptr) << "the CSV was not written by a piece of the worker's work";
    EXPECT_NE(work->writtenOn(), QThread::currentThread());
    QFile f(*csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Marked as UTF-8 for spreadsheets that would otherwise guess the encoding.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.contains("the room chosen"));
    EXPECT_FALSE(bytes.contains("the live room"));
}

// Follows two rooms through every kind of export and then reads the archive into a second rig,
// which must end up with the same ids, columns and titles.
TEST(ConversationExport, WritesThePartsNamesAndTheArchiveImportsBackToTheSameRooms) {
    SessionRig rig({"en", "de"});
    auto& identity = rig.c.read(exportIdentityProvider);
    // The colon cannot stay in a file name; the suggested name below has an underscore in its
    // place.
    identity.deviceName = [](Container&) -> QCoro::Task<QString> { co_return QStringLiteral("Studio: Mac"); };
    identity.appVersion = [] { return QStringLiteral("2.1+77"); };
    auto& sp = rig.sp();
    const std::int64_t ts = rig.now() + 1;
    runTask(sp.translate(0, QStringLiteral("hello, world"), ts), &rig.sched);
    rig.sched.advance(100);
    const QString firstTitle = sp.live().title();
    const std::int64_t firstCreated = sp.live().createdAt();
    sp.newChat();
    rig.sched.advance(2'000);
    // The live room is flushed by every export.
    sp.addInterim(1, QStringLiteral(" leading blank"), sp.freshTimestamp(rig.now()), false);

    const ArchiveExport archive = runTask(exportArchive(rig.c, QStringLiteral("my/archive")), &rig.sched);
    EXPECT_EQ(archive.count, 2);
    // The slash in the name asked for becomes an underscore, so the name cannot lead into another
    // folder.
    EXPECT_EQ(archive.file, rig.storage.filePath("documents/Lintra_data/JSON_archive/my_archive.json"));
    EXPECT_EQ(rig.messages(QStringLiteral("archive exported count=2 file=") + archive.file).size(), 1u);
    EXPECT_EQ(runTask(suggestedArchiveBaseName(rig.c), &rig.sched),
              QStringLiteral("lintra_all_") + exportStamp(rig.now()) + QStringLiteral("_Studio_ Mac"));

    ChatHistory& history = rig.c.read(chatHistoryProvider);
    // Finds the index of the first room by elimination, so the test does not depend on the order
    // of the list.
    const int first = history.state()[0].filename() == sp.live().filename() ? 1 : 0;
    const auto csv = runTask(exportSessionCsv(rig.c, sp, first), &rig.sched);
    ASSERT_TRUE(csv);
    EXPECT_EQ(*csv, rig.storage.filePath("documents/Lintra_data/CSV_conversation/") +
                        sessionCsvFileName(firstCreated, firstTitle));
    QFile f(*csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // A heading line and one row. A line break at the end of the file would give a third, empty
    // piece.
    ASSERT_EQ(lines.size(), 2);
    // The fields contain a comma and are therefore quoted; the spoken text and its translation
    // share one line because they belong to the same timestamp.
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(",\"hello, world\",\"[de] hello, world\"")));
    EXPECT_EQ(rig.messages(QStringLiteral("session csv exported file=") + *csv).size(), 1u);

    EXPECT_EQ(runTask(exportAllCsv(rig.c), &rig.sched), 2);
    EXPECT_EQ(rig.messages(QStringLiteral("all-csv exported count=2")).size(), 1u);
    // Two files, not three: the first room's file from the single export above has the same name
    // and is written over.
    EXPECT_EQ(QDir(rig.storage.filePath("documents/Lintra_data/CSV_conversation")).entryList(QDir::Files).size(), 2);

    // The archive read by a fresh engine gives the same rooms.
    SessionRig other({"en", "de"});
    QFile a(archive.file);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ChatHistory& fresh = other.c.read(chatHistoryProvider);
    EXPECT_EQ(runTask(fresh.importArchive(a.readAll().toStdString()), &other.sched), (ImportCounts{2, 0, 0}));
    ASSERT_EQ(fresh.state().size(), 2);
    // The names of the rooms serve as keys on both sides, which works because the fresh history
    // had nothing to clash with and no room was renamed.
    for (const auto& room : history.state().rooms()) {
        const auto mine = runTask(history.storedMap(room->filename()), &rig.sched);
        const auto theirs = runTask(fresh.storedMap(room->filename()), &other.sched);
        ASSERT_TRUE(mine && theirs) << room->filename().toStdString();
        EXPECT_EQ((*mine)["session_id"], (*theirs)["session_id"]);
        EXPECT_EQ((*mine)["chatColumns"], (*theirs)["chatColumns"]);
        EXPECT_EQ((*mine)["title"], (*theirs)["title"]);
    }

    // An empty history writes no archive file.
    SessionRig empty({"en"});
    empty.c.read(exportIdentityProvider).deviceName = [](Container&) -> QCoro::Task<QString> { co_return QStringLiteral("x"); };
    const ArchiveExport none = runTask(exportArchive(empty.c, QStringLiteral("empty")), &empty.sched);
    EXPECT_EQ(none.count, 0);
    EXPECT_TRUE(none.file.isEmpty());
    // Holds whether or not the folder was created, since the listing of a folder that does not
    // exist is empty too.
    EXPECT_TRUE(QDir(empty.storage.filePath("documents/Lintra_data/JSON_archive")).entryList(QDir::Files).isEmpty());
}

TEST(ConversationExport, OpeningAFolderTheSystemDeclinesIsLogged) {
    SessionRig rig({"en"});
    // Replaces the desktop's answer with a refusal, so that no window opens; the refusal has to
    // come back as false and be logged with the folder as a file URL.
    rig.c.read(exportDesktopProvider).openFolder = [](const QUrl&) { return false; };
    EXPECT_FALSE(runTask(openExportFolder(rig.c, QStringLiteral("/tmp/nowhere")), &rig.sched));
    EXPECT_EQ(rig.messages(QStringLiteral("openExportFolder declined uri=file:///tmp/nowhere")).size(), 1u);
    EXPECT_FALSE(runTask(importArchiveFromPicker(rig.c), &rig.sched));
}
