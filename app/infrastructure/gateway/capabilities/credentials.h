#pragma once

#include "app/domain/settings/speech_log_grant.h"

#include <QString>

#include <optional>
#include <vector>

namespace lintra {

// The decoded claims of an access token, as sign-in hands them on.
struct Credentials {
    std::optional<std::vector<QString>> personaIds;
    std::optional<QString> defaultPersona;
    std::optional<QString> personaLock;
    std::optional<std::vector<QString>> themeIds;
    std::optional<QString> defaultTheme;
    std::optional<bool> teach;
    std::optional<QString> passId;
    std::optional<SpeechLogGrant> speechLog;
    bool operator==(const Credentials&) const = default;
};

}  // namespace lintra
