/*
 * Plain values for the messages the client sends. A caller fills in the fields and calls encode,
 * which runs the frame's own toJson and gives compact JSON text.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace lintra {

// Frames the client sends on the session socket, each as one text message. Keys keep the order
// the gateway documents, "type" first; optional keys are left out, flags are only sent as true.
template <class Frame>
struct ClientFrameText {
    // The cast picks the frame's toJson at compile time, without virtual calls. It holds only if a
    // frame passes itself as the template argument; naming another frame there would read the
    // object as the wrong type.
    QString encode() const {
        return QString::fromStdString(static_cast<const Frame*>(this)->toJson().dump());
    }
};

// The call id is the key shared with the cancel frame and with the action frames decoded from the
// gateway.
struct ActionInvokeFrame : ClientFrameText<ActionInvokeFrame> {
    QString callId;
    QString action;
    QString persona;
    QString requestId;
    // Starts as an object, because a default JSON value would be sent as null.
    nlohmann::ordered_json inputs = nlohmann::ordered_json::object();
    std::optional<QString> modelPreset;
    bool stream = false;
    bool aiLog = false;
    bool storeAudio = false;
    bool finaliseThinking = false;
    std::optional<std::int64_t> msgIndex;
    nlohmann::ordered_json toJson() const;
};

struct ActionCancelFrame : ClientFrameText<ActionCancelFrame> {
    QString callId;
    nlohmann::ordered_json toJson() const;
};

struct RekeyFrame : ClientFrameText<RekeyFrame> {
    QString token;
    nlohmann::ordered_json toJson() const;
};

struct SyncFrame : ClientFrameText<SyncFrame> {
    std::int64_t lastSeenSeq = 0;
    std::optional<QString> clientSttMode;
    std::optional<QString> appRelease;
    std::optional<QString> clientPlatform;
    // Ready-made JSON entries, sent in list order; the key is left out when there are none. The
    // sync and pong answers each have a list of acknowledged ids.
    std::vector<nlohmann::ordered_json> unsent;
    nlohmann::ordered_json toJson() const;
};

struct PingFrame : ClientFrameText<PingFrame> {
    std::vector<nlohmann::ordered_json> unsent;
    nlohmann::ordered_json toJson() const;
};

struct SttRtOpenFrame : ClientFrameText<SttRtOpenFrame> {
    std::int64_t msgIndex = 0;
    int columnId = 0;
    QString language;
    QString clientTurnId;
    std::int64_t startedAtClientMs = 0;
    bool aiLog = false;
    bool storeAudio = false;
    std::optional<QString> variant;  // "live" or "assemblyai"
    // Sent only together with a variant.
    QString persona;
    QStringList translateTargets;
    // Has an effect only when a variant is set and the list is not empty.
    QStringList languageHints;
    // Sent only for "assemblyai", and not when empty.
    std::optional<QString> roomContext;
    nlohmann::ordered_json toJson() const;
};

struct SttRtCloseFrame : ClientFrameText<SttRtCloseFrame> {
    std::int64_t msgIndex = 0;
    std::int64_t endedAtClientMs = 0;
    nlohmann::ordered_json toJson() const;
};

struct SttRtAbortFrame : ClientFrameText<SttRtAbortFrame> {
    std::int64_t msgIndex = 0;
    nlohmann::ordered_json toJson() const;
};

}  // namespace lintra
