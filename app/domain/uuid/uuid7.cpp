/*
 * Fills sixteen bytes with time and randomness, stamps the version and variant over them, then
 * prints lowercase hex.
 */
#include "app/domain/uuid/uuid7.h"

#include <QRandomGenerator>

#include <array>

namespace lintra {

QString uuid7(std::int64_t unixMs) {
    std::array<quint8, 16> b{};
    std::array<quint32, 3> random{};
    QRandomGenerator::system()->fillRange(random.data(), random.size());
    const auto ms = static_cast<std::uint64_t>(unixMs < 0 ? 0 : unixMs);
    // Most significant byte first, so ids of different milliseconds sort by time as text too.
    for (int i = 0; i < 6; ++i) b[i] = static_cast<quint8>(ms >> (8 * (5 - i)));
    for (int i = 0; i < 10; ++i) b[6 + i] = static_cast<quint8>(random[i / 4] >> (8 * (i % 4)));
    // Must follow the random fill, which would overwrite these bits; 74 random bits remain.
    b[6] = static_cast<quint8>(0x70 | (b[6] & 0x0F));  // version 7
    b[8] = static_cast<quint8>(0x80 | (b[8] & 0x3F));  // RFC variant
    static const char* hex = "0123456789abcdef";
    QString out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += QLatin1Char('-');
        out += QLatin1Char(hex[b[i] >> 4]);
        out += QLatin1Char(hex[b[i] & 0x0F]);
    }
    return out;
}

}  // namespace lintra
