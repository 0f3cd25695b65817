#pragma once

#include <QHash>
#include <QString>

#include <bit>
#include <cstddef>
#include <cstdint>

namespace lintra::settings_detail {

// Record equality compares doubles by value, and also counts the very same bits as equal, so a
// record holding NaN still equals its own copy.
template <typename T>
bool sameValue(const T& a, const T& b) {
    return a == b;
}
inline bool sameValue(double a, double b) {
    return a == b || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

template <typename T>
std::size_t valueHash(const T& v) {
    using ::qHash;
    return qHash(v);
}
inline std::size_t valueHash(double v) {
    if (v == 0.0) v = 0.0;  // -0.0 equals 0.0, so it must hash alike
    return ::qHash(std::bit_cast<std::uint64_t>(v));
}

inline std::size_t hashCombine(std::size_t seed, std::size_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace lintra::settings_detail

#include <optional>

namespace lintra::settings_detail {

template <typename T>
bool sameValue(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || sameValue(*a, *b);
}

}  // namespace lintra::settings_detail
