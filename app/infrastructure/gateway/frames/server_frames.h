/*
 * The messages the client understands from the gateway, as plain values joined in one variant.
 * decodeServerFrame fills them, and the defaults here match what it gives for absent keys, so a
 * frame built by hand looks like a decoded one with nothing set. Frames own their data and stay
 * usable after the message text is gone.
 */
#pragma once

#include "app/infrastructure/resiliency/failure_capabilities.h"
#include "app/infrastructure/resiliency/gateway_error_category.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <variant>

namespace lintra {

struct ActionStartedFrame {
    QString callId;
    // In the order received; empty when the gateway names none.
    QStringList personaFallback;
};
struct ActionDeltaFrame {
    QString callId;
    QString delta;
};
struct ActionProgressFrame {
    QString callId;
    QString kind;
    QString text;
};
struct ActionCompleteFrame {
    QString callId;
    // Always an object after decoding, possibly empty, so keys can be looked up without checking
    // its type first.
    nlohmann::ordered_json output = nlohmann::ordered_json::object();
    // Unset when the gateway sent none, which differs from a sequence number of 0.
    std::optional<std::int64_t> terminalSeq;
};
struct ActionFailedFrame {
    QString callId;
    QString code = QStringLiteral("unknown");
    std::optional<GatewayErrorCategory> category;
    QString message;
    bool retriable = false;
    // Also unset when the gateway sent an empty object.
    std::optional<GatewayMeta> meta;
};
struct RekeyOkFrame {};
struct PongFrame {
    QStringList unsentAck;
};
struct EventFrame {
    std::int64_t seq = 0;
};
// Wall-clock ms of the year 9999: a server time beyond it is not a time.
inline constexpr std::int64_t kMaxServerWallMs = 253'402'300'799'999;
struct SyncCompleteFrame {
    std::int64_t headSeq = 0;
    // After decoding either unset or between 0 and kMaxServerWallMs, so subtracting a wall-clock
    // time from it cannot overflow.
    std::optional<std::int64_t> serverMs;
    QStringList unsentAck;
};
struct SttResyncFrame {
    // -1 when the gateway named no message, here and in the interim frames below; 0 is a real
    // value and cannot stand for absence.
    std::int64_t msgIndex = -1;
};
struct SttInterimFrame {
    std::int64_t msgIndex = -1;
    QString delta;
    bool done = false;
    bool restart = false;
    bool replace = false;
};
struct SttInterimErrorFrame {
    std::int64_t msgIndex = -1;
    QString code = QStringLiteral("unknown");
    QString message;
};
struct TranslateInterimFrame {
    std::int64_t msgIndex = -1;
    // Together with the message index this tells apart the translations of one message into
    // several languages.
    QString targetLang;
    QString delta;
    bool done = false;
};
struct TranslateInterimErrorFrame {
    std::int64_t msgIndex = -1;
    QString targetLang;
    QString code = QStringLiteral("unknown");
    QString message;
};
struct ErrorFrame {
    QString code = QStringLiteral("unknown");
    std::optional<GatewayErrorCategory> category;
    // Set only when the gateway sent a call id; the action frames give an empty text instead.
    std::optional<QString> callId;
    std::optional<QString> message;
};

using ServerFrame =
    std::variant<ActionStartedFrame, ActionDeltaFrame, ActionProgressFrame, ActionCompleteFrame, ActionFailedFrame,
                 RekeyOkFrame, PongFrame, EventFrame, SyncCompleteFrame, SttResyncFrame, SttInterimFrame,
                 SttInterimErrorFrame, TranslateInterimFrame, TranslateInterimErrorFrame, ErrorFrame>;

// One received text message as a frame; none when it is not JSON, not an object, of no known type,
// or a known frame with a value of the wrong type.
std::optional<ServerFrame> decodeServerFrame(const QString& text);

}  // namespace lintra
