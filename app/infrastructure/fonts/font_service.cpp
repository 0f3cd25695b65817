#include "app/infrastructure/fonts/font_service.h"

#include "app/infrastructure/fonts/cut_faces.h"
#include "app/infrastructure/fonts/unpacked_fonts.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QNetworkAccessManager>
#include <QSignalBlocker>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <future>
#include <utility>

namespace lintra {

QUrl defaultFontHost() {
    const QByteArray env = qgetenv("LINTRA_FONT_HOST");
    return QUrl(env.isEmpty() ? QStringLiteral(LINTRA_FONT_HOST_URL) : QString::fromUtf8(env));
}

QString defaultShippedFontDir() {
    const QByteArray env = qgetenv("LINTRA_FONTS_DIR");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    if (QCoreApplication::instance()) {
        const QString beside =
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../share/lintra/fonts"));
        if (QFileInfo::exists(beside)) return beside;
    }
    // Programs of the build tree that do not live in its bin folder (tests, benchmarks).
    return QStringLiteral(LINTRA_BUILD_FONTS_DIR);
}

QString shippedStandInFor(const QString& family) {
    if (family == u"TopazA500") return QStringLiteral("Press Start 2P");
    return {};
}

QStringList familiesWithShippedStandIns() { return {QStringLiteral("TopazA500")}; }

bool preferSubstitute(const QString& family, const QString& substitute) {
    QStringList list = QFont::substitutes(family);
    if (list.value(0).compare(substitute, Qt::CaseInsensitive) == 0) return false;
    list.removeIf([&](const QString& s) { return s.compare(substitute, Qt::CaseInsensitive) == 0; });
    list.prepend(substitute);
    QFont::removeSubstitutions(family);
    QFont::insertSubstitutions(family, list);
    return true;
}

namespace {

// The font database is the process's, and every engine's service adds to it: a file one of them
// added is taken as it is, not added again. Each addition drops the GUI thread's font caches while
// the windows' render threads may still draw with what they held, and on Qt 6.4 a face whose last
// holder goes on a render thread is freed under the GUI thread (render_thread_fonts.h); a second
// window's engine added every font again while the first window drew.
struct InDatabase {
    int id = -1;
    QStringList families;  // as added: a file taken out again leaves its id to another
};
QHash<QByteArray, InDatabase>& fontsInDatabase() {
    static QHash<QByteArray, InDatabase> files;
    return files;
}

void announceFontDatabaseChanged() {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) Q_EMIT app->fontDatabaseChanged();
}

}  // namespace

FontService::FontService(FontLoadingConfig config, AppLogger log) : config_(std::move(config)), log_(std::move(log)) {}

FontService::~FontService() { *alive_ = false; }

QNetworkAccessManager& FontService::network() {
    if (!network_) network_ = std::make_unique<QNetworkAccessManager>();
    if (!cache_) cache_ = std::make_unique<FontCache>(config_.cacheDir, config_.fontHost, *network_, log_);
    return *network_;
}

bool FontService::load(const FontCatalogEntry& entry, const QByteArray& bytes) {
    if (loadedDigests_.contains(entry.sha256) || adopt(entry)) return true;
    return added(entry, QFontDatabase::addApplicationFontFromData(bytes));
}

// A file is known by its digest and the folders it was read from: another engine's service reads
// the same ones.
QByteArray FontService::keyOf(const FontCatalogEntry& entry) const {
    return (config_.shippedDir + u'\n' + config_.cacheDir + u'\n').toUtf8() + entry.sha256;
}

bool FontService::adopt(const FontCatalogEntry& entry) {
    const auto it = fontsInDatabase().find(keyOf(entry));
    if (it == fontsInDatabase().end()) return false;
    // Taken out of the database since (removeApplicationFont): added anew.
    if (QFontDatabase::applicationFontFamilies(it->id) != it->families) {
        fontsInDatabase().erase(it);
        return false;
    }
    return added(entry, it->id);
}

bool FontService::added(const FontCatalogEntry& entry, int id) {
    if (id < 0) {
        log_.warn(QStringLiteral("font file could not be loaded family=") + entry.family);
        return false;
    }
    loadedDigests_.insert(entry.sha256);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    fontsInDatabase().insert(keyOf(entry), {id, families});
    if (!families.contains(entry.family) && !families.isEmpty()) {
        // Files cut from a variable font may name their family after its first instance
        // ("Outfit Thin"): the catalog's family is drawn from them all the same. Told once a
        // family, not for each of its weights: every start adds them all before the first screen.
        if (preferSubstitute(entry.family, families.first()))
            log_.debug(QStringLiteral("font file names its family otherwise family=") + entry.family +
                      QStringLiteral(" file=") + families.join(u','));
    }
    auto next = loaded_.state();
    next.insert(entry.family);
    loaded_.setState(next);
    return true;
}

// One file's check, run by whichever comes to it first: a worker or the load that needs the file.
struct FontService::PendingCheck {
    QString path;
    UnpackedFont unpacked;
    std::atomic<bool> taken{false};
    std::promise<UnpackedCheck> result;
    std::shared_future<UnpackedCheck> done = result.get_future().share();

    PendingCheck(QString p, const UnpackedFont& u) : path(std::move(p)), unpacked(u) {}
    void runUnlessTaken() {
        if (taken.exchange(true)) return;
        // A check that fails reaches the load waiting for it, which would otherwise wait forever.
        try {
            result.set_value(checkUnpacked(path, unpacked));
        } catch (...) {
            result.set_exception(std::current_exception());
        }
    }
};

std::optional<FontService::UnpackedCopy> FontService::unpackedCopyOf(const FontCatalogEntry& entry) const {
    const auto& unpacked = unpackedShippedFonts();
    const auto it = std::find_if(unpacked.begin(), unpacked.end(),
                                 [&](const UnpackedFont& u) { return entry.sha256 == u.packedSha256; });
    if (it == unpacked.end()) return std::nullopt;
    return UnpackedCopy{&*it, QDir(config_.shippedDir).filePath(QString::fromUtf8(it->file))};
}

bool FontService::loadUnpacked(const FontCatalogEntry& entry) {
    const auto copy = unpackedCopyOf(entry);
    if (!copy || !QFileInfo::exists(copy->path)) return false;
    UnpackedCheck check;
    if (const auto ahead = checks_.find(entry.sha256); ahead != checks_.end()) {
        const std::shared_ptr<PendingCheck> pending = std::move(ahead->second);
        checks_.erase(ahead);
        pending->runUnlessTaken();
        check = pending->done.get();
    } else {
        check = checkUnpacked(copy->path, *copy->row);
    }
    if (check == UnpackedCheck::absent) return false;
    if (check == UnpackedCheck::differs) {
        log_.warn(QStringLiteral("unpacked font file refused: its length or digest differs from the build's family=") +
                  entry.family + QStringLiteral(" file=") + QString::fromUtf8(copy->row->file));
        return false;
    }
    return added(entry, QFontDatabase::addApplicationFont(copy->path));
}

FontService::UnpackedCheck FontService::checkUnpacked(const QString& path, const UnpackedFont& unpacked) {
    QFile file(path);
    if (!file.exists()) return UnpackedCheck::absent;
    // Read through in pieces to check it, then opened by the font system from the file itself:
    // only the pages it draws from are ever in memory.
    QCryptographicHash digest(QCryptographicHash::Blake2b_256);
    if (file.size() != unpacked.length || !file.open(QIODevice::ReadOnly) || !digest.addData(&file) ||
        digest.result().toHex() != QByteArray(unpacked.blake2b256))
        return UnpackedCheck::differs;
    return UnpackedCheck::intact;
}

int FontService::checkWorkers() { return std::clamp(QThread::idealThreadCount() - 1, 1, 2); }

void FontService::checkAhead() {
    if (config_.shippedDir.isEmpty()) return;
    auto jobs = std::make_shared<std::vector<std::shared_ptr<PendingCheck>>>();
    for (const auto& e : config_.catalog.entries()) {
        if (!e.subset.isEmpty() || loadedDigests_.contains(e.sha256) || fontsInDatabase().contains(keyOf(e)) ||
            checks_.count(e.sha256))
            continue;
        const auto copy = unpackedCopyOf(e);
        if (!copy) continue;
        auto job = std::make_shared<PendingCheck>(copy->path, *copy->row);
        checks_.emplace(e.sha256, job);
        jobs->push_back(std::move(job));
    }
    if (jobs->empty()) return;
    std::erase_if(checkers_, [](const std::future<void>& w) { return w.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    // The largest first: the loads in catalog order come to the small ones before a worker does,
    // and check those themselves.
    std::stable_sort(jobs->begin(), jobs->end(),
                     [](const auto& a, const auto& b) { return a->unpacked.length > b->unpacked.length; });
    for (int i = 0; i < checkWorkers(); ++i)
        checkers_.push_back(std::async(std::launch::async, [jobs] {
            for (const auto& job : *jobs) job->runUnlessTaken();
        }));
}

bool FontService::loadShipped(const FontCatalogEntry& entry) {
    // Fonts belong to a GUI application; a process without one (a tool, a core test) draws nothing.
    if (config_.shippedDir.isEmpty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    if (adopt(entry)) return true;
    // The build's unpacked copy first: a packed file is unpacked again each time it is opened.
    if (loadUnpacked(entry)) return true;
    QFile file(QDir(config_.shippedDir).filePath(entry.file));
    // Larger than the catalog says is refused without reading it all.
    if (!file.exists() || file.size() != entry.length || !file.open(QIODevice::ReadOnly)) {
        if (file.exists())
            log_.warn(QStringLiteral("shipped font file refused: its length differs from the catalog family=") +
                      entry.family + QStringLiteral(" file=") + entry.file);
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (!matchesCatalog(bytes, entry)) {
        log_.warn(QStringLiteral("shipped font file refused: its SHA-256 differs from the catalog family=") +
                  entry.family + QStringLiteral(" file=") + entry.file);
        return false;
    }
    return load(entry, bytes);
}

bool FontService::loadCached(const QString& family, std::optional<int> weight) {
    auto entries = config_.catalog.forFamily(family);
    if (weight) entries.removeIf([&](const FontCatalogEntry& e) { return e.weight != *weight; });
    for (const auto& e : entries) {
        if (!loadedDigests_.contains(e.sha256)) loadShipped(e);
    }
    if (config_.cacheDir.isEmpty()) return isLoaded(family);
    network();
    for (const auto& e : entries) {
        if (loadedDigests_.contains(e.sha256) || adopt(e)) continue;
        if (auto bytes = cache_->readVerified(e)) load(e, *bytes);
    }
    return isLoaded(family);
}

bool FontService::loadCachedQuietly(const QString& family, std::optional<int> weight) {
    const QSignalBlocker quiet(QCoreApplication::instance());
    return loadCached(family, weight);
}

void FontService::loadCutFaces() {
    if (config_.shippedDir.isEmpty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    const QSignalBlocker quiet(QCoreApplication::instance());
    for (const CutFace& face : cutFaces()) {
        const QString family = QString::fromUtf16(face.family);
        const QString text = QString::fromUtf16(face.text);
        if (cutFamilies_.contains(text)) continue;
        const QByteArray key = (config_.shippedDir + u'\n').toUtf8() + face.blake2b256;
        if (const auto it = fontsInDatabase().constFind(key);
            it != fontsInDatabase().constEnd() && QFontDatabase::applicationFontFamilies(it->id) == it->families) {
            cutFamilies_.insert(text, family);
            continue;
        }
        const QString path = QDir(config_.shippedDir).filePath(QString::fromUtf8(face.file));
        const UnpackedCheck check = checkUnpacked(path, UnpackedFont{"", face.file, face.blake2b256, face.length});
        if (check != UnpackedCheck::intact) {
            if (check == UnpackedCheck::differs)
                log_.warn(QStringLiteral("cut font file refused: its length or digest differs from the build's family=") +
                          family + QStringLiteral(" file=") + QString::fromUtf8(face.file));
            continue;
        }
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (!families.contains(family)) {
            log_.warn(QStringLiteral("cut font file could not be loaded family=") + family);
            continue;
        }
        fontsInDatabase().insert(key, {id, families});
        cutFamilies_.insert(text, family);
    }
}

void FontService::loadEveryFamily() {
    QStringList families;
    for (const auto& e : config_.catalog.entries())
        if (!families.contains(e.family)) families << e.family;
    const qsizetype before = fontsInDatabase().size();
    for (const QString& family : families) loadCachedQuietly(family);
    loadCutFaces();
    // Told once: every text lays itself out again when told.
    if (fontsInDatabase().size() != before) announceFontDatabaseChanged();
}

QCoro::Task<bool> FontService::ensureFamily(QString family) {
    const auto entries = config_.catalog.forFamily(family);
    if (entries.isEmpty() || config_.cacheDir.isEmpty() || inFlight_.contains(family)) co_return isLoaded(family);
    inFlight_.insert(family);
    network();
    auto alive = alive_;
    for (const auto& e : entries) {
        if (loadedDigests_.contains(e.sha256) || adopt(e)) continue;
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
