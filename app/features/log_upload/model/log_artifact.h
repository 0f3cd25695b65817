#pragma once
// One listed file's way through a sweep, as a pure reducer: ignored, zipped and uploaded, cleaned
// up after a confirmed upload, kept while still written, or left for the next sweep.

#include "app/features/log_upload/model/log_upload_types.h"

#include <variant>
#include <vector>

namespace lintra {

namespace artifact_state {
struct ArtifactPending { bool operator==(const ArtifactPending&) const = default; };
struct SealedPendingUpload { LogFileMeta meta; bool operator==(const SealedPendingUpload&) const = default; };
struct Uploading {
    LogFileMeta meta;
    ZipBundle bundle;
    bool operator==(const Uploading&) const = default;
};
struct ConfirmedRemote { LogFileMeta meta; bool operator==(const ConfirmedRemote&) const = default; };
struct CleanupPending { LogFileMeta meta; bool operator==(const CleanupPending&) const = default; };
struct Discarded { bool operator==(const Discarded&) const = default; };
struct RetainedActive { bool operator==(const RetainedActive&) const = default; };
struct Ignored { IgnoreReason reason; bool operator==(const Ignored&) const = default; };
struct DeferredRetry { DeferReason reason; bool operator==(const DeferredRetry&) const = default; };
}  // namespace artifact_state

using ArtifactState =
    std::variant<artifact_state::ArtifactPending, artifact_state::SealedPendingUpload, artifact_state::Uploading,
                 artifact_state::ConfirmedRemote, artifact_state::CleanupPending, artifact_state::Discarded,
                 artifact_state::RetainedActive, artifact_state::Ignored, artifact_state::DeferredRetry>;

namespace artifact_event {
struct LogListed {
    LogFileMeta meta;
    bool confirmed = false;
    LogUploadTrigger trigger = LogUploadTrigger::chatStart;
    bool operator==(const LogListed&) const = default;
};
struct ZipCreated { ZipBundle bundle; bool operator==(const ZipCreated&) const = default; };
struct ZipCreateFailed { bool operator==(const ZipCreateFailed&) const = default; };
struct UploadConfirmed { bool operator==(const UploadConfirmed&) const = default; };
struct UploadDeferred { bool operator==(const UploadDeferred&) const = default; };
struct UploadFailed { bool operator==(const UploadFailed&) const = default; };
struct CompletionMarked { bool operator==(const CompletionMarked&) const = default; };
struct CompletionMarkFailed { bool operator==(const CompletionMarkFailed&) const = default; };
struct CleanupSucceeded { bool operator==(const CleanupSucceeded&) const = default; };
struct CleanupFailed { bool operator==(const CleanupFailed&) const = default; };
}  // namespace artifact_event

using ArtifactEvent =
    std::variant<artifact_event::LogListed, artifact_event::ZipCreated, artifact_event::ZipCreateFailed,
                 artifact_event::UploadConfirmed, artifact_event::UploadDeferred, artifact_event::UploadFailed,
                 artifact_event::CompletionMarked, artifact_event::CompletionMarkFailed,
                 artifact_event::CleanupSucceeded, artifact_event::CleanupFailed>;

namespace artifact_effect {
struct CreateZip { LogFileMeta meta; bool operator==(const CreateZip&) const = default; };
struct UploadZip { ZipBundle bundle; bool operator==(const UploadZip&) const = default; };
struct MarkCompleted { QString contentName; bool operator==(const MarkCompleted&) const = default; };
struct DeleteSource { LogFileMeta meta; bool operator==(const DeleteSource&) const = default; };
}  // namespace artifact_effect

using ArtifactEffect = std::variant<artifact_effect::CreateZip, artifact_effect::UploadZip,
                                    artifact_effect::MarkCompleted, artifact_effect::DeleteSource>;

struct ArtifactStep {
    ArtifactState state;
    std::vector<ArtifactEffect> effects;
};

// Pure; any pair not in the table leaves the state as it is, with no effect.
ArtifactStep reduceLogArtifact(const ArtifactState& state, const ArtifactEvent& event);

// "LogListed(<base>,confirmed=true,quiet)", "ZipCreated", ...
QString artifactEventText(const ArtifactEvent& event);

}  // namespace lintra
