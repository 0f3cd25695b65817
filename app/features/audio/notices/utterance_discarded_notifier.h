#pragma once
// Per column, why the last take produced no row: a discard reason shown for 2 s, or a gateway
// refusal with its text shown for 8 s. A refusal is never replaced by a discard reason.

#include "app/features/audio/detection/detect_result.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"
#include "platform/toolkit/scheduler.h"

#include <QMap>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace lintra {

class Translations;

struct DiscardNotice {
    std::optional<QString> cause;    // the failure's cause id
    std::optional<QString> failure;  // the text to show
    std::optional<UtteranceDiscardReason> reason;
    bool isFailure() const { return failure.has_value(); }
    bool operator==(const DiscardNotice&) const = default;
};

using DiscardNotices = QMap<int, DiscardNotice>;  // column id -> notice

class UtteranceDiscardedNotifier : public StateHolder<DiscardNotices> {
public:
    static constexpr std::int64_t kDiscardShownMs = 2000;
    static constexpr std::int64_t kFailureShownMs = 8000;

    explicit UtteranceDiscardedNotifier(Scheduler& scheduler) : scheduler_(scheduler) {}
    ~UtteranceDiscardedNotifier() override;

    void flag(int column, UtteranceDiscardReason reason);
    void flagFailure(int column, const QString& cause, const QString& failure);

private:
    void raise(int column, DiscardNotice notice);
    void expire(int column);

    Scheduler& scheduler_;
    std::map<int, std::unique_ptr<Timer>> timers_;
};

extern const Provider<UtteranceDiscardedNotifier> utteranceDiscardedProvider;

// The text a column shows for its notice: the failure text, else the reason's text in the
// interface locale. The too-short text names the minimum speech time: 0.5 s in the push-to-talk
// modes, else the column's own.
QString discardNoticeText(const DiscardNotice& notice, const Translations& t, const QString& micActivationMode,
                          double columnSpeechMinTime);

}  // namespace lintra
