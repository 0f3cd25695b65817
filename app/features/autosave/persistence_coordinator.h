#pragma once
// When the live room is written: once it has been quiet for kSettleMs after a change, and at the
// latest kSafetyNetMs after the first unsaved change however busy the room stays.

#include "platform/toolkit/scheduler.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>

namespace lintra {

class PersistenceCoordinator {
public:
    static constexpr std::int64_t kSettleMs = 250;
    static constexpr std::int64_t kSafetyNetMs = 60'000;

    // `save` writes the live room as it is when called.
    PersistenceCoordinator(Scheduler& scheduler, std::function<QCoro::Task<>()> save);

    // The room changed.
    void markDirty();
    // Writes now when anything is unsaved; completes when written.
    QCoro::Task<> flush();
    // Forgets unsaved changes (the room they belong to is gone).
    void reset();
    bool dirty() const { return dirty_; }

private:
    void fire();

    Scheduler& scheduler_;
    std::function<QCoro::Task<>()> save_;
    Timer settle_;
    Timer safetyNet_;
    bool dirty_ = false;
};

}  // namespace lintra
