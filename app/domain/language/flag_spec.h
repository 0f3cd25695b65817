#pragma once

#include <QString>

#include <cstddef>
#include <variant>

namespace lintra {

// A globe: the language belongs to no single country.
struct GlobeFlagSpec {
    bool operator==(const GlobeFlagSpec&) const = default;
};

// One country, by its two upper-case letters.
struct CountryFlagSpec {
    QString code;
    bool operator==(const CountryFlagSpec&) const = default;
};

// Two countries side by side (English: US and GB).
struct SplitFlagSpec {
    QString first;
    QString second;
    bool operator==(const SplitFlagSpec&) const = default;
};

using FlagSpec = std::variant<GlobeFlagSpec, CountryFlagSpec, SplitFlagSpec>;

// Every globe hashes to 127760, the code point of the globe symbol; the others by their codes.
std::size_t flagSpecHash(const FlagSpec& flag);
QString textForm(const FlagSpec& flag);

}  // namespace lintra
