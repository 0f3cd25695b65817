#pragma once

#include "app/infrastructure/fonts/font_catalog.h"
#include "app/infrastructure/logging/app_log.h"

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace lintra {

// The verified copies of catalog fonts in one folder, each named "<sha256>.ttf". A copy is only
// ever handed out after its length and digest have been checked against the catalog; one that
// fails is deleted. Missing copies are downloaded from the font host without blocking the UI.
class FontCache {
public:
    // `host` is the font host's base address; catalog paths are resolved below it.
    FontCache(QString dir, QUrl host, QNetworkAccessManager& network, AppLogger log);
    ~FontCache() { *alive_ = false; }
    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;

    const QString& dir() const { return dir_; }
    QString pathOf(const FontCatalogEntry& entry) const;

    // The bytes of the cached copy when it matches the entry; a copy that does not match is deleted.
    std::optional<QByteArray> readVerified(const FontCatalogEntry& entry) const;

    // The cached copy, or else a new download that matches the entry (kept in the cache);
    // none when the download fails or does not match.
    QCoro::Task<std::optional<QByteArray>> fetch(FontCatalogEntry entry);

    // The address a catalog path is downloaded from, or an invalid address when it would leave the host.
    QUrl urlOf(const FontCatalogEntry& entry) const;

private:
    QString dir_;
    QUrl host_;
    QNetworkAccessManager& network_;
    AppLogger log_;
    // A download may end after the cache is gone (the engine closed); it then touches nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Whether the bytes are exactly the entry's file.
bool matchesCatalog(const QByteArray& bytes, const FontCatalogEntry& entry);

}  // namespace lintra
