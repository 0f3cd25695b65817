#pragma once

#include "app/domain/cell/cell_event.h"
#include "app/domain/cell/effect.h"
#include "app/features/cell_engine/stage_gate.h"
#include "app/infrastructure/logging/event_log.h"
#include "platform/toolkit/scheduler.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace lintra {

class MonoClock;
class Session;

// Starts the work of a cell again under a new sequence number; the cell engine asks it when a
// scheduled retry falls due.
class CellRelauncher {
public:
    virtual ~CellRelauncher() = default;
    // False when the column is hidden and the cell should give up its place.
    virtual bool canRelaunch(int colN) const = 0;
    virtual void relaunch(const QString& msgId, int colN, std::int64_t seq, MonoMs deadline) = 0;
    // The network work of the cell is no longer wanted.
    virtual void cancelIo(const QString& msgId) = 0;
};

// Runs the cells of the live room: every event goes through the room's reducer, and the effects
// it returns arm, re-arm or cancel the one timer each cell has.
class CellEngine {
public:
    static constexpr std::int64_t kStallMs = 30'000;
    static constexpr std::int64_t kRetryDelayMs = 5'000;
    static constexpr int kMaxRelaunches = 5;

    CellEngine(Scheduler& scheduler, MonoClock& clock, EventLog uiEvents);
    ~CellEngine();
    CellEngine(const CellEngine&) = delete;
    CellEngine& operator=(const CellEngine&) = delete;

    // The room the events go to; none while no room is live.
    void setSession(Session* session);
    Session* session() const { return session_; }
    // Changes with every room made live, so work started for one room never touches the next.
    std::uint64_t generation() const { return generation_; }
    void setRelauncher(CellRelauncher* relauncher) { relauncher_ = relauncher; }

    void dispatch(int colN, const QString& msgId, const cell::CellEvent& event);
    // Sees every event before it reaches its cell (diagnostics, tests).
    void setObserver(std::function<void(int colN, const QString& msgId, const cell::CellEvent&)> fn) {
        observer_ = std::move(fn);
    }

    // Installed as the room's source-cell listener.
    void onSourceCell(const QString& msgId, int colN, bool spinning);

    // A pinned cell never times out: its stall timer re-arms while a request of it still runs.
    void pinCell(const QString& msgId);
    void unpinCell(const QString& msgId);
    bool pinned(const QString& msgId) const { return pins_.value(msgId) > 0; }

    // Translations held back for (column, timestamp); the sweep does not count them as holes.
    void defer(int colN, std::int64_t ts);
    void undefer(int colN, std::int64_t ts);
    bool isDeferred(int colN, std::int64_t ts) const;

    // A row timestamp in epoch ms later than every row of the live room and not before now.
    std::int64_t freshTimestamp(std::int64_t candidate) const;
    MonoMs nowMs() const;
    MonoMs stallDeadline() const { return nowMs() + kStallMs; }
    MonoMs retryTime() const { return nowMs() + kRetryDelayMs; }
    std::int64_t nextSeq() { return ++seq_; }

    StageGate& gate() { return gate_; }

    // Forgets every timer, pin, deferral and relaunch count, and clears the gate.
    void reset();

    bool timerArmed(const QString& msgId) const { return timers_.contains(msgId); }

private:
    void runEffects(const std::vector<cell::Effect>& effects);
    void arm(const QString& msgId, MonoMs at, std::function<void()> fire);
    void cancelTimer(const QString& msgId);
    void onStall(const QString& msgId, int colN);
    void onRetryDue(const QString& msgId, int colN);

    Scheduler& scheduler_;
    MonoClock& clock_;
    EventLog uiEvents_;
    Session* session_ = nullptr;
    CellRelauncher* relauncher_ = nullptr;
    std::function<void(int, const QString&, const cell::CellEvent&)> observer_;
    QHash<QString, TimerId> timers_;
    QHash<QString, int> pins_;
    QHash<QString, int> relaunches_;
    QSet<QString> deferred_;
    StageGate gate_;
    std::int64_t seq_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace lintra
