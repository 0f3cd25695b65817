#include "tests/app/features/history/history_rig.h"
#include "app/features/audio_error_notice/audio_error_notice.h"
#include "app/i18n/locale_settings.h"

#include "app/domain/json/bounded_json.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "app/domain/session/conversation_archive.h"
#include "tests/support/full_tmpfs.h"

#include <QFile>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <time.h>

using namespace lintra;
using namespace lintra::test;

namespace {

Json readJson(const QString& path) { return room_files::readRoomMap(path); }

void writeRaw(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

TEST(ChatHistorySaving, TransientAndEmptyNewRoomsAreNeverWritten) {
    HistoryRig rig;
    auto empty = rig.room({"en", "de"}, {});
    EXPECT_EQ(rig.save(*empty), ChatHistory::SaveOutcome::skippedEmpty);
    EXPECT_EQ(rig.messages(QStringLiteral("save skipped: empty session ") + empty->filename(), LogLevel::debug).size(), 1u);

    auto lesson = rig.room({"en"}, {"hello"});
    lesson->setTransient(true);
    EXPECT_EQ(rig.save(*lesson), ChatHistory::SaveOutcome::skippedTransient);
    EXPECT_EQ(rig.messages(QStringLiteral("save skipped: transient session ") + lesson->filename(), LogLevel::debug).size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(rig.roomFile(empty->filename())));
    EXPECT_FALSE(QFileInfo::exists(rig.roomFile(lesson->filename())));
    EXPECT_EQ(rig.history().state().size(), 0);

    // A room once written is written again even when its rows are gone.
    auto spoken = rig.room({"en"}, {"hello"});
    EXPECT_EQ(rig.save(*spoken), ChatHistory::SaveOutcome::written);
    spoken->removeMessagesAt(spoken->chatColumns()[0].chatList[0].timestamp);
    EXPECT_EQ(rig.save(*spoken), ChatHistory::SaveOutcome::written);
    EXPECT_EQ(readJson(rig.roomFile(spoken->filename()))["chatColumns"][0]["chatList"].size(), 0u);
}

TEST(ChatHistorySaving, ARoomThatFailsToSaveStaysInMemoryAndIsWrittenLater) {
    HistoryRig rig;
    auto r = rig.room({"en", "de"}, {"kept"});
    // A folder where the file should be makes every write fail.
    QDir().mkpath(rig.roomFile(r->filename()));
    EXPECT_EQ(rig.save(*r), ChatHistory::SaveOutcome::failed);
    ChatHistory& h = rig.history();
    EXPECT_TRUE(h.hasPendingWrite(r->filename()));
    ASSERT_EQ(h.state().size(), 1);
    // Reading it gives the kept JSON.
    auto kept = runTask(h.storedMap(r->filename()), &rig.sched);
    ASSERT_TRUE(kept);
    EXPECT_EQ((*kept)["chatColumns"][0]["chatList"][0]["content"], "kept");
    std::unique_ptr<Session> opened;
    EXPECT_TRUE(runTask(h.loadChat(0, [&](std::unique_ptr<Session> s) { opened = std::move(s); }), &rig.sched));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->chatColumns()[0].chatList[0].content, QStringLiteral("kept"));

    // Retries go on until the disk takes it.
    rig.sched.advance(ChatHistory::kFirstRetryMs);
    EXPECT_TRUE(h.hasPendingWrite(r->filename()));
    // The retry that fails is back before the disk is mended.
    EXPECT_TRUE(pumpUntil([&] { return !h.writing(r->filename()); }, &rig.sched));
    EXPECT_TRUE(h.hasPendingWrite(r->filename()));
    QDir(rig.roomFile(r->filename())).removeRecursively();
    rig.sched.advance(2 * ChatHistory::kFirstRetryMs);
    EXPECT_TRUE(pumpUntil([&] { return !h.hasPendingWrite(r->filename()); }, &rig.sched));
    EXPECT_EQ(readJson(rig.roomFile(r->filename()))["chatColumns"][0]["chatList"][0]["content"], "kept");
}

TEST(ChatHistorySaving, SavesThatArriveDuringAWriteFoldIntoOneWriteOfTheNewest) {
    HistoryRig rig(HistoryRig::Work::held);
    ChatHistory& h = rig.loaded();
    auto r = rig.room({"en"}, {"v1"});
    const QString name = r->filename();
    const auto contents = [&] {
        std::vector<std::string> out;
        const Json room = readJson(rig.roomFile(name));
        for (const Json& row : room["chatColumns"][0]["chatList"]) out.push_back(row["content"]);
        return out;
    };
    const std::size_t before = rig.held->jobs.size();
    auto first = startTask(h.save(*r));
    ASSERT_TRUE(pumpUntil([&] { return rig.held->jobs.size() == before + 1; }, &rig.sched));
    r->updateSource(0, QStringLiteral("v2"), r->createdAt() + 2);
    auto second = startTask(h.save(*r));
    r->updateSource(0, QStringLiteral("v3"), r->createdAt() + 3);
    auto third = startTask(h.save(*r));
    // Reading the room waits for what is being written.
    auto read = startTask(h.readStored(name));
    EXPECT_EQ(rig.held->jobs.size(), before + 1);

    rig.held->finish(before);
    EXPECT_TRUE(first.finished());
    EXPECT_EQ(first.get(), ChatHistory::SaveOutcome::written);
    EXPECT_EQ(contents(), (std::vector<std::string>{"v1"}));
    EXPECT_FALSE(second.finished() || third.finished() || read.finished());
    // One more write carries both later saves; quitting waits for it.
    ASSERT_TRUE(pumpUntil([&] { return rig.held->jobs.size() == before + 2; }, &rig.sched));
    auto quitting = startTask(h.allWritten());
    EXPECT_FALSE(quitting.finished());
    rig.held->finish(before + 1);
    EXPECT_TRUE(quitting.finished());
    EXPECT_EQ(second.get(), ChatHistory::SaveOutcome::written);
    EXPECT_EQ(third.get(), ChatHistory::SaveOutcome::written);
    EXPECT_EQ(contents(), (std::vector<std::string>{"v1", "v2", "v3"}));
    EXPECT_FALSE(h.writing(name));
    ASSERT_TRUE(pumpUntil([&] { rig.held->finishAll(); return read.finished(); }, &rig.sched));
    EXPECT_EQ(read.get()["chatColumns"][0]["chatList"].size(), 3u);
    EXPECT_EQ(rig.held->jobs.size(), before + 3);
}

TEST(ChatHistoryDelete, AWriteOnItsWayNeverBringsTheDeletedRoomBack) {
    HistoryRig rig(HistoryRig::Work::held);
    ChatHistory& h = rig.loaded();
    auto r = rig.room({"en"}, {"first"});
    rig.save(*r);
    r->updateSource(0, QStringLiteral("second"), r->createdAt() + 5);
    auto late = startTask(h.save(*r));
    h.removeFromList(0);
    rig.sched.advance(ChatHistory::kDeleteDelayMs);
    // Whatever waits runs newest first, so the delete would go before the late write if it did
    // not wait for it; the file goes all the same.
    const auto finishNewest = [&] {
        for (std::size_t i = rig.held->jobs.size(); i-- > 0;)
            if (i >= rig.held->finished.size() || !rig.held->finished[i]) return rig.held->finish(i);
    };
    for (int i = 0; i < 20; ++i) {
        pumpUntil([] { return false; }, &rig.sched, 5);
        finishNewest();
    }
    ASSERT_TRUE(late.finished());
    EXPECT_FALSE(h.writing(r->filename()));
    EXPECT_FALSE(QFileInfo::exists(rig.roomFile(r->filename())));
}

namespace {

std::int64_t threadCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

}  // namespace

TEST(ChatHistorySaving, SavingALongRoomNeverHoldsTheUiThreadForAFrame) {
    HistoryRig rig;
    ChatHistory& h = rig.loaded();
    // 10 000 rows: 2 500 utterances in 4 columns.
    QStringList texts;
    for (int i = 0; i < 2'500; ++i) texts << QStringLiteral("Utterance %1, a sentence of ordinary length about the agenda.").arg(i);
    auto r = rig.room({"en", "de", "fr", "ja"}, texts);
    for (int c = 1; c < 4; ++c)
        for (const Message& m : r->chatColumns()[0].chatList) r->updateTranslation(c, m.timestamp, std::nullopt, std::nullopt, 0);

    // The UI thread's own CPU time between two turns of its loop: time spent waiting for the
    // machine does not count, so a loaded machine does not fail the test.
    std::int64_t longestUs = 0;
    std::int64_t last = threadCpuUs();
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const std::int64_t now = threadCpuUs();
        longestUs = std::max(longestUs, now - last);
        last = now;
    });
    ticks.start();
    for (int round = 0; round < 3; ++round) {
        r->updateSource(0, QStringLiteral("more %1").arg(round), r->createdAt() + 10'000 + round);
        last = threadCpuUs();
        auto saving = startTask(h.save(*r));
        longestUs = std::max(longestUs, threadCpuUs() - last);
        ASSERT_TRUE(pumpUntil([&] { return saving.finished(); }, &rig.sched, 60'000));
        EXPECT_EQ(saving.get(), ChatHistory::SaveOutcome::written);
    }
    ticks.stop();
    EXPECT_LT(longestUs, 16'000);
    std::printf("longest turn of the UI thread while saving: %.2f ms\n", double(longestUs) / 1000.0);
    EXPECT_EQ(readJson(rig.roomFile(r->filename()))["chatColumns"][0]["chatList"].size(), 2'503u);
    ASSERT_FALSE(rig.watched->threads().empty());
    for (QThread* t : rig.watched->threads()) EXPECT_NE(t, QThread::currentThread());
}

TEST(ChatHistoryList, LoadsOffTheUiThreadNewestFirstAndSkipsWhatDoesNotRead) {
    HistoryRig rig;
    struct Stored {
        const char* name;
        std::int64_t modifiedAt;
    } stored[] = {{"older", 1'000}, {"newest", 3'000}, {"middle", 2'000}};
    for (const Stored& s : stored) {
        auto r = rig.room({"en"}, {"x"});
        Json map = r->toJson();
        map["filename"] = s.name;
        map["title"] = s.name;
        map["modifiedAt"] = s.modifiedAt;
        writeRaw(rig.roomFile(s.name), QByteArray::fromStdString(map.dump()));
    }
    {
        // A file that names another file inside is the room of its own name.
        auto r = rig.room({"en"}, {"x"});
        Json map = r->toJson();
        map["filename"] = "../../elsewhere";
        map["modifiedAt"] = 500;
        writeRaw(rig.roomFile("renamed_on_disk"), QByteArray::fromStdString(map.dump()));
    }
    writeRaw(rig.roomFile("broken"), "{\"title\": ");
    writeRaw(rig.roomFile("notaroom"), "[1, 2]");
    writeRaw(rig.historyDir() + "/leftover.json.tmp", "{}");

    ChatHistory& h = rig.loaded();
    ASSERT_EQ(h.state().size(), 4);
    EXPECT_EQ(h.state()[0].filename(), QStringLiteral("newest"));
    EXPECT_EQ(h.state()[1].filename(), QStringLiteral("middle"));
    EXPECT_EQ(h.state()[2].filename(), QStringLiteral("older"));
    EXPECT_EQ(h.state()[3].filename(), QStringLiteral("renamed_on_disk"));
    EXPECT_EQ(h.currentIndex(), -1);
    std::unique_ptr<Session> opened;
    EXPECT_TRUE(runTask(h.loadChat(3, [&](std::unique_ptr<Session> s) { opened = std::move(s); }), &rig.sched));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->filename(), QStringLiteral("renamed_on_disk"));
    ASSERT_FALSE(rig.watched->threads().empty());
    for (QThread* t : rig.watched->threads()) EXPECT_NE(t, QThread::currentThread());
    EXPECT_EQ(rig.messages(QStringLiteral("history loaded count=4 unreadable=2")).size(), 1u);
    EXPECT_EQ(h.currentIndex(), 3);
}

TEST(ChatHistoryLoad, OnlyTheNewerOfTwoOverlappingLoadsDelivers) {
    HistoryRig rig(HistoryRig::Work::held);
    ChatHistory& h = rig.loaded();
    auto a = rig.room({"en"}, {"room a"});
    rig.save(*a);
    rig.sched.advance(10);
    auto b = rig.room({"en"}, {"room b"});
    rig.save(*b);
    ASSERT_EQ(h.state().size(), 2);

    std::vector<QString> delivered;
    auto onLoaded = [&](std::unique_ptr<Session> s) { delivered.push_back(s->chatColumns()[0].chatList[0].content); };
    const std::size_t before = rig.held->jobs.size();
    auto first = startTask(h.loadChat(1, onLoaded));
    auto second = startTask(h.loadChat(0, onLoaded));
    ASSERT_EQ(rig.held->jobs.size(), before + 2);
    // The newer read ends first, the older one after it.
    rig.held->finish(before + 1);
    rig.held->finish(before);
    ASSERT_TRUE(first.finished() && second.finished());
    EXPECT_FALSE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_EQ(delivered, std::vector<QString>{QStringLiteral("room b")});
    EXPECT_EQ(h.currentIndex(), 0);

    // A room whose file went away fails with the generation of its load.
    QFile::remove(rig.roomFile(h.state()[1].filename()));
    auto missing = startTask(h.loadChat(1, onLoaded));
    rig.held->finish(before + 2);
    try {
        missing.get();
        ADD_FAILURE() << "no failure";
    } catch (const HistoryLoadException& e) {
        EXPECT_EQ(e.generation(), h.loadGeneration());
    }
}

TEST(ChatHistoryDelete, AnUndoWithinTheDelayKeepsTheFileOtherwiseFileAndAudioGo) {
    QTemporaryDir recordings;
    QTemporaryDir elsewhere;
    HistoryRig rig;
    ChatHistory& h = rig.loaded();
    h.setAudioRoots({recordings.path()});
    const QString ours = recordings.filePath("record_1/ch1.ogg");
    const QString foreign = elsewhere.filePath("precious.ogg");
    for (const QString& p : {ours, foreign}) writeRaw(p, "OggS");

    auto r = rig.room({"en"}, {"with audio"});
    rig.save(*r);
    Json map = r->toJson();
    map["chatColumns"][0]["chatList"][0]["audio"] = Json::array({ours.toStdString(), foreign.toStdString()});
    writeRaw(rig.roomFile(r->filename()), QByteArray::fromStdString(map.dump()));
    ASSERT_EQ(h.state().size(), 1);

    h.removeFromList(0);
    EXPECT_EQ(h.state().size(), 0);
    rig.sched.advance(ChatHistory::kDeleteDelayMs - 1);
    EXPECT_TRUE(h.undoDelete(r->filename()));
    rig.sched.advance(10'000);
    EXPECT_EQ(h.state().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(rig.roomFile(r->filename())));
    EXPECT_TRUE(QFileInfo::exists(ours));

    h.removeFromList(0);
    rig.sched.advance(ChatHistory::kDeleteDelayMs);
    EXPECT_FALSE(h.undoDelete(r->filename()));
    // The room is read on the worker to find its audio; the file and the audio go after that.
    EXPECT_TRUE(pumpUntil([&] { return !QFileInfo::exists(ours); }, &rig.sched, 5000));
    EXPECT_FALSE(QFileInfo::exists(rig.roomFile(r->filename())));
    // A path a room file names outside the recordings is never ours to delete.
    EXPECT_TRUE(QFileInfo::exists(foreign));
}

TEST(ChatHistoryDeleting, AQuitCarriesOutTheDeletesWhoseUndoTimeHasNotRunOut) {
    QTemporaryDir recordings;
    HistoryRig rig;
    ChatHistory& h = rig.loaded();
    h.setAudioRoots({recordings.path()});
    const QString audio = recordings.filePath("record_1/ch1.ogg");
    writeRaw(audio, "OggS");
    auto gone = rig.room({"en"}, {"deleted just before the quit"});
    rig.sched.advance(2'000);
    auto kept = rig.room({"en"}, {"kept"});
    rig.save(*gone);
    rig.save(*kept);
    Json map = gone->toJson();
    map["chatColumns"][0]["chatList"][0]["audio"] = Json::array({audio.toStdString()});
    writeRaw(rig.roomFile(gone->filename()), QByteArray::fromStdString(map.dump()));
    ASSERT_EQ(h.state().size(), 2);

    h.removeFromList(h.state()[0].filename() == gone->filename() ? 0 : 1);
    rig.sched.advance(700);
    runTask(h.finishPendingDeletes(), &rig.sched);
    EXPECT_FALSE(QFileInfo::exists(rig.roomFile(gone->filename())));
    EXPECT_FALSE(QFileInfo::exists(audio));
    EXPECT_TRUE(QFileInfo::exists(rig.roomFile(kept->filename())));
    EXPECT_FALSE(h.undoDelete(gone->filename()));
    // The next start lists only what is left.
    HistoryRig next(HistoryRig::Work::watched, rig.base());
    EXPECT_EQ(next.loaded().state().size(), 1);
    // The delete's own timer finds nothing more to do.
    rig.sched.advance(ChatHistory::kDeleteDelayMs);
    EXPECT_TRUE(QFileInfo::exists(rig.roomFile(kept->filename())));
}

TEST(ChatHistoryRename, SetsTheTitleInTheFileAndInLaterSavesOfTheOpenRoom) {
    HistoryRig rig;
    ChatHistory& h = rig.loaded();
    auto r = rig.room({"en"}, {"hello"});
    rig.save(*r);
    runTask(h.rename(0, QStringLiteral("Budget talk")), &rig.sched);
    EXPECT_EQ(h.state()[0].title(), QStringLiteral("Budget talk"));
    EXPECT_EQ(readJson(rig.roomFile(r->filename()))["title"], "Budget talk");
    EXPECT_EQ(readJson(rig.roomFile(r->filename()))["renamed"], true);
    // The live room still has its old title; its next save keeps the new one.
    r->updateSource(0, QStringLiteral("more"), r->createdAt() + 10);
    rig.save(*r);
    EXPECT_EQ(readJson(rig.roomFile(r->filename()))["title"], "Budget talk");
}

// The list's search words come from the store: built once from the files, then kept in step by
// saves, imports and deletes without reading any room again.
TEST(ChatHistoryWords, BuiltOnceFromTheFilesThenKeptInStepWithoutReadingRoomsAgain) {
    HistoryRig first;
    // A room's file name comes from its creation time: each is made a second after the last.
    auto soup = first.room({"en"}, {"Tomato soup", "is hot"});
    first.sched.advance(1000);
    auto call = first.room({"en"}, {"Supplier invoice"});
    first.sched.advance(1000);
    auto imported = first.room({"en"}, {"Minestrone recipe"});
    first.save(*soup);
    first.save(*call);

    HistoryRig rig(HistoryRig::Work::watched, first.base());
    ChatHistory& h = rig.loaded();
    EXPECT_FALSE(h.wordsIndexed());
    const std::uint64_t version = h.wordsVersion().state();
    h.indexWords();
    ASSERT_TRUE(pumpUntil([&] { return h.wordsIndexed(); }, &rig.sched));
    EXPECT_GT(h.wordsVersion().state(), version);
    EXPECT_EQ(h.words().value(soup->filename()), QStringLiteral("Tomato soup is hot "));
    EXPECT_EQ(h.words().value(call->filename()), QStringLiteral("Supplier invoice "));

    // Asked again it reads nothing: a file spoiled on disk leaves its words as they were.
    writeRaw(rig.roomFile(call->filename()), "{ not a room");
    const std::size_t jobs = rig.watched->threads().size();
    h.indexWords();
    rig.sched.advance(100);
    EXPECT_EQ(rig.watched->threads().size(), jobs);
    EXPECT_EQ(h.words().value(call->filename()), QStringLiteral("Supplier invoice "));

    soup->updateSource(0, QStringLiteral("Lentil stew"), soup->createdAt() + 10);
    rig.save(*soup);
    EXPECT_TRUE(pumpUntil([&] { return h.words().value(soup->filename()).contains(QStringLiteral("Lentil stew")); }, &rig.sched));

    const ImportCounts counts = runTask(
        h.importArchive(ConversationArchive::encode({imported->toJson()}, "1.0+1", "Studio", 0)), &rig.sched);
    EXPECT_EQ(counts.imported, 1);
    EXPECT_EQ(h.words().value(imported->filename()), QStringLiteral("Minestrone recipe "));

    int position = -1;
    for (int i = 0; i < h.state().size(); ++i)
        if (h.state()[i].filename() == call->filename()) position = i;
    ASSERT_GE(position, 0);
    h.removeFromList(position);
    rig.sched.advance(ChatHistory::kDeleteDelayMs);
    EXPECT_TRUE(pumpUntil([&] { return !h.words().contains(call->filename()); }, &rig.sched, 5000));
}

// A save that lands while the words are being built is not undone by the older file the build read.
TEST(ChatHistoryWords, ASaveDuringTheBuildKeepsItsNewerWords) {
    HistoryRig rig(HistoryRig::Work::held);
    ChatHistory& h = rig.loaded();
    auto r = rig.room({"en"}, {"old words"});
    rig.save(*r);
    const std::size_t build = rig.held->jobs.size();
    h.indexWords();
    ASSERT_TRUE(pumpUntil([&] { return rig.held->jobs.size() == build + 1; }, &rig.sched));
    // The build has listed the folder; the room is saved again before its result is back.
    r->updateSource(0, QStringLiteral("new words"), r->createdAt() + 10);
    auto saving = startTask(h.save(*r));
    ASSERT_TRUE(pumpUntil([&] { return rig.held->jobs.size() >= build + 2; }, &rig.sched));
    rig.held->finish(build);
    EXPECT_TRUE(h.wordsIndexed());
    rig.held->finishAll();
    EXPECT_TRUE(pumpUntil([&] { rig.held->finishAll(); return saving.finished(); }, &rig.sched));
    EXPECT_EQ(h.words().value(r->filename()), QStringLiteral("old words new words "));
}

TEST(RoomFiles, NamesThatCouldLeaveTheFolderAreRefused) {
    const QString dir = QStringLiteral("/tmp/h/chat_history");
    for (const char* bad : {"", "..", "../../x", "a/b", "a\\b", "/etc/passwd", "x\ny", "tab\tname", "c:evil", "..hidden"})
        EXPECT_FALSE(room_files::pathInside(dir, QString::fromUtf8(bad))) << bad;
    for (const char* good : {"1700000000000", "room one", "räume-2", "a.b"})
        EXPECT_EQ(room_files::pathInside(dir, QString::fromUtf8(good)), dir + "/" + QString::fromUtf8(good) + ".json") << good;
}

TEST(RoomFiles, ARoomOfManyKeysReadsInLinearTime) {
    // Ten times the keys must cost about ten times as long, not a hundred: a ratio in the test's
    // own terms, so a slow machine does not fail it.
    QTemporaryDir dir;
    const auto write = [&](int keys) {
        std::string extra;
        for (int i = 0; i < keys; ++i) extra += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
        const std::string text = R"({"title":"t","filename":"f")" + extra +
                                 R"(,"chatColumns":[{"col_n":0,"language":"en","chatList":[])" + extra + "}]}";
        const QString path = dir.filePath(QString::number(keys) + ".json");
        writeRaw(path, QByteArray::fromStdString(text));
        return path;
    };
    const QString small = write(8'000);
    const QString large = write(80'000);
    const auto timeOf = [](const QString& path) {
        const auto from = std::chrono::steady_clock::now();
        const Json head = room_files::lightMapOf(room_files::readRoomHead(path));
        const Session room = room_files::readRoom(path, QStringLiteral("f"), SessionEnv::standard([] { return std::int64_t(1); }));
        EXPECT_EQ(head["chatColumns"][0]["language"], "en");
        EXPECT_EQ(room.chatColumns().size(), 1);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    };
    double best = 1e9;
    for (int round = 0; round < 3; ++round) best = std::min(best, timeOf(large) / timeOf(small));
    EXPECT_LT(best, 35.0);
}

// A room write stuck in the file system (a hung network home) never keeps the engine from going:
// the history's worker waits a bounded time for it, then leaves it to its thread.
TEST(ChatHistorySaving, AWriteStuckInTheFileSystemDoesNotHoldUpTheWorkersEnd) {
    ensureQtApp();
    auto gate = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto state = std::make_shared<std::pair<bool, bool>>(false, false);  // started, released
    bool answered = false;
    QElapsedTimer t;
    {
        std::unique_ptr<BackgroundWork> work = makeThreadPoolWork();
        work->run(
            [gate, state] {
                std::unique_lock l(gate->first);
                state->first = true;
                gate->second.notify_all();
                gate->second.wait(l, [&] { return state->second; });
            },
            [&] { answered = true; });
        std::unique_lock l(gate->first);
        ASSERT_TRUE(gate->second.wait_for(l, std::chrono::seconds(10), [&] { return state->first; }));
        l.unlock();
        t.start();
    }
    EXPECT_LT(t.elapsed(), 5000);
    {
        std::lock_guard l(gate->first);
        state->second = true;
        gate->second.notify_all();
    }
    pumpUntil([] { return false; }, nullptr, 100);
    EXPECT_FALSE(answered);
}

// The support folder on a disk mounted read-only: the rooms on it are listed as they are, without
// making or changing its folders, the history says once that it cannot write them, and nothing fails.
TEST(ChatHistoryList, AReadOnlyDiskIsReadAsItIsAndSaidOnceToBeUnwritable) {
    for (const bool withFolder : {true, false}) {
        SCOPED_TRACE(withFolder ? "rooms on the disk" : "no room folder on the disk");
        LINTRA_FULL_TMPFS_OR_SKIP(disk);
        HistoryRig rig(HistoryRig::Work::watched, disk.path());
        int uncaught = 0;
        rig.sched.setUncaughtHandler([&](std::exception_ptr) { ++uncaught; });
        QDir().mkpath(rig.support() + QStringLiteral("/g3"));
        if (withFolder) {
            for (const char* name : {"first", "second"}) {
                Json map = rig.room({"en"}, {"x"})->toJson();
                map["filename"] = name;
                map["title"] = name;
                writeRaw(rig.roomFile(name), QByteArray::fromStdString(map.dump()));
            }
            // Made by hand, readable by others: a writable disk would have it restricted.
            ASSERT_TRUE(QFile::setPermissions(rig.historyDir(), QFile::permissions(rig.historyDir()) | QFile::ReadOther | QFile::ExeOther));
        }
        ASSERT_EQ(::mount(nullptr, QFile::encodeName(disk.path()).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);

        ChatHistory& h = rig.loaded();
        EXPECT_EQ(uncaught, 0);
        EXPECT_EQ(h.state().size(), withFolder ? 2 : 0);
        EXPECT_EQ(QFileInfo::exists(rig.historyDir()), withFolder) << "a folder was made";
        if (withFolder) {
            EXPECT_TRUE(QFile::permissions(rig.historyDir()) & QFile::ReadOther) << "the folder was changed";
            EXPECT_EQ(rig.messages(QStringLiteral("the room folder cannot be written: "), LogLevel::warn).size(), 1u);
            EXPECT_EQ(rig.messages(QStringLiteral("history loaded count=2")).size(), 1u);
        } else {
            EXPECT_EQ(rig.messages(QStringLiteral("history not loaded: "), LogLevel::warn).size(), 1u);
        }
        // The screen says it too: nothing made from now on is kept.
        const auto& notice = rig.c.read(audioErrorNoticeProvider).state();
        ASSERT_TRUE(notice.has_value());
        EXPECT_EQ(notice->text, t(rig.c).contents.inputGate.storageUnwritable());
        const std::uint64_t serial = notice->serial;
        rig.history().loadList();
        pumpUntil([&] { return rig.messages(QStringLiteral("history ")).size() >= 2u; }, &rig.sched);
        EXPECT_LE(rig.messages(QStringLiteral("the room folder cannot be written: ")).size(), 1u) << "said once";
        EXPECT_EQ(rig.c.read(audioErrorNoticeProvider).state()->serial, serial) << "said on screen once";
        EXPECT_EQ(uncaught, 0);
    }
}
