#include "app/infrastructure/fonts/font_service.h"

#include <QFontDatabase>
#include <QNetworkAccessManager>

namespace lintra {

QUrl defaultFontHost() {
    const QByteArray env = qgetenv("LINTRA_FONT_HOST");
    return QUrl(env.isEmpty() ? QStringLiteral(LINTRA_FONT_HOST_URL) : QString::fromUtf8(env));
}

FontService::FontService(FontLoadingConfig config, AppLogger log) : config_(std::move(config)), log_(std::move(log)) {}

FontService::~FontService() { *alive_ = false; }

QNetworkAccessManager& FontService::network() {
    if (!network_) network_ = std::make_unique<QNetworkAccessManager>();
    if (!cache_) cache_ = std::make_unique<FontCache>(config_.cacheDir, config_.fontHost, *network_, log_);
    return *network_;
}

bool FontService::load(const FontCatalogEntry& entry, const QByteArray& bytes) {
    if (loadedDigests_.contains(entry.sha256)) return true;
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    if (id < 0) {
        log_.warn(QStringLiteral("font file could not be loaded family=") + entry.family);
        return false;
    }
    loadedDigests_.insert(entry.sha256);
    if (!QFontDatabase::applicationFontFamilies(id).contains(entry.family))
        log_.warn(QStringLiteral("font file names other families family=") + entry.family + QStringLiteral(" file=") +
                  QFontDatabase::applicationFontFamilies(id).join(u','));
    auto next = loaded_.state();
    next.insert(entry.family);
    loaded_.setState(next);
    return true;
}

bool FontService::loadCached(const QString& family) {
    if (config_.cacheDir.isEmpty()) return isLoaded(family);
    network();
    for (const auto& e : config_.catalog.forFamily(family)) {
        if (loadedDigests_.contains(e.sha256)) continue;
        if (auto bytes = cache_->readVerified(e)) load(e, *bytes);
    }
    return isLoaded(family);
}

QCoro::Task<bool> FontService::ensureFamily(QString family) {
    const auto entries = config_.catalog.forFamily(family);
    if (entries.isEmpty() || config_.cacheDir.isEmpty() || inFlight_.contains(family)) co_return isLoaded(family);
    inFlight_.insert(family);
    network();
    auto alive = alive_;
    for (const auto& e : entries) {
        if (loadedDigests_.contains(e.sha256)) continue;
        auto bytes = co_await cache_->fetch(e);
        if (!*alive) co_return false;
        if (bytes) load(e, *bytes);
    }
    inFlight_.remove(family);
    co_return isLoaded(family);
}

const Provider<FontLoadingConfigHolder> fontLoadingConfigProvider{
    "fontLoadingConfig", [](Container&) { return std::make_unique<FontLoadingConfigHolder>(); }};

const Provider<FontService> fontServiceProvider{"fontService", [](Container& c) {
    auto config = c.read(fontLoadingConfigProvider).config.value_or(FontLoadingConfig{});
    return std::make_unique<FontService>(std::move(config), appLog(c).get(QStringLiteral("ui.fonts")));
}};

}  // namespace lintra
