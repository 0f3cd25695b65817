/*
 * Stateless conversions and decisions for settings values: numbers are snapped to a step and a
 * range, enum values are turned into text and back, and speech logging and the AI transport are
 * chosen from the arguments alone.
 */
#include "app/domain/settings/ai_routing.h"
#include "app/domain/settings/line_scroll.h"
#include "app/domain/settings/line_spacing.h"
#include "app/domain/settings/mic_activation_mode.h"
#include "app/domain/settings/speech_log_grant.h"

#include <algorithm>
#include <cmath>

namespace lintra {

int LineScroll::normalize(double ms) {
    // NaN would pass through the clamp, and converting it to int is undefined, so it is caught
    // first.
    if (!std::isfinite(ms)) return defaultMs;
    // Before clamping, 125 becomes 130 and 124 becomes 120.
    const double stepped = std::round(ms / 10.0) * 10.0;  // halves away from zero
    return int(std::clamp(stepped, double(minMs), double(maxMs)));
}

double LineSpacing::normalize(double em) {
    if (!std::isfinite(em)) return defaultEm;
    // Steps of a hundredth: 1.234 becomes 1.23 before the clamp.
    const double stepped = std::round(em * 100.0) / 100.0;
    return std::clamp(stepped, minEm, maxEm);
}

QString wireString(MicrophoneMode mode) {
    return mode == MicrophoneMode::perColumn ? QStringLiteral("perColumn") : QStringLiteral("uniMic");
}

// Any text other than the exact "perColumn" reads as uniMic.
MicrophoneMode microphoneModeFromWire(const QString& wire) {
    return wire == u"perColumn" ? MicrophoneMode::perColumn : MicrophoneMode::uniMic;
}

QString textForm(MicrophoneMode mode) { return QStringLiteral("MicrophoneMode.") + wireString(mode); }

QString wireString(SpeechLogGrant grant) {
    return grant == SpeechLogGrant::defaultOn ? QStringLiteral("default_on") : QStringLiteral("allowed");
}

QString textForm(SpeechLogGrant grant) {
    return grant == SpeechLogGrant::defaultOn ? QStringLiteral("SpeechLogGrant.defaultOn")
                                              : QStringLiteral("SpeechLogGrant.allowed");
}

std::optional<SpeechLogGrant> parseSpeechLogGrant(const QString& wire) {
    if (wire == u"default_on") return SpeechLogGrant::defaultOn;
    if (wire == u"allowed") return SpeechLogGrant::allowed;
    // Unknown text yields no grant, which speechLoggingFor() treats like allowed.
    return std::nullopt;
}

bool speechLoggingFor(const StringKeyMap<bool>& speechLogChoice, bool isDevelopmentBuild,
                      std::optional<SpeechLogGrant> grant, const std::optional<QString>& passId) {
    if (grant == SpeechLogGrant::defaultOn) {
        // Without a pass id there is no stored choice to look up, so the grant's default stands.
        if (!passId) return true;
        return speechLogChoice.value(*passId, true);
    }
    return isDevelopmentBuild;
}

AiCallerChoice chooseAiCaller(const QString& aiRouting, bool hasGatewaySessionId) {
    // Tested before the session id, so a forced route uses HTTP even when a session exists. Only
    // HTTP choices carry a reason.
    if (aiRouting == u"vexa" || aiRouting == u"vexa_http") {
        return {AiTransport::http, QStringLiteral("forced by Settings.aiRouting=") + aiRouting};
    }
    if (!hasGatewaySessionId) return {AiTransport::http, QStringLiteral("ws_tunnel selected but no Session id yet")};
    return {AiTransport::webSocket, std::nullopt};
}

}  // namespace lintra
