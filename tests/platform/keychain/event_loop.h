#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace lintra::test {

// The process's application object, for the real event loop the keychain's D-Bus calls need.
inline QCoreApplication& qtApp() {
    static int argc = 1;
    static char name[] = "keychain_test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);  // kept to the end of the process
    return *app;
}

// Runs the real event loop until done, but never longer than the bound.
inline bool pumpUntil(const std::function<bool()>& done, int boundMs = 10'000) {
    QDeadlineTimer deadline(boundMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return done();
}

}  // namespace lintra::test
