#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace lintra {

// The grant for logging the assistant's speech, as its wire text: "default_on" or "allowed";
// anything else is no grant.
std::optional<QString> parseSpeechLogGrant(const std::optional<QString>& wire);

// The decoded claims of an access token, as sign-in hands them on.
struct Credentials {
    std::optional<std::vector<QString>> personaIds;
    std::optional<QString> defaultPersona;
    std::optional<QString> personaLock;
    std::optional<std::vector<QString>> themeIds;
    std::optional<QString> defaultTheme;
    std::optional<bool> teach;
    std::optional<QString> passId;
    std::optional<QString> speechLog;  // a grant's wire text, see parseSpeechLogGrant
    bool operator==(const Credentials&) const = default;
};

}  // namespace lintra
