#pragma once
// Puts the log upload together for one engine: the kept takes, the debug information, the file
// repository, the one completion store, the use case (rebuilt when the role, the gateway
// configuration or the upload switch changes) and the quiet shipper.
//
// Plugging in: the boot calls installLogUpload for the main window before its root is built. It
// fills the lifecycle's exit upload, the session side's room log hooks and the root's role mount
// (which creates the quiet shipper and names the first room's log). Whether uploads may run is
// read from the network status at each attempt (LogUploadSeams::healthy; tests replace it).

#include "app/features/log_upload/files/completion_store.h"
#include "app/features/log_upload/files/debug_info_store.h"
#include "app/features/log_upload/files/kept_takes.h"
#include "app/features/log_upload/files/log_repositories.h"
#include "app/features/log_upload/gcs/gcs_uploader.h"
#include "app/features/log_upload/usecase/upload_logs_usecase.h"
#include "app/features/log_upload/wiring/quiet_shipper.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"
#include "app/infrastructure/runtime/app_runtime_role.h"

#include <memory>

namespace lintra {

// False while the engine's network status says Offline or CaptivePortal; true for every other
// status, and while no network status runs.
bool uploadHealthFromNetStatus(Container& c);

struct LogUploadSeams {
    // Whether uploads may run now: false while the network is offline or behind a captive portal.
    std::function<bool(Container&)> healthy = uploadHealthFromNetStatus;
    // The wait between upload attempts; the engine's scheduler when none.
    GcsUploader::Sleep sleep;
};
extern const Provider<LogUploadSeams> logUploadSeamsProvider;

extern const Provider<DebugInfoStore> debugInfoStoreProvider;
extern const Provider<KeptTakes> keptTakesProvider;
extern const Provider<FileLogRepository> logRepositoryProvider;
// One per engine, whatever the use case's rebuilds: two stores on one file would lose entries.
extern const Provider<LocalLogUploadCompletionStore> logUploadCompletionStoreProvider;

// The current use case; announces each rebuild.
class LogUploadHolder : public HolderSignals {
public:
    explicit LogUploadHolder(Container& c);
    ~LogUploadHolder() override;

    std::shared_ptr<UploadLogsUsecase> usecase() const { return usecase_; }
    std::shared_ptr<GcsUploader> uploader() const { return uploader_; }
    bool enabled() const { return usecase_ && usecase_->enabled(); }

private:
    // What a use case is built from; a change of any of them builds a new one.
    struct Inputs {
        AppRuntimeRole role = AppRuntimeRole::primary;
        VexaBackendConfigState config;
        bool flag = false;
        std::shared_ptr<AuthManager> auth;
        bool operator==(const Inputs&) const = default;
    };
    Inputs currentInputs() const;
    void rebuildIfChanged();
    void rebuild(Inputs inputs);
    void dispose();

    Container& c_;
    std::shared_ptr<SweepLane> lane_ = std::make_shared<SweepLane>();
    // Every use case's bundles go here; removed with the engine, whatever chain still runs.
    std::shared_ptr<BundleFolder> bundles_ = std::make_shared<BundleFolder>();
    std::shared_ptr<UploadLogsUsecase> usecase_;
    std::shared_ptr<GcsUploader> uploader_;
    std::optional<Inputs> inputs_;
    // The uploaders of use cases still finishing their candidate after a rebuild.
    std::vector<std::weak_ptr<GcsUploader>> retiring_;
    std::vector<Subscription> subscriptions_;
    QMetaObject::Connection authChanged_;
    bool disposed_ = false;
};
extern const Provider<LogUploadHolder> logUploadProvider;

extern const Provider<QuietShipper> logQuietShipperProvider;

// Starts a sweep nobody waits for; a failure is logged at WARN on "log.upload", never lost.
void startLogUpload(Container& c, LogUploadTrigger trigger);
// The same, for callers that hold a task: completes when the sweep chain ends; never raises.
QCoro::Task<> runLogUpload(Container& c, LogUploadTrigger trigger);

void installLogUpload(Container& c);

}  // namespace lintra
