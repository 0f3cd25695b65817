/*
 * Carries the controller's row operations to the session holder, fetched anew for each call so
 * that the current session is the one written to. Rows are found by column and timestamp. A take
 * from a room that is no longer live goes through a stored-row writer, made on first need and then
 * kept. The shared alive flag guards what may run while the listener is being torn down.
 */
#include "app/features/audio_wiring/listener_front/live_room_rows.h"

#include "app/features/audio/notices/utterance_discarded_notifier.h"
#include "app/features/session/state/language_auto_switch.h"
#include "app/features/session/state/session_provider.h"
#include "app/features/session/state/stored_row_landing.h"
#include "app/infrastructure/resiliency/ai_error_ui.h"

#include <utility>

namespace lintra {

LiveRoomRows::LiveRoomRows(Container& c, std::shared_ptr<bool> alive)
    : c_(c), alive_(std::move(alive)), log_(c.read(appLogProvider).get(QStringLiteral("audio.listener"))) {}

LiveRoomRows::~LiveRoomRows() = default;

SessionProvider& LiveRoomRows::holder() { return c_.read(sessionProvider); }

int LiveRoomRows::msgIndexOf(std::int64_t timestamp) { return holder().msgIndexOf(timestamp); }

// An unknown column and an unknown timestamp both give an empty string, the same as a row with no
// text.
QString LiveRoomRows::sourceText(int colN, std::int64_t timestamp) {
    if (const Column* column = holder().live().getColumnById(colN))
        for (const Message& m : column->chatList)
            if (m.timestamp == timestamp) return m.content;
    return {};
}

QString LiveRoomRows::personaFor(int colN) { return holder().personaForColumn(colN); }

QCoro::Task<> LiveRoomRows::addInterim(int colN, QString text, std::int64_t timestamp, bool translate, int startLostMs) {
    holder().addInterim(colN, text, timestamp, translate, startLostMs);
    co_return;
}

// The row is ended first and the user told afterwards. The discard notice is raised only if ending
// the take removed the row, while a failure is passed on whatever became of the row.
QCoro::Task<TakeEnd> LiveRoomRows::endTake(int colN, std::int64_t timestamp, std::exception_ptr failure,
                                           std::optional<UtteranceDiscardReason> notice) {
    try {
        const TakeEnd result = holder().endTake(colN, timestamp);
        if (failure) tellHolder(failure, colN);
        if (result == TakeEnd::removed && notice) c_.read(utteranceDiscardedProvider).flag(colN, *notice);
        co_return result;
    } catch (...) {
        // Nothing thrown here reaches the awaiting controller: it is logged, and the take counts
        // as having ended with no row result.
        log_.error(QStringLiteral("endTake failed col=%1 ts=%2").arg(colN).arg(timestamp),
                   LogError::of(std::current_exception()));
        co_return TakeEnd::none;
    }
}

QCoro::Task<bool> LiveRoomRows::translate(int colN, bool, QString text, std::int64_t timestamp) {
    auto translating = holder().translate(colN, std::move(text), timestamp);
    const bool landed = co_await std::move(translating);
    co_return landed;
}

// An empty detection is ignored, so it does not count as an observation for the automatic switch.
QCoro::Task<> LiveRoomRows::maybeAutoSwitchLanguage(int colN, QString detectedLanguage) {
    if (!detectedLanguage.isEmpty()) c_.read(languageAutoSwitchProvider).observeFinalDetection(colN, detectedLanguage);
    co_return;
}

std::optional<QString> LiveRoomRows::pinSource(int colN, std::int64_t timestamp) { return holder().pinSource(colN, timestamp); }

// A pin can be released late, during teardown; once the flag is false the holder is no longer
// touched.
void LiveRoomRows::unpinSource(const QString& pin) {
    if (*alive_) holder().unpinSource(pin);
}

void LiveRoomRows::addRealtimeTranslation(int colN, QString language, QString text, std::int64_t timestamp) {
    holder().addRealtimeTranslation(colN, language, text, timestamp);
}

QString LiveRoomRows::liveRoomId() { return holder().live().filename(); }

QCoro::Task<HeldRowLanding> LiveRoomRows::landInStoredRoom(QString roomId, int colN, QString text, std::int64_t timestamp) {
    // The room may have become live again since the take began. Its rows then belong to the live
    // holder, so the caller is told this instead of the stored copy being written.
    if (roomId == liveRoomId()) co_return HeldRowLanding::roomLive;
    if (!stored_) stored_ = std::make_unique<StoredRowLanding>(c_);
    // This object may be gone when the write finishes. The coroutine's own copy of the flag can
    // still be read then, and no member is used after the wait.
    auto alive = alive_;
    auto landing = stored_->land(roomId, colN, std::move(text), timestamp);
    const StoredLanding landed = co_await std::move(landing);
    if (!*alive) co_return HeldRowLanding::notWritten;
    switch (landed) {
    case StoredLanding::landed: co_return HeldRowLanding::landed;
    case StoredLanding::noRow: co_return HeldRowLanding::noRow;
    case StoredLanding::roomLive: co_return HeldRowLanding::roomLive;
    // Leaves the switch for the shared return below, so a result not listed here also counts as
    // not written.
    case StoredLanding::notWritten: break;
    }
    co_return HeldRowLanding::notWritten;
}

// Only entitlement and allowance causes are flagged on the column. The first is matched at the
// start of the id, the second anywhere in it; other failures pass silently here.
void LiveRoomRows::tellHolder(const std::exception_ptr& failure, int colN) {
    const QString cause = causeIdOf(failure);
    if (cause.startsWith(QLatin1String("ENTITLEMENT")) || cause.contains(QLatin1String("ALLOWANCE")))
        c_.read(utteranceDiscardedProvider).flagFailure(colN, cause, LogError::of(failure).text);
}

}  // namespace lintra
