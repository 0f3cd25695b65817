/*
 * Loads the device's debug information into memory and derives the base name of the log file from
 * the room. load() parses the file into a local DebugInfo and copies it to the members only when
 * all of it was good; a failure clears them. initWithRoom() runs that load and then switches the
 * log base, which appliedBase_ guards against repeats.
 */
#include "app/features/log_upload/files/debug_info_store.h"

#include "app/domain/json/bounded_json.h"
#include "app/features/log_upload/model/log_upload_types.h"
#include "platform/files/regular_file.h"

#include <QFile>
#include <QFileInfo>

namespace lintra {

namespace {

// An absent key and a JSON null both give nullopt; another type than text throws, which makes
// load() discard the whole file.
std::optional<QString> optionalTextField(const nlohmann::ordered_json& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw std::invalid_argument(std::string("debug_info: \"") + key + "\" is not a text");
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

DebugInfo DebugInfo::fromJson(const nlohmann::ordered_json& map) {
    DebugInfo info;
    info.name = optionalTextField(map, "name").value_or(QString());
    info.log = optionalTextField(map, "log").value_or(QString());
    if (const auto at = optionalTextField(map, "updatedAt")) {
        // A text that is no ISO time only leaves updatedAt absent, while the name and log are
        // still taken.
        const QDateTime parsed = QDateTime::fromString(*at, Qt::ISODateWithMs);
        if (parsed.isValid()) info.updatedAt = parsed;
    }
    return info;
}

QCoro::Task<> DebugInfoStore::load() {
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> locating = parts_.locateFile();
        const QString path = co_await std::move(locating);
        const FileRead read = readRegularFile(path, std::int64_t(kMaxFileBytes));
        // Returns before the members are touched, so values from an earlier load survive a missing
        // file.
        if (read.fault == FileFault::missing) co_return;
        if (!read.ok()) throw std::runtime_error(read.message.toStdString());
        const QByteArray& bytes = read.bytes;
        const nlohmann::ordered_json j =
            readBoundedJson(std::string_view(bytes.constData(), bytes.size()), JsonReadLimits{kMaxFileBytes, 16});
        if (!j.is_object()) throw std::invalid_argument("debug_info is not a JSON object");
        const DebugInfo info = DebugInfo::fromJson(j);
        name_ = info.name;
        log_ = info.log;
        updatedAt_ = info.updatedAt;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        infoLog_.warn(QStringLiteral("load debug_info failed; reset"), LogError::of(failure));
        name_.clear();
        log_.clear();
        updatedAt_.reset();
    }
}

QCoro::Task<> DebugInfoStore::initWithRoom(QString room) {
    QCoro::Task<> loading = load();
    // load() keeps its failures to itself, so the log base is applied even when the debug
    // information is unreadable.
    co_await std::move(loading);
    _applyChatLogFileBase(room);
}

QString DebugInfoStore::chatLogBaseFor(const QString& room) {
    return QStringLiteral("lintra-chat_") + sanitizeUploadName(room.isEmpty() ? QStringLiteral("startup") : room);
}

void DebugInfoStore::_applyChatLogFileBase(const QString& room) {
    const QString base = chatLogBaseFor(room);
    // appliedBase_ is empty at first and an empty optional equals no text, so the first call
    // always switches.
    if (appliedBase_ == base) return;
    appliedBase_ = base;
    parts_.setLogBaseName(base);
    lifecycleLog_.info(QStringLiteral("log file base set to ") + base);
}

}  // namespace lintra
