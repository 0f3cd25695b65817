#pragma once
// The one entry of log upload: a trigger asks the sweep scheduler for a sweep, and the sweeps it
// releases run one at a time, each listing the candidates and driving every file through its
// artifact machine against the four ports.

#include "app/features/log_upload/model/log_artifact.h"
#include "app/features/log_upload/model/log_upload_types.h"
#include "app/features/log_upload/model/sweep_scheduler.h"
#include "app/features/log_upload/usecase/sweep_lane.h"
#include "app/infrastructure/gateway/auth/completer.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/toolkit/scheduler.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace lintra {

class UploadLogsUsecase : public std::enable_shared_from_this<UploadLogsUsecase> {
public:
    struct Parts {
        std::shared_ptr<LogRepository> files;
        std::shared_ptr<LogZipRepository> zips;
        std::shared_ptr<LogUploader> uploader;
        std::shared_ptr<LogUploadCompletionStore> store;
        // Shared by every instance of one engine; a private one when none.
        std::shared_ptr<SweepLane> lane;
        bool enabled = false;
        // What the instance uses that must outlive its engine while a chain still runs.
        std::vector<std::shared_ptr<void>> keep;
    };

    // Always owned by a shared_ptr: a running chain keeps its instance alive.
    UploadLogsUsecase(Scheduler& scheduler, AppLogger log, Parts parts);

    // Completes when the chain this call started, or the one it found running, has ended.
    // Does nothing when disabled or retired.
    QCoro::Task<> uploadIfNeeded(LogUploadTrigger trigger);

    bool enabled() const { return parts_.enabled; }
    const SchedulerState& schedulerState() const { return state_; }
    // Replaced by a newer instance: takes no trigger, runs no queued sweep and stops after the
    // candidate in hand. Completes when the running chain, if any, has ended.
    QCoro::Task<> retire();

private:
    enum class UploadOutcome { confirmed, deferred, failed };

    QCoro::Task<> runChain(LogUploadTrigger first, std::shared_ptr<Completer<bool>> done);
    QCoro::Task<> sweep(LogUploadTrigger trigger);
    QCoro::Task<> processCandidate(LogFileMeta meta, const DebugInfoPayload& payload, LogUploadTrigger trigger);
    QCoro::Task<std::optional<ArtifactEvent>> runEffect(ArtifactEffect effect, std::optional<ZipBundle> bundle);
    QCoro::Task<UploadOutcome> uploadWithOutcome(ZipBundle bundle);
    QCoro::Task<> put(ZipBundle bundle);
    void logFinalState(const ArtifactState& state, const LogFileMeta& meta) const;

    Scheduler& scheduler_;
    AppLogger log_;  // "log.upload"
    Parts parts_;
    SchedulerState state_ = SchedulerIdle{};
    std::shared_ptr<Completer<bool>> done_;
    bool retired_ = false;
};

}  // namespace lintra
