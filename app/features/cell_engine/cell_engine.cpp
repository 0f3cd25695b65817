/*
 * Runs the timers and events of the live room's cells. An event enters through dispatch and goes
 * to the session's reducer, and the effects it returns arm or cancel that cell's timer. When a
 * timer fires, it usually dispatches another event, so stalls and retries travel the same path.
 * Stall and retry waits share one slot for each message id, so arming either replaces the other.
 * Switching the session clears this state, so a timer armed for one room does not fire into the
 * next.
 */
#include "app/features/cell_engine/cell_engine.h"

#include "app/domain/clock/mono_clock.h"
#include "app/domain/session/session.h"

#include <algorithm>

namespace lintra {

namespace {
// The colon keeps neighbouring pairs apart: column 1 at 23 gives "1:23", column 12 at 3 gives
// "12:3".
QString deferKey(int colN, std::int64_t ts) { return QString::number(colN) + QLatin1Char(':') + QString::number(ts); }
}  // namespace

CellEngine::CellEngine(Scheduler& scheduler, MonoClock& clock, EventLog uiEvents)
    : scheduler_(scheduler), clock_(clock), uiEvents_(std::move(uiEvents)) {}

// Scheduled callbacks capture this, so they are cancelled before the members go.
CellEngine::~CellEngine() { reset(); }

// Setting the same room again returns early and keeps its timers, pins and generation.
void CellEngine::setSession(Session* session) {
    if (session_ == session) return;
    reset();
    session_ = session;
    ++generation_;
}

// seq_ and generation_ are left alone, so numbers handed out before a reset do not come back after
// it.
void CellEngine::reset() {
    for (TimerId id : std::as_const(timers_)) scheduler_.cancel(id);
    timers_.clear();
    pins_.clear();
    relaunches_.clear();
    deferred_.clear();
    gate_.clear();
}

MonoMs CellEngine::nowMs() const { return clock_.nowMs(); }

void CellEngine::dispatch(int colN, const QString& msgId, const cell::CellEvent& event) {
    if (!session_) return;
    if (observer_) observer_(colN, msgId, event);
    // A new job of the cell starts with the whole retry budget.
    if (std::holds_alternative<cell::TranslateOpened>(event)) relaunches_.remove(msgId);
    runEffects(session_->dispatch(msgId, event));
}

void CellEngine::runEffects(const std::vector<cell::Effect>& effects) {
    for (const cell::Effect& effect : effects) {
        if (auto* e = std::get_if<cell::ScheduleTimeout>(&effect)) {
            // Copied because the callback runs after the effect list is gone.
            const QString id = e->msgId;
            const int colN = e->colN;
            arm(id, e->at, [this, id, colN] { onStall(id, colN); });
        } else if (auto* e = std::get_if<cell::ScheduleRetry>(&effect)) {
            const QString id = e->msgId;
            const int colN = e->colN;
            arm(id, e->at, [this, id, colN] { onRetryDue(id, colN); });
        } else if (auto* e = std::get_if<cell::CancelIo>(&effect)) {
            uiEvents_.debug(QStringLiteral("CancelIoObserved"), {{QStringLiteral("msg"), e->msgId}});
            cancelTimer(e->msgId);
            if (relauncher_) relauncher_->cancelIo(e->msgId);
        } else if (auto* e = std::get_if<cell::CancelTimeout>(&effect)) {
            cancelTimer(e->msgId);
        }
    }
}

void CellEngine::arm(const QString& msgId, MonoMs at, std::function<void()> fire) {
    cancelTimer(msgId);
    // A time already past fires on the next turn of the loop.
    const std::int64_t delay = std::max<std::int64_t>(0, at - nowMs());
    const TimerId id = scheduler_.schedule(delay, [this, msgId, fire = std::move(fire)] {
        // The entry goes before fire runs, because fire may arm the same id again; removing it
        // afterwards would drop the new timer's entry and leave that timer beyond cancelTimer's
        // reach.
        timers_.remove(msgId);
        fire();
    });
    timers_.insert(msgId, id);
}

void CellEngine::cancelTimer(const QString& msgId) {
    auto it = timers_.find(msgId);
    if (it == timers_.end()) return;
    scheduler_.cancel(*it);
    timers_.erase(it);
}

void CellEngine::onStall(const QString& msgId, int colN) {
    if (pinned(msgId)) {
        arm(msgId, stallDeadline(), [this, msgId, colN] { onStall(msgId, colN); });
        return;
    }
    dispatch(colN, msgId, cell::StallTimeout{msgId, colN, retryTime()});
}

void CellEngine::onRetryDue(const QString& msgId, int colN) {
    const int done = relaunches_.value(msgId);
    // Counts 0 to 4 relaunch; the sixth retry to fall due finds 5 and ends the cell's retries.
    if (done >= kMaxRelaunches) {
        dispatch(colN, msgId, cell::RetriesExhausted{msgId});
        return;
    }
    if (relauncher_ && !relauncher_->canRelaunch(colN)) {
        dispatch(colN, msgId, cell::Vacate{msgId});
        return;
    }
    relaunches_.insert(msgId, done + 1);
    const std::int64_t seq = nextSeq();
    const MonoMs deadline = stallDeadline();
    // The cell gets the new sequence number and deadline before the relauncher starts work under
    // the same pair. A Retry does not clear the relaunch count, only TranslateOpened does.
    dispatch(colN, msgId, cell::Retry{msgId, colN, seq, deadline});
    if (relauncher_) relauncher_->relaunch(msgId, colN, seq, deadline);
}

void CellEngine::onSourceCell(const QString& msgId, int colN, bool spinning) {
    if (spinning) {
        arm(msgId, stallDeadline(), [this, msgId, colN] { onStall(msgId, colN); });
    } else {
        cancelTimer(msgId);
    }
}

void CellEngine::pinCell(const QString& msgId) { pins_[msgId] += 1; }

// Pins are counted: two pins need two unpins before the stall timer can end the cell.
void CellEngine::unpinCell(const QString& msgId) {
    auto it = pins_.find(msgId);
    if (it == pins_.end()) return;
    if (--*it <= 0) pins_.erase(it);
}

void CellEngine::defer(int colN, std::int64_t ts) { deferred_.insert(deferKey(colN, ts)); }
void CellEngine::undefer(int colN, std::int64_t ts) { deferred_.remove(deferKey(colN, ts)); }
bool CellEngine::isDeferred(int colN, std::int64_t ts) const { return deferred_.contains(deferKey(colN, ts)); }

// The candidate counts as a row too. With a newest row at 1000, a clock at 1500 gives 1500, while
// a clock at 900 or exactly 1000 gives 1001. Without a room, just the candidate and the clock
// decide.
std::int64_t CellEngine::freshTimestamp(std::int64_t candidate) const {
    std::int64_t top = candidate;
    if (session_) {
        for (const Column& c : session_->chatColumns())
            for (const Message& m : c.chatList) top = std::max(top, m.timestamp);
    }
    const std::int64_t now = clock_.nowWallMs();
    // Strictly after every existing row, so two utterances never share a timestamp.
    return top < now ? now : top + 1;
}

}  // namespace lintra
