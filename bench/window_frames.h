#pragma once
// A window whose frames a bench draws by hand. The window system's own update requests are held
// back, so each step is exactly one frame, drawn as the window draws it on screen (polish, sync,
// only what changed repainted, flushed); a grab would copy the whole picture out and draw beside
// the frames the window asks for on its own, timing two frames as one.

#include "bench/script_collections.h"
#include "platform/toolkit/work_pool.h"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QQuickView>
#include <QQuickWindow>
#include <QSize>

#include <vector>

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

// Chosen before the application is made: offscreen on the software renderer unless
// LINTRA_BENCH_DISPLAY is set, then on the display and renderer the environment gives (an X server
// with OpenGL, say). Either way the frames are drawn by hand, one at a time: a render thread would
// draw them when it likes.
struct HandDrawnPlatform {
    HandDrawnPlatform() {
        if (!qEnvironmentVariableIsSet("LINTRA_BENCH_DISPLAY")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            qputenv("QT_QUICK_BACKEND", "software");
        }
        qputenv("QSG_RENDER_LOOP", "basic");
    }
};

// What a bench drawing a window's frames by hand stands on, the script heap's collections counted
// from the start, and the toolkit's shared pool held to one thread as the application holds it.
struct FrameBench {
    FrameBench(int& argc, char** argv) : app(argc, argv) { holdToolkitPoolToOneThread(); }
    HandDrawnPlatform platform;  // first: the application reads it as it is made
    QGuiApplication app;
    ScriptCollections collections;
};

// The milliseconds of each of `frames` frames of an empty window of `size` drawn whole, after a
// few to warm its caches: what a scene's frame is weighed against.
inline std::vector<double> emptyWindowFrames(QSize size, int frames) {
    QQuickView view;
    view.setColor(Qt::black);
    view.resize(size);
    view.show();
    WindowFrames window(view);
    for (int i = 0; i < 5; ++i) window.draw();
    std::vector<double> ms;
    for (int f = 0; f < frames; ++f) {
        QElapsedTimer t;
        t.start();
        QCoreApplication::processEvents();
        // The whole window drawn again: an unchanged window's frame draws nothing.
        view.setColor(f % 2 ? QColor(0, 0, 0) : QColor(1, 1, 1));
        window.draw();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return ms;
}

}  // namespace lintra::bench
