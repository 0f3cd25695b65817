#pragma once
// The update floor: the lowest system version that the newest available update needs, when this
// machine cannot install it. Computed from each feed the update checker loads.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace lintra {

// One feed item as the update checker judged it on this machine. `isMacOsUpdate` means the item
// is for the system this build runs on.
struct AppcastItem {
    bool isMacOsUpdate = true;
    bool isDeltaUpdate = false;
    bool isInformationOnlyUpdate = false;
    std::optional<QString> channel;
    bool minimumUpdateVersionIsOK = true;
    QString versionString;
    bool arm64HardwareRequirementIsOK = true;
    std::optional<QString> minimumSystemVersion;
    bool minimumOperatingSystemVersionIsOK = true;
};

// A signed decimal integer: an optional "+" or "-", then digits only.
std::optional<std::int64_t> parseSignedInteger(const QString& text);

// Runs of digits compare by value, everything else by character: 10.15 < 11, 13.9 < 13.10.
int compareNumericStrings(const QString& a, const QString& b);

// The floor for these items: none inside means "no floor". Outer none: the feed cannot be
// judged (a non-integer build, a missing or malformed minimum system version, no eligible
// item), so the published floor stays as it was.
std::optional<std::optional<QString>> computeUpdateFloor(const std::vector<AppcastItem>& items,
                                                         std::int64_t installedBuild);

}  // namespace lintra
