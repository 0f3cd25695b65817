#pragma once
// Whether capturing one other application's audio can be offered on this system.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lintra::media {

// True when the first "<major>[.<minor>]" in the text is at least 15.2, or when it has no digits.
bool macOSVersionAtLeast(std::string_view versionText);

class PlatformUtils {
public:
    // Reads the version text the host's audio layer reports; none when the read fails.
    using VersionReader = std::function<std::optional<std::string>()>;

    explicit PlatformUtils(VersionReader reader);

    // A failed read answers true; otherwise macOSVersionAtLeast of the text.
    bool supportsAppAudioCapture() const;

private:
    VersionReader reader_;
};

}  // namespace lintra::media
