#include "app/features/log_upload/usecase/upload_logs_usecase.h"

#include "app/infrastructure/resiliency/failure_policy.h"
#include "platform/toolkit/async.h"
#include "platform/toolkit/overloaded.h"

namespace lintra {

namespace st = artifact_state;
namespace ev = artifact_event;
namespace fx = artifact_effect;

UploadLogsUsecase::UploadLogsUsecase(Scheduler& scheduler, AppLogger log, Parts parts)
    : scheduler_(scheduler), log_(std::move(log)), parts_(std::move(parts)) {
    if (!parts_.lane) parts_.lane = std::make_shared<SweepLane>();
}

QCoro::Task<> UploadLogsUsecase::uploadIfNeeded(LogUploadTrigger trigger) {
    if (!parts_.enabled || retired_) co_return;
    auto self = shared_from_this();
    SchedulerStep step = reduceSweepScheduler(state_, TriggerRequested{trigger});
    state_ = step.state;
    if (step.effects.empty()) {
        log_.debug(QStringLiteral("queue upload trigger=%1 sched=%2").arg(triggerText(trigger), schedulerStateName(state_)));
        if (auto running = done_) {
            auto awaiter = running->wait();
            co_await awaiter;
        }
        co_return;
    }
    auto done = std::make_shared<Completer<bool>>();
    done_ = done;
    QCoro::Task<> chain = runChain(step.effects.front().trigger, done);
    co_await std::move(chain);
}

QCoro::Task<> UploadLogsUsecase::runChain(LogUploadTrigger first, std::shared_ptr<Completer<bool>> done) {
    std::exception_ptr failure;
    bool laneHeld = false;
    try {
        QCoro::Task<> turn = parts_.lane->acquire();
        co_await std::move(turn);
        laneHeld = true;
        std::optional<LogUploadTrigger> next = first;
        while (next) {
            QCoro::Task<> one = sweep(*next);
            co_await std::move(one);
            const SchedulerStep after = reduceSweepScheduler(state_, SweepFinished{});
            state_ = after.state;
            next.reset();
            if (!after.effects.empty() && !retired_) next = after.effects.front().trigger;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (laneHeld) parts_.lane->release();
    state_ = SchedulerIdle{};
    if (done_ == done) done_.reset();
    done->complete(true);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> UploadLogsUsecase::retire() {
    retired_ = true;
    if (auto running = done_) {
        auto awaiter = running->wait();
        co_await awaiter;
    }
}

QCoro::Task<> UploadLogsUsecase::sweep(LogUploadTrigger trigger) {
    // An exit sweep starts at once: the quit gives it only what is left of the host's wait.
    const QString t = triggerText(trigger);
    std::exception_ptr failure;
    try {
        log_.debug(QStringLiteral("upload start trigger=") + t);
        QCoro::Task<std::vector<LogFileMeta>> listing = parts_.files->listLogFiles();
        const std::vector<LogFileMeta> candidates = co_await std::move(listing);
        QCoro::Task<DebugInfoPayload> loading = parts_.files->loadDebugInfo();
        const DebugInfoPayload payload = co_await std::move(loading);
        for (const LogFileMeta& meta : candidates) {
            if (retired_) break;
            std::exception_ptr skipped;
            try {
                QCoro::Task<> one = processCandidate(meta, payload, trigger);
                co_await std::move(one);
            } catch (...) {
                skipped = std::current_exception();
            }
            if (skipped) log_.warn(QStringLiteral("upload skipped for log ") + meta.path, LogError::of(skipped));
        }
        log_.debug(QStringLiteral("upload finished trigger=") + t);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) log_.warn(QStringLiteral("upload sweep failed trigger=") + t, LogError::of(failure));
}

QCoro::Task<> UploadLogsUsecase::processCandidate(LogFileMeta meta, const DebugInfoPayload& payload,
                                                  LogUploadTrigger trigger) {
    QCoro::Task<QString> naming = parts_.zips->contentNameFor(meta);
    const QString contentName = co_await std::move(naming);
    QCoro::Task<bool> asking = parts_.store->isConfirmed(contentName);
    const bool confirmed = co_await std::move(asking);

    ArtifactState state = st::ArtifactPending{};
    std::optional<ArtifactEvent> event = ev::LogListed{meta, confirmed, trigger};
    std::optional<ZipBundle> bundle;
    std::exception_ptr failure;
    try {
        while (event) {
            ArtifactStep step = reduceLogArtifact(state, *event);
            state = step.state;
            event.reset();
            for (const ArtifactEffect& effect : step.effects) {
                if (const auto* zip = std::get_if<fx::CreateZip>(&effect)) {
                    QCoro::Task<ZipBundle> making = parts_.zips->createZip(contentName, payload, zip->meta);
                    bundle = co_await std::move(making);
                }
                QCoro::Task<std::optional<ArtifactEvent>> running = runEffect(effect, bundle);
                event = co_await std::move(running);
            }
        }
        logFinalState(state, meta);
    } catch (...) {
        failure = std::current_exception();
    }
    if (bundle) {
        try {
            parts_.zips->deleteZip(bundle->file);
        } catch (...) {
            log_.warn(QStringLiteral("failed to delete temp zip ") + bundle->file, LogError::of(std::current_exception()));
        }
    }
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<std::optional<ArtifactEvent>> UploadLogsUsecase::runEffect(ArtifactEffect effect,
                                                                       std::optional<ZipBundle> bundle) {
    if (std::holds_alternative<fx::CreateZip>(effect)) {
        if (bundle) co_return ArtifactEvent(ev::ZipCreated{*bundle});
        co_return ArtifactEvent(ev::ZipCreateFailed{});
    }
    if (const auto* up = std::get_if<fx::UploadZip>(&effect)) {
        QCoro::Task<UploadOutcome> uploading = uploadWithOutcome(up->bundle);
        const UploadOutcome outcome = co_await std::move(uploading);
        if (outcome == UploadOutcome::confirmed) co_return ArtifactEvent(ev::UploadConfirmed{});
        if (outcome == UploadOutcome::deferred) co_return ArtifactEvent(ev::UploadDeferred{});
        co_return ArtifactEvent(ev::UploadFailed{});
    }
    if (const auto* mark = std::get_if<fx::MarkCompleted>(&effect)) {
        bool recorded = false;
        std::optional<LogError> error;
        try {
            QCoro::Task<bool> marking = parts_.store->markConfirmed(mark->contentName);
            recorded = co_await std::move(marking);
        } catch (...) {
            error = LogError::of(std::current_exception());
        }
        if (!recorded) {
            log_.warn(QStringLiteral("failed to record confirmation ") + mark->contentName, error);
            co_return ArtifactEvent(ev::CompletionMarkFailed{});
        }
        log_.info(QStringLiteral("uploaded ") + mark->contentName);
        co_return ArtifactEvent(ev::CompletionMarked{});
    }
    const auto& del = std::get<fx::DeleteSource>(effect);
    std::exception_ptr failure;
    try {
        QCoro::Task<> deleting = parts_.files->deleteUploadedLog(del.meta);
        co_await std::move(deleting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log_.warn(QStringLiteral("failed to delete confirmed log ") + del.meta.path, LogError::of(failure));
        co_return ArtifactEvent(ev::CleanupFailed{});
    }
    co_return ArtifactEvent(ev::CleanupSucceeded{});
}

QCoro::Task<UploadLogsUsecase::UploadOutcome> UploadLogsUsecase::uploadWithOutcome(ZipBundle bundle) {
    std::exception_ptr failure;
    std::optional<QString> deferred;
    try {
        QCoro::Task<> putting = put(bundle);
        co_await std::move(putting);
    } catch (const LogUploadDeferredException& e) {
        deferred = e.message();
    } catch (...) {
        failure = std::current_exception();
    }
    if (deferred) {
        log_.info(QStringLiteral("upload deferred %1: %2").arg(bundle.objectName, *deferred));
        co_return UploadOutcome::deferred;
    }
    if (!failure) co_return UploadOutcome::confirmed;
    if (isUpgradeRequired(failure)) {
        log_.warn(QStringLiteral("upload retired (upgrade_required) for ") + bundle.objectName, LogError::of(failure));
    } else {
        log_.error(QStringLiteral("upload failed ") + bundle.objectName, LogError::of(failure));
    }
    co_return UploadOutcome::failed;
}

QCoro::Task<> UploadLogsUsecase::put(ZipBundle bundle) {
    std::vector<QString> names{bundle.objectName};
    if (bundle.contentName != bundle.objectName) names.push_back(bundle.contentName);
    for (const QString& name : names) {
        bool taken = false;
        try {
            QCoro::Task<> sending = parts_.uploader->upload(bundle.file, name);
            co_await std::move(sending);
        } catch (const LogObjectTakenException&) {
            taken = true;
        }
        if (!taken) co_return;
    }
    // Every name already holds an object: those bytes are stored.
}

void UploadLogsUsecase::logFinalState(const ArtifactState& state, const LogFileMeta& meta) const {
    if (const auto* ignored = std::get_if<st::Ignored>(&state)) {
        if (ignored->reason == IgnoreReason::activeOnChatStart)
            log_.trace(QStringLiteral("skip active (still-writing) log ") + meta.path);
    } else if (std::holds_alternative<st::RetainedActive>(state)) {
        log_.debug(QStringLiteral("shipped active log %1 (source retained)").arg(meta.base));
    } else if (const auto* d = std::get_if<st::DeferredRetry>(&state)) {
        log_.debug(QStringLiteral("deferred %1 (%2)").arg(meta.base, deferReasonName(d->reason)));
    }
}

}  // namespace lintra
