#include "app/features/live_text/window_frame_clock.h"

#include "platform/state/container.h"

#include <QAbstractAnimation>
#include <QQuickWindow>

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

WindowFrameClock::WindowFrameClock(QQuickWindow* window) : QObject(window), window_(window), pump_(new FramePump(this)) {}

WindowFrameClock::~WindowFrameClock() { pump_->stop(); }

void WindowFrameClock::watchEngine(Container* engine) {
    if (watching_) return;
    watching_ = true;
    QPointer<WindowFrameClock> self(this);
    engine->onDispose([self] {
        if (!self) return;
        self->engineAlive_ = false;
        emit self->engineDisposing();
    });
}

void WindowFrameClock::tickerStarted() {
    baseUs_ = frameUs_;
    pump_->start();
    if (window_) window_->update();
}

void WindowFrameClock::tickerStopped() { pump_->stop(); }

void WindowFrameClock::pumped(std::int64_t ms) {
    const std::int64_t now = baseUs_ + ms * 1000;
    if (now <= frameUs_ && ms != 0) return;
    frameUs_ = std::max(frameUs_, now);
    if (ms == 0) return;  // the start: no time has passed
    ++frames_;
    tickAll(frameUs_);
}

void WindowFrameClock::tickNow(std::int64_t frameUs) {
    frameUs_ = std::max(frameUs_, frameUs);
    baseUs_ = frameUs_ - std::int64_t(pump_->currentTime()) * 1000;
    if (!anyRunning()) return;
    ++frames_;
    tickAll(frameUs_);
}

}  // namespace lintra
