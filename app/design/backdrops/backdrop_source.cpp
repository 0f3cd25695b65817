/*
 * Settles the base address for backdrop videos and joins it with a design's name, giving an empty
 * string as soon as one check fails.
 */
#include "app/design/backdrops/backdrop_source.h"

#include "app/design/backdrops/backdrop_video.h"

#ifndef LINTRA_BACKDROP_VIDEO_BASE_URL
#define LINTRA_BACKDROP_VIDEO_BASE_URL ""
#endif

namespace lintra {

const Provider<BackdropVideoSource> backdropVideoSourceProvider{"backdropVideoSource", [](Container&) {
    auto source = std::make_unique<BackdropVideoSource>();
    const QString fromEnv = qEnvironmentVariable("LINTRA_BACKDROP_VIDEO_BASE_URL");
    // A variable that is set but empty counts as unset, so the built-in base still applies.
    source->baseAddress = fromEnv.isEmpty() ? QStringLiteral(LINTRA_BACKDROP_VIDEO_BASE_URL) : fromEnv;
    return source;
}};

QString backdropVideoAddress(const QString& base, const QString& name) {
    if (base.isEmpty() || name.isEmpty() || name.size() > 64) return {};
    // A design's name only ever names a file under the base, never a path of its own.
    for (QChar ch : name)
        if (!(ch.isLetterOrNumber() && ch.unicode() < 128) && ch != u'-' && ch != u'_') return {};
    // Trailing slashes go first so that the join adds exactly one: a base ending in "/v//" with
    // "dunes" ends in "/v/dunes.mp4".
    QString address = base;
    while (address.endsWith(u'/')) address.chop(1);
    address += u'/' + name + QStringLiteral(".mp4");
    return isFetchableBackdropUrl(address) ? address : QString();
}

}  // namespace lintra
