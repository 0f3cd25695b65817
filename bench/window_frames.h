#pragma once
// A window whose frames a bench draws by hand. The window system's own update requests are held
// back, so each step is exactly one frame, drawn as the window draws it on screen (polish, sync,
// only what changed repainted, flushed); a grab would copy the whole picture out and draw beside
// the frames the window asks for on its own, timing two frames as one.

#include <QCoreApplication>
#include <QEvent>
#include <QQuickWindow>

namespace lintra::bench {

class WindowFrames final : public QObject {
public:
    explicit WindowFrames(QQuickWindow& window) : window_(window) {
        window.installEventFilter(this);
        connect(&window, &QQuickWindow::afterRendering, this, [this] { ++drawn_; }, Qt::DirectConnection);
    }
    ~WindowFrames() override { window_.removeEventFilter(this); }

    // One frame of the window, now.
    void draw() {
        open_ = true;
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(&window_, &request);
        open_ = false;
    }
    // Frames drawn since the start, the ones asked for and any other.
    int drawn() const { return drawn_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        return watched == &window_ && event->type() == QEvent::UpdateRequest && !open_;
    }

private:
    QQuickWindow& window_;
    bool open_ = false;
    int drawn_ = 0;
};

}  // namespace lintra::bench
