#pragma once

#include "app/infrastructure/fonts/font_cache.h"
#include "app/infrastructure/fonts/font_catalog.h"
#include "app/infrastructure/fonts/unpacked_fonts.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace lintra {

// The font host's base address: the build value LINTRA_FONT_HOST_URL, or the environment's
// LINTRA_FONT_HOST when set (tests and demos point it at a local server).
QUrl defaultFontHost();

// The folder of the font files installed with the application: LINTRA_FONTS_DIR when set, else
// share/lintra/fonts beside the executable's bin folder (the build tree and the install tree alike).
QString defaultShippedFontDir();

// The shipped family that stands in for a catalogued face nobody may ship here: TopazA500 has no
// free copy, so the pixel face drawn in its place is decided once, here.
QString shippedStandInFor(const QString& family);
// Every family that shippedStandInFor answers for.
QStringList familiesWithShippedStandIns();
// Makes `substitute` the first family the font system draws in place of `family`; false when it
// was already.
bool preferSubstitute(const QString& family, const QString& substitute);

struct FontLoadingConfig {
    QString cacheDir;  // empty: nothing is cached or downloaded
    QUrl fontHost = defaultFontHost();
    FontCatalog catalog = builtInFontCatalog();
    // Shipped copies of catalog files, at the entry's path below this folder; empty: none.
    QString shippedDir = defaultShippedFontDir();
};

// The fonts one engine has loaded from the cache, and the way to get more.
class FontService {
public:
    FontService(FontLoadingConfig config, AppLogger log);
    ~FontService();
    FontService(const FontService&) = delete;
    FontService& operator=(const FontService&) = delete;

    const FontLoadingConfig& config() const { return config_; }
    // Families whose files this engine has loaded, announced as they arrive.
    StateHolder<QSet<QString>>& loadedFamilies() { return loaded_; }
    bool isLoaded(const QString& family) const { return loaded_.state().contains(family); }
    bool isFetching(const QString& family) const { return inFlight_.contains(family); }

    // Loads the family's verified shipped or cached files (of one weight only, when given) without
    // touching the network; true when the family is loaded.
    bool loadCached(const QString& family, std::optional<int> weight = std::nullopt);
    // loadCached without telling the windows of the files it adds (each would have them lay out
    // all of their text again): the caller announces the change once, after the last.
    bool loadCachedQuietly(const QString& family, std::optional<int> weight = std::nullopt);
    // loadCachedQuietly for every family of the catalog, the font database announced as changed
    // once after them when they added any file.
    void loadEveryFamily();
    // Starts checking the shipped files not loaded yet on a few workers, beside what the caller
    // does until it loads them: each is read through to its digest (2 ms for the largest). A load
    // that comes before a worker took its file checks it itself.
    void checkAhead();
    // Loads the faces the build cut for the application's fixed texts (cut_faces.h), checked
    // against the build's table, without telling the windows: no text has asked for them yet.
    void loadCutFaces();
    // The family of the face cut for exactly this text once it is loaded; empty otherwise, and the
    // text draws from the fonts it would without one.
    QString cutFaceFor(const QString& text) const { return cutFamilies_.value(text); }
    // How many workers checkAhead starts: the interface thread keeps a core of its own.
    static int checkWorkers();
    // Cached or else downloaded files of the family, loaded; false when the catalog has none of
    // its files or none could be had. A family already on its way answers false at once.
    QCoro::Task<bool> ensureFamily(QString family);

private:
    enum class UnpackedCheck { absent, differs, intact };
    static UnpackedCheck checkUnpacked(const QString& path, const UnpackedFont& unpacked);
    struct UnpackedCopy {
        const UnpackedFont* row;
        QString path;
    };
    // The build's unpacked copy of the entry's file and where it lies; none when the build made none.
    std::optional<UnpackedCopy> unpackedCopyOf(const FontCatalogEntry& entry) const;
    struct PendingCheck;
    bool load(const FontCatalogEntry& entry, const QByteArray& bytes);
    // Takes the entry's file as loaded when another engine of the process added it; false when none did.
    bool adopt(const FontCatalogEntry& entry);
    QByteArray keyOf(const FontCatalogEntry& entry) const;
    // Records the file the font system added (as `id`, negative when it refused it) for `entry`.
    bool added(const FontCatalogEntry& entry, int id);
    bool loadShipped(const FontCatalogEntry& entry);
    bool loadUnpacked(const FontCatalogEntry& entry);
    QNetworkAccessManager& network();

    FontLoadingConfig config_;
    AppLogger log_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::unique_ptr<FontCache> cache_;
    StateHolder<QSet<QString>> loaded_;
    QSet<QByteArray> loadedDigests_;
    // The checks checkAhead started, by catalog digest; each is taken by the load of its file.
    std::map<QByteArray, std::shared_ptr<PendingCheck>> checks_;
    // The workers: each runs every check no one has taken yet (ended with the service).
    std::vector<std::future<void>> checkers_;
    QSet<QString> inFlight_;
    QHash<QString, QString> cutFamilies_;  // by the text each was cut for
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Set by configureFontLoading before the service is first read.
class FontLoadingConfigHolder {
public:
    std::optional<FontLoadingConfig> config;
};

extern const Provider<FontLoadingConfigHolder> fontLoadingConfigProvider;
// Made from the recorded config (or an empty one: no cache, no downloads).
extern const Provider<FontService> fontServiceProvider;

}  // namespace lintra
