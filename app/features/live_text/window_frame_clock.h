#pragma once
// The one frame clock of a window. It runs an animation of its own only while a ticker runs, so
// the window is asked for frames only then: an idle room draws nothing. Frame time stamps come
// from the animation clock the window's render loop drives.

#include "app/features/live_text/frame_ticker.h"

#include <QObject>
#include <QPointer>

class QQuickWindow;

namespace lintra {

class Container;
class FramePump;

class WindowFrameClock : public QObject, public FrameSource {
    Q_OBJECT
public:
    // The clock of a window, made on first use; `engine` (when given) is the container of the
    // window's engine, whose disposal the clock announces once.
    static WindowFrameClock* of(QQuickWindow* window, Container* engine = nullptr);
    ~WindowFrameClock() override;

    std::int64_t frameUs() const override { return frameUs_; }
    // Frames in which the clock ticked, since it was made.
    int framesTicked() const { return frames_; }
    bool engineAlive() const { return engineAlive_; }
    // For tests that render by hand: one tick now, as a frame would give.
    void tickNow(std::int64_t frameUs);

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

    QPointer<QQuickWindow> window_;
    FramePump* pump_ = nullptr;
    std::int64_t frameUs_ = 0;
    std::int64_t baseUs_ = 0;
    int frames_ = 0;
    bool watching_ = false;
    bool engineAlive_ = true;
};

}  // namespace lintra
