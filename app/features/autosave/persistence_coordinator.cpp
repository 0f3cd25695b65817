#include "app/features/autosave/persistence_coordinator.h"

#include "platform/toolkit/async.h"

namespace lintra {

PersistenceCoordinator::PersistenceCoordinator(Scheduler& scheduler, std::function<QCoro::Task<>()> save)
    : scheduler_(scheduler), save_(std::move(save)), settle_(scheduler), safetyNet_(scheduler) {}

void PersistenceCoordinator::markDirty() {
    dirty_ = true;
    settle_.start(kSettleMs, [this] { fire(); });
    if (!safetyNet_.isActive()) safetyNet_.start(kSafetyNetMs, [this] { fire(); });
}

void PersistenceCoordinator::reset() {
    dirty_ = false;
    settle_.cancel();
    safetyNet_.cancel();
}

void PersistenceCoordinator::fire() { spawn(scheduler_, flush()); }

QCoro::Task<> PersistenceCoordinator::flush() {
    if (!dirty_) co_return;
    reset();
    // A change made while this write runs marks the room dirty again and gets a write of its own.
    auto saving = save_();
    co_await std::move(saving);
}

}  // namespace lintra
