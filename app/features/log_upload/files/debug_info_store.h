#pragma once
// The device's debug information, read from "debug_info.json" (never written here), which every
// upload bundle carries; and the naming of the per-room log file "lintra-chat_<room>".

#include "app/infrastructure/logging/app_log.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <stdexcept>

namespace lintra {

struct DebugInfo {
    QString name;
    QString log;
    std::optional<QDateTime> updatedAt;  // absent when missing or unreadable, never made up

    // Throws std::invalid_argument for a field of the wrong type.
    static DebugInfo fromJson(const nlohmann::ordered_json& map);
};

class DebugInfoStore {
public:
    static constexpr std::size_t kMaxFileBytes = 1 << 20;

    struct Parts {
        std::function<QCoro::Task<QString>()> locateFile;        // "debug_info.json" in the storage root
        std::function<void(const QString& base)> setLogBaseName;  // the logging service's switch
    };

    // infoLog: "debug.info"; lifecycleLog: "log.upload.lifecycle".
    DebugInfoStore(AppLogger infoLog, AppLogger lifecycleLog, Parts parts)
        : infoLog_(std::move(infoLog)), lifecycleLog_(std::move(lifecycleLog)), parts_(std::move(parts)) {}

    // Never raises; a file that is gone leaves the values as they are.
    QCoro::Task<> load();
    QCoro::Task<> initWithRoom(QString room);
    // Switches the log file to the room's log; the same base twice switches once.
    void _applyChatLogFileBase(const QString& room);

    // "lintra-chat_" and the sanitised room, "startup" for none.
    static QString chatLogBaseFor(const QString& room);

    const QString& name() const { return name_; }
    const QString& log() const { return log_; }
    const std::optional<QDateTime>& updatedAt() const { return updatedAt_; }
    const std::optional<QString>& appliedBase() const { return appliedBase_; }

private:
    AppLogger infoLog_;
    AppLogger lifecycleLog_;
    Parts parts_;
    QString name_;
    QString log_;
    std::optional<QDateTime> updatedAt_;
    std::optional<QString> appliedBase_;
};

}  // namespace lintra
