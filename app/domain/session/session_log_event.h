#pragma once

#include "app/domain/session/json_read.h"

#include <QString>

#include <optional>

namespace lintra {

// A diagnostic event of a room, handed to its log sink.
struct SessionLogEvent {
    int displayN = 0;   // display number of the column
    int msgIndex = 0;   // 1-based ordinal of the row's timestamp
    QString name;
    Json data = Json::object();
    std::optional<QString> text;
    bool operator==(const SessionLogEvent&) const = default;
};

// How ending an audio take was handled by the session engine.
enum class TakeEnd { landed, none, removed };

}  // namespace lintra
