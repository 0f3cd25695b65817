#pragma once

#include "platform/error_report/error_report_client.h"
#include "platform/state/container.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lintra {

// The engine's one error-report client, made on first use. Until the boot starts it (and for good
// when the build or the setting gives no address) every report is dropped by the client itself.
class ErrorReporter {
public:
    using ClientFactory = std::function<std::unique_ptr<ErrorReportClient>()>;

    // Without a factory: the HTTPS client on `scheduler`.
    explicit ErrorReporter(Scheduler& scheduler, ClientFactory factory = {});

    ErrorReportClient& client();
    bool isRunning() const { return client_ && client_->isRunning(); }

    // Called once the client runs and its scope is set; listeners added later run at once.
    void announceRunning();
    bool isReady() const { return announced_; }
    void whenRunning(std::function<void()> fn);

private:
    ClientFactory factory_;
    std::unique_ptr<ErrorReportClient> client_;
    bool announced_ = false;
    std::vector<std::function<void()>> waiting_;
};

extern const Provider<ErrorReporter> errorReporterProvider;
inline ErrorReporter& errorReporter(Container& c) { return c.read(errorReporterProvider); }

// The service address: the environment's LINTRA_ERROR_REPORT_URL when set, else the build's.
QString errorReportAddress();

// "dornwick.lintra@<version>+<build>"; none when the build has no version.
std::optional<QString> errorReportRelease();

}  // namespace lintra
