/*
 * Measures how long a call queued to the window's thread waits before it runs. A timing thread in
 * run() looks for orders in the folder, posts one call at a time and writes the report, while
 * answered() runs on the window's thread and records each wait. Their shared state is under one
 * mutex, which run() releases while it sleeps and while it looks for the order files. end() stops
 * and joins the timing thread, at quit or when the receiver is destroyed, whichever comes first.
 */
#include "app/main/window_latency_test_hook.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace lintra {

namespace {

using Clock = std::chrono::steady_clock;

// What the timing thread and the window's thread share, under the one mutex.
struct LatencyWatch {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool watching = false;
    bool waiting = false;  // a call is posted and has not run yet
    Clock::time_point postedAt;
    Clock::time_point watchedFrom, longestFrom;
    Clock::duration longest{};
    long long calls = 0;
    QObject* receiver = nullptr;  // lives on the window's thread
    std::thread timer;

    void answered() {
        // Taken before the lock, so time spent waiting for the mutex is not counted as the
        // window's delay.
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(mutex);
        if (!waiting) return;
        waiting = false;
        // Strictly longer, so of two equal waits the earlier one stays in the report.
        if (now - postedAt > longest) {
            longest = now - postedAt;
            longestFrom = postedAt;
        }
        ++calls;
    }

    // The folder is read between calls, off the window's thread.
    void run(const QString& folder) {
        const QString watchFile = folder + QStringLiteral("/watch"), reportFile = folder + QStringLiteral("/report");
        int tick = 0;
        std::unique_lock lock(mutex);
        while (!stop) {
            // Each turn sleeps up to 2 ms, so the folder is looked at about every 20 ms instead of
            // on every turn.
            if (++tick % 10 == 0) {
                // Unlocked for the disk access, so that answered() does not block the window's
                // thread on it and spoil the measurement.
                lock.unlock();
                const bool start = QFileInfo::exists(watchFile), report = QFileInfo::exists(reportFile);
                lock.lock();
                if (start) {
                    QFile::remove(watchFile);
                    watching = true;
                    // Both start at the same instant, so a watch that has timed nothing reports
                    // longest_from_ms as 0.
                    watchedFrom = longestFrom = Clock::now();
                    longest = {};
                    calls = 0;
                }
                // A report found with no watch running is left in the folder and answered once one
                // starts. Found together with "watch", it ends that new watch at once, with 0
                // calls.
                if (report && watching) {
                    // With a longest wait of 40 ms and a call pending for 90, the report says 90;
                    // the pending call is not added to `calls`.
                    if (waiting && Clock::now() - postedAt > longest) {
                        longest = Clock::now() - postedAt;
                        longestFrom = postedAt;
                    }
                    watching = false;
                    using std::chrono::milliseconds, std::chrono::duration_cast;
                    // duration_cast cuts off the fraction: a wait of 16.9 ms is reported as 16.
                    const QByteArray json =
                        QByteArrayLiteral("{\"longest_ms\":") + QByteArray::number(duration_cast<milliseconds>(longest).count()) +
                        QByteArrayLiteral(",\"longest_from_ms\":") +
                        QByteArray::number(duration_cast<milliseconds>(longestFrom - watchedFrom).count()) +
                        QByteArrayLiteral(",\"calls\":") + QByteArray::number(calls) + "}\n";
                    QFile out(folder + QStringLiteral("/latency.json.part"));
                    if (out.open(QIODevice::WriteOnly)) {
                        out.write(json);
                        out.close();
                        // QFile::rename does not overwrite, so an earlier report has to go first.
                        QFile::remove(folder + QStringLiteral("/latency.json"));
                        out.rename(folder + QStringLiteral("/latency.json"));
                    }
                    QFile::remove(reportFile);
                }
            }
            // One call at a time: postedAt holds a single start, which a second post would
            // overwrite.
            if (watching && !waiting) {
                waiting = true;
                postedAt = Clock::now();
                // Queued, so this returns at once and answered() runs when the receiver's event
                // loop reaches it.
                QMetaObject::invokeMethod(receiver, [this] { answered(); }, Qt::QueuedConnection);
            }
            // Releases the mutex while it sleeps, which lets answered() in, and wakes early when
            // end() sets `stop`.
            wake.wait_for(lock, std::chrono::milliseconds(2), [this] { return stop; });
        }
    }

    // Before the receiver goes: no call is posted to it afterwards.
    void end() {
        {
            std::lock_guard lock(mutex);
            // Both quitting and the receiver's destruction call this; the second call finds the
            // thread already stopped.
            if (stop) return;
            stop = true;
        }
        // Outside the lock's block: run() must retake the mutex to see `stop`, so joining with it
        // held would deadlock.
        wake.notify_all();
        if (timer.joinable()) timer.join();
    }
};

}  // namespace

void installWindowLatencyTestHook() {
    if (qEnvironmentVariable("LINTRA_TEST_RUN") != QLatin1String("1")) return;
    const QString folder = qEnvironmentVariable("LINTRA_TEST_WINDOW_LATENCY_DIR");
    if (folder.isEmpty() || !QDir(folder).exists()) return;
    // Shared by the two connections below, while the thread gets a bare pointer, so the watch is
    // not destroyed on the very thread it has to join.
    auto watch = std::make_shared<LatencyWatch>();
    // Takes the thread that creates it, so this function has to be called on the window's thread.
    watch->receiver = new QObject(QCoreApplication::instance());
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, watch->receiver, [watch] { watch->end(); });
    // Emitted before the receiver drops its posted calls: a call posted until then is dropped with them.
    QObject::connect(watch->receiver, &QObject::destroyed, [watch] { watch->end(); });
    // The connections keep the watch; it ends, joined, before the last of them goes.
    watch->timer = std::thread([w = watch.get(), folder] { w->run(folder); });
}

}  // namespace lintra
