#pragma once

#include "platform/state/container.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace lintra {

// The facts every diagnostic record carries.
struct DiagnosticContext {
    QString sessionId;   // the bound gateway session id, or "unknown"
    QString appRelease;  // the error reports' release identifier
    QString gitSha;      // the build's short source revision
    bool operator==(const DiagnosticContext&) const = default;

    // {"session_id", "app_release", "git_sha"}
    nlohmann::ordered_json toJson() const;
};

// Holds the gateway session id that diagnostics name; the holder of the active session id binds
// it every time it is set.
class DiagnosticContextHolder {
public:
    // Keeps only a UUID-shaped id; anything else binds none.
    void bindDiagnosticSessionId(const std::optional<QString>& id);
    const std::optional<QString>& sessionId() const { return sessionId_; }

    DiagnosticContext captureDiagnosticContext() const;
    nlohmann::ordered_json diagnosticContext() const { return captureDiagnosticContext().toJson(); }

private:
    std::optional<QString> sessionId_;
};

extern const Provider<DiagnosticContextHolder> diagnosticContextProvider;

inline void bindDiagnosticSessionId(Container& c, const std::optional<QString>& id) {
    c.read(diagnosticContextProvider).bindDiagnosticSessionId(id);
}
inline DiagnosticContext captureDiagnosticContext(Container& c) {
    return c.read(diagnosticContextProvider).captureDiagnosticContext();
}

// "^[a-fA-F0-9]{8}(-[a-fA-F0-9]{4}){3}-[a-fA-F0-9]{12}$"
bool isUuidText(const QString& text);

}  // namespace lintra
