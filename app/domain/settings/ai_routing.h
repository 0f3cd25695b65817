#pragma once

#include <QString>

#include <optional>

namespace lintra {

enum class AiTransport { webSocket, http };

// The caller an AI request takes, and the reason logged when it is not the session socket.
struct AiCallerChoice {
    AiTransport transport = AiTransport::webSocket;
    std::optional<QString> reason;
    bool operator==(const AiCallerChoice&) const = default;
};

// "vexa" and "vexa_http" force HTTP; any other value uses the session socket once a gateway
// session id exists, and HTTP until then.
AiCallerChoice chooseAiCaller(const QString& aiRouting, bool hasGatewaySessionId);

}  // namespace lintra
