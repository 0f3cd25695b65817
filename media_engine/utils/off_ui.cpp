/*
 * Builds runners that do the work on the shared pool and then pass the completion to a poster, by
 * default the application's event loop.
 */
#include "media_engine/utils/off_ui.h"

#include "platform/toolkit/work_pool.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

namespace lintra::media {

OffUiRunner OffUiRunner::threadPool(std::function<void(std::function<void()>)> postToUi) {
    return OffUiRunner{[post = std::move(postToUi)](std::function<void()> work, std::function<void()> done) {
        workPool().start([post, work = std::move(work), done = std::move(done)]() mutable {
            // The work must catch its own exceptions, as offUi() does; one escaping here would
            // skip the post and leave the waiter suspended.
            work();
            post(std::move(done));
        });
    }};
}

OffUiRunner OffUiRunner::threadPool() {
    return threadPool([](std::function<void()> fn) {
        QCoreApplication* app = QCoreApplication::instance();
        // Without an application object there is no loop to post to, so the completion runs on the
        // worker thread.
        if (!app) {
            fn();
            return;
        }
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
    });
}

}  // namespace lintra::media
