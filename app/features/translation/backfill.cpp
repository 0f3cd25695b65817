/*
 * Asks again for translations that are missing or have failed. noteActivity restarts a quiet
 * timer, and its expiry spawns a sweep that groups the holes from plan into batches and awaits
 * them one after another. sweeping_ lets one sweep run at a time, and endSweep has to run at the
 * end of each to wake the waiting ones. The attempt counts outlive a sweep, until a forced one
 * clears them.
 */
#include "app/features/translation/backfill.h"

#include "app/domain/session/session.h"
#include "app/features/cell_engine/cell_engine.h"
#include "app/features/translation/translation_pipeline.h"
#include "platform/toolkit/async.h"

#include <map>

namespace lintra {

namespace {

// A translation row whose cell failed, with the utterance's completed source as its truth.
QList<ReconcileHole> failedHoles(const Session& room, const QSet<int>& live) {
    QList<ReconcileHole> out;
    const auto creators = creatorByTimestamp(room);
    for (const Column& c : room.chatColumns()) {
        if (!live.contains(c.colN) || !c.hasLanguage()) continue;
        for (const Message& m : c.chatList) {
            if (m.role != CellRole::translation || !m.error) continue;
            const auto sourceId = room.sourceMsgIdAt(m.timestamp);
            if (!sourceId) continue;
            // The source may sit in any column, so all are searched for its id. An unfinished,
            // failed or blank source yields no hole.
            for (const Column& s : room.chatColumns())
                for (const Message& src : s.chatList)
                    if (src.id == *sourceId && src.completed && !src.error && !cell::isBlank(src.content))
                        out << ReconcileHole{c.colN, m.timestamp, src.content, s.language,
                                             creators.value(m.timestamp, s.colN)};
        }
    }
    return out;
}

// The colon keeps the numbers apart: column 1 at 23 is "1:23", column 12 at 3 is "12:3".
QString holeKey(const ReconcileHole& h) { return QString::number(h.col) + QLatin1Char(':') + QString::number(h.ts); }

}  // namespace

BackfillDriver::BackfillDriver(Scheduler& scheduler, CellEngine& engine, TranslationPipeline& pipeline,
                               std::function<QSet<int>()> liveColumns)
    : scheduler_(scheduler), engine_(engine), pipeline_(pipeline), liveColumns_(std::move(liveColumns)) {}

BackfillDriver::~BackfillDriver() {
    *alive_ = false;
    cancel();
}

void BackfillDriver::cancel() {
    if (quietTimer_) scheduler_.cancel(quietTimer_);
    quietTimer_ = 0;
}

void BackfillDriver::noteActivity() {
    cancel();
    quietTimer_ = scheduler_.schedule(kQuietMs, [this] {
        quietTimer_ = 0;
        // Running jobs may still fill the holes, so the wait starts over.
        if (pipeline_.runningJobs() > 0) {
            noteActivity();
            return;
        }
        spawn(sweep(false), {});
    });
}

QList<ReconcileHole> BackfillDriver::plan() const {
    Session* room = engine_.session();
    if (!room) return {};
    const QSet<int> live = liveColumns_ ? liveColumns_() : QSet<int>();
    QList<ReconcileHole> holes =
        reconcilePlan(*room, [this](int colN, std::int64_t ts) { return engine_.isDeferred(colN, ts); }, live);
    // Both searches can name the same cell; the keys keep it from being asked for twice.
    QSet<QString> seen;
    for (const ReconcileHole& h : holes) seen.insert(holeKey(h));
    for (const ReconcileHole& h : failedHoles(*room, live))
        if (!engine_.isDeferred(h.col, h.ts) && !seen.contains(holeKey(h))) holes << h;
    return holes;
}

QCoro::Task<> BackfillDriver::sweep(bool force) {
    auto alive = alive_;
    // An unforced sweep gives up while another runs. A forced one waits and tests the flag again
    // on waking.
    while (sweeping_) {
        if (!force) co_return;
        SweepEnded ended{this};
        co_await ended;
        // Read through the local copy of the pointer, since the driver's members may be gone after
        // an await.
        if (!*alive) co_return;
    }
    if (force) attempts_.clear();
    sweeping_ = true;
    // One batch per target column and source language, in column order.
    std::map<std::pair<int, QString>, QList<TranslationPipeline::BatchRow>> batches;
    for (const ReconcileHole& h : plan()) {
        int& tried = attempts_[holeKey(h)];
        if (tried >= kAttemptsPerHole) continue;
        // Counted before the request goes out, so a failed or blank answer uses up an attempt too.
        // With a budget of 2 the third unforced sweep skips the hole.
        ++tried;
        batches[{h.col, h.lang}] << TranslationPipeline::BatchRow{h.ts, h.text, h.creator};
    }
    for (auto& [key, rows] : batches) {
        auto batch = pipeline_.translateBatch(key.first, key.second, rows);
        co_await std::move(batch);
        if (!*alive) co_return;
    }
    endSweep();
}

void BackfillDriver::endSweep() {
    sweeping_ = false;
    // One waiter at a time: the first to resume starts its sweep, the others wait for that one.
    auto waiting = std::exchange(waiters_, {});
    for (auto h : waiting) {
        if (sweeping_) {
            waiters_.push_back(h);
            continue;
        }
        h.resume();
    }
}

}  // namespace lintra
