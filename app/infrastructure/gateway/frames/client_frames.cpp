/*
 * Turns each client frame into a JSON object for the session socket. Each toJson starts from an
 * object holding only the type, then adds keys in sending order, leaving out optional values that
 * are not set and flags that are false. Nothing is checked here: required texts are sent even when
 * empty.
 */
#include "app/infrastructure/gateway/frames/client_frames.h"

namespace lintra {

namespace {

using json = nlohmann::ordered_json;

// The ordered JSON type keeps insertion order, so setting the type here puts it first in every
// frame.
json typed(const char* type) {
    json j = json::object();
    j["type"] = type;
    return j;
}

json strings(const QStringList& list) {
    json a = json::array();
    for (const auto& s : list) a.push_back(s.toStdString());
    return a;
}

json entries(const std::vector<json>& list) {
    json a = json::array();
    for (const auto& e : list) a.push_back(e);
    return a;
}

}  // namespace

json ActionInvokeFrame::toJson() const {
    json j = typed("action_invoke");
    j["call_id"] = callId.toStdString();
    j["action"] = action.toStdString();
    j["version"] = "v1";
    j["persona"] = persona.toStdString();
    j["request_id"] = requestId.toStdString();
    // Sent even without entries, as an empty object.
    j["inputs"] = inputs;
    if (modelPreset) j["model_preset"] = modelPreset->toStdString();
    if (stream) j["stream"] = true;
    if (aiLog) j["ai_log"] = true;
    if (storeAudio) j["store_audio"] = true;
    if (finaliseThinking) j["finalise_thinking"] = true;
    // Tests whether an index is set, not its value, so index 0 is sent.
    if (msgIndex) j["msg_index"] = *msgIndex;
    return j;
}

json ActionCancelFrame::toJson() const {
    json j = typed("action_cancel");
    j["call_id"] = callId.toStdString();
    return j;
}

json RekeyFrame::toJson() const {
    json j = typed("rekey");
    j["token"] = token.toStdString();
    return j;
}

json SyncFrame::toJson() const {
    json j = typed("sync");
    // Always present, so a client that has seen no event sends 0.
    j["last_seen_seq"] = lastSeenSeq;
    if (clientSttMode) j["client_stt_mode"] = clientSttMode->toStdString();
    if (appRelease) j["app_release"] = appRelease->toStdString();
    if (clientPlatform) j["client_platform"] = clientPlatform->toStdString();
    if (!unsent.empty()) j["unsent"] = entries(unsent);
    return j;
}

json PingFrame::toJson() const {
    json j = typed("ping");
    if (!unsent.empty()) j["unsent"] = entries(unsent);
    return j;
}

json SttRtOpenFrame::toJson() const {
    json j = typed("stt_rt_open");
    j["msg_index"] = msgIndex;
    // The column goes out as text here, column 2 as "2", whereas the transcribe action's inputs
    // carry it as a number.
    j["column_id"] = std::to_string(columnId);
    if (!language.isEmpty()) j["language"] = language.toStdString();
    j["client_turn_id"] = clientTurnId.toStdString();
    j["started_at_client_ms"] = startedAtClientMs;
    if (aiLog) j["ai_log"] = true;
    if (storeAudio) j["store_audio"] = true;
    // The persona depends on the variant: without one it is left out even if set.
    if (variant) {
        j["variant"] = variant->toStdString();
        j["persona"] = persona.toStdString();
    }
    // Translation targets do not depend on the variant, unlike the language hints below.
    if (!translateTargets.isEmpty()) j["translate_targets"] = strings(translateTargets);
    if (variant && !languageHints.isEmpty()) j["language_hints"] = strings(languageHints);
    // An unset variant compares unequal to the text, so the room context is sent for this one
    // variant only.
    if (variant == QStringLiteral("assemblyai") && roomContext && !roomContext->isEmpty()) {
        j["room_context"] = roomContext->toStdString();
    }
    return j;
}

json SttRtCloseFrame::toJson() const {
    json j = typed("stt_rt_close");
    j["msg_index"] = msgIndex;
    j["ended_at_client_ms"] = endedAtClientMs;
    return j;
}

json SttRtAbortFrame::toJson() const {
    json j = typed("stt_rt_abort");
    j["msg_index"] = msgIndex;
    return j;
}

}  // namespace lintra
