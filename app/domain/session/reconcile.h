#pragma once

#include "app/domain/session/column.h"
#include "app/domain/session/json_read.h"
#include "app/domain/session/session.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace lintra {

// A column that lacks a usable translation of an utterance some other column holds.
struct ReconcileHole {
    int col = 0;            // the column lacking the translation
    std::int64_t ts = 0;    // the utterance timestamp
    QString text;           // the text to translate, from the truth row
    QString lang;           // the language of that text
    int creator = -1;       // column number of the utterance's creator, -1 when unknown
    bool operator==(const ReconcileHole&) const = default;
    QString toString() const;
};

size_t qHash(const ReconcileHole& h, size_t seed = 0);

// Whether a translation for (column number, timestamp) is held back by the cell engine.
using IsDeferred = std::function<bool(int, std::int64_t)>;

// Every hole of the live columns, timestamp by timestamp, columns in column order.
QList<ReconcileHole> reconcilePlan(const Session& session, const IsDeferred& isDeferred, const QSet<int>& liveColumns);
// The hole refreshed with the current truth when it still exists.
std::optional<ReconcileHole> recheckHole(const Session& session, const Column& column, const ReconcileHole& hole,
                                         const IsDeferred& isDeferred);
// Timestamp -> the column number that created the utterance.
QHash<std::int64_t, int> creatorByTimestamp(const Session& session);

struct SpeakerRef {
    int userColN = -1;
    QString name;
    QString lang;
    bool operator==(const SpeakerRef&) const = default;
    // {"n": one-based speaker number, "name", "lang"}
    Json toDescriptor() const;
};

std::optional<SpeakerRef> speakerOf(const Session& session, int userColN);
std::optional<Json> speakerDescriptor(const Session& session, int userColN);

// The room's recent speech as at most 1500 characters, oldest first, one utterance per line.
QString roomContext(const Session& session);

}  // namespace lintra
