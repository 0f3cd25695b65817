#pragma once
// The one frame clock of a window. It runs only while a ticker runs, and its steps draw nothing
// by themselves: the items a step changed ask for the frame, so an idle room draws nothing. Steps
// come from the animation clock (an animation of its own), in the frames that draw the window's
// animations, and are stamped with the engine's clock, so virtual time moves the writing as real
// time does; should the animation clock stall, the engine's scheduler steps it. While it runs, a
// frame asked for between two steps (a word the room was given) is drawn at the next step, with
// what that step moves, rather than as a frame of its own beside the display's.

#include "app/features/live_text/frame_ticker.h"

#include <QObject>
#include <QPointer>

#include <cstdint>

class QQuickWindow;

namespace lintra {

class Container;
class FramePump;
class Scheduler;

class WindowFrameClock : public QObject, public FrameSource {
    Q_OBJECT
public:
    // The clock of a window, made on first use; `engine` (when given) is the container of the
    // window's engine, whose disposal the clock announces once.
    static WindowFrameClock* of(QQuickWindow* window, Container* engine = nullptr);
    ~WindowFrameClock() override;

    // While idle, now: a ticker that starts counts from this moment.
    std::int64_t frameUs() const override;
    // Frames in which the clock ticked, since it was made.
    int framesTicked() const { return frames_; }
    bool engineAlive() const { return engineAlive_; }

signals:
    // The engine's holders are about to go: items drop what they hold of them.
    void engineDisposing();
    // The tickers have taken a step: what they moved is laid out before the frame that shows it.
    void ticked();

protected:
    void tickerStarted() override;
    void tickerStopped() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class FramePump;
    explicit WindowFrameClock(QQuickWindow* window);
    void watchEngine(Container* engine);
    void pumped(std::int64_t ms);
    // `stalled`: the scheduler stepped the clock last.
    void arm(bool stalled);
    void step();
    void tickAt(std::int64_t nowUs);
    // The frame held since the last step is asked for again.
    void releaseFrame();

    static constexpr int kFrameMs = 16;

    QPointer<QQuickWindow> window_;
    Scheduler* scheduler_ = nullptr;
    std::uint64_t timer_ = 0;
    FramePump* pump_ = nullptr;
    std::int64_t frameUs_ = 0;
    std::int64_t baseUs_ = 0;
    int frames_ = 0;
    bool watching_ = false;
    bool engineAlive_ = true;
    // The clock stepped since the window last drew; a frame asked for in between is held.
    bool steppedSinceFrame_ = true;
    bool frameHeld_ = false;
};

}  // namespace lintra
