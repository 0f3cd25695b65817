// Automatic speech: each utterance is spoken by the first automatic column, in settings order,
// whose language differs from the utterance's; every automatic column's clip is prepared ahead.

#include "app/design/theme/theme_selection.h"
#include "app/features/audio/engagement/mic_engagement.h"
#include "app/features/audio/listener/audio_listener.h"
#include "app/features/lifecycle/app_lifecycle_controller.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/features/speech/speech_controller.h"
#include "app/infrastructure/logging/event_log.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "platform/toolkit/async.h"

namespace lintra {

namespace {

// The pointer leads into the column's own list, so it must not be used after the list may have
// changed, for example after a co_await.
const Message* findMessage(const Column& col, const QString& id) {
    for (const Message& m : col.chatList) {
        if (m.id == id) return &m;
    }
    return nullptr;
}

// The returned pointer leads into hold, so the caller must keep hold alive and unchanged while
// using it. A missing cell, a cell not yet rendered and one of another kind all give null.
const cell::Rendered* renderedTranslation(const Session& room, const QString& cellId, std::optional<cell::CellState>& hold) {
    hold = room.cellOf(cellId);
    if (!hold) return nullptr;
    const auto* r = std::get_if<cell::Rendered>(&*hold);
    return r && r->kind == CellKind::translate ? r : nullptr;
}

}  // namespace

SpeechController::Clip SpeechController::clipOf(const SpeakTarget& t) { return clipOf(t, method()); }

// A method other than the three named ones takes the room's voice. The key is built from voice,
// theme, language, reading and text, so a change in one of them asks for another clip.
SpeechController::Clip SpeechController::clipOf(const SpeakTarget& t, const QString& m) {
    const QString voice = m == QLatin1String("OnlineMale")     ? QStringLiteral("male")
                          : m == QLatin1String("OnlineFemale") ? QStringLiteral("female")
                          : m == QLatin1String("System")       ? QStringLiteral("system")
                                                               : roomVoice();
    const QString th = theme();
    return Clip{speechClipKey(voice, th, t.language, reading(), t.text), th, voice};
}

// Finds the column that holds the utterance, then takes the first fitting setting. For an
// utterance in "ja" in column 1, with automatic columns 2 "ja", 3 "en" and 4 "fr", the answer is
// 3: column 2 has the same language and 4 is not reached. None when the message is in no column or
// no setting fits.
std::optional<int> SpeechController::automaticWinner(const QString& sourceMsgId) const {
    const Session& room = c_.read(sessionProvider).live();
    const Column* sourceCol = nullptr;
    const Message* source = nullptr;
    for (const Column& col : room.chatColumns()) {
        if ((source = findMessage(col, sourceMsgId))) {
            sourceCol = &col;
            break;
        }
    }
    if (!sourceCol) return std::nullopt;
    for (const ColumnSetting& s : c_.read(settingProvider).state().columnSettings()) {
        if (s.autoSpeak && !s.language.isEmpty() && s.id != sourceCol->colN && s.language != source->language) return s.id;
    }
    return std::nullopt;
}

// Asked at two moments with different results. A no in prepareAutomatic marks the utterance as
// handled, so it is not spoken later; a no in runAutomatic leaves the queue waiting.
bool SpeechController::automaticAllowed() const {
    if (c_.read(appRuntimeRoleProvider).state() != AppRuntimeRole::primary) return false;
    if (!c_.read(appLifecycleProvider).state().is<Foreground>()) return false;
    return c_.read(pttTriggeredProvider).state().isEmpty() && !heldColumn(c_.read(micEngagementProvider).state());
}

// Without an automatic column this is true whatever the microphone hears. Otherwise speech must
// have ended and the quiet time after it must have run out.
bool SpeechController::captureIdle() const {
    bool any = false;
    for (const ColumnSetting& s : c_.read(settingProvider).state().columnSettings()) any = any || s.autoSpeak;
    return !any || (c_.read(audioListenerProvider).state().activeSpeechColumnIds.isEmpty() && !quietTimer_.isActive());
}

void SpeechController::captureChanged() {
    const bool silent = c_.read(audioListenerProvider).state().activeSpeechColumnIds.isEmpty();
    if (!silent) {
        // columnsSilent_ still holds the previous value here, so the timer starts only on the
        // change from speech to silence. Repeated silent notices do not prolong the wait.
        quietTimer_.cancel();
    } else if (!columnsSilent_) {
        // The speaker may only be pausing between two sentences: the voice would close the input
        // on the next one.
        std::weak_ptr<bool> alive = alive_;
        quietTimer_.start(kAutoSpeechQuietMs, [this, alive]() {
            if (alive.expired()) return;
            // The end of the wait is no change of capture, so the callback must record the idle
            // state and schedule the queue itself.
            lastCaptureIdle_ = captureIdle();
            scheduleAutomatic();
        });
    }
    columnsSilent_ = silent;
    const bool idle = captureIdle();
    // Only the step from busy to idle schedules a run; notices that leave the state idle do not.
    if (idle && !lastCaptureIdle_) scheduleAutomatic();
    lastCaptureIdle_ = idle;
}

// Compares a queued entry with the live state, since session, settings and text can all change
// while a clip is prepared. prepareAutomatic, runAutomatic and pruneAutomatic share it, so a new
// condition here affects all three.
bool SpeechController::validAutomatic(const AutoEntry& e) {
    if (disposed_ || e.sessionEpoch != sessionEpoch_) return false;
    const Session& room = c_.read(sessionProvider).live();
    if (room.sessionId() != e.sessionId) return false;
    const ColumnSetting setting = c_.read(settingProvider).state().getColumnSetting(e.colN);
    if (setting.id != e.colN || !setting.autoSpeak || setting.language != e.target.language) return false;
    std::optional<cell::CellState> hold;
    const cell::Rendered* r = renderedTranslation(room, e.target.cellId, hold);
    // The text is held in the cell and again in the message. Both must still clean to the queued
    // text, or an edited translation would be spoken in its old form.
    if (!r || cleanSpeechText(r->text) != e.target.text) return false;
    const Column* col = room.getColumnById(e.colN);
    const Message* msg = col ? findMessage(*col, e.target.cellId) : nullptr;
    if (!msg || msg->sourceMsgId != e.sourceMsgId || cleanSpeechText(msg->content) != e.target.text) return false;
    // Catches a change of method, voice, theme or reading since the entry was made.
    return clipOf(e.target).key == e.clipKey;
}

// Prepares the clip for an automatic column even when another column wins the utterance; only the
// winner's entry is queued. It is queued before its clip exists, so the speaking order follows the
// translations and not the speed of preparation.
QCoro::Task<> SpeechController::prepareAutomatic(TranslationReady completion, std::int64_t sessionEpoch,
                                                 std::int64_t autoEpoch) {
    // A copy of its own, so the flag can still be read once the controller is gone. It is tested
    // after each co_await before a member is touched; a new co_await needs the same test.
    const std::shared_ptr<bool> alive = alive_;
    if (c_.read(appRuntimeRoleProvider).state() != AppRuntimeRole::primary) co_return;
    SessionProvider& sessions = c_.read(sessionProvider);
    const Session& room = sessions.live();
    if (room.sessionId() != completion.sessionId) co_return;
    const Settings& settings = c_.read(settingProvider).state();
    const ColumnSetting setting = settings.getColumnSetting(completion.colN);
    const Column* col = room.getColumnById(completion.colN);
    const Message* msg = col ? findMessage(*col, completion.cellId) : nullptr;
    std::optional<cell::CellState> hold;
    const cell::Rendered* rendered = renderedTranslation(room, completion.cellId, hold);
    // Besides missing data, this turns away a message whose language is no longer the column's, as
    // after a change of the setting.
    if (setting.id != completion.colN || !setting.autoSpeak || !msg || !msg->sourceMsgId ||
        msg->origin == SourceMode::vexa || setting.language != msg->language || !rendered) {
        co_return;
    }
    const QString sourceMsgId = *msg->sourceMsgId;
    const std::optional<int> winner = automaticWinner(sourceMsgId);
    const Message* source = nullptr;
    for (const Column& c : room.chatColumns()) {
        if ((source = findMessage(c, sourceMsgId))) break;
    }
    if (!source || source->language == msg->language || rendered->originColN == completion.colN) co_return;
    const QString text = cleanSpeechText(rendered->text);
    if (text.isEmpty()) co_return;
    // What is needed after the first co_await is copied from here on, because the message and the
    // settings may change during the wait.
    const SpeakTarget target{msg->id, text, setting.language};
    const std::int64_t msgIndex = sessions.msgIndexOf(msg->timestamp);
    const int displayN = settings.colDisplayNumber(completion.colN);

    // Shared with the queue, so setting ready at the end of this coroutine is seen by
    // runAutomatic.
    auto entry = std::make_shared<AutoEntry>();
    const Clip clip = clipOf(target);
    *entry = AutoEntry{completion.sessionId, sessionEpoch, autoEpoch, completion.colN, sourceMsgId, target, clip.key, false};
    if (winner == completion.colN && !handled_.contains(sourceMsgId)) {
        if (autoEpoch == autoEpoch_ && automaticAllowed()) {
            // An earlier entry of the same utterance with another clip key gives way to the new
            // one, which goes to the end: A, B becomes B, A when A is translated anew. An entry
            // with the same key keeps its place and this one is not queued.
            std::erase_if(queue_, [&](const auto& q) { return q->sourceMsgId == sourceMsgId && q->clipKey != entry->clipKey; });
            const bool remains = std::any_of(queue_.begin(), queue_.end(),
                                             [&](const auto& q) { return q->sourceMsgId == sourceMsgId; });
            if (!remains) queue_.push_back(entry);
        } else {
            // Automatic speech was cancelled since this completion began, or is not allowed now.
            // The utterance counts as done, though its clip is still prepared below.
            handled_.insert(sourceMsgId);
        }
    }

    const QString m = method();
    try {
        // The system voice has no clip to fetch, so the only question is whether it has a voice
        // for the language. If not, the throw reaches the catch below, which logs it and drops the
        // entry.
        if (m == QLatin1String("System")) {
            QCoro::Task<std::optional<QString>> lookup = c_.read(systemSpeechProvider).speech->voiceFor(setting.language);
            const std::optional<QString> voice = co_await std::move(lookup);
            if (!voice) throw SpeechLanguageUnavailable(setting.language);
        } else if (!c_.read(speechAudioProvider).audio->has(entry->clipKey)) {
            const QString key = entry->clipKey;
            std::shared_ptr<Completion<>> prep;
            // A preparation already running for this key is joined, not started twice. All who
            // wait on it get the same result, a failure included.
            if (auto it = preparing_.find(key); it != preparing_.end()) {
                prep = it.value();
            } else {
                prep = Completion<>::make(scheduler_);
                preparing_.insert(key, prep);
                ByteStream stream = openSpeech(target, clip.voice, clip.theme, reading());
                SpeechAudio* audio = c_.read(speechAudioProvider).audio.get();
                // The lambda captures nothing and takes all it needs as parameters: those are kept
                // in the coroutine's frame, while captures would go with the lambda object at the
                // end of this statement.
                spawn(
                    [](SpeechController* self, std::shared_ptr<bool> alive, SpeechAudio* audio, QString key,
                       ByteStream stream, std::shared_ptr<Completion<>> prep) -> QCoro::Task<> {
                        try {
                            QCoro::Task<> preparing = audio->prepare(key, std::move(stream));
                            co_await std::move(preparing);
                            prep->complete();
                        } catch (...) {
                            prep->fail(std::current_exception());
                        }
                        if (!*alive) co_return;
                        // The comparison with prep makes the task remove only its own entry,
                        // should the key have been taken by a newer preparation.
                        if (auto it = self->preparing_.find(key); it != self->preparing_.end() && it.value() == prep) {
                            self->preparing_.erase(it);
                        }
                    }(this, alive, audio, key, std::move(stream), prep),
                    {});
            }
            co_await *prep;
        }
        if (!*alive) co_return;
        // The wait may have outlived the entry. One that is no longer valid stays unready and is
        // dropped as stale when runAutomatic next walks the queue.
        if (!disposed_ && validAutomatic(*entry)) {
            EventLog::col(appLog(c_), displayN, static_cast<int>(msgIndex))
                .info(QStringLiteral("SpeechPrepared"), {{QStringLiteral("method"), m},
                                                         {QStringLiteral("lang"), setting.language},
                                                         {QStringLiteral("chars"), logValue(text.size())},
                                                         {QStringLiteral("reading"), reading()}});
            dispatch(speech_event::ClipPrepared{target.cellId, text, setting.language});
            entry->ready = true;
        }
    } catch (...) {
        if (!*alive) co_return;
        const std::exception_ptr e = std::current_exception();
        if (!disposed_) {
            EventLog::named(appLog(c_), QStringLiteral("Speech"))
                .warn(QStringLiteral("SpeakFailed"),
                      {{QStringLiteral("method"), m}, {QStringLiteral("lang"), setting.language}, {QStringLiteral("err"), LogError::of(e).text}});
        }
        // An entry that can never become ready would hold up everything behind it at the head of
        // the queue.
        std::erase(queue_, entry);
    }
    // Runs after a failure too, since the entry behind the removed one may be ready.
    if (*alive && !disposed_) scheduleAutomatic();
}

// Several requests before the posted call runs become one run. The flag is cleared before
// runAutomatic(), so a request made during the run posts a new one.
void SpeechController::scheduleAutomatic() {
    if (autoScheduled_ || disposed_) return;
    autoScheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    scheduler_.post([this, alive]() {
        if (alive.expired()) return;
        autoScheduled_ = false;
        runAutomatic();
    });
}

// Starts at most one utterance per run; the rest wait for the next scheduling. When speech is not
// possible now, the queue is left untouched.
void SpeechController::runAutomatic() {
    if (disposed_ || queue_.empty() || !automaticAllowed() || state_.phase != SpeechPhase::idle || state_.holding ||
        !captureIdle()) {
        return;
    }
    while (!queue_.empty()) {
        const auto& head = queue_.front();
        const bool stale = head->autoEpoch != autoEpoch_ || !validAutomatic(*head) ||
                           automaticWinner(head->sourceMsgId) != head->colN;
        if (!stale) break;
        // Stale entries leave without being marked as handled, unlike in pruneAutomatic, so a
        // later translation of the utterance can still be queued.
        queue_.erase(queue_.begin());
    }
    // Order comes before speed: if A is not ready and B behind it is, nothing is spoken until A is
    // ready or has left the queue.
    if (queue_.empty() || !queue_.front()->ready) return;
    const std::shared_ptr<AutoEntry> head = queue_.front();
    queue_.erase(queue_.begin());
    // Marked before the speech starts, so a further translation of the same utterance is not
    // queued again.
    handled_.insert(head->sourceMsgId);
    // A failure is logged by the play itself.
    spawn(speakRequest(head->target), {});
}

// The new epoch reaches completions that began before the cancel but have not queued yet: their
// number no longer matches, so prepareAutomatic marks them as handled. Entries already queued are
// marked here.
void SpeechController::cancelAutomatic() {
    ++autoEpoch_;
    for (const auto& e : queue_) handled_.insert(e->sourceMsgId);
    queue_.clear();
}

// Looks at the whole queue, where runAutomatic stops at the first valid entry. Dropped utterances
// count as handled, so they are not queued again under the changed settings.
void SpeechController::pruneAutomatic() {
    std::erase_if(queue_, [this](const std::shared_ptr<AutoEntry>& e) {
        const bool drop = !validAutomatic(*e) || automaticWinner(e->sourceMsgId) != e->colN;
        if (drop) handled_.insert(e->sourceMsgId);
        return drop;
    });
}

}  // namespace lintra
