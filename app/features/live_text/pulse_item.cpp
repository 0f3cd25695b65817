/*
 * Steps a progress mark on the engine's scheduler with one-shot timers that each arm the next. A
 * new kind, a change of running or a change of window goes through restart, which cancels the
 * pending timer, shows step 0 and arms again if running.
 */
#include "app/features/live_text/pulse_item.h"

#include "app/design/qml/control_models.h"
#include "app/features/live_text/window_frame_clock.h"
#include "platform/state/container.h"
#include "platform/toolkit/scheduler.h"

#include <QQuickWindow>

#include <algorithm>

namespace lintra {

ProgressPulse::ProgressPulse(QQuickItem* parent) : QQuickItem(parent) {}

ProgressPulse::~ProgressPulse() { cancel(); }

void ProgressPulse::setKind(const QString& kind) {
    if (kind == kind_) return;
    kind_ = kind;
    restart();
    emit kindChanged();
}

void ProgressPulse::setRunning(bool on) {
    if (on == running_) return;
    running_ = on;
    restart();
    emit runningChanged();
}

void ProgressPulse::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change != ItemSceneChange) return;
    // The timer belongs to the old window's scheduler, so it is cancelled before that pointer is
    // replaced.
    cancel();
    scheduler_ = nullptr;
    disconnect(disposing_);
    if (data.window) {
        Container* engine = designEngineFor(this);
        WindowFrameClock* clock = WindowFrameClock::of(data.window, engine);
        if (engine && clock->engineAlive()) {
            scheduler_ = &engine->scheduler();
            // The engine's scheduler goes before the window's items.
            disposing_ = connect(clock, &WindowFrameClock::engineDisposing, this, [this] {
                cancel();
                scheduler_ = nullptr;
            });
        }
    }
    restart();
}

void ProgressPulse::cancel() {
    if (scheduler_ && timer_) scheduler_->cancel(timer_);
    timer_ = 0;
}

// Every start counts from its first step, shown at once.
void ProgressPulse::restart() {
    cancel();
    startUs_ = scheduler_ ? scheduler_->elapsedUs() : 0;
    show(0);
    if (running_) arm();
}

void ProgressPulse::arm() {
    const int stepMs = pulseStepMs(pulseKindNamed(kind_));
    if (!scheduler_ || stepMs <= 0) return;
    // The next step falls on the grid from the start, however late this one ran.
    const std::int64_t next = (step_ + 1) * stepMs * 1000;
    // Rounded up to whole milliseconds so the timer is not set short of its step: with 129.6 ms
    // left it waits 130. An overdue step waits 1 ms.
    const std::int64_t waitMs = std::max<std::int64_t>(1, (startUs_ + next - scheduler_->elapsedUs() + 999) / 1000);
    QPointer<ProgressPulse> self(this);
    timer_ = scheduler_->schedule(waitMs, [self, stepMs] {
        if (!self) return;
        self->timer_ = 0;
        // A late timer skips the steps it missed: with 150 ms steps, firing 480 ms after the start
        // goes from step 0 straight to 3. The maximum guarantees at least one step forward.
        self->show(std::max(self->step_ + 1, (self->scheduler_->elapsedUs() - self->startUs_) / (stepMs * 1000)));
        self->arm();
    });
}

void ProgressPulse::show(std::int64_t step) {
    step_ = step;
    const PulseLook look = pulseLookAt(pulseKindNamed(kind_), step);
    // The step count moves on even when the look stays the same, but bindings are notified only of
    // a changed look.
    if (look == look_) return;
    look_ = look;
    emit stepped();
}

}  // namespace lintra
