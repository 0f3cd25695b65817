/*
 * Lets synchronous test code wait on Qt work: a 1 ms timer re-checks the caller's condition inside
 * a local event loop, on top of an application created on demand.
 */
#include "tests/support/fake_gateway/event_pump.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace lintra::test {

QCoreApplication& ensureQtApp() {
    if (auto* app = QCoreApplication::instance()) return *app;
    static int argc = 1;
    static char name[] = "lintra-test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);  // kept to the end of the process
    return *app;
}

bool pumpUntil(const std::function<bool()>& done, FakeScheduler* scheduler, int realTimeoutMs) {
    ensureQtApp();
    // Work already due may satisfy done(), and then no loop is entered.
    if (scheduler) scheduler->runPending();
    if (done()) return true;
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (scheduler) scheduler->runPending();
        if (done() || elapsed.elapsed() >= realTimeoutMs) loop.quit();
    });
    poll.start();
    loop.exec();
    // The loop may have ended on the time limit, so done() is asked afresh.
    if (scheduler) scheduler->runPending();
    return done();
}

}  // namespace lintra::test
