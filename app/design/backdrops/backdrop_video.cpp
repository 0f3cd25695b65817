/*
 * Holds the rules for backdrop videos as functions without shared state: how addresses vary by
 * frame rate, which file keeps an address, what may be fetched, and when a following player has to
 * seek. The cache checks look at the disk on each call, so their answer can change between calls.
 */
#include "app/design/backdrops/backdrop_video.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstdlib>

namespace lintra {

QString backdropUrlForFps(const QString& baseUrl, const QString& rate) {
    if (rate == QLatin1String("24")) return baseUrl;
    const QString ext = QStringLiteral(".mp4");
    // The last ".mp4" is the one split, and what follows it stays behind it: "clip.mp4?a=1" at
    // "60" becomes "clip-60hz.mp4?a=1". Without an extension the tag goes at the end.
    const qsizetype at = baseUrl.lastIndexOf(ext);
    const QString tag = QLatin1Char('-') + rate + QStringLiteral("hz");
    if (at < 0) return baseUrl + tag;
    return baseUrl.left(at) + tag + baseUrl.mid(at);
}

bool isBackdropVariantOf(const QString& url, const QString& baseUrl) {
    for (const char* rate : {"24", "60", "90", "120"}) {
        if (url == backdropUrlForFps(baseUrl, QString::fromLatin1(rate))) return true;
    }
    return false;
}

QString backdropCacheFile(const QString& cacheDir, const QString& url) {
    const QByteArray digest = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(cacheDir).filePath(QString::fromLatin1(digest) + QStringLiteral(".mp4"));
}

bool isBackdropCached(const QString& cacheDir, const QString& url) {
    if (cacheDir.isEmpty() || url.isEmpty()) return false;
    const QFileInfo f(backdropCacheFile(cacheDir, url));
    return f.isFile() && f.size() > 0;
}

std::optional<QString> firstCachedBackdropUrl(const QString& cacheDir, const QStringList& urls) {
    for (const QString& u : urls) {
        if (isBackdropCached(cacheDir, u)) return u;
    }
    return std::nullopt;
}

bool isFetchableBackdropUrl(const QString& url) {
    const QUrl u(url, QUrl::StrictMode);
    return u.isValid() && (u.scheme() == QLatin1String("https") || u.scheme() == QLatin1String("http")) && !u.host().isEmpty();
}

std::optional<std::int64_t> backdropFollowSeek(const QString& ownUrl, std::int64_t ownPositionMs, std::int64_t durationMs,
                                               const PlayheadReport& report, std::int64_t lastFollowedSeq,
                                               std::int64_t toleranceMs) {
    if (report.seq <= lastFollowedSeq || !report.positionMs || report.url != ownUrl) return std::nullopt;
    std::int64_t target = *report.positionMs;
    if (target < 0) return std::nullopt;
    // A duration of 0 means unknown: the target is then neither wrapped nor measured round the
    // loop.
    if (durationMs > 0) target %= durationMs;
    std::int64_t gap = std::llabs(target - ownPositionMs);
    // The shorter way round counts. In a 10000 ms loop at 9900, a report of 10100 wraps to 100;
    // the direct gap of 9800 becomes 200, which is within 400, so no seek.
    if (durationMs > 0) gap = std::min(gap, durationMs - gap);
    if (gap <= toleranceMs) return std::nullopt;
    return target;
}

// Decimal units: 12345678 gives "12.3 MB", 999999 gives "999 KB", 500 is raised to "1 KB", and an
// unknown size of 0 gives "?".
QString backdropSizeText(std::int64_t bytes) {
    if (bytes <= 0) return QStringLiteral("?");
    const double mb = bytes / (1000.0 * 1000.0);
    if (mb >= 1) return QString::number(mb, 'f', 1) + QStringLiteral(" MB");
    return QString::number(std::max<std::int64_t>(1, bytes / 1000)) + QStringLiteral(" KB");
}

}  // namespace lintra
