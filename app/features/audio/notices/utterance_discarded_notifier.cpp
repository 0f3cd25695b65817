/*
 * Keeps one notice per column and removes it after its time. Both flag calls go through raise,
 * which starts the column's timer and publishes a new map; expire runs from that timer and
 * publishes the map without the column.
 */
#include "app/features/audio/notices/utterance_discarded_notifier.h"

#include "app/domain/settings/mic_activation_mode.h"
#include "app/i18n/strings_en.h"

namespace lintra {

UtteranceDiscardedNotifier::~UtteranceDiscardedNotifier() { timers_.clear(); }

void UtteranceDiscardedNotifier::flag(int column, UtteranceDiscardReason reason) {
    raise(column, DiscardNotice{.reason = reason});
}

void UtteranceDiscardedNotifier::flagFailure(int column, const QString& cause, const QString& failure) {
    raise(column, DiscardNotice{.cause = cause, .failure = failure});
}

void UtteranceDiscardedNotifier::raise(int column, DiscardNotice notice) {
    const auto existing = state().constFind(column);
    const bool hasExisting = existing != state().cend();
    // A refusal still on show keeps its text and its timer when a later take is merely too short.
    if (!notice.isFailure() && hasExisting && existing->isFailure()) return;

    auto& timer = timers_[column];
    if (!timer) timer = std::make_unique<Timer>(scheduler_);
    timer->start(notice.isFailure() ? kFailureShownMs : kDiscardShownMs, [this, column] { expire(column); });

    // The timer was started anew above, so an equal notice stays longer without waking the
    // listeners: a discard repeated at 1.5 s goes at 3.5 s.
    if (hasExisting && *existing == notice) return;
    DiscardNotices next = state();
    next.insert(column, std::move(notice));
    setState(std::move(next));
}

void UtteranceDiscardedNotifier::expire(int column) {
    // The scheduler owns the running callback, so the fired timer may go now.
    timers_.erase(column);
    if (!state().contains(column)) return;
    DiscardNotices next = state();
    next.remove(column);
    setState(std::move(next));
}

const Provider<UtteranceDiscardedNotifier> utteranceDiscardedProvider{
    "utteranceDiscarded", [](Container& c) { return std::make_unique<UtteranceDiscardedNotifier>(c.scheduler()); }};

QString discardNoticeText(const DiscardNotice& notice, const Translations& t, const QString& micActivationMode,
                          double columnSpeechMinTime) {
    if (notice.failure) return *notice.failure;
    const auto& gate = t.contents.inputGate;
    if (notice.reason == UtteranceDiscardReason::noSpeech) return gate.noSpeech();
    if (notice.reason == UtteranceDiscardReason::noSignal) return gate.noSignal();
    // The push-to-talk minimum is fixed: a column set to 1.2 s reads 0.5 there and 1.2 in the
    // other modes.
    const double minTime = MicActivationMode::isPtt(micActivationMode) ? 0.5 : columnSpeechMinTime;
    return gate.speechTooShort({.sec = QString::number(minTime, 'f', 1)});
}

}  // namespace lintra
