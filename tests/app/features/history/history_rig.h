#pragma once
// An engine with the room history under a temporary folder, every log record kept, in virtual
// time; optionally with background work that runs only when the test lets it.

#include "app/domain/clock/mono_clock.h"
#include "app/features/history/background_work.h"
#include "app/features/history/chat_history.h"
#include "app/features/history/room_files.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/fake_scheduler.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

namespace lintra::test {

// Work that waits until the test finishes it, in any order.
class HeldWork final : public BackgroundWork {
public:
    struct Job {
        std::function<void()> work;
        std::function<void()> done;
    };
    void run(std::function<void()> work, std::function<void()> done) override {
        jobs.push_back({std::move(work), std::move(done)});
    }
    void finish(std::size_t i) {
        Job job = std::move(jobs.at(i));
        finished.resize(jobs.size());
        finished[i] = true;
        job.work();
        job.done();
    }
    // Finishes every job not finished yet, in the order they came.
    void finishAll() {
        for (std::size_t i = 0; i < jobs.size(); ++i)
            if (i >= finished.size() || !finished[i]) finish(i);
    }
    std::vector<Job> jobs;
    std::vector<bool> finished;
};

// The real pool, noting on which thread each piece of work ran.
class WatchedWork final : public BackgroundWork {
public:
    void run(std::function<void()> work, std::function<void()> done) override {
        inner_->run([this, work = std::move(work)] {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                workThreads.push_back(QThread::currentThread());
            }
            work();
        }, std::move(done));
    }
    std::vector<QThread*> threads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return workThreads;
    }

private:
    std::mutex mutex_;
    std::vector<QThread*> workThreads;

public:

private:
    std::unique_ptr<BackgroundWork> inner_ = makeThreadPoolWork();
};

struct HistoryRig {
    enum class Work { watched, held };
    explicit HistoryRig(Work work = Work::watched, QString root = {}) : root_(std::move(root)) {
        ensureQtApp();
        c.overrideWith(appStoragePathsProvider, [this](Container&) {
            return std::make_unique<AppStoragePaths>(StorageRoots{support(), documents()});
        });
        c.overrideWith(backgroundWorkProvider, [this, work](Container&) -> std::unique_ptr<BackgroundWork> {
            if (work == Work::held) {
                auto w = std::make_unique<HeldWork>();
                held = w.get();
                return w;
            }
            auto w = std::make_unique<WatchedWork>();
            watched = w.get();
            return w;
        });
        runTask(appLog(c).init(QStringLiteral("history-test"), LogLevel::trace, {}, logs.path()), &sched);
        listener = appLog(c).subscribe([this](const LogRecord& r) { records.push_back(r); });
    }
    ~HistoryRig() { appLog(c).unsubscribe(listener); }

    QString base() const { return root_.isEmpty() ? dir.path() : root_; }
    QString support() const { return base() + QStringLiteral("/support"); }
    QString documents() const { return base() + QStringLiteral("/documents"); }
    QString historyDir() const { return support() + QStringLiteral("/g3/chat_history"); }
    QString roomFile(const QString& name) const { return historyDir() + QLatin1Char('/') + name + QStringLiteral(".json"); }

    ChatHistory& history() { return c.read(chatHistoryProvider); }
    // The history with its list read from disk.
    ChatHistory& loaded() {
        ChatHistory& h = history();
        if (held && !h.listLoaded()) held->finish(0);
        pumpUntil([&] { return h.listLoaded(); }, &sched);
        return h;
    }

    SessionEnv env() { return SessionEnv::of(monoClock(c)); }
    // A room of the given languages with one spoken row per text, in the first column.
    std::unique_ptr<Session> room(const QStringList& languages, const QStringList& texts) {
        auto r = std::make_unique<Session>(env());
        for (int i = 0; i < languages.size(); ++i)
            r->addColumn(std::nullopt, makeUuid4(), i + 1, i, languages[i], QStringLiteral("Speaker %1").arg(i + 1));
        std::int64_t ts = r->createdAt();
        for (const QString& t : texts) r->updateSource(0, t, ++ts);
        return r;
    }
    // Saves and waits until the room is on disk; held work is let through for it.
    ChatHistory::SaveOutcome save(const Session& room) {
        auto saving = startTask(history().save(room));
        pumpUntil([&] {
            if (held) held->finishAll();
            return saving.finished();
        }, &sched);
        return saving.get();
    }

    std::vector<QString> messages(const QString& needle, std::optional<LogLevel> level = std::nullopt) const {
        std::vector<QString> out;
        for (const auto& r : records)
            if (r.message.contains(needle) && (!level || r.level == *level)) out.push_back(r.message);
        return out;
    }

    QTemporaryDir dir;
    QTemporaryDir logs;
    FakeScheduler sched;
    Container c{sched};
    HeldWork* held = nullptr;
    WatchedWork* watched = nullptr;
    std::vector<LogRecord> records;
    int listener = 0;

private:
    QString root_;
};

}  // namespace lintra::test
