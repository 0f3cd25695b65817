#pragma once

#include "app/domain/session/reconcile.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>

#include <coroutine>
#include <functional>
#include <vector>

namespace lintra {

class CellEngine;
class Scheduler;
class Session;
class TranslationPipeline;

// Fills the translations that never landed once the room has been quiet for a while: the holes
// the reconciliation finds and the translation cells that failed. Each hole gets a small budget
// of attempts so a refusal that keeps coming is not asked again and again; a forced sweep clears
// the budget.
class BackfillDriver {
public:
    static constexpr std::int64_t kQuietMs = 3'000;
    static constexpr int kAttemptsPerHole = 2;

    BackfillDriver(Scheduler& scheduler, CellEngine& engine, TranslationPipeline& pipeline,
                   std::function<QSet<int>()> liveColumns);
    ~BackfillDriver();

    // The room changed: the sweep waits for the next quiet spell.
    void noteActivity();
    // Sweeps now; force clears the budget. Completes when the sweep's batches have ended; a sweep
    // asked for while one runs starts when that one is over.
    QCoro::Task<> sweep(bool force = false);
    void cancel();

    // Holes of the live room as the sweep sees them, failed translation cells included.
    QList<ReconcileHole> plan() const;

    bool sweeping() const { return sweeping_; }

private:
    struct SweepEnded {
        BackfillDriver* driver;
        bool await_ready() const noexcept { return !driver->sweeping_; }
        void await_suspend(std::coroutine_handle<> h) { driver->waiters_.push_back(h); }
        void await_resume() const noexcept {}
    };
    void endSweep();

    Scheduler& scheduler_;
    CellEngine& engine_;
    TranslationPipeline& pipeline_;
    std::function<QSet<int>()> liveColumns_;
    QHash<QString, int> attempts_;
    std::uint64_t quietTimer_ = 0;
    bool sweeping_ = false;
    std::vector<std::coroutine_handle<>> waiters_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lintra
