#pragma once

#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>

class QQmlEngine;

namespace lintra {

// Where an engine's uncaught failures go: inside the guarded boot context to its handler,
// otherwise to the platform handler that install() puts in place.
struct LogErrorHandlers {
    // Runs the boot body so that every failure of it, and of the work it starts, ends as one
    // FATAL "Uncaught zone error". `openLog` opens the log when the failure came before it.
    static void runZonedApp(Container& c, std::function<QCoro::Task<>()> body,
                            std::function<QCoro::Task<>()> openLog = {});

    // Installs the framework-error handler (QML errors of `qml`, when given) and the platform
    // uncaught-error handler, both logging on `tag`.
    static void install(Container& c, QQmlEngine* qml, const QString& tag = QStringLiteral("app"));
};

}  // namespace lintra
