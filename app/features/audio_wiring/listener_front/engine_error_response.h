#pragma once
// What the main window's listener does with the failures the audio session controller reports:
// a recoverable engine error re-resolves the primary input (with a brake on flapping), or tells
// the settings side that another input was lost; a capture refused, a pass refused at sign-in,
// an audio error and a folder that refuses writes reach the settings side, the pass health and
// the notices.

#include "app/features/audio/session_controller/audio_session_gateways.h"
#include "app/infrastructure/logging/app_log.h"
#include "media_engine/errors/vexa_errors.h"
#include "platform/state/container.h"

#include <cstdint>
#include <utility>

namespace lintra {

class EngineErrorResponse {
public:
    EngineErrorResponse(Container& c, AppLogger log, std::int64_t brakeMs) : c_(c), log_(std::move(log)), brakeMs_(brakeMs) {}
    void onRecoverableError(const media::VexaError& error);

private:
    Container& c_;
    AppLogger log_;
    const std::int64_t brakeMs_;
    std::int64_t lastReresolveMs_ = 0;
    bool reresolved_ = false;
};

// Sets the controller's failure reports: a pass refused at sign-in, an audio error, the text of a
// folder that refuses writes, a capture the engine refused.
void wireSessionFailures(Container& c, AudioSessionDependencies& deps);

}  // namespace lintra
