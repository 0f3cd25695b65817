#pragma once
// Serialises sweep requests: one sweep at a time, at most one queued behind it (the strongest of
// the requests made meanwhile), and no new-room sweep while the exit sweep runs.

#include "app/features/log_upload/model/log_upload_types.h"

#include <variant>
#include <vector>

namespace lintra {

struct SchedulerIdle { bool operator==(const SchedulerIdle&) const = default; };
struct Sweeping {
    LogUploadTrigger running;
    bool operator==(const Sweeping&) const = default;
};
struct SweepingPending {
    LogUploadTrigger running;
    LogUploadTrigger pending;
    bool operator==(const SweepingPending&) const = default;
};
using SchedulerState = std::variant<SchedulerIdle, Sweeping, SweepingPending>;

struct TriggerRequested {
    LogUploadTrigger trigger;
    bool operator==(const TriggerRequested&) const = default;
};
struct SweepFinished { bool operator==(const SweepFinished&) const = default; };
using SchedulerEvent = std::variant<TriggerRequested, SweepFinished>;

struct RunSweep {
    LogUploadTrigger trigger;
    bool operator==(const RunSweep&) const = default;
};
using SchedulerEffect = RunSweep;

struct SchedulerStep {
    SchedulerState state;
    std::vector<SchedulerEffect> effects;
};

// The stronger of two triggers; on a tie the first.
LogUploadTrigger _stronger(LogUploadTrigger a, LogUploadTrigger b);

SchedulerStep reduceSweepScheduler(const SchedulerState& state, const SchedulerEvent& event);

// "idle", "sweeping(quiet)", "pending(quiet->appExit)"
QString schedulerStateName(const SchedulerState& state);
QString schedulerEventText(const SchedulerEvent& event);

}  // namespace lintra
