#pragma once
// The one frame clock of a window. It runs only while a ticker runs, and its steps draw nothing
// by themselves: the items a step changed ask for the frame, so an idle room draws nothing. Steps come every 16 ms from the
// engine's scheduler and are stamped with the engine's clock, so virtual time moves the writing as
// real time does; without an engine an animation of its own steps it on the animation clock.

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

protected:
    void tickerStarted() override;
    void tickerStopped() override;

private:
    friend class FramePump;
    explicit WindowFrameClock(QQuickWindow* window);
    void watchEngine(Container* engine);
    void pumped(std::int64_t ms);
    void arm();
    void step();

    QPointer<QQuickWindow> window_;
    Scheduler* scheduler_ = nullptr;
    std::uint64_t timer_ = 0;
    FramePump* pump_ = nullptr;
    std::int64_t frameUs_ = 0;
    std::int64_t baseUs_ = 0;
    int frames_ = 0;
    bool watching_ = false;
    bool engineAlive_ = true;
};

}  // namespace lintra
