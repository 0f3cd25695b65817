#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace lintra {

// The backdrop video's address for a frame rate: the base address for "24", else the base with
// "-<rate>hz" put before ".mp4".
QString backdropUrlForFps(const QString& baseUrl, const QString& rate);
// Whether `url` is one of the four frame-rate variants (24, 60, 90, 120) of the base address.
bool isBackdropVariantOf(const QString& url, const QString& baseUrl);

// Where a backdrop video is kept: one file per address, named by the address's SHA-256, so no
// address can name a path of its own.
QString backdropCacheFile(const QString& cacheDir, const QString& url);
// A kept file is one that finished downloading (partial downloads have another name) and is not empty.
bool isBackdropCached(const QString& cacheDir, const QString& url);
// The first address whose video is already kept, or none.
std::optional<QString> firstCachedBackdropUrl(const QString& cacheDir, const QStringList& urls);

// Only these are fetched: a backdrop comes from the network, never from a local path.
bool isFetchableBackdropUrl(const QString& url);

// How the audience window follows the main window's playhead: the position to seek to, or none
// when the report is not newer than the last one followed, is of another video, carries no
// position, or is within `toleranceMs` of where the video is (measured round the loop).
struct PlayheadReport {
    QString url;
    std::optional<std::int64_t> positionMs;
    std::int64_t seq = 0;
};
std::optional<std::int64_t> backdropFollowSeek(const QString& ownUrl, std::int64_t ownPositionMs, std::int64_t durationMs,
                                               const PlayheadReport& report, std::int64_t lastFollowedSeq,
                                               std::int64_t toleranceMs = 400);

// "12.3 MB" for the download question.
QString backdropSizeText(std::int64_t bytes);

}  // namespace lintra
