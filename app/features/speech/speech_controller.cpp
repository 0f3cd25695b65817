/*
 * Runs speech output as a state machine: dispatch() passes each event to reduceSpeech, publishes
 * the new state and carries out the returned effects. Each play has a generation number, under
 * which its target, tail gate and stop signal are stored, so that late results of an older play
 * can be told apart. play() borrows the microphones, speaks through the system voice or the clip
 * player, reports the end, hands the microphones back and then opens the gate the tail waits for.
 * Listeners on settings, theme, columns and presses feed further events in, and the lifecycle
 * hooks watch for playback that stalls in the background.
 */
#include "app/features/speech/speech_controller.h"

#include "app/design/theme/theme_selection.h"
#include "app/domain/clock/mono_clock.h"
#include "app/features/audio/engagement/mic_engagement.h"
#include "app/features/audio/listener/audio_listener.h"
#include "app/features/lifecycle/app_lifecycle_controller.h"
#include "app/features/lifecycle/lifecycle_neighbours.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/features/speech/mic_feeds.h"
#include "app/infrastructure/logging/event_log.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "platform/toolkit/async.h"
#include "platform/toolkit/overloaded.h"

#include <QRandomGenerator>

namespace lintra {

namespace ev = speech_event;
namespace fx = speech_effect;

namespace {

EventLog speechLog(Container& c) { return EventLog::named(appLog(c), QStringLiteral("Speech")); }

LogValue msOf(const std::optional<std::int64_t>& v) { return v ? LogValue(*v) : LogValue(); }

bool isSystem(const QString& method) { return method == QLatin1String("System"); }

}  // namespace

// Everything that changes the sound is part of the key, so the same text with another reading is
// another clip: voice a, theme b, ja, kana_only and x give a|b|ja|kana_only|x. The free text comes
// last, so a bar inside it does not shift the other parts.
QString speechClipKey(const QString& voice, const QString& theme, const QString& language, const QString& reading,
                      const QString& text) {
    return QStringList{voice, theme, language, reading, text}.join(QLatin1Char('|'));
}

// The markers go before the trimming, so "** hi **" becomes "hi" without inner blanks left at the
// ends. Text made only of markers becomes empty, and speakRequest() ignores it.
QString cleanSpeechText(const QString& text) { return QString(text).remove(QStringLiteral("**")).trimmed(); }

const Provider<SpeechRandom> speechRandomProvider{"speechRandom", [](Container&) {
    auto r = std::make_unique<SpeechRandom>();
    // Shared, because std::function needs a copyable callable; copies of nextBool then draw from
    // one sequence instead of repeating each other.
    auto gen = std::make_shared<QRandomGenerator>(QRandomGenerator::securelySeeded());
    r->nextBool = [gen]() { return (gen->generate() & 1u) != 0; };
    return r;
}};

SpeechController::SpeechController(Container& c) : c_(c), scheduler_(c.scheduler()), tailTimer_(scheduler_),
                                                   quietTimer_(scheduler_), probeTimer_(scheduler_), watchdog_(scheduler_) {
    // Read now so that they outlive this holder, which uses them until its last play ends.
    c.read(speechAudioProvider);
    c.read(systemSpeechProvider);
    c.read(appLifecycleProvider);
    c.read(sessionProvider);
    // This listener is known by a number rather than a Subscription, so the destructor has to
    // remove it by hand.
    completions_ = c.read(translationCompletionsProvider).listen([this](const TranslationCompletion& tc) {
        std::visit(overloaded{
                       [this](const SessionReplaced&) {
                           // Raised at once, not in the posted call, so that translations of the
                           // old session already waiting in the queue fail their epoch test.
                           ++sessionEpoch_;
                           cancelAutomatic();
                           handled_.clear();
                           preparing_.clear();
                           std::weak_ptr<bool> alive = alive_;
                           scheduler_.post([this, alive]() {
                               if (!alive.expired()) dispatch(ev::SessionSwitched{});
                           });
                       },
                       [this](const TranslationReady& r) {
                           // Both epochs are taken when the translation arrives. Read inside the
                           // posted call, they would hide a session switch or cancellation that
                           // happened in between.
                           const std::int64_t se = sessionEpoch_;
                           const std::int64_t ae = autoEpoch_;
                           std::weak_ptr<bool> alive = alive_;
                           scheduler_.post([this, alive, r, se, ae]() {
                               if (alive.expired() || disposed_ || se != sessionEpoch_) return;
                               spawn(scheduler_, prepareAutomatic(r, se, ae));
                           });
                       },
                   },
                   tc);
    });
    settingsSub_ = c.read(settingProvider).listen([this](const Settings& before, const Settings& after) {
        pruneAutomatic();
        // These two settings decide how a text sounds, so what was prepared under the old values
        // is dropped; other settings leave it alone.
        if (before.speakMethod != after.speakMethod || before.speakReading != after.speakReading) {
            cancelAutomatic();
            dispatch(ev::PreparedCleared{});
        }
        captureChanged();
    });
    themeSub_ = c.read(themeSelectionProvider).listen([this](const ThemeSelection& before, const ThemeSelection& after) {
        if (before.design == after.design) return;
        cancelAutomatic();
        dispatch(ev::PreparedCleared{});
    });
    AudioListenerNotifier& listener = c.read(audioListenerProvider);
    activeSub_ = listener.listen([this](const AudioSessionState& before, const AudioSessionState& after) {
        if (before.activeSpeechColumnIds != after.activeSpeechColumnIds) captureChanged();
    });
    pttSub_ = c.read(pttTriggeredProvider).listen([this](const QSet<int>& before, const QSet<int>& after) {
        // Only the step from no pressed column to some counts: {} to {2} barges in, while {2} to
        // {2, 3} and a release do not.
        if (!after.isEmpty() && before.isEmpty()) {
            cancelAutomatic();
            dispatch(ev::BargeIn{});
        }
    });
    // Only a change of the held column barges in: the engagement also changes where the voice
    // detector resumes, which is no press.
    holdSub_ = c.read(micEngagementProvider).listen([this](const MicEngagement& was, const MicEngagement& now) {
        const std::optional<int> before = heldColumn(was);
        const std::optional<int> after = heldColumn(now);
        // None to 1 and 1 to 2 barge in; 1 to none is a release and does not.
        if (after && before != after) {
            cancelAutomatic();
            dispatch(ev::BargeIn{});
        }
    });
    // The listeners above report only later changes, so the state as it stands now is read once
    // here.
    columnsSilent_ = listener.state().activeSpeechColumnIds.isEmpty();
    lastCaptureIdle_ = captureIdle();
    feedSub_ = feedMicControls(c, *this);
}

SpeechController::~SpeechController() {
    // From here on dispatch() does nothing, so nothing set off by the teardown can start a new
    // play.
    disposed_ = true;
    *alive_ = false;
    // peek() does not create the provider, which would be wrong during teardown; without it there
    // is nothing to unlisten.
    if (auto* completions = c_.peek(translationCompletionsProvider); completions && completions_ >= 0)
        completions->unlisten(completions_);
    tailTimer_.cancel();
    quietTimer_.cancel();
    probeTimer_.cancel();
    watchdog_.cancel();
}

// Any value other than the three named ones, an empty or unknown one included, falls back to the
// mixed voices.
QString SpeechController::method() const {
    const QString m = c_.read(settingProvider).state().speakMethod;
    if (m == QLatin1String("System") || m == QLatin1String("OnlineMale") || m == QLatin1String("OnlineFemale")) return m;
    return QStringLiteral("OnlineMix");
}

QString SpeechController::reading() const {
    const QString r = c_.read(settingProvider).state().speakReading;
    return r == QLatin1String("per_kanji_gloss") ? r : QStringLiteral("kana_only");
}

QString SpeechController::theme() const { return c_.read(themeSelectionProvider).state().design; }

QString SpeechController::roomVoice() {
    auto& random = c_.read(speechRandomProvider);
    return c_.read(sessionProvider).speakVoiceOrDraw(random.nextBool);
}

// ---- dispatch ----------------------------------------------------------------------------------

void SpeechController::dispatch(const SpeechEvent& event) {
    if (disposed_) return;
    // The reducer may already have moved on to the next play. If play 4 runs and a press makes it
    // 5, StopPlayer means 4, and using the new number would stop the play about to begin.
    const std::int64_t before = state_.generation;
    SpeechStep step = reduceSpeech(state_, event);
    // Stored before listeners hear of it, so one that dispatches again reduces from the new state.
    state_ = step.state;
    setState(state_);
    if (state_.phase == SpeechPhase::idle) scheduleAutomatic();
    // The effects come from the local step, so a nested dispatch does not disturb this list.
    for (const SpeechEffect& effect : step.effects) {
        std::visit(overloaded{
                       [&](const fx::StartPlay& e) { spawn(scheduler_, play(e.generation)); },
                       [&](const fx::StopPlayer&) { stopPlayers(before); },
                       [&](const fx::StartTail& e) { startTail(e.generation); },
                       [&](const fx::ClearClips&) {
                           spawn(scheduler_, c_.read(speechAudioProvider).audio->clear());
                       },
                   },
                   effect);
    }
}

// The tail ends when two things are true: the time has passed and play g has opened its gate after
// handing back. Without a gate for g, a completed one stands in and only the time counts.
void SpeechController::startTail(std::int64_t g) {
    tailTimer_.cancel();
    auto gate = tailGates_.count(g) ? tailGates_[g] : Completion<>::done(scheduler_);
    std::weak_ptr<bool> alive = alive_;
    tailTimer_.start(kSpeechTailMs, [this, alive, gate, g]() {
        gate->whenDone([this, alive, g]() {
            // whenDone() may call back from inside play(), at the point where it opens the gate;
            // posting lets play() go on first.
            scheduler_.post([this, alive, g]() {
                if (!alive.expired()) dispatch(ev::TailElapsed{g});
            });
        });
    });
}

void SpeechController::stopPlayers(std::int64_t g) {
    // Releases a play that is still waiting for a voice lookup or a running preparation, where no
    // player could be stopped yet.
    if (auto it = stopSignals_.find(g); it != stopSignals_.end()) it->second->complete();
    // Read before either stop is started, since a play that ends resets systemGeneration_.
    const bool systemSpeaks = systemGeneration_ == g;
    // Each stop runs on its own and only logs its failure, so one player that cannot stop does not
    // keep the other from being asked.
    auto run = [this](QCoro::Task<> task) {
        std::weak_ptr<bool> alive = alive_;
        spawn(std::move(task), [this, alive](std::exception_ptr e) {
            if (!alive.expired()) speechLog(c_).warn(QStringLiteral("StopFailed"), {{QStringLiteral("err"), LogError::of(e).text}});
        });
    };
    run(c_.read(speechAudioProvider).audio->stop());
    if (systemSpeaks) run(c_.read(systemSpeechProvider).speech->stop());
}

// ---- requests ----------------------------------------------------------------------------------

QCoro::Task<> SpeechController::toggle(SpeakTarget target) {
    // A press by the user takes precedence over automatic speech, so that is cancelled before the
    // request enters the state machine.
    cancelAutomatic();
    QCoro::Task<> request = speakRequest(std::move(target));
    co_await std::move(request);
}

void SpeechController::setHolding(bool holding) { dispatch(ev::HoldChanged{holding}); }

QCoro::Task<> SpeechController::speakRequest(SpeakTarget target) {
    const QString text = cleanSpeechText(target.text);
    if (text.isEmpty()) co_return;
    const std::int64_t g0 = state_.generation;
    auto done = Completion<>::make(scheduler_);
    SpeakTarget stored = target;
    stored.text = text;
    // Stored under the number the next play will have, before the dispatch that may start it,
    // because play() finds its text only here. In generation 7 the target waits under 8.
    targets_[g0 + 1] = Target{stored, done};
    dispatch(ev::SpeakPressed{target.cellId});
    // The press did not lead to that play, for instance because it ended a running one; the stored
    // target would otherwise stay behind and the caller wait forever.
    if (state_.generation != g0 + 1) {
        targets_.erase(g0 + 1);
        co_return;
    }
    // Returns when the play has ended and rethrows its failure, without waiting for the
    // microphones to be handed back.
    co_await *done;
}

QCoro::Task<> SpeechController::play(std::int64_t g) {
    auto found = targets_.find(g);
    if (found == targets_.end()) co_return;
    const Target entry = found->second;
    // Taken out at once, so a second start with the same number finds nothing and returns.
    targets_.erase(found);
    const std::shared_ptr<bool> alive = alive_;
    auto gate = Completion<>::make(scheduler_);
    auto stopSignal = Completion<>::make(scheduler_);
    // Both are entered before the first wait, so a stop or a tail that comes while the microphones
    // are being borrowed finds them.
    tailGates_[g] = gate;
    stopSignals_[g] = stopSignal;
    // Read once, so changing the setting during the play does not switch players halfway.
    const QString m = method();
    const SpeakTarget& t = entry.target;
    const std::int64_t startedAt = monoClock(c_).nowMs();
    auto sinceStart = [this, startedAt]() { return monoClock(c_).nowMs() - startedAt; };
    std::function<void()> onStarted = [this, alive, g, sinceStart]() {
        if (!*alive) return;
        speechLog(c_).info(QStringLiteral("Started"), {{QStringLiteral("ms"), sinceStart()}});
        dispatch(ev::PlayStarted{g});
    };

    std::optional<SpeechHandBack> handBackFn;
    std::exception_ptr failure;
    PlayEnd end = play_end::Stopped{};
    try {
        auto lease = c_.read(speechNeighboursProvider).speechOutputLease;
        QCoro::Task<std::optional<SpeechHandBack>> leased = lease();
        handBackFn = co_await std::move(leased);
        if (!*alive) co_return;
        // Without a hand-back function nothing was borrowed, so the play is not counted and
        // nothing is returned later.
        if (handBackFn) {
            ++yields_;
            speechLog(c_).info(QStringLiteral("Yield"), {{QStringLiteral("ms"), sinceStart()}});
        }
        // A stop during the borrowing is no failure: `end` stays Stopped and the code below still
        // hands the microphones back.
        if (!isActive(g)) {
            speechLog(c_).info(QStringLiteral("SpeakSkipped"), {{QStringLiteral("reason"), QStringLiteral("stopped_while_borrowing")}});
        } else if (isSystem(m)) {
            SystemSpeech* system = c_.read(systemSpeechProvider).speech.get();
            // The lookup races the stop signal: a stop makes the answer none.
            auto looked = Completion<std::optional<QString>>::make(scheduler_);
            // The lookup goes on by itself after a stop. It shares the completion with this play,
            // so a late answer lands in one that is already settled and is dropped.
            spawn(
                [](SystemSpeech* s, QString lang, std::shared_ptr<Completion<std::optional<QString>>> out) -> QCoro::Task<> {
                    try {
                        QCoro::Task<std::optional<QString>> lookup = s->voiceFor(lang);
                        out->complete(co_await std::move(lookup));
                    } catch (...) {
                        out->fail(std::current_exception());
                    }
                }(system, t.language, looked),
                {});
            // Runs at once when the stop has already come, so the wait below cannot hang on a slow
            // lookup.
            stopSignal->whenDone([looked]() { looked->complete(std::nullopt); });
            const std::optional<QString> voice = co_await *looked;
            if (!*alive) co_return;
            // Tested before the missing voice, because a stop also yields none and must not be
            // reported as an unavailable language.
            if (!isActive(g)) {
                speechLog(c_).info(QStringLiteral("SpeakSkipped"), {{QStringLiteral("reason"), QStringLiteral("stopped_while_preparing")}});
            } else if (!voice) {
                throw SpeechLanguageUnavailable(t.language);
            } else {
                speechLog(c_).info(QStringLiteral("Speak"), {{QStringLiteral("method"), m},
                                                             {QStringLiteral("lang"), t.language},
                                                             {QStringLiteral("chars"), logValue(t.text.size())}});
                // Tells stopPlayers() and the stall checks that this generation speaks through the
                // system voice, which has no clip position.
                systemGeneration_ = g;
                // Held back so that the mark is cleared on success and failure alike before the
                // error goes on.
                std::exception_ptr spoke;
                try {
                    QCoro::Task<> speaking = system->speak(t.text, *voice, onStarted);
                    co_await std::move(speaking);
                } catch (...) {
                    spoke = std::current_exception();
                }
                if (!*alive) co_return;
                // A newer play may have put its own number here while this one was ending; that
                // one must stay.
                if (systemGeneration_ == g) systemGeneration_.reset();
                if (spoke) std::rethrow_exception(spoke);
                end = play_end::Finished{};
            }
        } else {
            QCoro::Task<PlayEnd> online = onlinePlay(t, m, g, onStarted);
            end = co_await std::move(online);
            if (!*alive) co_return;
        }
    } catch (...) {
        failure = std::current_exception();
        if (!*alive) co_return;
        end = play_end::Stopped{};
        speechLog(c_).warn(QStringLiteral("SpeakFailed"), {{QStringLiteral("method"), m},
                                                           {QStringLiteral("lang"), t.language},
                                                           {QStringLiteral("err"), LogError::of(failure).text}});
    }
    // Only a play that is still the active one reports how it ended; a failed or replaced one
    // reports Stopped.
    const bool current = !failure && isActive(g);
    if (current) {
        if (const auto* cut = std::get_if<play_end::Cut>(&end)) {
            speechLog(c_).warn(QStringLiteral("Cut"), {{QStringLiteral("played_ms"), msOf(cut->playedMs)},
                                                       {QStringLiteral("bytes"), cut->bytes},
                                                       {QStringLiteral("lang"), t.language}});
        }
    }
    try {
        // An exception from a state listener is swallowed here, because the caller still has to be
        // answered and the microphones handed back.
        dispatch(ev::PlayEnded{g, current ? end : PlayEnd(play_end::Stopped{})});
    } catch (...) {
    }
    if (failure) {
        entry.done->fail(failure);
    } else {
        entry.done->complete();
    }
    if (handBackFn) {
        QCoro::Task<> back = handBack(*handBackFn);
        co_await std::move(back);
    }
    // Opened last, so the tail cannot run out before the microphones are back. It is opened after
    // failures too, or the tail would never end.
    gate->complete();
    if (!*alive) co_return;
    tailGates_.erase(g);
    stopSignals_.erase(g);
}

// The arguments are taken by value so that they live in the coroutine's frame across its waits.
QCoro::Task<PlayEnd> SpeechController::onlinePlay(SpeakTarget t, QString m, std::int64_t g, std::function<void()> onStarted) {
    const std::shared_ptr<bool> alive = alive_;
    const Clip clip = clipOf(t, m);
    const QString& voice = clip.voice;
    const QString& th = clip.theme;
    const QString rd = reading();
    const QString& key = clip.key;
    // The same clip is already being fetched, so the play waits for it instead of asking the
    // gateway twice. The stop signal ends the wait early and leaves the preparation running.
    if (auto it = preparing_.find(key); it != preparing_.end()) {
        std::shared_ptr<Completion<>> prep = it.value();
        auto signal = stopSignals_.count(g) ? stopSignals_[g] : nullptr;
        co_await *firstOf(scheduler_, prep, signal);
        if (!*alive) co_return play_end::Stopped{};
        // get() rethrows the preparation's failure, which becomes the failure of this play; no
        // second attempt is made.
        if (prep->failed()) prep->get();
    }
    if (!isActive(g)) co_return play_end::Stopped{};
    SpeechAudio* audio = c_.read(speechAudioProvider).audio.get();
    // Nothing is awaited between this question and the start of the play, so the clip cannot drop
    // out of the cache in between.
    const bool cached = audio->has(key);
    speechLog(c_).info(QStringLiteral("Speak"), {{QStringLiteral("method"), m},
                                                 {QStringLiteral("voice"), voice},
                                                 {QStringLiteral("theme"), th},
                                                 {QStringLiteral("reading"), rd},
                                                 {QStringLiteral("lang"), t.language},
                                                 {QStringLiteral("chars"), logValue(t.text.size())},
                                                 {QStringLiteral("cached"), cached}});
    std::optional<ByteStream> stream;
    if (!cached) stream = openSpeech(t, voice, th, rd);
    QCoro::Task<PlayEnd> playing = audio->play(key, std::move(stream), std::move(onStarted));
    PlayEnd end = co_await std::move(playing);
    co_return end;
}

ByteStream SpeechController::openSpeech(const SpeakTarget& t, const QString& voice, const QString& th, const QString& rd) {
    const Session& room = c_.read(sessionProvider).live();
    SpeakRequest request{t.language, t.cellId, room.personaId(), rd, room.sessionId(), t.text, th, voice};
    return c_.read(speechNeighboursProvider).openSpeech(c_, std::move(request));
}

QCoro::Task<> SpeechController::handBack(SpeechHandBack h) {
    const std::shared_ptr<bool> alive = alive_;
    MonoClock& clock = monoClock(c_);
    const std::int64_t started = clock.nowMs();
    // Only the last borrower closes the sound output. With two overlapping plays the count is 2,
    // so the first just calls its hand-back and leaves 1, and the second releases the device and
    // goes through the lifecycle.
    const bool last = yields_ == 1 && *alive;
    // Lowered before any wait, so another hand-back starting meanwhile sees the right count.
    --yields_;
    if (last) {
        AppLifecycleController& lifecycle = c_.read(appLifecycleProvider);
        lifecycle.voiceEnding();
        try {
            QCoro::Task<> releasing = c_.read(speechAudioProvider).audio->release();
            // A device that is slow to close may delay the microphones only up to this limit; a
            // timeout or failure is logged and the hand-back goes on.
            QCoro::Task<> bounded = withTimeout(scheduler_, std::move(releasing), kSpeechReleaseLimitMs);
            co_await std::move(bounded);
        } catch (...) {
            if (*alive) speechLog(c_).warn(QStringLiteral("ReleaseFailed"), {{QStringLiteral("err"), LogError::of(std::current_exception()).text}});
        }
    }
    // Failures end here in the log instead of reaching play(), which still has to open the tail
    // gate.
    try {
        if (last && *alive) {
            QCoro::Task<> back = c_.read(appLifecycleProvider).handBackVoice(h);
            co_await std::move(back);
        } else {
            QCoro::Task<> back = h();
            co_await std::move(back);
        }
        if (*alive) speechLog(c_).info(QStringLiteral("Restored"), {{QStringLiteral("ms"), clock.nowMs() - started}});
    } catch (...) {
        if (*alive) {
            speechLog(c_).warn(QStringLiteral("RestoreFailed"), {{QStringLiteral("err"), LogError::of(std::current_exception()).text},
                                                                 {QStringLiteral("ms"), clock.nowMs() - started}});
        }
    }
}

// ---- background ------------------------------------------------------------------------------

void SpeechController::onAppBackgrounded() {
    cancelAutomatic();
    dispatch(ev::AppBackgrounded{});
    // Looked at after the dispatch, since going to the background may itself have ended the play.
    if (state_.phase != SpeechPhase::speaking) return;
    // The first reading, against which the first tick compares.
    lastPosition_ = c_.read(speechAudioProvider).audio->positionMs();
    startWatchdog();
}

void SpeechController::startWatchdog() {
    watchdog_.start(kSpeechWatchdogMs, [this]() { watchdogTick(); });
}

void SpeechController::watchdogTick() {
    if (state_.phase != SpeechPhase::speaking) return;
    const std::int64_t g = state_.generation;
    // The system voice is asked whether it still speaks, and the answer comes later, so the next
    // tick is set without waiting for it.
    if (systemGeneration_ == g) {
        systemProbe(g);
        startWatchdog();
        return;
    }
    const std::optional<std::int64_t> before = lastPosition_;
    const std::optional<std::int64_t> now = c_.read(speechAudioProvider).audio->positionMs();
    lastPosition_ = now;
    // Two readings without progress mean a stall: 4200 then 4200 does, 4200 then 5100 does not. A
    // missing reading on either side, as during buffering, gives no verdict.
    if (before && now && *now <= *before) {
        speechLog(c_).warn(QStringLiteral("Stalled"), {{QStringLiteral("position_ms"), *now}});
        dispatch(ev::PlayStalled{g});
    }
    // The stall event may have ended the play, in which case the ticking stops here.
    if (state_.phase == SpeechPhase::speaking) startWatchdog();
}

void SpeechController::onAppReturned() {
    // The repeated check is for the background only; on return a single probe takes its place.
    watchdog_.cancel();
    if (state_.phase != SpeechPhase::speaking) return;
    const std::int64_t g = state_.generation;
    if (systemGeneration_ == g) {
        probeTimer_.start(kSpeechProbeMs, [this, g]() { systemProbe(g); });
        return;
    }
    const std::optional<std::int64_t> first = c_.read(speechAudioProvider).audio->positionMs();
    // A clip that has no position or stands at zero may not have begun to sound, so a standstill
    // would prove nothing.
    if (!first || *first == 0) return;
    probeTimer_.start(kSpeechProbeMs, [this, g, first]() {
        const std::optional<std::int64_t> again = c_.read(speechAudioProvider).audio->positionMs();
        if (!again || *again > *first) return;
        speechLog(c_).warn(QStringLiteral("Stalled"), {{QStringLiteral("position_ms"), *again}});
        dispatch(ev::PlayStalled{g});
    });
}

void SpeechController::systemProbe(std::int64_t g) {
    std::weak_ptr<bool> alive = alive_;
    spawn(
        [](SpeechController* self, std::weak_ptr<bool> alive, std::int64_t g) -> QCoro::Task<> {
            bool speaking = false;
            try {
                QCoro::Task<bool> asked = self->c_.read(systemSpeechProvider).speech->isSpeaking();
                speaking = co_await std::move(asked);
            } catch (...) {
                // A question that fails says nothing about the voice, so it is logged and the play
                // goes on.
                if (!alive.expired()) {
                    speechLog(self->c_).warn(QStringLiteral("StallProbeFailed"),
                                             {{QStringLiteral("err"), LogError::of(std::current_exception()).text}});
                }
                co_return;
            }
            // The voice may have finished by itself while the question was under way; the event
            // carries g, so it names the play that was asked about.
            if (alive.expired() || speaking) co_return;
            speechLog(self->c_).warn(QStringLiteral("Stalled"), {{QStringLiteral("method"), QStringLiteral("system")}});
            self->dispatch(ev::PlayStalled{g});
        }(this, alive, g),
        {});
}

// ---- registration ------------------------------------------------------------------------------

const Provider<SpeechController> speechProvider{"speech", [](Container& c) {
    return std::make_unique<SpeechController>(c);
}};

// Hooks speech into the app's lifecycle. Those hooks that use peek() leave an unused controller
// uncreated: the playback count is then 0 and a hold change is dropped. The background and return
// hooks use read() and create it if needed.
void registerSpeechOutput(Container& c) {
    LifecycleNeighbours& n = c.read(lifecycleNeighboursProvider);
    Container* engine = &c;
    n.activePlaybacks = [engine]() {
        auto* s = engine->peek(speechProvider);
        return s ? s->yields() : 0;
    };
    n.onAppBackgrounded = [engine]() { engine->read(speechProvider).onAppBackgrounded(); };
    n.onAppReturned = [engine]() { engine->read(speechProvider).onAppReturned(); };
    n.setHolding = [engine](bool holding) {
        if (auto* s = engine->peek(speechProvider)) s->setHolding(holding);
    };
    const Settings& settings = c.read(settingProvider).state();
    for (const ColumnSetting& col : settings.columnSettings()) {
        // Automatic speech depends on the controller's listener for finished translations, so one
        // such column is enough to create it now. Otherwise it comes into being when first read.
        if (col.autoSpeak) {
            c.read(speechProvider);
            break;
        }
    }
}

}  // namespace lintra
