/*
 * Creates the application's pool on first use and caps Qt's global one.
 */
#include "platform/toolkit/work_pool.h"

#include <QThreadPool>

namespace lintra {

QThreadPool& workPool() {
    static QThreadPool pool;
    return pool;
}

void holdToolkitPoolToOneThread() { QThreadPool::globalInstance()->setMaxThreadCount(1); }

}  // namespace lintra
