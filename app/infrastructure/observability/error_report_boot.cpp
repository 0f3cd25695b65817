/*
 * Configures and starts the error-report client for a window, then opens it to the callbacks that
 * wait for it. bootErrorReporting() settles the configuration, fetches the install id, starts the
 * client together with the window's root, fills the scope and announces last. A changed device
 * name and the log level come in through separate functions.
 */
#include "app/infrastructure/observability/error_report_boot.h"

#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/observability/device_id.h"
#include "app/infrastructure/observability/error_report_sink.h"
#include "app/infrastructure/observability/error_reporter.h"
#include "app/infrastructure/observability/report_scrubber.h"

namespace lintra {

ErrorReportBootConfig ErrorReportBootConfig::fromEnvironment() {
    // Only the exact text "true" counts; "1" or "TRUE" does not mark a test run.
    return ErrorReportBootConfig{errorReportAddress(), qEnvironmentVariable("LINTRA_TEST_RUNNER") == u"true"};
}

ErrorReportOptions errorReportOptions(const QString& address) {
    ErrorReportOptions o;
    o.address = address;
    o.environment = QStringLiteral("dev");
    o.release = errorReportRelease();
    o.tracesSampleRate = BuildConfig::tracesSampleRate();
    o.replaySessionSampleRate = 0.0;
    o.replayOnErrorSampleRate = 1.0;
    o.replayMaskAllText = true;
    o.replayMaskAllImages = true;
    o.maxBreadcrumbs = 100;
    o.beforeBreadcrumb = [](Breadcrumb b) -> std::optional<Breadcrumb> { return scrubBreadcrumb(std::move(b)); };
    o.beforeSend = [](ReportEvent e) -> std::optional<ReportEvent> { return scrubEvent(std::move(e)); };
    // The last word on every text the client sends, its own scope tags and log entries included.
    o.scrubText = [](const QString& text) { return scrubReportText(text); };
    o.tapBreadcrumbControls = {QStringLiteral("button"), QStringLiteral("iconButton"), QStringLiteral("tappableArea"),
                               QStringLiteral("popupMenuButton"), QStringLiteral("popupMenuItem")};
    return o;
}

QCoro::Task<> bootErrorReporting(Container& c, std::function<void()> runner, QString deviceName, AppRuntimeRole role,
                                 bool testLab, std::optional<ErrorReportBootConfig> config) {
    const ErrorReportBootConfig cfg = config ? *config : ErrorReportBootConfig::fromEnvironment();
    if (cfg.underTestRunner || cfg.address.isEmpty()) {
        if (runner) runner();
        co_return;
    }
    // Awaited before the client starts, so that nothing suspends between the end of start() and
    // announceRunning() and the scope is filled in one go.
    const QString installId = co_await deviceId(c).getOrCreate();

    ErrorReporter& reporter = errorReporter(c);
    ErrorReportClient& client = reporter.client();
    // The runner is not called again after this, so the window's root depends on start() invoking
    // the callback, also when the client stays off.
    co_await client.start(errorReportOptions(cfg.address), [runner]() -> QCoro::Task<> {
        if (runner) runner();
        co_return;
    });
    // Returning here skips the announcement: callbacks stay queued in ErrorReporter, and fatal
    // engine errors stay held, one per code.
    if (!client.isRunning()) {
        appLog(c).get(QStringLiteral("error_report"))
            .warn(QStringLiteral("error reporting stays off: the service address is not a secure address"));
        co_return;
    }

    client.setTag(QStringLiteral("runtime_role"), runtimeRoleName(role));
    client.setTag(QStringLiteral("dist"), role == AppRuntimeRole::primary ? QStringLiteral("primary") : QStringLiteral("external"));
    client.setTag(QStringLiteral("build_mode"), QStringLiteral("release"));
    client.setTag(QStringLiteral("git_sha"), BuildConfig::gitSha());
    if (!deviceName.isEmpty()) client.setTag(QStringLiteral("device_name"), scrubReportText(deviceName));
    if (testLab) client.setTag(QStringLiteral("test_lab"), QStringLiteral("true"));
    client.setUser(installId);
    // Runs the waiting callbacks immediately, and they may send events, so it has to follow every
    // tag and the user.
    reporter.announceRunning();
}

void setErrorReportDeviceName(Container& c, const QString& name) {
    ErrorReporter& reporter = errorReporter(c);
    // isRunning() is false while no client exists and does not create one. A name given before the
    // client runs is dropped; the first tag comes from the boot's own deviceName.
    if (reporter.isRunning()) reporter.client().setTag(QStringLiteral("device_name"), scrubReportText(name));
}

void attachErrorReportSink(Container& c, const QString& levelKey) {
    errorReportSink(c).attach(ErrorReportSink::levelFromKey(levelKey));
}

}  // namespace lintra
