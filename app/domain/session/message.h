#pragma once

#include "app/domain/cell/cell_enums.h"
#include "app/domain/session/json_read.h"
#include "app/domain/session/session_env.h"

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace lintra {

// Fields of a row that copyWith may change; an absent field keeps the current value.
struct MessagePatch {
    std::optional<bool> completed;
    std::optional<QString> content;
    std::optional<bool> error;
    std::optional<QString> language;
    std::optional<SourceMode> origin;
    std::optional<QString> rawContent;
    std::optional<CellRole> role;
    std::optional<int> userColN;
};

// One row of a column. Immutable: a change is a copy.
struct Message {
    QString id;
    std::int64_t seq = -1;
    std::optional<QString> sourceMsgId;
    std::int64_t timestamp = 0;
    CellRole role = CellRole::source;
    QString content;
    QString rawContent;
    SourceMode origin = SourceMode::speak;
    QString language;
    int userColN = -1;
    bool error = false;
    QStringList audio;
    QString speechType;
    bool completed = false;
    // A spoken row whose take began after its speech did: how many milliseconds of it the input no
    // longer held when the take opened. Stored only when set, so older rooms and readers do without.
    std::optional<int> startLostMs;

    bool operator==(const Message&) const = default;

    // id, seq, sourceMsgId, timestamp, audio, speechType and startLostMs are always kept.
    Message copyWith(const MessagePatch& patch) const;

    Json toJson() const;
    // Throws JsonTypeError or std::invalid_argument on a value the row cannot hold.
    static Message fromJson(const Json& map, const SessionEnv& env);
};

size_t qHash(const Message& m, size_t seed = 0);

// For a failed row: the words shown before the failure marker ("⚠ "), trimmed; empty when there are none.
QString wordsBeforeFailure(const QString& content);

}  // namespace lintra
