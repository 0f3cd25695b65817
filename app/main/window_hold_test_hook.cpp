/*
 * Blocks the thread that handles the folder watcher's signal for as many milliseconds as an order
 * file asks.
 */
#include "app/main/window_hold_test_hook.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QThread>

#include <cstdio>

namespace lintra {

void installWindowHoldTestHook() {
    if (qEnvironmentVariable("LINTRA_TEST_RUN") != QLatin1String("1")) return;
    const QString folder = qEnvironmentVariable("LINTRA_TEST_WINDOW_HOLD_DIR");
    if (folder.isEmpty() || !QDir(folder).exists()) return;
    // Watched, not polled: an idle window wakes for nothing.
    auto* watcher = new QFileSystemWatcher(QStringList{folder}, QCoreApplication::instance());
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher, [folder] {
        QFile order(folder + QStringLiteral("/hold-ms"));
        // The signal comes for other changes in the folder too, including this handler's own
        // removal of the order and writing of "held"; with no order there, the call ends here.
        if (!order.open(QIODevice::ReadOnly)) return;
        bool ok = false;
        const int ms = order.readAll().trimmed().toInt(&ok);
        order.close();
        // Removed before the hold, so one order holds once; "0" or "abc" is removed too, but holds
        // nothing.
        order.remove();
        if (!ok || ms <= 0) return;
        std::fprintf(stderr, "test hook: the window's thread is held for %d ms\n", ms);
        QThread::msleep(static_cast<unsigned long>(ms));
        QFile held(folder + QStringLiteral("/held"));
        if (held.open(QIODevice::WriteOnly)) held.write(QByteArray::number(ms));
    });
}

}  // namespace lintra
