#pragma once

#include "app/domain/settings/string_key_map.h"

#include <QString>

#include <optional>

namespace lintra {

// The service's grant for logging the speech sent to the AI, from the access token's claim
// "speech_log".
enum class SpeechLogGrant { defaultOn, allowed };

QString wireString(SpeechLogGrant grant);
QString textForm(SpeechLogGrant grant);
std::optional<SpeechLogGrant> parseSpeechLogGrant(const QString& wire);

// defaultOn: on for the pass unless the user switched it off for that pass. Allowed or no grant:
// off in release builds, on in development builds.
bool speechLoggingFor(const StringKeyMap<bool>& speechLogChoice, bool isDevelopmentBuild,
                      std::optional<SpeechLogGrant> grant, const std::optional<QString>& passId);

}  // namespace lintra
