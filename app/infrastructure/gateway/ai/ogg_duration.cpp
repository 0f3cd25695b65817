#include "app/infrastructure/gateway/ai/ogg_duration.h"

#include <cstdint>

namespace lintra {

std::optional<double> oggOpusDurationSeconds(const QByteArray& file) {
    if (file.size() < 27) return std::nullopt;
    const QByteArray tail = file.right(65'536);
    for (qsizetype at = tail.size() - 14; at >= 0; --at) {
        if (tail[at] != 'O' || tail.mid(at, 4) != "OggS") continue;
        std::uint64_t granule = 0;
        for (int i = 7; i >= 0; --i) granule = (granule << 8) | static_cast<std::uint8_t>(tail[at + 6 + i]);
        const auto signedGranule = static_cast<std::int64_t>(granule);
        if (signedGranule == 0 || signedGranule == -1) return std::nullopt;
        return static_cast<double>(signedGranule) / 48'000.0;
    }
    return std::nullopt;
}

}  // namespace lintra
