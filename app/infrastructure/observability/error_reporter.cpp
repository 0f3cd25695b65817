/*
 * Owns the client and the callbacks that wait for it, and works out the service address and
 * release text. client() builds the client on demand, while announceRunning() sets a one-way flag
 * that turns whenRunning() from queueing into calling at once.
 */
#include "app/infrastructure/observability/error_reporter.h"

#include "app/infrastructure/runtime/app_runtime_role.h"
#include "platform/error_report/http_error_report_client.h"

namespace lintra {

const Provider<ErrorReporter> errorReporterProvider{
    "errorReporter", [](Container& c) { return std::make_unique<ErrorReporter>(c.scheduler()); }};

ErrorReporter::ErrorReporter(Scheduler& scheduler, ClientFactory factory) : factory_(std::move(factory)) {
    // The default factory keeps a reference to the scheduler and runs only at the first client()
    // call, so the scheduler must still exist then.
    if (!factory_) factory_ = [&scheduler] { return std::make_unique<HttpErrorReportClient>(scheduler); };
}

ErrorReportClient& ErrorReporter::client() {
    if (!client_) client_ = factory_();
    return *client_;
}

void ErrorReporter::announceRunning() {
    if (announced_ || !isRunning()) return;
    // Set before the callbacks run, so one that calls whenRunning() again is served at once
    // instead of joining a queue that is not drained again.
    announced_ = true;
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& fn : waiting) fn();
}

void ErrorReporter::whenRunning(std::function<void()> fn) {
    if (announced_) {
        fn();
        return;
    }
    waiting_.push_back(std::move(fn));
}

QString errorReportAddress() {
    const QString fromEnv = qEnvironmentVariable("LINTRA_ERROR_REPORT_URL");
    // A variable set to empty text counts as unset, so it cannot turn off an address from the
    // build.
    return fromEnv.isEmpty() ? BuildConfig::errorReportUrl() : fromEnv;
}

std::optional<QString> errorReportRelease() {
    const QString version = BuildConfig::version();
    if (version.isEmpty()) return std::nullopt;
    return QStringLiteral("dornwick.lintra@") + version + u'+' + BuildConfig::buildNumber();
}

}  // namespace lintra
