#include "app/main/log_error_handlers.h"

#include "app/domain/clock/mono_clock.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/toolkit/async.h"

#include <QQmlEngine>
#include <QQmlError>

#include <memory>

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

// A logger that may outlive the engine's holders, with its log and the clock the log reads kept
// alive as long as it is (the clock goes last).
struct KeptLogger {
    std::shared_ptr<MonoClock> clock;
    std::shared_ptr<AppLog> log;
    AppLogger logger;
};

}  // namespace

void LogErrorHandlers::runZonedApp(Container& c, std::function<QCoro::Task<>()> body,
                                   std::function<QCoro::Task<>()> openLog) {
    AppLog& log = appLog(c);
    const AppLogger app = log.get(QStringLiteral("app"));
    Container* cp = &c;
    ErrorRouting& r = routing(c);
    r.zone = [cp, app, openLog](std::exception_ptr e) {
        AppLog& log = appLog(*cp);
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
        // The window's screen is taken down after the engine's holders, the log among them, and a
        // binding may fail on its way out: its warning still finds the log, which stays until the
        // QML engine has gone.
        auto kept = std::make_shared<const KeptLogger>(
            KeptLogger{c.share(monoClockProvider), c.share(appLogProvider), logger});
        QObject::connect(qml, &QQmlEngine::warnings, qml, [kept](const QList<QQmlError>& errors) {
            for (const QQmlError& err : errors) {
                if (err.messageType() == QtDebugMsg || err.messageType() == QtInfoMsg) continue;
                kept->logger.error(QStringLiteral("Qt Quick framework error (QQmlError)"),
                                   LogError{QStringLiteral("QQmlError"), err.toString()});
            }
        });
    }
}

}  // namespace lintra
