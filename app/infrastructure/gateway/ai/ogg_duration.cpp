#include "app/infrastructure/gateway/ai/ogg_duration.h"

#include "app/infrastructure/ogg/ogg_pages.h"

#include <cstdint>

namespace lintra {

std::optional<double> oggOpusDurationSeconds(const QByteArray& file) {
    if (file.size() < 27) return std::nullopt;
    // The tail may begin inside a page: the walk passes over bytes until a page checks out.
    std::optional<std::int64_t> last;
    forEachOggPage(QByteArrayView(file).last(std::min<qsizetype>(file.size(), 65'536)), OggSync::resync,
                   [&](const OggPage& page) {
                       last = page.granulePosition();
                       return true;
                   });
    if (!last || *last == 0 || *last == -1) return std::nullopt;
    return static_cast<double>(*last) / 48'000.0;
}

}  // namespace lintra
