#include "app/features/log_upload/usecase/upload_logs_usecase.h"
#include "app/infrastructure/resiliency/ai_http_exception.h"
#include "tests/app/features/log_upload/log_upload_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace lintra;
using namespace lintra::test;
using T = LogUploadTrigger;

namespace {

LogFileMeta chat(const QString& room, bool active = false) {
    const QString base = QStringLiteral("lintra-chat_") + room;
    return LogFileMeta{QStringLiteral("/logs/") + base + QStringLiteral(".log"), 10, base, active};
}

struct FakeFiles final : LogRepository {
    std::vector<LogFileMeta> files;
    std::vector<QString> deleted;
    int listings = 0;
    bool failListing = false;
    QCoro::Task<std::vector<LogFileMeta>> listLogFiles() override {
        ++listings;
        if (failListing) throw std::runtime_error("log folder gone");
        std::vector<LogFileMeta> copy = files;  // co_return of a member would move it out
        co_return copy;
    }
    QCoro::Task<DebugInfoPayload> loadDebugInfo() override { co_return DebugInfoPayload{}; }
    QCoro::Task<> deleteUploadedLog(LogFileMeta meta) override {
        deleted.push_back(meta.base);
        co_return;
    }
};

struct FakeZips final : LogZipRepository {
    std::set<QString> failing;  // bases whose zip cannot be made
    std::vector<QString> made;
    std::vector<QString> removed;
    QString objectNameFor(const LogFileMeta& m) const override { return m.base + QStringLiteral(".zip"); }
    QCoro::Task<QString> contentNameFor(LogFileMeta m) override { co_return m.base + QStringLiteral("_00000000000000aa.zip"); }
    QCoro::Task<ZipBundle> createZip(QString contentName, DebugInfoPayload, LogFileMeta m) override {
        if (failing.count(m.base)) throw std::runtime_error("disk full");
        made.push_back(m.base);
        co_return ZipBundle{QStringLiteral("/private/") + m.base, objectNameFor(m), contentName};
    }
    void deleteZip(const QString& path) override { removed.push_back(path); }
};

// Per object name: what the store answers; a name without a rule is stored.
struct FakeUploader final : LogUploader {
    enum class Answer { stored, taken, deferred, failed, retired };
    std::map<QString, Answer> answers;
    std::vector<QString> calls;
    std::shared_ptr<Completer<bool>> gate;  // while set, every upload waits for it
    QCoro::Task<> upload(QString, QString name) override {
        calls.push_back(name);
        if (auto g = gate) {
            auto awaiter = g->wait();
            co_await awaiter;
        }
        switch (answers.count(name) ? answers[name] : Answer::stored) {
            case Answer::stored: co_return;
            case Answer::taken: throw LogObjectTakenException();
            case Answer::deferred: throw LogUploadDeferredException(QStringLiteral("system health red"));
            case Answer::failed: throw AiHttpException(QStringLiteral("GCS PUT ") + name, 500, QStringLiteral("oops"));
            case Answer::retired:
                throw AiHttpException(QStringLiteral("GCS PUT ") + name, 500, QStringLiteral(R"({"error":{"code":"upgrade_required"}})"));
        }
    }
};

struct FakeStore final : LogUploadCompletionStore {
    std::set<QString> confirmed;
    bool failWrites = false;
    QCoro::Task<bool> isConfirmed(QString n) override { co_return confirmed.count(n) > 0; }
    QCoro::Task<bool> markConfirmed(QString n) override {
        if (failWrites) co_return false;
        confirmed.insert(n);
        co_return true;
    }
};

class UsecaseTest : public ::testing::Test {
protected:
    std::shared_ptr<UploadLogsUsecase> make(bool enabled = true, std::shared_ptr<SweepLane> lane = nullptr) {
        UploadLogsUsecase::Parts p{files, zips, uploader, store, std::move(lane), enabled, {}};
        return std::make_shared<UploadLogsUsecase>(scope.sched, scope.logger("log.upload"), std::move(p));
    }
    bool logged(LogLevel level, const QString& message) const { return scope.has(QStringLiteral("log.upload"), level, message); }

    LogScope scope;
    std::shared_ptr<FakeFiles> files = std::make_shared<FakeFiles>();
    std::shared_ptr<FakeZips> zips = std::make_shared<FakeZips>();
    std::shared_ptr<FakeUploader> uploader = std::make_shared<FakeUploader>();
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
};

}  // namespace

TEST_F(UsecaseTest, DisabledUseCaseTouchesNothing) {
    files->files = {chat("a")};
    auto u = make(false);
    for (T t : {T::chatStart, T::quiet, T::background, T::appExit}) runTask(u->uploadIfNeeded(t), &scope.sched);
    EXPECT_EQ(files->listings, 0);
    EXPECT_TRUE(uploader->calls.empty());
}

TEST_F(UsecaseTest, ChatStartSkipsTheLiveLogAndShipsAndDeletesThePreviousRoom) {
    files->files = {chat("new", true), chat("old")};
    auto u = make();
    runTask(u->uploadIfNeeded(T::chatStart), &scope.sched);
    EXPECT_EQ(uploader->calls, std::vector<QString>{"lintra-chat_old.zip"});
    EXPECT_EQ(files->deleted, std::vector<QString>{"lintra-chat_old"});
    EXPECT_TRUE(store->confirmed.count("lintra-chat_old_00000000000000aa.zip"));
    EXPECT_TRUE(logged(LogLevel::trace, "skip active (still-writing) log /logs/lintra-chat_new.log"));
    EXPECT_TRUE(logged(LogLevel::info, "uploaded lintra-chat_old_00000000000000aa.zip"));
    EXPECT_TRUE(logged(LogLevel::debug, "upload start trigger=LogUploadTrigger.chatStart"));
    EXPECT_EQ(zips->removed, std::vector<QString>{"/private/lintra-chat_old"});
    EXPECT_EQ(u->schedulerState(), SchedulerState(SchedulerIdle{}));
}

TEST_F(UsecaseTest, ActiveLogUnderQuietIsShippedAndKept) {
    files->files = {chat("live", true)};
    runTask(make()->uploadIfNeeded(T::quiet), &scope.sched);
    EXPECT_EQ(uploader->calls.size(), 1u);
    EXPECT_TRUE(files->deleted.empty());
    EXPECT_TRUE(logged(LogLevel::debug, "shipped active log lintra-chat_live (source retained)"));
}

TEST_F(UsecaseTest, OutcomesOfThePut) {
    struct Row {
        const char* name;
        std::map<QString, FakeUploader::Answer> answers;
        std::vector<QString> calls;
        bool deleted;
        LogLevel level;
        QString message;
    };
    using A = FakeUploader::Answer;
    const QString obj = "lintra-chat_a.zip";
    const QString content = "lintra-chat_a_00000000000000aa.zip";
    const std::vector<Row> rows = {
        {"object name taken, content name stored", {{obj, A::taken}}, {obj, content}, true, LogLevel::info, "uploaded " + content},
        {"both names taken counts as stored", {{obj, A::taken}, {content, A::taken}}, {obj, content}, true, LogLevel::info,
         "uploaded " + content},
        {"deferred", {{obj, A::deferred}}, {obj}, false, LogLevel::info, "upload deferred " + obj + ": system health red"},
        {"failed", {{obj, A::failed}}, {obj}, false, LogLevel::error, "upload failed " + obj},
        {"retired build", {{obj, A::retired}}, {obj}, false, LogLevel::warn, "upload retired (upgrade_required) for " + obj},
    };
    for (const auto& row : rows) {
        files = std::make_shared<FakeFiles>();
        uploader = std::make_shared<FakeUploader>();
        store = std::make_shared<FakeStore>();
        scope.records.clear();
        files->files = {chat("a")};
        uploader->answers = row.answers;
        runTask(make()->uploadIfNeeded(T::quiet), &scope.sched);
        EXPECT_EQ(uploader->calls, row.calls) << row.name;
        EXPECT_EQ(!files->deleted.empty(), row.deleted) << row.name;
        EXPECT_TRUE(logged(row.level, row.message)) << row.name;
        if (!row.deleted) {
            const QString reason = row.level == LogLevel::info ? "uploadDeferred" : "uploadFailed";
            EXPECT_TRUE(logged(LogLevel::debug, "deferred lintra-chat_a (" + reason + ")")) << row.name;
        }
    }
}

TEST_F(UsecaseTest, ConfirmedContentIsOnlyDeleted) {
    files->files = {chat("a")};
    store->confirmed = {"lintra-chat_a_00000000000000aa.zip"};
    runTask(make()->uploadIfNeeded(T::background), &scope.sched);
    EXPECT_TRUE(zips->made.empty());
    EXPECT_TRUE(uploader->calls.empty());
    EXPECT_EQ(files->deleted, std::vector<QString>{"lintra-chat_a"});
}

TEST_F(UsecaseTest, AFailedConfirmationWriteKeepsTheSource) {
    files->files = {chat("a")};
    store->failWrites = true;
    runTask(make()->uploadIfNeeded(T::quiet), &scope.sched);
    EXPECT_EQ(uploader->calls.size(), 1u);
    EXPECT_TRUE(files->deleted.empty());
    EXPECT_TRUE(logged(LogLevel::warn, "failed to record confirmation lintra-chat_a_00000000000000aa.zip"));
    EXPECT_TRUE(logged(LogLevel::debug, "deferred lintra-chat_a (markFailed)"));
    EXPECT_FALSE(logged(LogLevel::info, "uploaded lintra-chat_a_00000000000000aa.zip"));
}

TEST_F(UsecaseTest, OneFailingCandidateDoesNotStopTheOthers) {
    files->files = {chat("a"), chat("b")};
    zips->failing = {"lintra-chat_a"};
    runTask(make()->uploadIfNeeded(T::quiet), &scope.sched);
    EXPECT_TRUE(logged(LogLevel::warn, "upload skipped for log /logs/lintra-chat_a.log"));
    EXPECT_EQ(uploader->calls, std::vector<QString>{"lintra-chat_b.zip"});
}

TEST_F(UsecaseTest, AFailedListingEndsTheSweepWithAWarning) {
    files->failListing = true;
    auto u = make();
    runTask(u->uploadIfNeeded(T::quiet), &scope.sched);
    EXPECT_TRUE(logged(LogLevel::warn, "upload sweep failed trigger=LogUploadTrigger.quiet"));
    files->failListing = false;
    runTask(u->uploadIfNeeded(T::quiet), &scope.sched);
    EXPECT_EQ(files->listings, 2);
}

TEST_F(UsecaseTest, ExitSweepStartsAtOnce) {
    files->files = {chat("a")};
    auto started = startTask(make()->uploadIfNeeded(T::appExit));
    scope.sched.runPending();
    EXPECT_EQ(files->listings, 1) << "the quit's wait leaves no time for a delay";
    EXPECT_TRUE(started.finished());
}

TEST_F(UsecaseTest, ASecondTriggerReturnsOnlyAfterTheQueuedSweep) {
    files->files = {chat("a")};
    uploader->gate = std::make_shared<Completer<bool>>();
    auto u = make();
    auto first = startTask(u->uploadIfNeeded(T::quiet));
    scope.sched.runPending();
    auto second = startTask(u->uploadIfNeeded(T::background));
    auto third = startTask(u->uploadIfNeeded(T::quiet));
    EXPECT_EQ(u->schedulerState(), SchedulerState(SweepingPending{T::quiet, T::background}));
    EXPECT_TRUE(logged(LogLevel::debug, "queue upload trigger=LogUploadTrigger.background sched=pending(quiet->background)"));
    auto gate = uploader->gate;
    uploader->gate.reset();
    gate->complete(true);
    scope.sched.runPending();
    EXPECT_TRUE(first.finished());
    EXPECT_TRUE(second.finished());
    EXPECT_TRUE(third.finished());
    EXPECT_EQ(files->listings, 2);  // the merged triggers ran one more sweep, not two
    EXPECT_TRUE(logged(LogLevel::debug, "upload start trigger=LogUploadTrigger.background"));
}

TEST_F(UsecaseTest, AReplacedInstanceFinishesBeforeItsSuccessorSweeps) {
    files->files = {chat("a"), chat("b")};
    uploader->gate = std::make_shared<Completer<bool>>();
    auto lane = std::make_shared<SweepLane>();
    auto old = make(true, lane);
    auto oldRun = startTask(old->uploadIfNeeded(T::quiet));
    scope.sched.runPending();
    ASSERT_EQ(uploader->calls.size(), 1u);
    auto retiring = startTask(old->retire());
    auto successor = make(true, lane);
    auto newRun = startTask(successor->uploadIfNeeded(T::chatStart));
    scope.sched.runPending();
    EXPECT_EQ(files->listings, 1);  // the successor waits on the lane
    auto gate = uploader->gate;
    uploader->gate.reset();
    gate->complete(true);
    scope.sched.runPending();
    EXPECT_TRUE(oldRun.finished());
    EXPECT_TRUE(retiring.finished());
    EXPECT_TRUE(newRun.finished());
    // The old instance stopped after its candidate in hand; the successor swept "b".
    EXPECT_EQ(uploader->calls, (std::vector<QString>{"lintra-chat_a.zip", "lintra-chat_b.zip"}));
    runTask(old->uploadIfNeeded(T::quiet), &scope.sched);
    EXPECT_EQ(files->listings, 2);  // a retired instance takes no trigger
}
