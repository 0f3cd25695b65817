/*
 * Carries rooms from the chat history into CSV files or one JSON archive, and brings such an
 * archive back in. The exports share one path: flush the live room, take stored JSON from the
 * history, settle folder, names and time, then hand these values to inBackground(), which builds
 * and writes the files. The container is used only outside the worker lambdas, so a room that does
 * not read comes back as data and is logged after the await. Import runs the other way: the worker
 * reads the file and the history takes its text. The two providers at the end hold the naming and
 * desktop functions, which can be replaced.
 */
#include "app/features/exports/conversation_export.h"

#include "app/domain/clock/mono_clock.h"
#include "app/domain/session/conversation_archive.h"
#include "app/domain/session/export_names.h"
#include "app/domain/session/session_csv.h"
#include "app/features/history/background_work.h"
#include "app/features/history/room_files.h"
#include "app/features/session/state/session_provider.h"
#include "app/features/settings/state/device_name.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "platform/files/regular_file.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSet>

namespace lintra {

namespace {

AppLogger exportLog(Container& c) { return appLog(c).get(QStringLiteral("export")); }

// Flushes the session held by sessionProvider; exportSessionCsv() flushes the holder it was given
// instead.
QCoro::Task<> flushLive(Container& c) {
    auto flush = c.read(sessionProvider).flushHistory();
    co_await std::move(flush);
}

// A spreadsheet that guesses a CSV's encoding reads UTF-8 only after its byte-order mark.
void writeCsv(const QString& path, const QString& text) {
    const QByteArray bytes = QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
    room_files::writeBytes(path, std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// The CSV of a stored room and the name it is exported under, or why the room does not read.
// Made on the worker: the table of a long room takes a while.
struct RoomCsv {
    // The bare file name as csvOf() makes it; exportSessionCsv() replaces it with the full path
    // before handing it on.
    QString name;
    QString text;
    // The exception's text. Empty means that the room was read and that name and text are set.
    std::string unreadable;
};
RoomCsv csvOf(const Json& map, std::int64_t nowMs) {
    // The exception is turned into a value here so that one broken room does not end the loop in
    // exportAllCsv().
    try {
        // The room's clock is pinned to nowMs, so reading it and making its table use the same
        // instant, as do all rooms of one export.
        const Session room = Session::fromJson(map, SessionEnv::standard([nowMs] { return nowMs; }));
        return RoomCsv{sessionCsvFileName(room.createdAt(), room.title()), sessionCsv(room, nowMs), {}};
    } catch (const std::exception& e) {
        return RoomCsv{{}, {}, e.what()};
    }
}

// Needs the container, so it is called after the worker's result has been awaited and not from the
// worker.
void logUnreadable(Container& c, const RoomCsv& csv) {
    exportLog(c).warn(QStringLiteral("csv export skipped a room that does not read: ") + QString::fromStdString(csv.unreadable));
}

QCoro::Task<QString> deviceNameOf(Container& c) {
    auto resolving = c.read(exportIdentityProvider).deviceName(c);
    co_return co_await std::move(resolving);
}

}  // namespace

QCoro::Task<std::optional<QString>> exportSessionCsv(Container& c, SessionProvider& holder, int position) {
    ChatHistory& history = c.read(chatHistoryProvider);
    // The position indexes the history's list, so anything outside it ends the export before the
    // flush.
    if (position < 0 || position >= history.state().size()) co_return std::nullopt;
    // The room is named before the flush: saving the live room may sort it in ahead of this one.
    const QString fileName = history.state()[position].filename();
    auto flush = holder.flushHistory();
    co_await std::move(flush);
    auto stored = history.storedMap(fileName);
    const std::optional<Json> map = co_await std::move(stored);
    // The history may have no stored map under that name; this gives the caller none, just as an
    // unreadable room does.
    if (!map) co_return std::nullopt;
    const QString path = co_await appStoragePaths(c).csvExportDir();
    const std::int64_t now = monoClock(c).nowWallMs();
    // The worker gets its own copies of map, time and path and holds no reference into the
    // coroutine or the container.
    auto writing = inBackground<RoomCsv>(c.read(backgroundWorkProvider), [map = *map, now, path] {
        RoomCsv csv = csvOf(map, now);
        if (csv.unreadable.empty()) {
            // The full path goes back in the result, as the caller is given the name of the file
            // written.
            csv.name = QDir(path).filePath(csv.name);
            writeCsv(csv.name, csv.text);
        }
        return csv;
    });
    const RoomCsv csv = co_await std::move(writing);
    if (!csv.unreadable.empty()) {
        logUnreadable(c, csv);
        co_return std::nullopt;
    }
    exportLog(c).info(QStringLiteral("session csv exported file=") + csv.name);
    co_return csv.name;
}

QCoro::Task<int> exportAllCsv(Container& c) {
    auto flush = flushLive(c);
    co_await std::move(flush);
    auto collecting = c.read(chatHistoryProvider).storedMaps();
    std::vector<Json> maps = co_await std::move(collecting);
    const QString folder = co_await appStoragePaths(c).csvExportDir();
    const std::int64_t now = monoClock(c).nowWallMs();
    // Tables and files are made on the worker, so the window keeps drawing however many rooms there are.
    auto writing = inBackground<std::pair<int, std::vector<RoomCsv>>>(
        c.read(backgroundWorkProvider), [maps = std::move(maps), folder, now] {
            std::vector<RoomCsv> unreadable;
            QSet<QString> written;
            for (const Json& map : maps) {
                RoomCsv csv = csvOf(map, now);
                if (!csv.unreadable.empty()) {
                    unreadable.push_back(std::move(csv));
                    continue;
                }
                // Two rooms begun in the same second under the same title would share a name; the
                // second gets a counter rather than replacing the first.
                QString name = csv.name;
                // chopped(4) takes off ".csv", so names from sessionCsvFileName() must end in it.
                // If "a.csv" is taken, "a-2.csv" is tried, then "a-3.csv"; each try starts from
                // csv.name, so the counters do not pile up.
                for (int n = 2; written.contains(name); ++n) name = csv.name.chopped(4) + QStringLiteral("-%1.csv").arg(n);
                written.insert(name);
                writeCsv(QDir(folder).filePath(name), csv.text);
            }
            // Each readable room adds exactly one new name, so the size of the set is the number
            // of files written.
            return std::make_pair(int(written.size()), std::move(unreadable));
        });
    const std::pair<int, std::vector<RoomCsv>> result = co_await std::move(writing);
    const int count = result.first;
    for (const RoomCsv& csv : result.second) logUnreadable(c, csv);
    exportLog(c).info(QStringLiteral("all-csv exported count=%1").arg(count));
    co_return count;
}

// `name` is taken by value because it is used after several suspensions, when a caller's temporary
// could be gone.
QCoro::Task<ArchiveExport> exportArchive(Container& c, QString name) {
    auto flush = flushLive(c);
    co_await std::move(flush);
    auto collecting = c.read(chatHistoryProvider).storedMaps();
    std::vector<Json> maps = co_await std::move(collecting);
    // An archive of no rooms would only be an empty file to find later: none is written.
    if (maps.empty()) {
        exportLog(c).info(QStringLiteral("archive exported count=0 (no file)"));
        co_return ArchiveExport{0, QString()};
    }
    auto naming = deviceNameOf(c);
    const QString device = co_await std::move(naming);
    const QString version = c.read(exportIdentityProvider).appVersion();
    const std::int64_t now = monoClock(c).nowWallMs();
    const QString path = QDir(co_await appStoragePaths(c).jsonArchiveDir()).filePath(safeFileName(name) + QStringLiteral(".json"));
    // Counted before the next statement moves the maps into the worker.
    const int count = int(maps.size());
    auto writing = inBackground<int>(c.read(backgroundWorkProvider), [maps = std::move(maps), version, device, now, path] {
        room_files::writeBytes(path, ConversationArchive::encode(maps, version, device, now));
        // There is nothing to report; the 0 merely fills the result type of inBackground<int>.
        return 0;
    });
    co_await std::move(writing);
    exportLog(c).info(QStringLiteral("archive exported count=%1 file=%2").arg(count).arg(path));
    co_return ArchiveExport{count, path};
}

// Gives a name to offer, not a path: exportArchive() passes whatever name it receives through
// safeFileName() and adds ".json".
QCoro::Task<QString> suggestedArchiveBaseName(Container& c) {
    auto naming = deviceNameOf(c);
    const QString device = co_await std::move(naming);
    co_return archiveBaseName(device, monoClock(c).nowWallMs());
}

QCoro::Task<ImportCounts> importArchiveFile(Container& c, QString path, ImportProgress progress) {
    // Read on the worker: an archive may be large.
    auto reading = inBackground<std::string>(c.read(backgroundWorkProvider), [path] {
        // The user's pick may be a link; a pipe or a device behind it is refused unopened.
        const FileRead read = readRegularFile(path, std::int64_t(ConversationArchive::kMaxBytes), Links::follow);
        using Reason = ArchiveFormatError::Reason;
        // The two specific faults are tested before the general !read.ok(), which would otherwise
        // swallow them. A file that is not regular shares its reason with other read failures and
        // is told apart by the extra "notRegular" tag.
        if (read.fault == FileFault::tooLarge)
            throw ArchiveFormatError(Reason::tooLarge, "The file is larger than an archive may be (1 GiB)");
        if (read.fault == FileFault::notRegular)
            throw ArchiveFormatError(Reason::unreadableFile, "Not a regular file: " + read.message.toStdString(),
                                     QStringLiteral("notRegular"));
        if (!read.ok()) throw ArchiveFormatError(Reason::unreadableFile, "The file could not be read: " + read.message.toStdString());
        // Copied with its explicit length, so a zero byte in the file does not cut the text short.
        return std::string(read.bytes.constData(), std::size_t(read.bytes.size()));
    });
    // An ArchiveFormatError from the worker surfaces at this await, before the history has been
    // given anything.
    std::string text = co_await std::move(reading);
    auto importing = c.read(chatHistoryProvider).importArchive(std::move(text), std::move(progress));
    co_return co_await std::move(importing);
}

QCoro::Task<std::optional<ImportCounts>> importArchiveFromPicker(Container& c, ImportProgress progress) {
    auto picking = c.read(exportDesktopProvider).pickArchiveFile();
    const std::optional<QString> path = co_await std::move(picking);
    // No choice ends here with none, which keeps it apart from an import that ran and counted
    // nothing.
    if (!path) co_return std::nullopt;
    auto importing = importArchiveFile(c, *path, std::move(progress));
    co_return co_await std::move(importing);
}

QCoro::Task<bool> openExportFolder(Container& c, QString folder) {
    const QUrl url = QUrl::fromLocalFile(folder);
    // The function may be empty, and calling an empty std::function throws; the test below treats
    // that like a system that declines, with a warning and false.
    const auto& open = c.read(exportDesktopProvider).openFolder;
    if (open && open(url)) co_return true;
    exportLog(c).warn(QStringLiteral("openExportFolder declined uri=") + url.toString());
    co_return false;
}

const Provider<ExportIdentity> exportIdentityProvider{"exportIdentity", [](Container&) {
    auto identity = std::make_unique<ExportIdentity>();
    identity->deviceName = [](Container& c) -> QCoro::Task<QString> {
        // A device name held in the provider's state wins; only without one is the automatic name
        // resolved, which may suspend.
        if (const auto& name = c.read(deviceNameProvider).state()) co_return *name;
        auto resolving = autoDeviceName(c);
        co_return co_await std::move(resolving);
    };
    // Version "1.4.0" with build number "27" gives "1.4.0+27".
    identity->appVersion = [] { return BuildConfig::version() + QLatin1Char('+') + BuildConfig::buildNumber(); };
    return identity;
}};

// Only openFolder is set here. pickArchiveFile keeps its default, which chooses nothing, so
// importArchiveFromPicker() returns none until a picker is put in.
const Provider<ExportDesktop> exportDesktopProvider{"exportDesktop", [](Container&) {
    auto desktop = std::make_unique<ExportDesktop>();
    desktop->openFolder = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return desktop;
}};

}  // namespace lintra
