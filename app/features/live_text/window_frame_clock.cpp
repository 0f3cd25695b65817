#include "app/features/live_text/window_frame_clock.h"

#include "platform/state/container.h"
#include "platform/toolkit/scheduler.h"

#include <QAbstractAnimation>
#include <QEvent>
#include <QQuickWindow>

#include <algorithm>

namespace lintra {

// Runs forever while started; each step of the animation clock is one frame.
class FramePump final : public QAbstractAnimation {
public:
    explicit FramePump(WindowFrameClock* clock) : QAbstractAnimation(clock), clock_(clock) {}
    int duration() const override { return -1; }

protected:
    void updateCurrentTime(int ms) override { clock_->pumped(ms); }

private:
    WindowFrameClock* clock_;
};

WindowFrameClock* WindowFrameClock::of(QQuickWindow* window, Container* engine) {
    if (!window) return nullptr;
    auto* clock = window->findChild<WindowFrameClock*>(QString(), Qt::FindDirectChildrenOnly);
    if (!clock) clock = new WindowFrameClock(window);
    if (engine) clock->watchEngine(engine);
    return clock;
}

WindowFrameClock::WindowFrameClock(QQuickWindow* window) : QObject(window), window_(window), pump_(new FramePump(this)) {
    window->installEventFilter(this);
}

WindowFrameClock::~WindowFrameClock() {
    pump_->stop();
    if (scheduler_ && timer_) scheduler_->cancel(timer_);
}

void WindowFrameClock::watchEngine(Container* engine) {
    if (watching_) return;
    watching_ = true;
    scheduler_ = &engine->scheduler();
    QPointer<WindowFrameClock> self(this);
    engine->onDispose([self] {
        if (!self) return;
        self->engineAlive_ = false;
        if (self->timer_) self->scheduler_->cancel(self->timer_);
        self->timer_ = 0;
        self->scheduler_ = nullptr;
        // Nothing steps a stalled clock from now on: a held frame is drawn now.
        self->releaseFrame();
        emit self->engineDisposing();
    });
}

std::int64_t WindowFrameClock::frameUs() const {
    if (!anyRunning() && scheduler_) return std::max(frameUs_, scheduler_->elapsedUs());
    return frameUs_;
}

void WindowFrameClock::tickerStarted() {
    if (scheduler_) frameUs_ = std::max(frameUs_, scheduler_->elapsedUs());
    baseUs_ = frameUs_;
    steppedSinceFrame_ = true;
    pump_->start();
    arm(false);
    if (window_) window_->update();
}

void WindowFrameClock::tickerStopped() {
    pump_->stop();
    if (scheduler_ && timer_) scheduler_->cancel(timer_);
    timer_ = 0;
    releaseFrame();
}

// The window's frames while the clock runs come at its steps, where the animations move: a frame
// asked for in between (the room's change arrives at any time) would be drawn at once and the
// step's own one after it, two in a display frame. It waits for the next step, at most a frame's
// length away (the scheduler steps a stalled clock), and shows the change with it. Only while
// the scheduler is there to step the clock, so a held frame always comes.
bool WindowFrameClock::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::UpdateRequest || watched != window_) return false;
    if (!steppedSinceFrame_ && anyRunning() && scheduler_ && timer_) {
        frameHeld_ = true;
        return true;
    }
    steppedSinceFrame_ = false;
    frameHeld_ = false;
    return false;
}

void WindowFrameClock::releaseFrame() {
    steppedSinceFrame_ = true;
    if (!frameHeld_) return;
    frameHeld_ = false;
    if (window_) window_->requestUpdate();
}

// The steps come from the animation clock, whose ticks draw the window's animations: a step of
// their own beside them, on a timer out of phase with that clock, asked for a second frame in
// each display frame. The scheduler steps the clock only when the animation clock has not for two
// frames' length (a test's clock that does not move, a window whose animation clock stalls), then
// a frame's length apart until the animation clock ticks again.
void WindowFrameClock::arm(bool stalled) {
    if (!scheduler_) return;
    if (timer_) scheduler_->cancel(timer_);
    QPointer<WindowFrameClock> self(this);
    timer_ = scheduler_->schedule(stalled ? kFrameMs : 2 * kFrameMs, [self] {
        if (!self) return;
        self->timer_ = 0;
        self->step();
    });
}

void WindowFrameClock::step() {
    if (!scheduler_ || !anyRunning()) return;
    tickAt(scheduler_->elapsedUs());
    releaseFrame();
    // The step only moves the tickers: an item whose look they changed asks its window for the
    // frame, so a step in which nothing shows a change (a stroke that starts later, a row waiting
    // its turn) draws none.
    if (anyRunning()) arm(true);
}

void WindowFrameClock::pumped(std::int64_t ms) {
    if (!anyRunning()) return;
    tickAt(scheduler_ ? scheduler_->elapsedUs() : baseUs_ + ms * 1000);
    releaseFrame();
    if (anyRunning()) arm(false);
}

void WindowFrameClock::tickAt(std::int64_t now) {
    if (now <= frameUs_) return;  // no time has passed since the last frame
    frameUs_ = now;
    ++frames_;
    tickAll(frameUs_);
    emit ticked();
}

}  // namespace lintra
