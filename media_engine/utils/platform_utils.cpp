/*
 * Decides from a version text whether app audio capture is offered, answering yes whenever the
 * version can't be determined.
 */
#include "media_engine/utils/platform_utils.h"

#include <regex>

namespace lintra::media {

bool macOSVersionAtLeast(std::string_view versionText) {
    // Takes the first digit run anywhere in the text, so "Version 15.2 (Build 7)" gives 15 and 2.
    static const std::regex pattern(R"((\d+)(?:\.(\d+))?)");
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_search(versionText.begin(), versionText.end(), m, pattern)) return true;
    // Digit runs too long for an integer are far beyond 15.
    const std::string majorText = m[1].str();
    if (majorText.size() > 9) return true;
    const long major = std::stol(majorText);
    long minor = 0;
    if (m[2].matched) {
        const std::string minorText = m[2].str();
        minor = minorText.size() > 9 ? 999999999L : std::stol(minorText);
    }
    // The parts compare as numbers: 15.10 passes, 15.1 fails, and a bare 15 counts as 15.0 and
    // fails.
    return major > 15 || (major == 15 && minor >= 2);
}

PlatformUtils::PlatformUtils(VersionReader reader) : reader_(std::move(reader)) {}

bool PlatformUtils::supportsAppAudioCapture() const {
    std::optional<std::string> text;
    try {
        text = reader_ ? reader_() : std::nullopt;
    } catch (...) {
        // A reader that throws is treated like one that returns nothing.
        text.reset();
    }
    if (!text) return true;
    return macOSVersionAtLeast(*text);
}

}  // namespace lintra::media
