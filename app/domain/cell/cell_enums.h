#pragma once

#include <QString>

#include <cstdint>

namespace lintra {

// A point of the monotonic clock in milliseconds since the epoch.
using MonoMs = std::int64_t;

// Role of a row: the speaker's own text, or text produced for another column.
enum class CellRole { source, translation };

// What an answer cell is producing.
enum class CellKind { translate, selfcheck, summary, backfill, shortPreview };

// Mode of a streamed request; the cell opens with the CellKind of the same name.
enum class TranslationMode { translate, selfcheck, summary };

// Whether an utterance was spoken or is an assistant answer.
enum class SourceMode { speak, vexa };

// "user" -> source, "assistant" -> translation; anything else throws std::invalid_argument.
CellRole cellRoleFromApiString(const QString& text);
QString cellRoleToApiString(CellRole role);

// The member name; an unknown name throws std::invalid_argument.
SourceMode sourceModeFromWire(const QString& name);
QString sourceModeName(SourceMode mode);

QString cellKindName(CellKind kind);
CellKind cellKindOf(TranslationMode mode);
// The gateway action of a streamed request, e.g. "translate@v1".
QString actionOf(TranslationMode mode);

}  // namespace lintra
