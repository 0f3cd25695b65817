#pragma once

#include "app/domain/session/json_read.h"
#include "app/domain/session/message.h"
#include "app/domain/session/row_list.h"
#include "app/domain/session/session_env.h"

#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace lintra {

// Fields of a column that copyWith may change; an absent field keeps the current value, and
// personaId given as an empty inner optional clears the persona.
struct ColumnPatch {
    std::optional<std::optional<int>> channel;
    std::optional<int> displayN;
    std::optional<QString> language;
    std::optional<QList<Message>> messages;
    std::optional<QString> name;
    std::optional<std::optional<QString>> personaId;
};

// A column's rows read ahead of the column itself, as the streaming room reader delivers them:
// the rows, or the failure of the first row that could not be read.
struct ReadRows {
    QList<Message> rows;
    std::exception_ptr error;
};

// One column of a room with its rows in arrival order. Immutable: a change is a copy.
struct Column {
    int colN = 0;
    QString colUuid;
    QString language;
    QString name;
    std::optional<int> channel;
    int displayN = 0;  // 0 or less: none set, the room uses colN + 1
    RowList chatList;
    std::optional<QString> personaId;

    // colUuid takes no part.
    bool operator==(const Column& o) const {
        return colN == o.colN && language == o.language && name == o.name && channel == o.channel &&
               displayN == o.displayN && personaId == o.personaId && chatList == o.chatList;
    }

    // colN and colUuid never change.
    Column copyWith(const ColumnPatch& patch) const;

    bool existMessage(std::int64_t ts) const;
    bool hasLanguage() const { return !language.isEmpty(); }
    // Language, "-" and name: the column's CSV header.
    QString displayName() const { return language + QLatin1Char('-') + name; }

    Json toJson() const;
    // Throws JsonTypeError or std::invalid_argument on a value the column cannot hold.
    // With `read`, the rows are those and the map's "chatList" is only checked to be a list.
    static Column fromJson(const Json& map, const SessionEnv& env, const ReadRows* read = nullptr);
};

size_t qHash(const Column& c, size_t seed = 0);

}  // namespace lintra
