#include "app/features/history/room_files.h"

#include "app/domain/json/bounded_json.h"
#include "app/features/settings/repository/settings_file_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lintra::room_files {

using namespace json_read;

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
    if ((name + QStringLiteral(".json.tmp")).toUtf8().size() > kMaxFileNameBytes) return false;
    for (const char32_t u : QStringView(name).toUcs4()) {
        if (QChar::category(u) == QChar::Other_Format) return false;
    }
    return true;
}

std::optional<QString> pathInside(const QString& dir, const QString& name) {
    if (!isUsableName(name)) return std::nullopt;
    const QString folder = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + name + QStringLiteral(".json"));
    if (QFileInfo(path).absolutePath() != folder) return std::nullopt;
    return path;
}

Json readRoomMap(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw RoomFileError("cannot open " + path.toStdString());
    if (std::size_t(f.size()) > kMaxRoomFileBytes) throw RoomFileError("too large: " + path.toStdString());
    const QByteArray bytes = f.readAll();
    Json map;
    try {
        map = readBoundedJson(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                              JsonReadLimits{kMaxRoomFileBytes, kMaxJsonDepth});
    } catch (const JsonReadError& e) {
        throw RoomFileError("not JSON: " + path.toStdString() + ": " + e.what());
    }
    if (!map.is_object()) throw RoomFileError("not a room: " + path.toStdString());
    return map;
}

void writeBytes(const QString& path, std::string_view bytes) {
    try {
        // Transcripts are private: the room file is its owner's only.
        writeFileAtomically(path, bytes, /*ownerOnly=*/true);
    } catch (const SettingsSaveError& e) {
        throw RoomFileError(e.what());
    }
}

Json lightMapOf(const Json& room) {
    Json out = Json::object();
    if (!room.is_object()) return out;
    for (auto it = room.begin(); it != room.end(); ++it) {
        if (it.key() != "chatColumns" || !it->is_array()) {
            out[it.key()] = it.value();
            continue;
        }
        Json columns = Json::array();
        for (const Json& c : *it) {
            Json column = Json::object();
            if (c.is_object())
                for (auto ci = c.begin(); ci != c.end(); ++ci) column[ci.key()] = ci.key() == "chatList" ? Json::array() : ci.value();
            columns.push_back(std::move(column));
        }
        out["chatColumns"] = std::move(columns);
    }
    return out;
}

QStringList audioPathsOf(const Json& room) {
    QStringList out;
    const Json& columns = member(room, "chatColumns");
    if (!columns.is_array()) return out;
    for (const Json& c : columns) {
        const Json& rows = member(c, "chatList");
        if (!rows.is_array()) continue;
        for (const Json& r : rows) {
            const Json& audio = member(r, "audio");
            if (!audio.is_array()) continue;
            for (const Json& a : audio)
                if (a.is_string()) out << toQ(a.get<std::string>());
        }
    }
    return out;
}

std::vector<std::pair<QString, QString>> listRoomFiles(const QString& dir) {
    std::vector<std::pair<QString, QString>> out;
    const QFileInfoList files = QDir(dir).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QFileInfo& f : files) {
        const QString name = f.completeBaseName();
        if (auto path = pathInside(dir, name)) out.emplace_back(name, *path);
    }
    return out;
}

}  // namespace lintra::room_files
