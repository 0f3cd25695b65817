#include "app/app_shell/screen_frame.h"

#include <QMetaObject>
#include <QPointer>
#include <QQuickWindow>

#include <atomic>
#include <memory>

namespace lintra {

void afterFrameDrawing(QQuickWindow& window, std::function<bool()> drawn, std::function<void()> then) {
    // A swap is emitted on the render thread and reaches this thread queued behind whatever it is
    // doing: one told once a screen is built may be of a frame drawn before it. So the frame is
    // recognised where it is drawn, by the synchronisation that took the screen in.
    struct Watch {
        std::function<bool()> drawn;
        std::function<void()> then;
        std::atomic<bool> synced{false};
        std::atomic<bool> told{false};
        QMetaObject::Connection sync, swap;
    };
    auto watch = std::make_shared<Watch>();
    watch->drawn = std::move(drawn);
    watch->then = std::move(then);
    QPointer<QQuickWindow> w(&window);
    watch->sync = QObject::connect(&window, &QQuickWindow::afterSynchronizing, &window, [watch] {
        if (!watch->synced.load() && watch->drawn()) watch->synced.store(true);
    }, Qt::DirectConnection);
    watch->swap = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [watch, w] {
        if (!watch->synced.load() || watch->told.exchange(true)) return;
        QMetaObject::invokeMethod(w, [watch] {
            QObject::disconnect(watch->sync);
            QObject::disconnect(watch->swap);
            const std::function<void()> then = std::move(watch->then);
            then();
        }, Qt::QueuedConnection);
    }, Qt::DirectConnection);
}

}  // namespace lintra
