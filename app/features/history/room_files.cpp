/*
 * Turns room names into checked paths, and reads, writes, lists and reshapes the JSON files at
 * them. The readers and writeBytes take a path as given, so it has to come from pathInside or
 * listRoomFiles, which check the name. A read loads the bytes under a size limit, then parses them
 * into a JSON map or straight into a Session; read and syntax failures come out as RoomFileError.
 * The remaining functions work on a map already in memory, and no changeable state is shared
 * between calls.
 */
#include "app/features/history/room_files.h"

#include "app/domain/json/bounded_json.h"
#include "app/features/settings/repository/settings_file_writer.h"
#include "platform/files/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lintra::room_files {

using namespace json_read;

// ".." is refused anywhere in the name, so "a..b" fails too, while "." alone passes here and is
// turned away only by isImportableName.
bool isUsableName(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1String(".."))) return false;
    for (const QChar ch : name) {
        const char16_t u = ch.unicode();
        if (u < 0x20 || u == 0x7F || u == u'/' || u == u'\\' || u == u':') return false;
    }
    return !QDir::isAbsolutePath(name);
}

bool isImportableName(const QString& name) {
    if (!isUsableName(name) || name == QLatin1String(".") || !name.isValidUtf16()) return false;
    // The limit counts UTF-8 bytes, not characters. ".json.tmp" takes 9 of the 255 and leaves 246:
    // 82 characters of three bytes each just fit, 83 make 258 and are refused.
    if ((name + QStringLiteral(".json.tmp")).toUtf8().size() > kMaxFileNameBytes) return false;
    // Whole code points are tested, because a format character beyond U+FFFF is two surrogates in
    // UTF-16 and neither half has the category Other_Format.
    for (const char32_t u : QStringView(name).toUcs4()) {
        if (QChar::category(u) == QChar::Other_Format) return false;
    }
    return true;
}

std::optional<QString> pathInside(const QString& dir, const QString& name) {
    if (!isUsableName(name)) return std::nullopt;
    // Both sides are made absolute and cleaned before they are compared, so a relative dir or one
    // with a trailing slash still equals the parent of its own files.
    const QString folder = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + name + QStringLiteral(".json"));
    if (QFileInfo(path).absolutePath() != folder) return std::nullopt;
    return path;
}

namespace {

QByteArray readFile(const QString& path) {
    // A link to a device (/dev/zero) would be read without end, a pipe would block for good.
    FileRead read = readRegularFile(path, std::int64_t(kMaxRoomFileBytes));
    if (!read.ok()) throw RoomFileError(read.message.toStdString());
    return std::move(read.bytes);
}

Json readRoom(const QString& path, const JsonSkip* skip) {
    const QByteArray bytes = readFile(path);
    Json map;
    try {
        const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
        const JsonReadLimits limits{kMaxRoomFileBytes, kMaxJsonDepth};
        map = skip ? readBoundedJson(text, limits, *skip) : readBoundedJson(text, limits);
    } catch (const JsonReadError& e) {
        throw RoomFileError("not JSON: " + path.toStdString() + ": " + e.what());
    }
    if (!map.is_object()) throw RoomFileError("not a room: " + path.toStdString());
    return map;
}

}  // namespace

Json readRoomMap(const QString& path) { return readRoom(path, nullptr); }

Session readRoomText(std::string_view text, const QString& fileName, SessionEnv env) {
    try {
        return Session::fromJsonText(text, JsonReadLimits{kMaxRoomFileBytes, kMaxJsonDepth}, std::move(env), fileName);
    } catch (const JsonReadError& e) {
        throw RoomFileError(std::string("not JSON: ") + fileName.toStdString() + ": " + e.what());
    }
}

Session readRoom(const QString& path, const QString& fileName, SessionEnv env) {
    const QByteArray bytes = readFile(path);
    try {
        return Session::fromJsonText(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                     JsonReadLimits{kMaxRoomFileBytes, kMaxJsonDepth}, std::move(env), fileName);
    } catch (const JsonReadError& e) {
        throw RoomFileError("not JSON: " + path.toStdString() + ": " + e.what());
    }
}

Json readRoomHead(const QString& path) {
    static const JsonSkip rows{{"chatColumns", "*", "chatList"}};
    return readRoom(path, &rows);
}

void writeBytes(const QString& path, std::string_view bytes) {
    try {
        // Transcripts are private: the room file is its owner's only.
        writeFileAtomically(path, bytes, /*ownerOnly=*/true);
    } catch (const SettingsSaveError& e) {
        throw RoomFileError(e.what());
    }
}

// {"title":"A","chatColumns":[{"x":1,"chatList":[r1,r2]},7]} becomes
// {"title":"A","chatColumns":[{"x":1,"chatList":[]},{}]}: the number and order of the columns
// stay, and a column that is no object turns into an empty one. A chatColumns that is no array is
// copied as it is.
Json lightMapOf(const Json& room) {
    Json out = Json::object();
    if (!room.is_object()) return out;
    // The keys of a parsed object are distinct already: appended as they come, without the
    // ordered map's search per key, which made a room of many keys quadratic.
    auto& members = out.get_ref<Json::object_t&>();
    members.reserve(room.size());
    for (auto it = room.begin(); it != room.end(); ++it) {
        if (it.key() != "chatColumns" || !it->is_array()) {
            members.emplace_back(it.key(), it.value());
            continue;
        }
        Json columns = Json::array();
        columns.get_ref<Json::array_t&>().reserve(it->size());
        for (const Json& c : *it) {
            Json column = Json::object();
            if (c.is_object()) {
                auto& fields = column.get_ref<Json::object_t&>();
                fields.reserve(c.size());
                // chatList becomes an empty array whatever it held, and since the choice is made
                // before the value is taken, its rows are not copied.
                for (auto ci = c.begin(); ci != c.end(); ++ci)
                    fields.emplace_back(ci.key(), ci.key() == "chatList" ? Json::array() : ci.value());
            }
            columns.push_back(std::move(column));
        }
        members.emplace_back(it.key(), std::move(columns));
    }
    return out;
}

void forEachRowOf(const Json& room, const std::function<void(const Json& row)>& visit) {
    const Json& columns = member(room, "chatColumns");
    if (!columns.is_array()) return;
    for (const Json& c : columns) {
        const Json& rows = member(c, "chatList");
        if (!rows.is_array()) continue;
        for (const Json& r : rows) visit(r);
    }
}

// Paths come out as stored, in row order and with duplicates kept; entries that are not strings
// are left out.
QStringList audioPathsOf(const Json& room) {
    QStringList out;
    forEachRowOf(room, [&](const Json& r) {
        const Json& audio = member(r, "audio");
        if (!audio.is_array()) return;
        for (const Json& a : audio)
            if (a.is_string()) out << toQ(a.get<std::string>());
    });
    return out;
}

std::vector<std::pair<QString, QString>> listRoomFiles(const QString& dir) {
    std::vector<std::pair<QString, QString>> out;
    const QFileInfoList files = QDir(dir).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QFileInfo& f : files) {
        // Only the last suffix is cut off, so "a.b.json" is the room "a.b". A file whose name
        // pathInside refuses is left out without an error.
        const QString name = f.completeBaseName();
        if (auto path = pathInside(dir, name)) out.emplace_back(name, *path);
    }
    return out;
}

}  // namespace lintra::room_files
