#pragma once

#include "app/infrastructure/runtime/app_runtime_role.h"
#include "platform/error_report/error_report_types.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace lintra {

// What the start of error reporting depends on besides the engine.
struct ErrorReportBootConfig {
    QString address;       // empty: no client for the rest of the process
    bool underTestRunner;  // tests of the application never report
    static ErrorReportBootConfig fromEnvironment();  // LINTRA_TEST_RUNNER="true" marks a test run
};

// The client's options as this application sets them.
ErrorReportOptions errorReportOptions(const QString& address);

// Starts the engine's error-report client and runs the window's root through `runner`, then sets
// the scope tags and the reporting user (the install id). Without an address, or under the test
// runner, only the runner runs. Called once per window at boot.
QCoro::Task<> bootErrorReporting(Container& c, std::function<void()> runner, QString deviceName, AppRuntimeRole role,
                                 bool testLab = false, std::optional<ErrorReportBootConfig> config = std::nullopt);

// Replaces the "device_name" scope tag (scrubbed, like everything that leaves the device).
void setErrorReportDeviceName(Container& c, const QString& name);

// Attaches the engine's log sink with the level named by the settings' error-report level text.
void attachErrorReportSink(Container& c, const QString& levelKey);

}  // namespace lintra
