#include "app/infrastructure/fonts/font_cache.h"

#include "platform/files/regular_file.h"

#include <QCoro/QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace lintra {
namespace {

constexpr int kTransferTimeoutMs = 60'000;

QString describe(const FontCatalogEntry& e) {
    return QStringLiteral("family=%1 weight=%2 file=%3").arg(e.family).arg(e.weight).arg(e.file);
}

}  // namespace

bool matchesCatalog(const QByteArray& bytes, const FontCatalogEntry& entry) {
    if (bytes.size() != entry.length) return false;
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() == entry.sha256;
}

FontCache::FontCache(QString dir, QUrl host, QNetworkAccessManager& network, AppLogger log)
    : dir_(std::move(dir)), host_(std::move(host)), network_(network), log_(std::move(log)) {
    // Paths are resolved below the host's folder, so it must end with "/".
    if (!host_.path().endsWith(u'/')) host_.setPath(host_.path() + u'/');
}

QString FontCache::pathOf(const FontCatalogEntry& entry) const { return QDir(dir_).filePath(entry.cacheFileName()); }

QUrl FontCache::urlOf(const FontCatalogEntry& entry) const {
    if (!host_.isValid() || host_.isRelative() || !isSafeCatalogPath(entry.file)) return {};
    const QUrl url = host_.resolved(QUrl(entry.file, QUrl::StrictMode));
    if (url.scheme() != host_.scheme() || url.host() != host_.host() || url.port() != host_.port() ||
        !url.path().startsWith(host_.path()))
        return {};
    return url;
}

std::optional<QByteArray> FontCache::readVerified(const FontCatalogEntry& entry) const {
    const QString path = pathOf(entry);
    // A copy longer than the catalog says is wrong without reading it all.
    const FileRead read = readRegularFile(path, entry.length);
    if (read.fault == FileFault::missing) return std::nullopt;
    if (read.ok() && !read.bytes.isEmpty() && matchesCatalog(read.bytes, entry)) return read.bytes;
    log_.warn(QStringLiteral("font cache copy rejected and deleted ") + describe(entry) +
              (read.ok() ? QString() : QStringLiteral(" reason=") + read.message));
    if (!QFile::remove(path)) log_.error(QStringLiteral("font cache copy could not be deleted path=") + path);
    return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> FontCache::fetch(FontCatalogEntry entry) {
    if (auto cached = readVerified(entry)) co_return cached;

    const QUrl url = urlOf(entry);
    if (!url.isValid()) {
        log_.warn(QStringLiteral("font not downloaded: no usable address ") + describe(entry));
        co_return std::nullopt;
    }
    if (!QDir().mkpath(dir_)) {
        log_.warn(QStringLiteral("font cache folder could not be made path=") + dir_);
        co_return std::nullopt;
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // The network manager owns the reply; it may go first when the engine closes mid-download.
    QPointer<QNetworkReply> reply = network_.get(request);
    // Stop as soon as the answer is larger than the file can be.
    const qint64 limit = entry.length;
    QNetworkReply* raw = reply.data();
    // Aborted once the signal has returned: the abort finishes the reply, and what hears of that
    // may let the reply go while Qt is still inside its signal.
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, limit](qint64 received, qint64 total) {
        if (received <= limit && total <= limit) return;
        QMetaObject::invokeMethod(raw, [raw] { if (!raw->isFinished()) raw->abort(); }, Qt::QueuedConnection);
    });
    auto alive = alive_;
    co_await qCoro(raw).waitForFinished();
    if (!*alive || !reply) co_return std::nullopt;
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        log_.warn(QStringLiteral("font download failed status=%1 error=%2 ").arg(status).arg(reply->errorString()) +
                  describe(entry));
        co_return std::nullopt;
    }
    const QByteArray bytes = reply->readAll();
    if (!matchesCatalog(bytes, entry)) {
        log_.warn(QStringLiteral("font download rejected length=%1 reason=%2 ")
                      .arg(bytes.size())
                      .arg(bytes.size() != entry.length ? QStringLiteral("length") : QStringLiteral("digest")) +
                  describe(entry));
        co_return std::nullopt;
    }

    if (const FileOutcome written = writeFileDurably(pathOf(entry), bytes); !written.ok()) {
        // Still good to load this time; the next start downloads it again.
        log_.warn(QStringLiteral("font cache copy could not be written path=") + pathOf(entry) +
                  QStringLiteral(" reason=") + written.message);
    } else {
        log_.info(QStringLiteral("font downloaded ") + describe(entry));
    }
    co_return bytes;
}

}  // namespace lintra
