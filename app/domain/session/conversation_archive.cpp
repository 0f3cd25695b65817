#include "app/domain/session/conversation_archive.h"

#include "app/domain/json/bounded_json.h"

#include <QDateTime>
#include <QTimeZone>

namespace lintra {

using namespace json_read;

QString isoUtc(std::int64_t epochMs) {
    return QDateTime::fromMSecsSinceEpoch(epochMs, QTimeZone::utc())
               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QLatin1Char('Z');
}

std::string ConversationArchive::encode(const std::vector<Json>& sessions, const QString& appVersion,
                                        const QString& device, std::int64_t exportedAtMs) {
    Json j = Json::object();
    j["format"] = kFormat;
    j["version"] = kVersion;
    j["exportedAt"] = str(isoUtc(exportedAtMs));
    j["appVersion"] = str(appVersion);
    j["device"] = str(device);
    Json list = Json::array();
    for (const Json& s : sessions) list.push_back(s);
    j["sessions"] = std::move(list);
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<Json> ConversationArchive::decode(std::string_view text) {
    Json root;
    try {
        root = readBoundedJson(text, JsonReadLimits{kMaxBytes, kMaxJsonDepth, OutOfRangeNumber::refuse});
    } catch (const JsonReadError& e) {
        // No archive of ours nests that deep or is that large.
        if (e.reason() == JsonReadError::Reason::tooDeep || e.reason() == JsonReadError::Reason::tooLarge)
            throw ArchiveFormatError("Not a Lintra conversations archive");
        throw ArchiveFormatError("Not a JSON file");
    }
    if (!root.is_object() || member(root, "format") != kFormat)
        throw ArchiveFormatError("Not a Lintra conversations archive");
    const Json& version = member(root, "version");
    if (!isInteger(version) || integer(version) > kVersion)
        throw ArchiveFormatError("Archive version " + textForm(version).toStdString() +
                                 " is newer than this app can read");
    auto sessions = root.find("sessions");
    if (sessions == root.end() || !sessions->is_array()) throw ArchiveFormatError("Archive has no sessions list");
    for (const Json& s : *sessions)
        if (!s.is_object()) throw ArchiveFormatError("Malformed session entry");
    std::vector<Json> out;
    out.reserve(sessions->size());
    for (Json& s : *sessions) out.push_back(std::move(s));
    return out;
}

}  // namespace lintra
