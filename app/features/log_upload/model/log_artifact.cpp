#include "app/features/log_upload/model/log_artifact.h"

#include "platform/toolkit/overloaded.h"

namespace lintra {

namespace st = artifact_state;
namespace ev = artifact_event;
namespace fx = artifact_effect;

namespace {

ArtifactStep classify(const ev::LogListed& e) {
    if (!isUploadableLogBase(e.meta.base)) return {st::Ignored{IgnoreReason::nonChat}, {}};
    if (e.meta.active && e.trigger == LogUploadTrigger::chatStart) return {st::Ignored{IgnoreReason::activeOnChatStart}, {}};
    if (e.confirmed && !e.meta.active) return {st::CleanupPending{e.meta}, {fx::DeleteSource{e.meta}}};
    if (e.confirmed) return {st::RetainedActive{}, {}};
    return {st::SealedPendingUpload{e.meta}, {fx::CreateZip{e.meta}}};
}

}  // namespace

ArtifactStep reduceLogArtifact(const ArtifactState& state, const ArtifactEvent& event) {
    const ArtifactStep unchanged{state, {}};
    if (std::holds_alternative<st::ArtifactPending>(state)) {
        if (const auto* listed = std::get_if<ev::LogListed>(&event)) return classify(*listed);
        return unchanged;
    }
    if (const auto* s = std::get_if<st::SealedPendingUpload>(&state)) {
        if (const auto* made = std::get_if<ev::ZipCreated>(&event))
            return {st::Uploading{s->meta, made->bundle}, {fx::UploadZip{made->bundle}}};
        if (std::holds_alternative<ev::ZipCreateFailed>(event)) return {st::DeferredRetry{DeferReason::zipFailed}, {}};
        return unchanged;
    }
    if (const auto* s = std::get_if<st::Uploading>(&state)) {
        if (std::holds_alternative<ev::UploadConfirmed>(event))
            return {st::ConfirmedRemote{s->meta}, {fx::MarkCompleted{s->bundle.contentName}}};
        if (std::holds_alternative<ev::UploadDeferred>(event)) return {st::DeferredRetry{DeferReason::uploadDeferred}, {}};
        if (std::holds_alternative<ev::UploadFailed>(event)) return {st::DeferredRetry{DeferReason::uploadFailed}, {}};
        return unchanged;
    }
    if (const auto* s = std::get_if<st::ConfirmedRemote>(&state)) {
        if (std::holds_alternative<ev::CompletionMarked>(event)) {
            if (s->meta.active) return {st::RetainedActive{}, {}};
            return {st::CleanupPending{s->meta}, {fx::DeleteSource{s->meta}}};
        }
        if (std::holds_alternative<ev::CompletionMarkFailed>(event)) return {st::DeferredRetry{DeferReason::markFailed}, {}};
        return unchanged;
    }
    if (std::holds_alternative<st::CleanupPending>(state)) {
        if (std::holds_alternative<ev::CleanupSucceeded>(event)) return {st::Discarded{}, {}};
        return unchanged;  // CleanupFailed included: the file waits for the next sweep
    }
    return unchanged;  // terminal states
}

QString artifactEventText(const ArtifactEvent& event) {
    return std::visit(
        overloaded{
            [](const ev::LogListed& e) {
                return QStringLiteral("LogListed(%1,confirmed=%2,%3)")
                    .arg(e.meta.base, e.confirmed ? QStringLiteral("true") : QStringLiteral("false"),
                         triggerMemberName(e.trigger));
            },
            [](const ev::ZipCreated&) { return QStringLiteral("ZipCreated"); },
            [](const ev::ZipCreateFailed&) { return QStringLiteral("ZipCreateFailed"); },
            [](const ev::UploadConfirmed&) { return QStringLiteral("UploadConfirmed"); },
            [](const ev::UploadDeferred&) { return QStringLiteral("UploadDeferred"); },
            [](const ev::UploadFailed&) { return QStringLiteral("UploadFailed"); },
            [](const ev::CompletionMarked&) { return QStringLiteral("CompletionMarked"); },
            [](const ev::CompletionMarkFailed&) { return QStringLiteral("CompletionMarkFailed"); },
            [](const ev::CleanupSucceeded&) { return QStringLiteral("CleanupSucceeded"); },
            [](const ev::CleanupFailed&) { return QStringLiteral("CleanupFailed"); },
        },
        event);
}

}  // namespace lintra
