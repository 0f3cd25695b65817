#pragma once
// The room history folder on disk: one "<file name>.json" per room holding the room's JSON form.
// Names come from room files and imported archives, so every name is checked before it becomes a
// path, and every path is checked to stay inside the folder.

#include "app/domain/session/json_read.h"
#include "app/domain/session/session.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lintra::room_files {

// Far beyond a room of a whole day; a larger file is refused unread.
inline constexpr std::size_t kMaxRoomFileBytes = std::size_t(512) << 20;

class RoomFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One plain name: not empty, no path separator, no "..", no control character, not absolute.
bool isUsableName(const QString& name);
// A usable name that a room from elsewhere may take: one the file system can hold (255 bytes) with
// ".json" and the ".tmp" of the file's atomic writes, not ".", and without format or bidirectional
// controls (U+202E and the like), which would show a room under a name other than its file's.
bool isImportableName(const QString& name);
inline constexpr qsizetype kMaxFileNameBytes = 255;
// "<dir>/<name>.json" when the name is usable and the path stays inside dir.
std::optional<QString> pathInside(const QString& dir, const QString& name);

// The room's JSON map; throws RoomFileError when the file is missing, too large or not an object.
Json readRoomMap(const QString& path);
// The room itself, its rows built as they are read. Throws RoomFileError when the file is
// missing, too large or not JSON, and JsonTypeError or std::invalid_argument when it is no room.
Session readRoom(const QString& path, const QString& fileName, SessionEnv env);
// The room from its kept text, in the same way.
Session readRoomText(std::string_view text, const QString& fileName, SessionEnv env);
// The same without the rows of its columns, which are checked but not built: what the history
// list reads of every room file.
Json readRoomHead(const QString& path);
// Temporary file, flush to disk, rename, flush of the folder: a crash leaves the old file or the
// new one, whole. Throws RoomFileError.
void writeBytes(const QString& path, std::string_view bytes);

// The room's map without its rows: what the history list keeps of a room.
Json lightMapOf(const Json& room);
// Every row of the room's map, column by column; parts that are not arrays are passed over.
void forEachRowOf(const Json& room, const std::function<void(const Json& row)>& visit);
// Every audio reference of the room's rows.
QStringList audioPathsOf(const Json& room);

// (file name without ".json", path) of every room file in the folder.
std::vector<std::pair<QString, QString>> listRoomFiles(const QString& dir);

}  // namespace lintra::room_files
