#include "platform/toolkit_engine/software_gl_frames.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <atomic>
#include <chrono>
#include <mutex>

namespace lintra {

namespace {

// Process-wide by nature: the driver it guards is one per process.
std::timed_mutex& driverTurn() {
    static std::timed_mutex turn;
    return turn;
}

// A render thread draws one window, so whether it holds the turn is the thread's own.
thread_local bool holdingTurn = false;

// Rides on its window, so it lives as long as the window's render thread may ask it.
class FrameTurns : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    std::atomic<bool> inTurn{false};
};

}  // namespace

bool isSoftwareRasterizer(QByteArrayView glRenderer) {
    const QByteArray name = glRenderer.toByteArray().toLower();
    return name.contains("llvmpipe") || name.contains("softpipe") || name.contains("software rasterizer");
}

void drawFramesInTurnOnSoftwareGl(QQuickWindow& window) {
    auto* turns = new FrameTurns(&window);
    // On X a software rasteriser's swap is a copy to the server that waits for no display. On
    // Wayland Qt waits inside the swap for the compositor's next frame (up to 100 ms for a hidden
    // window), so one window's wait would hold the others' frames back.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    // Read on the render thread, where the scene graph's context is current.
    QObject::connect(
        &window, &QQuickWindow::sceneGraphInitialized, turns,
        [w = &window, turns] {
            QSGRendererInterface* ri = w->rendererInterface();
            if (!ri || ri->graphicsApi() != QSGRendererInterface::OpenGL) return;
            auto* context = static_cast<QOpenGLContext*>(ri->getResource(w, QSGRendererInterface::OpenGLContextResource));
            if (!context || QOpenGLContext::currentContext() != context) return;
            const auto* renderer = reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER));
            turns->inTurn = renderer && isSoftwareRasterizer(renderer);
        },
        Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::beforeFrameBegin, turns,
        [turns] {
            if (holdingTurn || !turns->inTurn) return;
            // A frame that keeps the turn this long is a fault of its own; drawing beside it beats
            // freezing behind it.
            holdingTurn = driverTurn().try_lock_for(std::chrono::seconds(2));
        },
        Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::afterFrameEnd, turns,
        [] {
            if (!holdingTurn) return;
            holdingTurn = false;
            driverTurn().unlock();
        },
        Qt::DirectConnection);
}

bool drawsFramesInTurn(const QQuickWindow& window) {
    const auto* turns = window.findChild<FrameTurns*>(QString(), Qt::FindDirectChildrenOnly);
    return turns && turns->inTurn;
}

}  // namespace lintra

#include "software_gl_frames.moc"
