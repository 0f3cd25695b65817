#pragma once
// Rooms out of the application and back in: one room or every room as CSV, every room as one JSON
// archive, and the import of such an archive. Files go to the export folders under "Lintra_data"
// in the documents folder.

#include "app/features/history/chat_history.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace lintra {

class SessionProvider;

// What the exports ask of the desktop. The settings screens set the picker; without one no file
// is ever chosen.
struct ExportDesktop {
    // The path of one ".json" file the user chose, none when nothing was chosen.
    std::function<QCoro::Task<std::optional<QString>>()> pickArchiveFile = []() -> QCoro::Task<std::optional<QString>> {
        co_return std::nullopt;
    };
    // Opens the folder in the system's file browser; false when the system declines.
    std::function<bool(const QUrl&)> openFolder;
};
extern const Provider<ExportDesktop> exportDesktopProvider;

// How an archive names its maker: the resolved device name, and the application version
// ("<version>+<build>").
struct ExportIdentity {
    std::function<QCoro::Task<QString>(Container&)> deviceName;
    std::function<QString()> appVersion;
};
extern const Provider<ExportIdentity> exportIdentityProvider;

struct ArchiveExport {
    int count = 0;
    QString file;
};

// Writes the live room, then the room at the position as CSV; none when it has no file.
QCoro::Task<std::optional<QString>> exportSessionCsv(Container& c, SessionProvider& holder, int position);
// Writes the live room, then every stored room as CSV; the number of files written.
QCoro::Task<int> exportAllCsv(Container& c);
// Writes the live room, then every stored room that can be read into one archive named after
// `name`; with no room to write, no file is written (the count is 0 and the file empty).
QCoro::Task<ArchiveExport> exportArchive(Container& c, QString name);
// The name offered for an archive: the device name and the time.
QCoro::Task<QString> suggestedArchiveBaseName(Container& c);
// None when no file was chosen; throws ArchiveFormatError for a file that is not an archive.
// `progress` hears how far the import is.
QCoro::Task<std::optional<ImportCounts>> importArchiveFromPicker(Container& c, ImportProgress progress = {});
// Reads an archive file on the worker and imports it; throws ArchiveFormatError.
QCoro::Task<ImportCounts> importArchiveFile(Container& c, QString path, ImportProgress progress = {});
QCoro::Task<bool> openExportFolder(Container& c, QString folder);

}  // namespace lintra
