#include "app/features/log_upload/model/sweep_scheduler.h"

namespace lintra {

LogUploadTrigger _stronger(LogUploadTrigger a, LogUploadTrigger b) {
    return static_cast<int>(a) < static_cast<int>(b) ? b : a;
}

namespace {
bool dropped(LogUploadTrigger running, LogUploadTrigger requested) {
    return running == LogUploadTrigger::appExit && requested == LogUploadTrigger::chatStart;
}
}  // namespace

SchedulerStep reduceSweepScheduler(const SchedulerState& state, const SchedulerEvent& event) {
    const auto* request = std::get_if<TriggerRequested>(&event);
    if (std::holds_alternative<SchedulerIdle>(state)) {
        if (request) return {Sweeping{request->trigger}, {RunSweep{request->trigger}}};
        return {state, {}};
    }
    if (const auto* s = std::get_if<Sweeping>(&state)) {
        if (!request) return {SchedulerIdle{}, {}};
        if (dropped(s->running, request->trigger)) return {state, {}};
        return {SweepingPending{s->running, request->trigger}, {}};
    }
    const auto& s = std::get<SweepingPending>(state);
    if (!request) return {Sweeping{s.pending}, {RunSweep{s.pending}}};
    if (dropped(s.running, request->trigger)) return {state, {}};
    return {SweepingPending{s.running, _stronger(s.pending, request->trigger)}, {}};
}

QString schedulerStateName(const SchedulerState& state) {
    if (const auto* s = std::get_if<Sweeping>(&state)) return QStringLiteral("sweeping(%1)").arg(triggerMemberName(s->running));
    if (const auto* s = std::get_if<SweepingPending>(&state))
        return QStringLiteral("pending(%1->%2)").arg(triggerMemberName(s->running), triggerMemberName(s->pending));
    return QStringLiteral("idle");
}

QString schedulerEventText(const SchedulerEvent& event) {
    if (const auto* r = std::get_if<TriggerRequested>(&event))
        return QStringLiteral("TriggerRequested(%1)").arg(triggerMemberName(r->trigger));
    return QStringLiteral("SweepFinished");
}

}  // namespace lintra
