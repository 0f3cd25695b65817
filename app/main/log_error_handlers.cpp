/*
 * Sends the uncaught errors of a container's scheduler to its log. One scheduler handler, put in
 * place by routing(), chooses between two slots: the one runZonedApp fills and, while that is
 * empty, the one install fills. The two can therefore be called in either order, but once
 * runZonedApp has run, its slot takes every error that reaches the scheduler. QML warnings bypass
 * the slots and go straight to the logger given by install.
 */
#include "app/main/log_error_handlers.h"

#include "app/infrastructure/logging/app_log.h"
#include "platform/toolkit/async.h"

#include <QQmlEngine>
#include <QQmlError>

namespace lintra {

namespace {

// Per engine: the guarded context's handler, then the platform handler.
struct ErrorRouting {
    std::function<void(std::exception_ptr)> zone;
    std::function<void(std::exception_ptr)> platform;
    bool wired = false;
};

const Provider<ErrorRouting> errorRoutingProvider{"errorRouting", [](Container&) {
    return std::make_unique<ErrorRouting>();
}};

ErrorRouting& routing(Container& c) {
    ErrorRouting& r = c.read(errorRoutingProvider);
    // The scheduler handler is set once per container; later calls only hand out the slots to
    // fill. It holds a bare pointer to them, so it is taken off again when the container is
    // disposed.
    if (!r.wired) {
        r.wired = true;
        ErrorRouting* rp = &r;
        c.scheduler().setUncaughtHandler([rp](std::exception_ptr e) {
            if (rp->zone) rp->zone(e);
            else if (rp->platform) rp->platform(e);
        });
        c.onDispose([&c] { c.scheduler().setUncaughtHandler({}); });
    }
    return r;
}

QString textOf(std::exception_ptr e) { return LogError::of(e).text; }

}  // namespace

void LogErrorHandlers::runZonedApp(Container& c, std::function<QCoro::Task<>()> body,
                                   std::function<QCoro::Task<>()> openLog) {
    AppLog& log = appLog(c);
    const AppLogger app = log.get(QStringLiteral("app"));
    Container* cp = &c;
    ErrorRouting& r = routing(c);
    r.zone = [cp, app, openLog](std::exception_ptr e) {
        AppLog& log = appLog(*cp);
        // Logging can itself throw. The console line then carries both texts, the logger's failure
        // first and the original error after it.
        try {
            app.fatal(QStringLiteral("Uncaught zone error"), LogError::of(e));
        } catch (...) {
            log.console(QStringLiteral("Uncaught zone error (logger threw: ") + textOf(std::current_exception()) +
                        QStringLiteral("): ") + textOf(e) + QStringLiteral("\n\n[handler st] "));
        }
        // A failure before the log opened would otherwise leave no trace at all: the record
        // above waits in memory until the file opens.
        if (!log.isInitialized() && openLog) spawn(openLog(), [](std::exception_ptr) {});
    };
    // The slot is filled before the body starts, so even a failure in its first step finds it. The
    // body's own failure is passed to the scheduler and so takes the same route as one from
    // detached work.
    spawn(body(), [cp](std::exception_ptr e) { cp->scheduler().reportUncaught(e); });
}

void LogErrorHandlers::install(Container& c, QQmlEngine* qml, const QString& tag) {
    const AppLogger logger = appLog(c).get(tag);
    Container* cp = &c;
    routing(c).platform = [cp, logger](std::exception_ptr e) {
        try {
            logger.error(QStringLiteral("PlatformDispatcher error"), LogError::of(e));
        } catch (...) {
            appLog(*cp).console(QStringLiteral("PlatformDispatcher error (logger threw: ") +
                                textOf(std::current_exception()) + QStringLiteral("): ") + textOf(e) +
                                QStringLiteral("\n\n[handler st] "));
        }
    };
    if (qml) {
        // The window takes its QML engine down before its holders, so a binding failing on its way
        // out still finds the log.
        QObject::connect(qml, &QQmlEngine::warnings, qml, [logger](const QList<QQmlError>& errors) {
            for (const QQmlError& err : errors) {
                // QML also sends debug and info messages through this signal; they are no
                // failures, so they are dropped before the ERROR record.
                if (err.messageType() == QtDebugMsg || err.messageType() == QtInfoMsg) continue;
                logger.error(QStringLiteral("Qt Quick framework error (QQmlError)"),
                             LogError{QStringLiteral("QQmlError"), err.toString()});
            }
        });
    }
}

}  // namespace lintra
