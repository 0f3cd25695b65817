#pragma once

#include "app/domain/cell/cell_enums.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace lintra::cell {

// The polish of the utterance's source text failed for good.
struct MarkUncorrected {
    QString msgId;
    bool operator==(const MarkUncorrected&) const = default;
};

// A take ended with a blank source row.
struct ShortUtteranceDiscarded {
    QString msgId;
    bool operator==(const ShortUtteranceDiscarded&) const = default;
};

// A retry was refused because the column is hidden.
struct Vacate {
    QString msgId;
    bool operator==(const Vacate&) const = default;
};

// The cell's work failed with an error that may not be retried.
struct FatalError {
    QString msgId;
    bool operator==(const FatalError&) const = default;
};

// The stall timer of the cell fired.
struct StallTimeout {
    QString msgId;
    int colN = 0;
    MonoMs retryAt = 0;
    bool operator==(const StallTimeout&) const = default;
};

// No retry is left, or a relaunch was refused.
struct RetriesExhausted {
    QString msgId;
    bool operator==(const RetriesExhausted&) const = default;
};

// A scheduled retry starts under a new sequence number.
struct Retry {
    QString msgId;
    int colN = 0;
    std::int64_t seq = 0;
    MonoMs deadline = 0;
    bool operator==(const Retry&) const = default;
};

// A failure that may be retried; outlastsHold: waiting for a retry is pointless.
struct RecoverableError {
    QString msgId;
    int colN = 0;
    int extra = 0;  // sent as 0, never read
    MonoMs retryAt = 0;
    bool outlastsHold = false;
    bool operator==(const RecoverableError&) const = default;
};

// A preview text arrived for a cell opened as a short preview.
struct ShortPreview {
    QString msgId;
    int colN = 0;
    std::int64_t seq = 0;
    QString text;
    bool operator==(const ShortPreview&) const = default;
};

// An answer completed. dropped: rejected; emptyAnswer: the gateway reported an empty result as the
// answer itself; emptyReason: why an empty answer is acceptable.
struct TranslateLanded {
    QString msgId;
    int colN = 0;
    std::int64_t seq = 0;
    CellKind kind = CellKind::translate;
    QString text;
    bool dropped = false;
    MonoMs retryAt = 0;
    bool emptyAnswer = false;
    std::optional<QString> emptyReason;
    bool operator==(const TranslateLanded&) const = default;
};

// A piece of a streamed answer; text is only the new piece.
struct TranslateDelta {
    QString msgId;
    int colN = 0;
    std::int64_t seq = 0;
    QString text;
    MonoMs deadline = 0;
    bool operator==(const TranslateDelta&) const = default;
};

// An answer stream opened; overwrite: the answer replaces the cell's current text.
struct TranslateOpened {
    QString msgId;
    int colN = 0;
    std::int64_t seq = 0;
    CellKind kind = CellKind::translate;
    int originColN = -1;
    MonoMs deadline = 0;
    SourceMode origin = SourceMode::speak;
    bool overwrite = false;
    bool operator==(const TranslateOpened&) const = default;
};

// The polish of a source text completed, or failed for good (then text is the unpolished text).
struct SelfcheckLanded {
    QString msgId;
    QString text;
    bool operator==(const SelfcheckLanded&) const = default;
};

using CellEvent = std::variant<MarkUncorrected, ShortUtteranceDiscarded, Vacate, FatalError, StallTimeout,
                               RetriesExhausted, Retry, RecoverableError, ShortPreview, TranslateLanded,
                               TranslateDelta, TranslateOpened, SelfcheckLanded>;

inline const QString& msgIdOf(const CellEvent& e) {
    return std::visit([](const auto& ev) -> const QString& { return ev.msgId; }, e);
}

}  // namespace lintra::cell
