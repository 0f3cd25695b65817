/*
 * Turns microphone levels into takes and takes into text rows. A timer tick feeds the columns'
 * detectors; onset opens an engine capture, finalizeSpeech stops it and starts runFinalizeStt, and
 * submitOgg lands the text, parks the take while the link is down, or ends its row. start, stop,
 * resetEngine, yieldForSpeech and finishForQuit run one after another through a queue, while ticks
 * have their own guard. Coroutines share an alive flag and test it after awaits before they touch
 * members. Stop generation, session epoch and floor generation mark work that began before a stop,
 * a room change or a newer claim.
 */
#include "app/features/audio/session_controller/audio_session_controller.h"

#include "app/domain/clock/mono_clock.h"
#include "app/domain/language/language.h"
#include "app/domain/settings/mic_activation_mode.h"
#include "app/domain/settings/stt_mode.h"
#include "app/domain/settings/channel_maps.h"
#include "app/features/audio/engine_port/audio_engine_port.h"
#include "app/features/audio/transcription/ordered_transcription_service.h"
#include "app/infrastructure/gateway/allowance/allowance_spent.h"
#include "app/infrastructure/resiliency/ai_error_ui.h"
#include "media_engine/engine/media_engine.h"
#include "platform/toolkit/async.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace lintra {

namespace {

const QString kTickFailed =
    QStringLiteral("Audio input failed while listening. Select the microphone again to reset audio.");
const QString kNoAudio = QStringLiteral("Recording did not produce audio. Try again, or pick a different microphone.");
const QString kOggMissing = QStringLiteral("Recorded audio was missing before transcription. Please try again.");
const QString kSpeakAloudBlocked = QStringLiteral("speech input blocked reason=speak_aloud");

// An engine error the storage caused: no device to blame, re-resolve or reconnect.
bool isStorageError(const media::VexaError& error) { return error.row().domain == media::VexaDomain::resource; }

// The engine table's own words for it: "<title>. <message>".
QString storageNoticeText(const media::VexaError& error) {
    const QString title = QString::fromUtf8(error.row().title.data(), qsizetype(error.row().title.size()));
    const QString message = QString::fromUtf8(error.row().message.data(), qsizetype(error.row().message.size()));
    if (message.isEmpty()) return title;
    return title.isEmpty() ? message : title + QStringLiteral(". ") + message;
}

// Converts a linear level, with full scale at 1.0, to dBFS and stops at -100. The negated test
// also sends NaN to the floor and keeps zero out of the logarithm. A level of 0.01 gives -40.
double dbfs(double linear) {
    if (!(linear > 0.0)) return -100.0;
    return std::max(-100.0, 20.0 * std::log10(linear));
}

// Without a display number the zero-based id is used: id 2 with displayN 0 reads as column 3.
int columnNumberOf(const ColumnSetting& c) { return c.displayN < 1 ? c.id + 1 : c.displayN; }

QString fileName(const QString& path) { return path.isEmpty() ? QStringLiteral("-") : QFileInfo(path).fileName(); }

// Waits for every completer; each completes exactly once.
QCoro::Task<> waitAll(std::vector<std::shared_ptr<Completer<bool>>> list) {
    // Waiting one after the other takes no longer than waiting for the slowest, since the work
    // behind the completers runs on its own. The list holds shared pointers, so a completer
    // outlives its removal from the controller's lists.
    for (auto& d : list) {
        auto awaiting = d->wait();
        co_await awaiting;
    }
}

}  // namespace

AudioSessionController::AudioSessionController(AudioSessionDependencies deps, StateCallback onState)
    : deps_(std::move(deps)),
      onState_(std::move(onState)),
      log_(deps_.log.get(QStringLiteral("audio.session"))),
      tickTimer_(deps_.scheduler),
      thawTimer_(deps_.scheduler) {}

// Suspended coroutines hold their own reference to this flag; once it is false they know on
// resuming that the members are gone.
AudioSessionController::~AudioSessionController() { *alive_ = false; }

// Names one physical input, so two columns on the same device and channel share the key: device
// mic with channel 1 gives mic:1. The open utterances and the stopping inputs are kept under it.
QString AudioSessionController::sourceKey(const ColumnSource& source) {
    return source.deviceId + QLatin1Char(':') + QString::number(source.nativeChannel);
}

// The state is stored even after disposal, but the callback is no longer called then.
void AudioSessionController::emitState(const AudioSessionState& state) {
    state_ = state;
    if (!disposed_ && onState_) onState_(state_);
}

// ---- the work queue ----------------------------------------------------------------------

QCoro::Task<> AudioSessionController::enqueue(Work work) {
    // The caller waits for its own item, not for the whole queue. A failure travels as an
    // exception pointer and is rethrown here, so it reaches the caller that asked for the work and
    // does not end the queue.
    auto done = std::make_shared<Completer<std::exception_ptr>>();
    queue_.emplace_back(std::move(work), done);
    if (!queueRunning_) spawn(deps_.scheduler, drainQueue());
    auto waiting = done->wait();
    const std::exception_ptr failure = co_await waiting;
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> AudioSessionController::drainQueue() {
    queueRunning_ = true;
    auto alive = alive_;
    while (*alive && !queue_.empty()) {
        // Taken out of the queue before it runs, because the work may enqueue more meanwhile. The
        // local item also owns the callable, whose captures the running coroutine still reads
        // after its first await.
        auto item = std::move(queue_.front());
        queue_.pop_front();
        std::exception_ptr failure;
        try {
            auto running = item.first();
            co_await std::move(running);
        } catch (...) {
            failure = std::current_exception();
        }
        item.second->complete(failure);
    }
    if (*alive) queueRunning_ = false;
}

// Runs a task in the background and lists it until it ends, so that drainPendingWork and
// yieldForSpeech can wait for it. A failure is logged; the waiters are woken either way and learn
// just that it ended.
void AudioSessionController::track(std::vector<Done>& list, QCoro::Task<> task) {
    auto done = std::make_shared<Completer<bool>>();
    list.push_back(done);
    auto alive = alive_;
    // The list must outlive the task as long as the controller lives. The member lists do; the
    // local one in yieldForSpeech does because that function waits for its tasks. A list cleared
    // meanwhile has nothing left to erase.
    auto* where = &list;
    // The lambda gets what it needs as parameters: a coroutine copies those into its frame, while
    // captures would die with the closure at the end of this statement.
    spawn(
        [](QCoro::Task<> t, Done d, std::shared_ptr<bool> a, std::vector<Done>* l) -> QCoro::Task<> {
            // Leave the list before waking its waiters: a waiter may end the list's owner.
            try {
                co_await std::move(t);
            } catch (...) {
                if (*a) std::erase(*l, d);
                d->complete(true);
                throw;
            }
            if (*a) std::erase(*l, d);
            d->complete(true);
        }(std::move(task), done, alive, where),
        [this, alive](std::exception_ptr e) {
            if (*alive) log_.warn(QStringLiteral("audio work failed"), LogError::of(e));
        });
}

// ---- start, stop, tick ---------------------------------------------------------------------

QCoro::Task<> AudioSessionController::start(std::optional<std::int64_t> inputOpenedAtMs) {
    auto work = enqueue([this, inputOpenedAtMs]() -> QCoro::Task<> {
        // A quit has finished the takes; nothing new is recorded in its last moments.
        if (quitting_) co_return;
        log_.debug(QStringLiteral("start begin (amplitude VAD tick)"));
        detectors_.clear();
        captures_.clear();
        lastInterimAt_.clear();
        lastInterimTranslationAt_.clear();
        utterances_.clear();
        pendingInterim_.clear();
        vexaTakes_.clear();
        takeMeta_.clear();
        lastHoldColumn_.reset();
        interimInFlight_.clear();
        realtimePrewarmed_.clear();
        levelCursors_.clear();
        lastHeardMs_.clear();
        onsetFrames_.clear();
        // What the input said before listening began is not judged. Listening began when the input
        // was opened for it: a busy window that runs this start late loses none of what was said
        // into the open input meanwhile.
        const std::int64_t nowMs = deps_.clock.nowWallMs();
        // No further back than the input's history reaches: older speech could not be recorded.
        const bool reaches = inputOpenedAtMs && nowMs - *inputOpenedAtMs <= kListenReachBackMs;
        // Opened at 10000 and started at 10400, the first tick judges levels from 10000 on,
        // provided 400 ms is within the reach; otherwise from 10400. The minimum guards against an
        // open time ahead of the clock.
        lastTickMs_ = reaches ? std::min(*inputOpenedAtMs, nowMs) : nowMs;
        running_ = true;
        if (!state_.activeSpeechColumnIds.isEmpty()) emitState(state_.copyWith(std::nullopt, QSet<int>{}));
        subscribe();
        emitState(state_.copyWith(true));
        armTick();
        log_.debug(QStringLiteral("start tick attached interval=50ms"));
        // Records left by the last run are read once per controller, at its first start. The tick
        // is armed before that, so listening does not wait for the store.
        if (!std::exchange(heldOverTaken_, true)) {
            auto taking = takeBackHeldOver();
            co_await std::move(taking);
        }
    });
    co_await std::move(work);
}

// The timer is armed anew after each run. The flag is tested a second time because the tick just
// run may have led to cancelTick, and a stopped controller must not arm again.
void AudioSessionController::armTick() {
    tickTimerOn_ = true;
    tickTimer_.start(kTickMs, [this] {
        if (!tickTimerOn_) return;
        runTick();
        if (tickTimerOn_) armTick();
    });
}

void AudioSessionController::cancelTick() {
    tickTimerOn_ = false;
    tickTimer_.cancel();
}

void AudioSessionController::runTick() {
    // Row timestamps are on the wall-anchored reading of the monotonic clock, as the session's are.
    const std::int64_t nowMs = deps_.clock.nowWallMs();
    spawn(deps_.scheduler, tick(nowMs));
}

QCoro::Task<> AudioSessionController::tick(std::int64_t nowMs) {
    // Ticks do not overlap: one that finds another still waiting on the engine returns at once,
    // and levelsHeard catches up on the audio in between through its cursor.
    if (tickRunning_ || !running_) co_return;
    tickRunning_ = true;
    auto current = std::make_shared<Completer<bool>>();
    currentTick_ = current;
    auto alive = alive_;
    try {
        auto body = tickBody(nowMs, stopGeneration_);
        co_await std::move(body);
    } catch (...) {
        // A failed tick is reported and the next one runs as usual. Without this catch
        // tickRunning_ would stay set and no later tick would get past its first line.
        if (*alive) {
            log_.warn(QStringLiteral("audio input tick failed"), LogError::of(std::current_exception()));
            deps_.onAudioError(kTickFailed);
        }
    }
    if (!*alive) co_return;
    tickRunning_ = false;
    current->complete(true);
    // Compared first, because waking the waiters may already have let another tick begin, and its
    // completer must stay.
    if (currentTick_ == current) currentTick_.reset();
}

// Records the key state for the next tick; no take is opened or ended here. Presses gather in a
// set, so several columns can be down together, while the hold names one column or none.
void AudioSessionController::onPushToTalk(const PushToTalkEvent& event) {
    if (const auto* press = std::get_if<PttPress>(&event)) {
        if (press->down)
            pressed_.insert(press->colN);
        else
            pressed_.remove(press->colN);
        return;
    }
    holdColumn_ = std::get<PttHold>(event).column;
}

QCoro::Task<> AudioSessionController::tickBody(std::int64_t nowMs, int stopGeneration) {
    // Whatever the tick does, the next one judges no audio from before this one's time anew.
    struct TickTime {
        std::optional<std::int64_t>& last;
        std::int64_t now;
        ~TickTime() { last = now; }
    } tickTime{lastTickMs_, nowMs};
    // One copy of the settings serves the whole tick, although it awaits in between, so a column
    // keeps the same thresholds from its first level to its last.
    const Settings settings = deps_.settings.snapshot();
    const ColumnSettingsList columns = settings.columnSettings();

    // A column removed from the settings no longer comes up in the loops below, so nothing there
    // would end its recording. Its detector is dropped and its capture aborted here.
    QSet<int> liveIds;
    for (const ColumnSetting& c : columns) liveIds.insert(c.id);
    // A copy of the keys, since the aborts change the map.
    const QList<int> capturing = captures_.keys();
    for (int colN : capturing) {
        if (liveIds.contains(colN)) continue;
        QString name = QStringLiteral("id=%1").arg(colN);
        const auto source = captures_.value(colN);
        if (auto it = utterances_.constFind(sourceKey(source)); it != utterances_.constEnd())
            name = QStringLiteral("Col%1").arg(it->columnNumber);
        detectors_.erase(colN);
        lastInterimAt_.remove(colN);
        auto aborting = abortCaptureFor(colN, QStringLiteral("column_closed"));
        co_await std::move(aborting);
        log_.warn(QStringLiteral("capture outlived its column %1 — discarded").arg(name));
    }
    if (columns.isEmpty()) co_return;

    const AudioInputGateSnapshot gate = deps_.input.inputGateSnapshot();
    const bool vexaBusy = deps_.input.vexaBusy();
    const bool speechPlaying = deps_.input.speechPlaying();
    const bool muteAll = deps_.input.muteAllHeld();
    // Input is open when the gate accepts and none of the three flags is set. When several reasons
    // apply, the log names the first in this order: mute, vexaBusy, speech output, the gate
    // itself.
    const bool open = gate.accepting && !vexaBusy && !speechPlaying && !muteAll;

    if (!open) {
        // What the input says while it is closed (speech output, a held mute) is never judged later.
        levelCursors_.clear();
        // The rest of this branch runs once per closing: the tick that finds the input closed ends
        // the takes, and later ones return here until it opens again.
        if (inputBlocked_) co_return;
        inputBlocked_ = true;
        if (muteAll)
            log_.info(QStringLiteral("speech input blocked reason=mute_all"));
        else if (vexaBusy)
            log_.info(QStringLiteral("speech input blocked reason=vexa_generating"));
        else if (speechPlaying)
            log_.info(kSpeakAloudBlocked);
        else
            log_.info(speechInputBlockedLine(gate));
        // Has to stand before the clearing below, which removes the utterances it reads.
        if (speechPlaying && !muteAll && !vexaBusy) noteTakesCutBySpeech(nowMs);
        // A network outage says nothing about what was said: a take under way is cut and submitted like any
        // other (it parks until the link returns) rather than thrown away with its speech.
        const bool keepSpeech = !muteAll && !vexaBusy && !speechPlaying;
        if (keepSpeech) {
            // A QCoro task runs up to its first suspension when called, so finishTake has already
            // taken the capture out of captures_ when track returns. The clearing below then
            // aborts just what is left, such as a capture whose column is unknown.
            for (int colN : captures_.keys()) {
                const ColumnSetting column = settings.getColumnSetting(colN);
                if (column.id < 0) continue;
                track(gateAborts_, finishTake(column, nowMs, true));
            }
        }
        // The aborts are listed in gateAborts_ so that yieldForSpeech can wait for them before
        // playback begins.
        for (auto& abort : clearActiveSpeechForGate()) track(gateAborts_, std::move(abort));
        co_return;
    }

    if (inputBlocked_) {
        inputBlocked_ = false;
        log_.info(QStringLiteral("speech input resumed"));
    }
    // In push-to-talk the pressed columns decide. In the other modes the set stays empty, but a
    // held column can still override the detection.
    const bool ptt = MicActivationMode::isPtt(settings.micActivationMode);
    const QSet<int> triggered = ptt ? pressed_ : QSet<int>{};
    const std::optional<int> holdColumn = holdColumn_;
    // A release is a change from one held column to another or to none: column 2 last tick and
    // none now gives released 2, and its take ends in this tick.
    const std::optional<int> released =
        lastHoldColumn_ && lastHoldColumn_ != holdColumn ? lastHoldColumn_ : std::nullopt;
    const bool newlyHeld = holdColumn && holdColumn != lastHoldColumn_;
    lastHoldColumn_ = holdColumn;

    for (int i = 0; i < columns.size(); ++i) {
        const ColumnSetting& column = columns[i];
        // Takes without an input are closed in a pass of their own, before levels are judged,
        // because onset counts open captures as owners and would turn other columns away on their
        // account.
        if (resolveColumnSource(column, settings)) continue;
        if (newlyHeld && holdColumn == column.id)
            log_.warn(QStringLiteral("ptt-held col=%1 acquired no source (channel=%2) — re-map did not land; skipped")
                          .arg(column.id)
                          .arg(column.channel));
        // The column's index shifts the time by a millisecond each, so columns judged in one tick
        // get different moments: at 5000 the third column uses 5002.
        auto losing = closeTakeAsLost(column, nowMs + i);
        co_await std::move(losing);
    }

    for (int i = 0; i < columns.size(); ++i) {
        const ColumnSetting& column = columns[i];
        const auto source = resolveColumnSource(column, settings);
        if (!source) continue;
        // Re-pointed while its take records: the take ends on the input it was recorded from, as a
        // lost source, and the next take opens on the new input.
        if (captures_.contains(column.id) && captures_.value(column.id) != *source) {
            auto losing = closeTakeAsLost(column, nowMs + i);
            co_await std::move(losing);
            // A stop or reset during the await has dealt with the takes already; a tick of the
            // older generation must not open or end more.
            if (stopGeneration != stopGeneration_) co_return;
        }
        const bool isHold = holdColumn == column.id;
        // The released column still counts as held for this last tick, so its end is judged by the
        // hold rule and not by its level.
        const bool hold = ptt || isHold || released == column.id;
        // Decides whether the take must end now, by rank. In push-to-talk a key that is up ends
        // it. Otherwise the released column ends; the held column goes on, even if muted; a muted
        // column ends; and while some column is held, the others end too. With column 1 held, a
        // running take in column 3 is closed.
        bool forceEnd;
        if (ptt)
            forceEnd = !triggered.contains(column.id);
        else if (released == column.id)
            forceEnd = true;
        else if (isHold)
            forceEnd = false;
        else if (column.mute)
            forceEnd = true;
        else
            forceEnd = holdColumn.has_value();
        DetectOptions options;
        options.columnNumber = columnNumberOf(column);
        // The settings hold seconds and the detector takes milliseconds: a gap of 1.5 becomes
        // 1500.
        options.silenceDuration = std::int64_t(column.gapDetection * 1000);
        options.shortSpeechTime = std::int64_t(column.speechMinTime * 1000);
        // The setting is on the scale of 16-bit samples, the engine's levels are linear with full
        // scale at 1.0: 16384 becomes 0.5.
        const double threshold = column.speechDetectThreshold / 32768.0;
        // Every level heard is judged in order; a start or an end is acted on where it falls, and of
        // the results that only carry a take on, the last one stands for them.
        std::optional<DetectResult> carried;
        // The column's index is added here as well, and a column that is held or forced to end
        // gets a single reading per tick instead of the blocks.
        for (const HeardLevel& heard : levelsHeard(column.id, *source, nowMs + i, hold || forceEnd)) {
            const DetectResult result =
                detectors_[column.id].detect(heard.atMs, column, forceEnd, hold, heard.level, threshold, options);
            if (result.state == DetectState::none) continue;
            if (result.state != DetectState::start && result.state != DetectState::end &&
                result.state != DetectState::endSilent) {
                carried = result;
                continue;
            }
            // A start or an end makes the carried result obsolete; kept, it would be handled after
            // the take it describes was closed.
            carried.reset();
            // Left for startCaptureFor, which runs inside the handling below. It is removed right
            // after, so that a later capture does not begin at an old frame.
            if (result.state == DetectState::start && heard.frame)
                onsetFrames_.insert(column.id, OnsetFrame{*heard.frame, heard.rate});
            auto handling = handleResult(column, settings, result, *source, hold, stopGeneration);
            co_await std::move(handling);
            onsetFrames_.remove(column.id);
            // A stop, or an onset dropped with its detector, ends this column's reading for the tick.
            if (stopGeneration != stopGeneration_ || !detectors_.count(column.id)) break;
        }
        // Reached with a result just when the last levels carried a take on. It keeps splits and
        // previews to one step per tick, however many blocks were read.
        if (carried && stopGeneration == stopGeneration_) {
            auto handling = handleResult(column, settings, *carried, *source, hold, stopGeneration);
            co_await std::move(handling);
        }
        if (stopGeneration != stopGeneration_) co_return;
    }
}

std::vector<AudioSessionController::HeardLevel> AudioSessionController::levelsHeard(int colN, const ColumnSource& source,
                                                                                 std::int64_t nowMs, bool perTick) {
    const QString key = sourceKey(source);
    const auto cursor = levelCursors_.constFind(colN);
    // A cursor counts within one input's stream, so a column pointed at another input starts a
    // first reading again.
    const bool first = cursor == levelCursors_.constEnd() || cursor->sourceKey != key;
    const std::optional<media::ChannelLevelRun> run =
        deps_.enginePort.levelsSince(source.deviceId, source.nativeChannel, first ? 0 : cursor->next);
    // Strictly later than anything fed before: the detector reads a repeated moment as a new start.
    const std::int64_t after = lastHeardMs_.value(colN, std::numeric_limits<std::int64_t>::min() / 2);
    std::vector<HeardLevel> out;
    // Moved on even when the blocks are not judged one by one, so that changing from a hold back
    // to detection does not judge the held audio again.
    if (run) levelCursors_.insert(colN, LevelCursor{key, run->cursor});
    // One reading stands for the tick when the column is held or forced, or when there are no
    // usable blocks. Its level is the newest block's, else the channel's current level, else
    // silence.
    if (!run || run->blocks.empty() || run->rate < 1 || perTick) {
        const double level = run && !run->blocks.empty()
                                 ? run->blocks.back().level
                                 : deps_.enginePort.channelLevel(source.deviceId, source.nativeChannel).value_or(0.0);
        std::optional<std::uint64_t> frame;
        // With a usable rate the reading carries the input's newest frame, so a take started from
        // it begins at this tick and not at an earlier block.
        if (run && run->rate >= 1) frame = run->framesNow;
        out.push_back(HeardLevel{std::max(nowMs, after + 1), level, frame, run ? run->rate : 0});
        lastHeardMs_.insert(colN, out.back().atMs);
        return out;
    }
    // A column's first reading goes back no further than the previous tick: what was said before it
    // listened (or before its input opened) is not its to judge.
    const std::int64_t from = first ? lastTickMs_.value_or(nowMs) : std::numeric_limits<std::int64_t>::min();
    out.reserve(run->blocks.size());
    for (const media::ChannelLevelRun::Block& block : run->blocks) {
        // Dates a block by counting back from the newest frame: at 48000 frames a second, a block
        // starting 4800 frames back is 100 ms old, so 5000 becomes 4900. A start beyond the newest
        // frame counts as zero, which keeps the unsigned difference from wrapping.
        const std::uint64_t back = run->framesNow > block.startFrame ? run->framesNow - block.startFrame : 0;
        const std::int64_t atMs = nowMs - std::int64_t(back * 1000 / std::uint64_t(run->rate));
        if (atMs < from) continue;
        const std::int64_t last = out.empty() ? after : out.back().atMs;
        // Blocks that fall on the same millisecond are moved apart: after 4900 a second 4900
        // becomes 4901.
        out.push_back(HeardLevel{std::max(atMs, last + 1), block.level, block.startFrame, run->rate});
    }
    if (!out.empty()) lastHeardMs_.insert(colN, out.back().atMs);
    return out;
}

QCoro::Task<> AudioSessionController::handleResult(const ColumnSetting& column, const Settings& settings,
                                                   DetectResult result, ColumnSource source, bool hold,
                                                   int stopGeneration) {
    // The stop has already ended the capture, so all that remains is to drop the detector, which
    // lets a later start judge this column afresh.
    if (stopGeneration != stopGeneration_) {
        detectors_.erase(column.id);
        lastInterimAt_.remove(column.id);
        co_return;
    }
    switch (result.state) {
    case DetectState::start: {
        auto starting = onset(column, settings, result, source);
        co_await std::move(starting);
        break;
    }
    case DetectState::endSilent: {
        auto discarding = discardTake(column, result, hold);
        co_await std::move(discarding);
        break;
    }
    case DetectState::end: {
        auto finalizing = finalizeSpeech(popTakeMeta(column.id), column, result, source);
        co_await std::move(finalizing);
        break;
    }
    case DetectState::minSpeech:
    case DetectState::speech:
    case DetectState::startSpeech:
    case DetectState::silent: {
        // The length check comes first. When it splits the take, the meta is gone afterwards, so
        // interimStep returns without asking for a preview of a closed recording.
        auto splitting = maybeForceSplitLongSpeech(column, settings, result, source);
        co_await std::move(splitting);
        if (result.state == DetectState::startSpeech || result.state == DetectState::speech)
            interimStep(column, settings, result, source);
        break;
    }
    default:
        break;
    }
}

// Moves the meta out of the map, so a following take on this column can store its own while the
// old one is still being finalised.
std::optional<AudioSessionController::TakeMeta> AudioSessionController::popTakeMeta(int colN) {
    auto it = takeMeta_.find(colN);
    if (it == takeMeta_.end()) return std::nullopt;
    TakeMeta meta = *it;
    takeMeta_.erase(it);
    return meta;
}

// Ends a take whose input vanished or changed. It uses the source stored with the capture, because
// the settings may already name another. The detector is fed silence with a forced end under the
// hold rule, and its answer picks between finalising and discarding.
QCoro::Task<> AudioSessionController::closeTakeAsLost(const ColumnSetting& column, std::int64_t nowMs) {
    if (!captures_.contains(column.id)) co_return;
    const ColumnSource source = captures_.value(column.id);
    auto it = detectors_.find(column.id);
    // Without a detector nothing tells whether the recording holds speech, so it is aborted.
    if (it == detectors_.end()) {
        auto aborting = abortCaptureFor(column.id, QStringLiteral("source_lost"));
        co_await std::move(aborting);
        co_return;
    }
    const DetectResult result =
        it->second.detect(nowMs, column, true, true, 0.0, column.speechDetectThreshold / 32768.0, {});
    if (result.state == DetectState::end) {
        auto finalizing = finalizeSpeech(popTakeMeta(column.id), column, result, source);
        co_await std::move(finalizing);
    } else if (result.state == DetectState::endSilent) {
        auto discarding = discardTake(column, result, true);
        co_await std::move(discarding);
    } else {
        // The detector reports no end although the engine records for this column; the capture is
        // aborted so that it does not run on without a take.
        auto aborting = abortCaptureFor(column.id, QStringLiteral("source_lost"));
        co_await std::move(aborting);
    }
}

// Ends the column's take as heard so far: finalised when it held speech (always, with `cut`, as a
// forced split is), discarded when the detector finds it too short or silent.
QCoro::Task<> AudioSessionController::finishTake(const ColumnSetting& column, std::int64_t nowMs, bool cut) {
    const int colN = column.id;
    if (!captures_.contains(colN)) co_return;
    const ColumnSource source = captures_.value(colN);
    auto it = detectors_.find(colN);
    std::optional<DetectResult> result;
    // A take held by push-to-talk ends by the hold rule, whatever its level.
    const bool held =
        MicActivationMode::isPtt(deps_.settings.snapshot().micActivationMode) || holdColumn_ == colN;
    // A detector may exist without a take. It is then not asked, and the empty result leads to the
    // abort below.
    if (it != detectors_.end() && it->second.hasTake()) {
        DetectOptions options;
        options.columnNumber = columnNumberOf(column);
        options.silenceDuration = std::int64_t(column.gapDetection * 1000);
        options.shortSpeechTime = std::int64_t(column.speechMinTime * 1000);
        // A cut closes the take at nowMs through forceEnd. The other form goes through the
        // detector's usual judgement, fed with silence and a forced end.
        result = cut ? it->second.forceEnd(nowMs, options.shortSpeechTime)
                     : it->second.detect(nowMs, column, true, held, 0.0, column.speechDetectThreshold / 32768.0, options);
    }
    // Covers a capture with no detector or no take behind it: nothing says what was heard, so it
    // is aborted.
    if (!result) {
        auto aborting = abortCaptureFor(colN, QStringLiteral("source_lost"));
        co_await std::move(aborting);
        co_return;
    }
    lastInterimAt_.remove(colN);
    if (result->state == DetectState::endSilent) {
        auto discarding = discardTake(column, *result, held);
        co_await std::move(discarding);
        co_return;
    }
    auto finalizing = finalizeSpeech(popTakeMeta(colN), column, *result, source);
    co_await std::move(finalizing);
}

// Drops the detectors and starts an abort for each open capture, leaving the tasks to the caller
// to track. The aborts run up to their first suspension inside the loop, so captures_ is empty on
// return, though the engine may still be closing.
std::vector<QCoro::Task<>> AudioSessionController::clearActiveSpeechForGate() {
    detectors_.clear();
    std::vector<QCoro::Task<>> aborts;
    for (int colN : captures_.keys()) {
        aborts.push_back([](AudioSessionController* self, int col) -> QCoro::Task<> {
            auto aborting = self->abortCaptureFor(col, QStringLiteral("input_gated"));
            co_await std::move(aborting);
        }(this, colN));
    }
    // Forgotten, so that a hold which ends while the input is closed is not taken for a release
    // when it opens again.
    lastHoldColumn_.reset();
    cutResume_.clear();
    if (!state_.activeSpeechColumnIds.isEmpty()) emitState(state_.copyWith(std::nullopt, QSet<int>{}));
    return aborts;
}

void AudioSessionController::noteTakesCutBySpeech(std::int64_t nowMs) {
    for (auto it = captures_.constBegin(); it != captures_.constEnd(); ++it) {
        const auto utterance = utterances_.constFind(sourceKey(it.value()));
        if (utterance == utterances_.constEnd()) continue;
        // Nothing of it is kept: the log says what was not heard, and for how long it had been heard.
        EventLog::col(deps_.log, utterance->columnNumber, utterance->msgIndex)
            .warn(QStringLiteral("TakeCutBySpeech"),
                  {{QStringLiteral("length_ms"), std::max<std::int64_t>(0, nowMs - utterance->takeStart)}});
    }
}

// Publishes on a real change alone, since the ways a take can end call this more than once.
void AudioSessionController::markSpeech(int colN, bool on) {
    if (state_.activeSpeechColumnIds.contains(colN) == on) return;
    QSet<int> ids = state_.activeSpeechColumnIds;
    if (on)
        ids.insert(colN);
    else
        ids.remove(colN);
    emitState(state_.copyWith(std::nullopt, ids));
}

// The mark stays while a take of this column is being transcribed or a newer one records. With two
// takes in transcription, the first to finish leaves it on.
void AudioSessionController::settleSpeechMark(int colN) {
    if (finaliseCount_.value(colN) == 0 && !captures_.contains(colN)) markSpeech(colN, false);
}

// Without its detector the column judges the next levels from scratch and can raise a fresh onset
// later. tickBody takes the missing detector as the sign to stop reading this column for the tick.
void AudioSessionController::dropOnset(int colN) {
    detectors_.erase(colN);
    lastInterimAt_.remove(colN);
}

// ---- takes -----------------------------------------------------------------------------------

QCoro::Task<> AudioSessionController::onset(const ColumnSetting& column, const Settings& settings, DetectResult result,
                                            ColumnSource source) {
    // Opens a take: first the reasons to refuse it, then meta and utterance, then the engine
    // capture, then the row. Meta and utterance stand before the capture, because startCaptureFor
    // writes lost speech into the utterance and onOggPage matches pages to it while the capture
    // may still be opening.
    const int colN = column.id;
    if (deps_.inBackground()) {
        dropOnset(colN);
        co_return;
    }
    // An input records for one column at a time. Of two columns on the same channel, the one that
    // opened first keeps it until its take ends.
    std::optional<int> owner;
    bool sameSource = false;
    for (auto it = captures_.constBegin(); it != captures_.constEnd(); ++it) {
        if (it.key() == colN) continue;
        if (it.value() == source) {
            owner = it.key();
            sameSource = true;
            break;
        }
    }
    // In vexaMode one take may be open at a time whatever its input, so a capture of another
    // column turns this onset away too.
    if (!owner && settings.vexaMode) {
        for (auto it = captures_.constBegin(); it != captures_.constEnd(); ++it)
            if (it.key() != colN) {
                owner = it.key();
                break;
            }
    }
    if (owner) {
        dropOnset(colN);
        log_.debug(QStringLiteral("%1 — drop onset col=%2 owner=%3")
                       .arg(sameSource ? QStringLiteral("input busy") : QStringLiteral("vexa floor busy"))
                       .arg(result.columnNumber)
                       .arg(*owner));
        co_return;
    }
    const QString key = sourceKey(source);
    // finalizeSpeech still waits for the engine to close this input's last recording; a capture
    // started now would run into that stop.
    if (stoppingSources_.contains(key)) {
        dropOnset(colN);
        log_.debug(QStringLiteral("input stopping — drop onset col=%1").arg(result.columnNumber));
        co_return;
    }

    // Compared after the engine has opened, since a stop can arrive during that wait.
    const int stopGeneration = stopGeneration_;
    const int msgIndex = deps_.messages.msgIndexOf(result.detectTime);
    const MessageLog messageLog = MessageLog::speak(deps_.log, result.columnNumber - 1, msgIndex);
    messageLog.start(QStringLiteral("VadActivated"));

    // The warning is given once per pair of modes: the next take with the same pair is quiet,
    // while another pair, or a return to this one after a working setting, warns again.
    if (settings.translateMode == QLatin1String("RealtimeTrOai") && !settings.realtimeTranslate()) {
        const QString pair = settings.translateMode + QLatin1Char('/') + settings.sttMode;
        if (pair != lastWarnedMode_)
            log_.warn(QStringLiteral("TranslateMode RealtimeTrOai needs a realtime STT mode (sttMode=%1) — these "
                                     "utterances run the text path")
                          .arg(settings.sttMode));
        lastWarnedMode_ = pair;
    } else {
        lastWarnedMode_.reset();
    }

    TakeMeta meta;
    meta.msgIndex = msgIndex;
    // Ties the take to the session it began in. A session change raises the member, and later
    // steps compare the two before they write to a row.
    meta.sessionEpoch = sessionEpoch_;
    // The room at the onset, kept so that claim files the audio there even if another room is
    // active when the take ends.
    if (deps_.keptTakes) meta.room = deps_.keptTakes->activeRoom();
    if (deps_.captureDiagnostics)
        meta.diagnosticTake = deps_.captureDiagnostics->takeStarted(source.deviceId, source.nativeChannel);
    takeMeta_.insert(colN, meta);
    Utterance utterance;
    utterance.sessionEpoch = sessionEpoch_;
    utterance.colN = colN;
    utterance.columnNumber = result.columnNumber;
    utterance.takeStart = result.detectTime;
    utterance.language = Language::normalizeForAsr(column.language);
    utterance.msgIndex = msgIndex;
    utterance.persona = deps_.messages.personaFor(colN);
    utterance.messageLog = messageLog;
    utterances_.insert(key, utterance);

    auto alive = alive_;
    bool started = false;
    const std::int64_t clock0 = deps_.clock.nowWallMs();
    std::int64_t openMs = 0;
    try {
        auto starting = startCaptureFor(colN, source);
        started = co_await std::move(starting);
        openMs = deps_.clock.nowWallMs() - clock0;
    } catch (...) {
        // The tick reports the failure; the take never began.
        if (*alive) {
            utterances_.remove(key);
            takeMeta_.remove(colN);
            dropOnset(colN);
        }
        throw;
    }
    if (!*alive) co_return;

    // The take stands if no stop came and the app did not go to the background while the engine
    // was opening.
    if (started && stopGeneration == stopGeneration_ && !deps_.inBackground()) {
        // After a split, logs how long nothing was recorded. Split at 1000, opening begun at 1080
        // and taking 40 ms: gap_ms is 120 and open_ms 40; stop_ms is the part spent closing the
        // previous take.
        if (auto cut = cutResume_.find(colN); cut != cutResume_.end()) {
            LogData data{{QStringLiteral("gap_ms"), clock0 + openMs - cut->atMs}};
            if (cut->stopMs) data.emplace_back(QStringLiteral("stop_ms"), *cut->stopMs);
            data.emplace_back(QStringLiteral("open_ms"), openMs);
            cutResume_.erase(cut);
            EventLog::col(deps_.log, result.columnNumber, msgIndex).info(QStringLiteral("CutResumed"), data);
        }
        // Keeps the mode in which the take was opened. finalizeSpeech reads it at the end, so
        // switching the mode during the take does not change where its text goes.
        if (settings.vexaMode)
            vexaTakes_.insert(colN);
        else
            vexaTakes_.remove(colN);
        lastInterimTranslationAt_.remove(colN);
        if (meta.sessionEpoch == sessionEpoch_) {
            // A question to the assistant is answered, not translated: no column gets a row for it.
            const auto u = utterances_.constFind(key);
            // The empty text opens the row before a word is known. The last argument tells it how
            // much of the start was lost, as startCaptureFor may have noted during the opening.
            auto opening = deps_.messages.addInterim(colN, QString(), result.detectTime, !settings.vexaMode,
                                                     u != utterances_.constEnd() ? u->startLostMs : 0);
            co_await std::move(opening);
        }
        lastInterimAt_.remove(colN);
        co_return;
    }
    // The engine records, but the take is no longer wanted. The note says whether a stop or the
    // background was the cause.
    if (started) {
        const QString note = stopGeneration != stopGeneration_ ? stopReason_ : QStringLiteral("onset_barred");
        auto aborting = abortCaptureFor(colN, note);
        co_await std::move(aborting);
    } else {
        // No capture came about, so there is none to abort; the records made above are taken back.
        messageLog.terminal(QStringLiteral("VadClosed"), QStringLiteral("Cancelled"), {}, QStringLiteral("engine_not_ready"));
        utterances_.remove(key);
        takeMeta_.remove(colN);
    }
    dropOnset(colN);
}

// Logs the cause, shows it unless the app is in the background, and sets the blocked flag, which
// stays until finalizeSpeech receives a file again. A text in told replaces the engine's own
// words.
void AudioSessionController::showStorageFailure(const media::VexaError& error, const QString& told) {
    log_.warn(QStringLiteral("take not recorded: %1 (%2)")
                  .arg(QString::fromUtf8(error.row().id.data(), qsizetype(error.row().id.size())),
                       QString::fromStdString(error.devDetail.value_or(error.osText.value_or(std::string())))));
    if (!deps_.inBackground()) deps_.onAudioError(told.isEmpty() ? storageNoticeText(error) : told);
    setRecordingBlocked(true);
}

void AudioSessionController::setRecordingBlocked(bool blocked) {
    if (state_.recordingBlocked == blocked) return;
    AudioSessionState next = state_;
    next.recordingBlocked = blocked;
    emitState(next);
}

// True means the engine records and captures_ holds the source. A storage fault or an engine that
// is not ready is dealt with here and gives false; other exceptions go up to onset, which takes
// back its records.
QCoro::Task<bool> AudioSessionController::startCaptureFor(int colN, ColumnSource source) {
    auto alive = alive_;
    // The take starts where its onset was heard, however late the tick that judged it ran; without
    // one (a held column), at its open. Speech the input no longer holds is said, never silently cut.
    std::optional<std::uint64_t> onsetFrame;
    int rate = 0;
    if (auto it = onsetFrames_.constFind(colN); it != onsetFrames_.constEnd()) {
        onsetFrame = it->frame;
        rate = it->rate;
    }
    if (const std::int64_t lost = deps_.enginePort.setTakeStart(source.deviceId, source.nativeChannel, onsetFrame);
        lost > 0 && rate > 0) {
        // At 48000 frames a second 9600 lost frames are 200 ms. Without an onset frame the rate
        // stays 0, and the condition above keeps it out of this division.
        const std::int64_t lostMs = lost * 1000 / rate;
        const auto utterance = utterances_.find(sourceKey(source));
        const int columnNumber = utterance != utterances_.end() ? utterance->columnNumber : colN;
        // Its row shows it too.
        if (utterance != utterances_.end()) utterance->startLostMs = int(std::min<std::int64_t>(lostMs, std::numeric_limits<int>::max()));
        log_.warn(QStringLiteral("take start lost col=%1: %2 ms of speech heard before its onset was judged are no "
                                 "longer held by the input")
                      .arg(columnNumber)
                      .arg(lostMs));
        EventLog::col(deps_.log, columnNumber, utterance != utterances_.end() ? std::optional(utterance->msgIndex) : std::nullopt)
            .warn(QStringLiteral("TakeStartLost"), LogData{{QStringLiteral("lost_ms"), lostMs}});
    }
    try {
        auto starting = deps_.enginePort.startCapture(source.deviceId, source.nativeChannel);
        co_await std::move(starting);
    } catch (const media::StorageError& e) {
        // The folder cannot be written: the device is fine, and the next onset tries again.
        if (!*alive) co_return false;
        captures_.remove(colN);
        markSpeech(colN, false);
        // Gives the exception the shape of an engine error, so that texts and logging are the same
        // for a refusal at the start and one reported during a take.
        const media::VexaError failure =
            media::VexaError::fromCode(media::VexaErrorCode::byMember("errFileOpenFailed").code, source.deviceId.toStdString(),
                                       media::VexaErrorParts{.devDetail = std::string(e.what())});
        // A folder that refuses writes is named as such, not as a fault of the moment.
        const QString told = e.unwritable() ? deps_.unwritableStorageText() : QString();
        // Every onset tries again (the folder may be writable by then); the cause is logged once and
        // said again on screen at each take it refuses (the notices keep it from flickering).
        if (state_.recordingBlocked) {
            log_.debug(QStringLiteral("startCapture refused again: %1").arg(QString::fromUtf8(e.what())));
            if (!deps_.inBackground()) deps_.onAudioError(told.isEmpty() ? storageNoticeText(failure) : told);
            co_return false;
        }
        showStorageFailure(failure, told);
        co_return false;
    } catch (const media::InvalidStateException& e) {
        if (!*alive) co_return false;
        log_.warn(QStringLiteral("startCapture skipped: engine not ready device=%1 ch=%2")
                      .arg(source.deviceId)
                      .arg(source.nativeChannel),
                  LogError::of(e));
        captures_.remove(colN);
        markSpeech(colN, false);
        deps_.onCaptureRefused(source.deviceId);
        co_return false;
    }
    if (!*alive) co_return false;
    captures_.insert(colN, source);
    // A new recording may announce a storage fault of its own; onEngineError marks the columns it
    // has told.
    storageNoticeShown_.remove(colN);
    markSpeech(colN, true);
    co_return true;
}

// Throws a take away. Its entries leave the maps before the first await, so whatever runs
// meanwhile no longer sees it; then the row is ended, the engine capture aborted and the realtime
// turn dropped. For a column without a capture it clears leftovers and returns none.
QCoro::Task<TakeEnd> AudioSessionController::abortCaptureFor(int colN, QString note,
                                                             std::optional<UtteranceDiscardReason> notice) {
    const std::optional<ColumnSource> source =
        captures_.contains(colN) ? std::optional<ColumnSource>(captures_.value(colN)) : std::nullopt;
    captures_.remove(colN);
    takeMeta_.remove(colN);
    vexaTakes_.remove(colN);
    TakeEnd end = TakeEnd::none;
    auto alive = alive_;
    if (source) {
        std::optional<Utterance> utterance;
        if (auto it = utterances_.find(sourceKey(*source)); it != utterances_.end()) {
            utterance = *it;
            utterances_.erase(it);
        }
        if (utterance) {
            if (utterance->messageLog)
                utterance->messageLog->terminal(QStringLiteral("VadClosed"), QStringLiteral("Cancelled"), {}, note);
            // A take from an earlier session has its row in a room that is no longer live, so no
            // row is ended for it.
            if (utterance->sessionEpoch == sessionEpoch_) {
                auto ending = deps_.messages.endTake(colN, utterance->takeStart, nullptr, notice);
                end = co_await std::move(ending);
                if (!*alive) co_return end;
            }
        }
        // A failed abort is passed over so that the realtime turn and the speech mark are still
        // cleared.
        try {
            auto aborting = deps_.enginePort.abortCapture(source->deviceId, source->nativeChannel);
            co_await std::move(aborting);
        } catch (...) {
        }
        if (!*alive) co_return end;
        if (utterance) abortRealtimeTurn(utterance->columnNumber, utterance->msgIndex);
    }
    // A new take may have opened on this column during the awaits, and its mark must stay.
    if (!captures_.contains(colN)) markSpeech(colN, false);
    co_return end;
}

QCoro::Task<> AudioSessionController::discardTake(const ColumnSetting& column, DetectResult result, bool hold) {
    const int colN = column.id;
    const auto meta = takeMeta_.constFind(colN);
    // False when the take began in an earlier session or has no meta; its row is then not looked
    // up in the live room.
    const bool metaCurrent = meta != takeMeta_.constEnd() && meta->sessionEpoch == sessionEpoch_;
    const double peak = dbfs(result.peakRms);
    const double threshold = dbfs(column.speechDetectThreshold / 32768.0);
    // The signs are dropped in the tag: a peak of -42.4 and a threshold of -40 read Peak42-Thr40.
    const QString tag = QStringLiteral("Peak%1-Thr%2").arg(qRound(-peak)).arg(qRound(-threshold));

    // A short take whose interim text already reached the row is kept.
    if (!hold && result.shortSpeech && !vexaTakes_.contains(colN) && metaCurrent &&
        !deps_.messages.sourceText(colN, result.detectTime).trimmed().isEmpty()) {
        const int msgIndex = deps_.messages.msgIndexOf(result.detectTime);
        EventLog::col(deps_.log, result.columnNumber, msgIndex).info(QStringLiteral("TakeKept-PreviewHeld-") + tag);
        // Copied before the entry is removed, since meta is an iterator into that map.
        std::optional<TakeMeta> kept = *meta;
        takeMeta_.remove(colN);
        const auto source = captures_.value(colN);
        auto finalizing = finalizeSpeech(kept, column, result, source);
        co_await std::move(finalizing);
        co_return;
    }

    // The live room can number a take of its own session alone. Otherwise the index stored at the
    // onset is used, or 0 without one.
    const int msgIndex = metaCurrent ? deps_.messages.msgIndexOf(result.detectTime)
                                     : (meta != takeMeta_.constEnd() ? meta->msgIndex : 0);
    const UtteranceDiscardReason reason =
        result.shortSpeech ? UtteranceDiscardReason::tooShort : UtteranceDiscardReason::noSpeech;
    auto alive = alive_;
    auto aborting = abortCaptureFor(colN, logText(reason), reason);
    const TakeEnd end = co_await std::move(aborting);
    if (!*alive) co_return;
    log_.debug(QStringLiteral("RowDiscarded reason=%1 col=%2 ts=%3 peak=%4dBFS threshold=%5dBFS")
                   .arg(logText(reason))
                   .arg(result.columnNumber)
                   .arg(result.detectTime)
                   .arg(peak, 0, 'f', 1)
                   .arg(threshold, 0, 'f', 1));
    // The row has the last word: when it reports landed, the log says TakeKept although the
    // detector found the take too short or silent.
    EventLog::col(deps_.log, result.columnNumber, msgIndex)
        .info(QStringLiteral("%1-%2-%3")
                  .arg(end == TakeEnd::landed ? QStringLiteral("TakeKept") : QStringLiteral("TakeDiscarded"),
                       result.shortSpeech ? QStringLiteral("TooShort") : QStringLiteral("NoSpeech"), tag));
}

QCoro::Task<> AudioSessionController::finalizeSpeech(std::optional<TakeMeta> meta, ColumnSetting column,
                                                     DetectResult result, ColumnSource source) {
    // Stops the capture and turns its file into a transcription run. The take leaves the maps
    // before the first await, so ticks no longer treat it as open, while stoppingSources_ bars new
    // onsets on the input until the engine has answered.
    const int colN = column.id;
    const bool vexa = vexaTakes_.contains(colN);
    vexaTakes_.remove(colN);
    captures_.remove(colN);
    const QString key = sourceKey(source);
    std::optional<Utterance> utterance;
    if (auto it = utterances_.find(key); it != utterances_.end()) {
        utterance = *it;
        utterances_.erase(it);
    }
    stoppingSources_.insert(key);
    auto alive = alive_;
    std::optional<QString> file;
    // Kept for after the catch, because C++ does not allow co_await inside a handler and the
    // clean-up has to wait for the row.
    std::exception_ptr stopFailure;
    try {
        auto stopping = deps_.enginePort.stopCapture(source.deviceId, source.nativeChannel);
        file = co_await std::move(stopping);
    } catch (...) {
        stopFailure = std::current_exception();
    }
    if (stopFailure) {
        if (!*alive) std::rethrow_exception(stopFailure);
        stoppingSources_.remove(key);
        if (utterance) abortRealtimeTurn(utterance->columnNumber, utterance->msgIndex);
        markSpeech(colN, false);
        if (utterance && utterance->messageLog)
            utterance->messageLog->terminal(QStringLiteral("VadClosed"), QStringLiteral("Cancelled"), {},
                                            QStringLiteral("stop_threw"));
        // Ended by the start time of the utterance, and just in the session where its row was
        // made.
        if (utterance && utterance->sessionEpoch == sessionEpoch_) {
            auto ending = deps_.messages.endTake(colN, utterance->takeStart, nullptr, std::nullopt);
            co_await std::move(ending);
        }
        std::rethrow_exception(stopFailure);
    }
    if (!*alive) co_return;
    stoppingSources_.remove(key);

    // A take of the current session is submitted or ended with its reason in this block. One from
    // an earlier session, or without meta, falls through to the end, where its audio is kept
    // without a row.
    if (meta && meta->sessionEpoch == sessionEpoch_) {
        const int msgIndex = deps_.messages.msgIndexOf(result.detectTime);
        const MessageLog messageLog = MessageLog::speak(deps_.log, result.columnNumber - 1, msgIndex);
        // True when onEngineError already showed the fault for this take; a failed write then just
        // sets the blocked flag and is not announced a second time.
        const bool noticeShown = storageNoticeShown_.remove(colN);
        if (!file) {
            if (const std::optional<media::VexaError> failure =
                    deps_.enginePort.takeWriteFailure(source.deviceId, source.nativeChannel)) {
                // The recording stopped taking writes: what was heard is not on disk whole, so it is
                // never submitted as speech, neither by the realtime lane nor as an upload.
                log_.warn(QStringLiteral("finalize: take not kept, its writes failed col=%1 ts=%2 code=%3")
                              .arg(colN)
                              .arg(result.detectTime)
                              .arg(failure->row().code));
                if (utterance) abortRealtimeTurn(utterance->columnNumber, utterance->msgIndex);
                if (noticeShown)
                    setRecordingBlocked(true);
                else
                    showStorageFailure(*failure);
                messageLog.terminal(QStringLiteral("VadClosed"), QStringLiteral("Cancelled"), {},
                                    QStringLiteral("write_failed"));
                auto ending = deps_.messages.endTake(colN, result.detectTime, nullptr, std::nullopt);
                co_await std::move(ending);
                if (!*alive) co_return;
                settleSpeechMark(colN);
                co_return;
            }
            log_.warn(QStringLiteral("finalize: no .ogg take col=%1 ts=%2").arg(colN).arg(result.detectTime));
            // In the background neither the message nor the discard notice is raised, but the row
            // is ended all the same.
            const bool background = deps_.inBackground();
            if (!background) deps_.onAudioError(kNoAudio);
            messageLog.terminal(QStringLiteral("VadClosed"), QStringLiteral("Cancelled"), {}, QStringLiteral("no_ogg_take"));
            auto ending = deps_.messages.endTake(
                colN, result.detectTime, nullptr,
                background ? std::nullopt : std::optional<UtteranceDiscardReason>(UtteranceDiscardReason::tooShort));
            co_await std::move(ending);
            if (!*alive) co_return;
            if (utterance) abortRealtimeTurn(utterance->columnNumber, utterance->msgIndex);
            settleSpeechMark(colN);
            co_return;
        }
        // A finished file shows that the folder takes writes again.
        setRecordingBlocked(false);
        std::optional<int> floor;
        if (vexa) {
            // Numbers this claim, so that releaseVexaFloor can tell whether the floor still
            // belongs to this run.
            floor = ++floorGeneration_;
            deps_.input.claimVexaFloor(colN);
        }
        // The path may change here, so the run and its stored record must use the claimed one.
        // Without a store the same path comes back.
        auto claiming = claim(*file, meta->room);
        const QString claimed = co_await std::move(claiming);
        if (!*alive) co_return;
        Run run;
        run.colN = colN;
        run.columnNumber = result.columnNumber;
        run.diagnosticTake = meta->diagnosticTake;
        run.file = claimed;
        run.detectId = result.detectId;
        run.language = column.language;
        run.vexa = vexa;
        run.msgIndex = msgIndex;
        run.messageLog = messageLog;
        run.room = meta->room;
        run.updateTime = result.updateTime;
        run.sessionEpoch = meta->sessionEpoch;
        run.detectTime = result.detectTime;
        run.floorGeneration = floor;
        run.roomId = deps_.messages.liveRoomId();
        // Held from the start: a quit or a crash before the transcript lands leaves the take to the
        // next run instead of to the upload.
        if (deps_.keptTakes && claimed != *file) deps_.keptTakes->hold(claimed, recordOf(run, 0));
        // Not awaited: the tick can go on to the other columns while the transcript is on its way,
        // and drainPendingWork can find the run in the list.
        track(pendingFinalise_, runFinalizeStt(std::move(run)));
        co_return;
    }

    // The session changed while this take recorded or was being stopped. No run will finish it, so
    // the claim is released at once and the file stays.
    if (utterance) abortRealtimeTurn(utterance->columnNumber, utterance->msgIndex);
    markSpeech(colN, false);
    QString kept;
    if (file) {
        auto claiming = claim(*file, meta ? meta->room : std::nullopt);
        kept = co_await std::move(claiming);
        if (!*alive) co_return;
        releaseClaim(kept);
    }
    refuseTake(colN, result.detectTime, meta ? meta->msgIndex : 0, meta ? meta->room : std::nullopt, kept,
               utterance ? utterance->messageLog : std::nullopt);
}

QCoro::Task<QString> AudioSessionController::claim(QString file, std::optional<QString> room) {
    if (!deps_.keptTakes) co_return file;
    // The room of the onset goes before the active one, so speech recorded before a room change is
    // filed where it was spoken.
    auto claiming = deps_.keptTakes->claim(file, room.value_or(deps_.keptTakes->activeRoom()));
    QString moved = co_await std::move(claiming);
    co_return moved;
}

void AudioSessionController::releaseClaim(const QString& file) {
    // Going away: a take not finished by now stays held for the next run, whose resubmission
    // (or expiry) releases it.
    if (disposed_ || quitting_) return;
    if (deps_.keptTakes && !file.isEmpty()) deps_.keptTakes->release(file);
}

void AudioSessionController::refuseTake(int colN, std::int64_t detectTime, int msgIndex,
                                        const std::optional<QString>& room, const QString& file,
                                        const std::optional<MessageLog>& messageLog) {
    // Disposal raises the session epoch too; the line names which of the two it was.
    const QString line = disposed_
        ? QStringLiteral("SttClosing col=%1 ts=%2 msg=%3 room=%4 take=%5 — the controller closed, audio kept")
        : QStringLiteral("SttSessionSwitched col=%1 ts=%2 msg=%3 room=%4 take=%5 — no landing, audio kept");
    log_.info(line.arg(colN).arg(detectTime).arg(msgIndex).arg(room.value_or(QStringLiteral("-")), fileName(file)));
    if (messageLog)
        messageLog->terminal(QStringLiteral("VadClosed"), QStringLiteral("Cancelled"), {},
                             disposed_ ? QStringLiteral("disposed") : QStringLiteral("session_switched"));
}

// Carries one take through its submission and gives back what it held: the count, the pin on the
// row and the claim on the file. It serves new takes and parked ones alike. With the outcome
// parked, the file and the pin are kept for the next try.
QCoro::Task<> AudioSessionController::runFinalizeStt(Run run) {
    if (disposed_ || run.sessionEpoch != sessionEpoch_) {
        releaseClaim(run.file);
        refuseTake(run.colN, run.detectTime, run.msgIndex, run.room, run.file, run.messageLog);
        settleSpeechMark(run.colN);
        co_return;
    }
    finaliseCount_[run.colN] += 1;
    const QString key = takeKey(run.colN, run.detectTime);
    // A retry finds the pin from its first run still in the map and does not pin the row again.
    if (!pins_.contains(key))
        if (auto pin = deps_.messages.pinSource(run.colN, run.detectTime)) pins_.insert(key, *pin);

    auto alive = alive_;
    FinalizeOutcome outcome = FinalizeOutcome::failed;
    try {
        auto submitting = submitOgg(run);
        outcome = co_await std::move(submitting);
        if (!*alive) co_return;
        if (outcome == FinalizeOutcome::landed) {
            if (run.messageLog) run.messageLog->complete(QStringLiteral("VadClosed"), {}, false);
        } else {
            // No text reached the row, so a floor claimed for it must not stay taken.
            releaseVexaFloor(run);
        }
    } catch (...) {
        if (!*alive) co_return;
        log_.error(QStringLiteral("finalize STT job threw col=%1 ts=%2").arg(run.colN).arg(run.detectTime),
                   LogError::of(std::current_exception()));
        // A submission that threw is not tried again; left in the map, the entry would keep its
        // pin and its running deadline.
        clearParkedTake(run.colN, run.detectTime);
        if (run.messageLog)
            run.messageLog->terminal(QStringLiteral("VadClosed"), QStringLiteral("Failed"), {}, QStringLiteral("finalize_threw"));
        releaseVexaFloor(run);
    }
    // From here on an expiry or a discard may end the take itself instead of leaving it to this
    // run.
    if (run.parked) run.parked->running = false;
    if (outcome != FinalizeOutcome::parked) releaseClaim(run.file);
    if (!parked_.contains(key))
        if (auto pin = pins_.take(key); !pin.isEmpty()) deps_.messages.unpinSource(pin);
    // A stop may have cleared the counts meanwhile. The missing entry then reads 0, falls to -1
    // and is removed again.
    if (--finaliseCount_[run.colN] <= 0) finaliseCount_.remove(run.colN);
    settleSpeechMark(run.colN);
}

// Gives the floor back just when this run's claim is the latest. With claim 3 and the counter at 4
// it belongs to a newer take. A run restored from the parked map carries no number and so leaves
// the floor alone.
void AudioSessionController::releaseVexaFloor(const Run& run) {
    if (!run.vexa || disposed_ || run.sessionEpoch != sessionEpoch_) return;
    if (run.floorGeneration != floorGeneration_) return;
    deps_.input.releaseVexaFloorIfPending();
}

// Shared by a first submission, a parked retry and a take held over from the last run, so the
// three ask for the same thing.
TranscriptionRequest AudioSessionController::finalRequestOf(const Run& run) {
    TranscriptionRequest request;
    request.seq = run.updateTime;
    request.column = run.columnNumber;
    request.file = run.file;
    request.isFinal = true;
    request.sourceKey = run.detectId;
    request.language = Language::normalizeForAsr(run.language);
    // A final text is worth repeated tries; a preview asks for none, as the next one replaces it.
    request.maxRetries = 5;
    request.messageLog = run.messageLog;
    request.msgIndex = run.msgIndex;
    request.persona = deps_.messages.personaFor(run.colN);
    request.timestampText = QString::number(run.detectTime);
    return request;
}

// Submits the file and settles the row by the answer, tested in this order: file missing, session
// changed, empty text, text, failure. A failure parks the take if the link may return; a dropped
// request ends the row unless the take is parked; what remains ends with its cause.
QCoro::Task<AudioSessionController::FinalizeOutcome> AudioSessionController::submitOgg(Run& run) {
    auto alive = alive_;
    if (!QFileInfo::exists(run.file)) {
        clearParkedTake(run.colN, run.detectTime);
        log_.warn(QStringLiteral("finalize: .ogg missing path=%1 col=%2 ts=%3").arg(run.file).arg(run.colN).arg(run.detectTime));
        deps_.onAudioError(kOggMissing);
        if (run.messageLog)
            run.messageLog->terminal(QStringLiteral("VadClosed"), QStringLiteral("Failed"), {}, QStringLiteral("ogg missing"));
        abortRealtimeTurn(run.columnNumber, run.msgIndex);
        auto ending = deps_.messages.endTake(run.colN, run.detectTime, nullptr, std::nullopt);
        co_await std::move(ending);
        co_return FinalizeOutcome::failed;
    }
    if (deps_.captureDiagnostics) {
        auto observing = deps_.captureDiagnostics->observeEncodedFile(run.diagnosticTake, run.file);
        co_await std::move(observing);
        if (!*alive) co_return FinalizeOutcome::failed;
    }
    auto submitting = deps_.transcription.submit(finalRequestOf(run));
    const TranscriptionOutcome outcome = co_await std::move(submitting);
    if (!*alive) co_return FinalizeOutcome::failed;

    // The session changed while the answer was on its way. Its row is not in the live room, so the
    // text is not written and the audio stays.
    if (run.sessionEpoch != sessionEpoch_) {
        refuseTake(run.colN, run.detectTime, run.msgIndex, run.room, run.file, run.messageLog);
        co_return FinalizeOutcome::failed;
    }
    if (!outcome.dropped && outcome.error) deps_.onPassAuthFailure(outcome.error);

    // An empty text without an error is an answer and not a failure, so the take is not parked.
    // What endTake reports about the row then picks the log entry.
    if (!outcome.dropped && !outcome.error && outcome.text.isEmpty()) {
        clearParkedTake(run.colN, run.detectTime);
        const UtteranceDiscardReason reason =
            outcome.noSignal ? UtteranceDiscardReason::noSignal : UtteranceDiscardReason::noSpeech;
        auto ending = deps_.messages.endTake(run.colN, run.detectTime, nullptr, reason);
        const TakeEnd end = co_await std::move(ending);
        if (run.messageLog) {
            if (end == TakeEnd::none)
                run.messageLog->terminal(QStringLiteral("VadClosed"), QStringLiteral("Cancelled"), {}, QStringLiteral("no_landing"));
            else if (end == TakeEnd::removed)
                run.messageLog->terminal(QStringLiteral("VadClosed"), QStringLiteral("Cancelled"), {}, logText(reason));
            else
                run.messageLog->complete(QStringLiteral("VadClosed"), {}, false);
        }
        co_return FinalizeOutcome::ended;
    }

    if (!outcome.dropped && outcome.success && !outcome.text.isEmpty()) {
        if (deps_.captureDiagnostics) deps_.captureDiagnostics->finalReceived(run.diagnosticTake, outcome.text.size());
        const bool wasParked = clearParkedTake(run.colN, run.detectTime);
        auto switching = deps_.messages.maybeAutoSwitchLanguage(run.colN, outcome.detectedLanguage.value_or(QString()));
        co_await std::move(switching);
        if (!*alive) co_return FinalizeOutcome::failed;
        // Switching the language waited too, so the session is compared again before the text is
        // written.
        if (run.sessionEpoch != sessionEpoch_) {
            refuseTake(run.colN, run.detectTime, run.msgIndex, run.room, run.file, run.messageLog);
            co_return FinalizeOutcome::failed;
        }
        auto translating = deps_.messages.translate(run.colN, run.vexa, outcome.text, run.detectTime);
        const bool landed = co_await std::move(translating);
        if (!*alive) co_return FinalizeOutcome::failed;
        if (landed) {
            if (wasParked) log_.info(QStringLiteral("SttParkedRecovered col=%1 ts=%2").arg(run.colN).arg(run.detectTime));
            // During a quit the file is just listed. It and its record remain until
            // releaseLandedTakes, since releaseClaim does nothing while quitting.
            if (quitting_)
                landedDuringQuit_ << run.file;
            else
                QFile::remove(run.file);
            co_return FinalizeOutcome::landed;
        }
        log_.warn(QStringLiteral("SttNoLanding col=%1 ts=%2 msg=%3 take=%4 — no cell for the transcript, audio kept")
                      .arg(run.colN)
                      .arg(run.detectTime)
                      .arg(run.msgIndex)
                      .arg(fileName(run.file)));
        if (run.messageLog)
            run.messageLog->terminal(QStringLiteral("VadClosed"), QStringLiteral("Cancelled"), {}, QStringLiteral("no_landing"));
        co_return FinalizeOutcome::failed;
    }

    log_.warn(QStringLiteral("finalize STT failed dropped=%1 success=%2 col=%3 ts=%4 msg=%5 take=%6")
                  .arg(outcome.dropped ? QStringLiteral("true") : QStringLiteral("false"),
                       outcome.success ? QStringLiteral("true") : QStringLiteral("false"))
                  .arg(run.colN)
                  .arg(run.detectTime)
                  .arg(run.msgIndex)
                  .arg(fileName(run.file)));
    // An expired take may not be parked again: a retry that was out when the time ran out ends
    // below with its failure.
    if (!outcome.dropped && !(run.parked && run.parked->expired) && parkTakeForLinkReturn(run))
        co_return FinalizeOutcome::parked;
    if (outcome.dropped) {
        // While the take is still in the parked map, its row and its log are left to that entry.
        if (!parked_.contains(takeKey(run.colN, run.detectTime))) {
            if (run.messageLog)
                run.messageLog->terminal(QStringLiteral("VadClosed"), QStringLiteral("Cancelled"), {},
                                         QStringLiteral("stt_dropped"));
            auto ending = deps_.messages.endTake(run.colN, run.detectTime, nullptr, std::nullopt);
            co_await std::move(ending);
        }
        co_return FinalizeOutcome::failed;
    }
    clearParkedTake(run.colN, run.detectTime);
    bool spent = false;
    QString cause = QStringLiteral("APP_STT_FAILED");
    if (outcome.error) {
        // Rethrown to learn its type: a spent allowance is logged as NotSent, other failures as
        // Failed. An exception outside std keeps the general cause set above.
        try {
            std::rethrow_exception(outcome.error);
        } catch (const AllowanceSpent& e) {
            spent = true;
            cause = causeIdOf(e);
        } catch (const std::exception& e) {
            cause = causeIdOf(e);
        } catch (...) {
        }
    }
    if (run.messageLog)
        run.messageLog->terminal(QStringLiteral("VadClosed"), spent ? QStringLiteral("NotSent") : QStringLiteral("Failed"),
                                 LogData{{QStringLiteral("dropped"), false},
                                         {QStringLiteral("success"), false},
                                         {QStringLiteral("cause"), cause}});
    // Unlike the other endings, which pass null, this one hands the error to the room.
    auto ending = deps_.messages.endTake(run.colN, run.detectTime, outcome.error, std::nullopt);
    co_await std::move(ending);
    co_return FinalizeOutcome::failed;
}

// ---- interim text and the realtime lane --------------------------------------------------------

void AudioSessionController::subscribe() {
    // An id of 0 means not subscribed. stop leaves the subscriptions in place, so the tests keep a
    // following start from hearing each event twice.
    if (!errorsSub_)
        errorsSub_ = deps_.enginePort.recoverableErrors().listen([this](const media::VexaError& e) { onEngineError(e); });
    if (!pagesSub_)
        pagesSub_ = deps_.enginePort.oggPages().listen([this](const media::OggPageDelta& p) { onOggPage(p); });
    if (deps_.realtime && !transcriptsSub_)
        transcriptsSub_ =
            deps_.realtime->realtimeTranscripts().listen([this](const RealtimeTranscript& t) { onRealtimeTranscript(t); });
    if (deps_.realtime && !translationsSub_)
        translationsSub_ = deps_.realtime->realtimeTranslations().listen(
            [this](const RealtimeTranslation& t) { onRealtimeTranslation(t); });
}

void AudioSessionController::unsubscribe() {
    // The exchange sets the id back to 0 in the same step, so a second call does nothing and
    // subscribe can connect again.
    if (errorsSub_) deps_.enginePort.recoverableErrors().unlisten(std::exchange(errorsSub_, 0));
    if (pagesSub_) deps_.enginePort.oggPages().unlisten(std::exchange(pagesSub_, 0));
    if (deps_.realtime && transcriptsSub_) deps_.realtime->realtimeTranscripts().unlisten(std::exchange(transcriptsSub_, 0));
    if (deps_.realtime && translationsSub_)
        deps_.realtime->realtimeTranslations().unlisten(std::exchange(translationsSub_, 0));
}

void AudioSessionController::onEngineError(const media::VexaError& error) {
    // In the background or while a voice plays an error goes no further: it is neither shown, nor
    // recorded, nor handed on.
    if (deps_.inBackground() || deps_.input.speechPlaying()) return;
    if (isStorageError(error)) {
        // Said now rather than when the take ends, once for the takes it spoils however often the
        // engine reports it; a report with no take open says it again only when nothing said it yet.
        bool fresh = false;
        // With two takes open, the first report marks both and shows one message. A second report
        // finds both marked and stays quiet while the blocked flag is set.
        for (auto it = captures_.cbegin(); it != captures_.cend(); ++it)
            if (!storageNoticeShown_.contains(it.key())) {
                storageNoticeShown_.insert(it.key());
                fresh = true;
            }
        if (fresh || !state_.recordingBlocked) showStorageFailure(error);
    }
    if (deps_.captureDiagnostics) {
        std::optional<QString> device;
        std::optional<bool> ready;
        if (error.deviceId) {
            device = QString::fromStdString(*error.deviceId);
            ready = deps_.enginePort.isReady(*device);
        }
        deps_.captureDiagnostics->unexpectedFailure(device, CaptureFault::nativeError, error.row().code, ready);
    }
    if (onRecoverableError) onRecoverableError(error);
}

void AudioSessionController::interimStep(const ColumnSetting& column, const Settings& settings,
                                         const DetectResult& result, ColumnSource source) {
    // Asks for a preview of the running take; in a realtime mode it opens the lane instead and
    // leaves the text to the events. One preview per column is out at a time, and a
    // whisperDuration of 0 turns both off.
    const int colN = column.id;
    if (interimInFlight_.contains(colN)) return;
    const auto meta = takeMeta_.constFind(colN);
    if (meta == takeMeta_.constEnd() || meta->sessionEpoch != sessionEpoch_) return;
    std::int64_t interval = std::int64_t(settings.whisperDuration * 1000);
    if (interval <= 0) return;
    if (SttMode::isRealtime(settings.sttMode)) {
        // Remembered by the start time, so a take prewarms the lane once; -1 stands for no take
        // yet.
        if (realtimePrewarmed_.value(colN, -1) == result.detectTime || !deps_.realtime) return;
        realtimePrewarmed_.insert(colN, result.detectTime);
        auto prewarming = deps_.realtime->prewarmRealtime(result.columnNumber, Language::normalizeForAsr(column.language),
                                                          deps_.messages.msgIndexOf(result.detectTime),
                                                          deps_.messages.personaFor(colN), result.detectTime);
        spawn(std::move(prewarming), [this, alive = alive_](std::exception_ptr e) {
            if (*alive) log_.warn(QStringLiteral("realtime prewarm failed"), LogError::of(e));
        });
        return;
    }
    interval = std::max(interval, kMinSnapshotIntervalMs);
    const bool held = MicActivationMode::isPtt(settings.micActivationMode) || holdColumn_ == colN;
    // Without a hold, a preview waits for voice and for the column's minimum speech time: at 0.5
    // s, a take begun at 1000 gets none before 1500.
    if (!held && (!takeHadVoice(result) ||
                  result.updateTime - result.detectTime < std::int64_t(column.speechMinTime * 1000)))
        return;
    // Counted in the take's own update times: with an interval of 2000 and a preview at 3000, the
    // next is due at 5000.
    if (lastInterimAt_.contains(colN) && result.updateTime - lastInterimAt_.value(colN) < interval) return;
    lastInterimAt_.insert(colN, result.updateTime);
    interimInFlight_.insert(colN);
    track(pendingInterim_, snapshotJob(column, result, source));
}

// Copies the recording so far, has the copy transcribed and writes the text into the row as a
// preview. The take can end and another can begin during each wait, so the utterance is looked up
// anew before the request and again before the text is written.
QCoro::Task<> AudioSessionController::snapshotJob(ColumnSetting column, DetectResult result, ColumnSource source) {
    auto alive = alive_;
    const int colN = column.id;
    std::optional<QString> snapshot;
    try {
        auto copying = deps_.enginePort.snapshotCapture(source.deviceId, source.nativeChannel);
        snapshot = co_await std::move(copying);
    } catch (...) {
    }
    if (!*alive) co_return;
    const QString key = sourceKey(source);
    const auto utterance = utterances_.constFind(key);
    const int epoch = sessionEpoch_;
    // The start time has to match as well as the input, because the same input may already be
    // recording the next take.
    if (snapshot && utterance != utterances_.constEnd() && utterance->takeStart == result.detectTime &&
        utterance->sessionEpoch == epoch) {
        try {
            TranscriptionRequest request;
            request.seq = result.updateTime;
            request.column = result.columnNumber;
            request.file = *snapshot;
            request.isFinal = false;
            request.sourceKey = result.detectId;
            request.language = Language::normalizeForAsr(column.language);
            request.maxRetries = 0;
            request.messageLog = utterance->messageLog;
            request.msgIndex = deps_.messages.msgIndexOf(result.detectTime);
            request.persona = deps_.messages.personaFor(colN);
            request.timestampText = QString::number(result.detectTime);
            auto submitting = deps_.transcription.submit(std::move(request));
            const TranscriptionOutcome outcome = co_await std::move(submitting);
            if (!*alive) co_return;
            if (!outcome.dropped && outcome.error) deps_.onPassAuthFailure(outcome.error);
            const auto still = utterances_.constFind(key);
            if (!outcome.dropped && outcome.success && !outcome.text.isEmpty() && still != utterances_.constEnd() &&
                still->takeStart == result.detectTime && epoch == sessionEpoch_) {
                // A take opened in vexaMode shows its preview but is not translated.
                bool translate = !vexaTakes_.contains(colN);
                // interimStep sends no snapshots in a realtime mode, so this limit takes effect
                // when the mode was switched while the request was out.
                if (translate && SttMode::isRealtime(deps_.settings.snapshot().sttMode))
                    translate = throttleTranslate(colN, result.updateTime,
                                                  std::int64_t(deps_.settings.snapshot().whisperDuration * 1000));
                auto adding = deps_.messages.addInterim(colN, outcome.text, result.detectTime, translate, 0);
                co_await std::move(adding);
                if (!*alive) co_return;
            }
        } catch (...) {
            // A failed preview is passed over without a message; the final request covers the
            // whole take.
            if (!*alive) co_return;
        }
    }
    if (snapshot) QFile::remove(*snapshot);
    // Cleared last, so the next preview does not start while this one still has its copy on disk.
    interimInFlight_.remove(colN);
}

// Tells whether a translation is due and, if so, books this moment. With an interval of 2000,
// calls at 1000, 2500 and 3000 answer yes, no, yes. onset clears the entry, so a new take starts
// with a yes.
bool AudioSessionController::throttleTranslate(int colN, std::int64_t nowMs, std::int64_t intervalMs) {
    const auto last = lastInterimTranslationAt_.constFind(colN);
    const bool translate = last == lastInterimTranslationAt_.constEnd() || nowMs - *last >= intervalMs;
    if (translate) lastInterimTranslationAt_.insert(colN, nowMs);
    return translate;
}

void AudioSessionController::onOggPage(const media::OggPageDelta& page) {
    if (!running_ || !deps_.realtime || !SttMode::isRealtime(deps_.settings.snapshot().sttMode)) return;
    // Must equal what sourceKey builds for the column's source, character for character; otherwise
    // the page finds no utterance and is dropped.
    const QString key = toEngineId(QString::fromStdString(page.deviceId)) + QLatin1Char(':') + QString::number(page.channel);
    const auto it = utterances_.constFind(key);
    if (it == utterances_.constEnd() || it->sessionEpoch != sessionEpoch_) return;
    // This constructor copies the bytes, which the shipping needs because it can go on after the
    // callback and its page are gone.
    const QByteArray bytes(reinterpret_cast<const char*>(page.bytes.data()), qsizetype(page.bytes.size()));
    auto shipping = deps_.realtime->shipRealtimePage(it->columnNumber, it->language, it->msgIndex, bytes, it->persona,
                                                     it->takeStart);
    spawn(std::move(shipping), [this, alive = alive_](std::exception_ptr e) {
        if (*alive) log_.warn(QStringLiteral("ogg page handler failed"), LogError::of(e));
    });
}

// Realtime events are matched by message index, so the open takes are searched for it. A finalised
// take is no longer there, and its late events are ignored. The pointer leads into the map and
// holds until the map changes.
const AudioSessionController::Utterance* AudioSessionController::utteranceForMessage(std::int64_t msgIndex) const {
    for (const Utterance& u : utterances_)
        if (u.msgIndex == msgIndex && u.sessionEpoch == sessionEpoch_) return &u;
    return nullptr;
}

void AudioSessionController::onRealtimeTranscript(const RealtimeTranscript& t) {
    if (!running_ || t.text.isEmpty()) return;
    const Utterance* u = utteranceForMessage(t.msgIndex);
    if (!u) return;
    // The vexa test stands first, so a take that is not translated does not use up the time limit.
    const bool translate = !vexaTakes_.contains(u->colN) &&
                           throttleTranslate(u->colN, deps_.clock.nowWallMs(),
                                             std::int64_t(deps_.settings.snapshot().whisperDuration * 1000));
    auto adding = deps_.messages.addInterim(u->colN, t.text, u->takeStart, translate, 0);
    spawn(deps_.scheduler, std::move(adding));
}

void AudioSessionController::onRealtimeTranslation(const RealtimeTranslation& t) {
    if (!running_ || t.text.isEmpty()) return;
    if (const Utterance* u = utteranceForMessage(t.msgIndex))
        deps_.messages.addRealtimeTranslation(u->colN, t.lang, t.text, u->takeStart);
}

void AudioSessionController::abortRealtimeTurn(int columnNumber, int msgIndex) {
    if (!deps_.realtime) return;
    auto aborting = deps_.realtime->abortRealtime(columnNumber, msgIndex);
    // Sent off without waiting, so that callers that are not coroutines can use it; a failure
    // leaves a log line.
    spawn(std::move(aborting), [this, alive = alive_](std::exception_ptr e) {
        if (*alive) log_.warn(QStringLiteral("realtime abort failed"), LogError::of(e));
    });
}

void AudioSessionController::abortAllRealtimeTurns() {
    // Emptied before the aborts go out, so pages and transcripts that still arrive find no
    // utterance to attach to.
    const auto known = std::exchange(utterances_, {});
    for (const Utterance& u : known) abortRealtimeTurn(u.columnNumber, u.msgIndex);
}

// ---- splits ------------------------------------------------------------------------------------

QCoro::Task<> AudioSessionController::maybeForceSplitLongSpeech(const ColumnSetting& column, const Settings& settings,
                                                                const DetectResult& result, ColumnSource source) {
    // Cuts a take that has reached kLongTakeMs, so its text comes in parts while the speaker goes
    // on. This applies to voice detection alone: push-to-talk and a held column keep one take
    // until the release.
    if (result.updateTime - result.detectTime < kLongTakeMs) co_return;
    if (!MicActivationMode::isVad(settings.micActivationMode)) co_return;
    if (holdColumn_ == column.id) co_return;
    auto it = detectors_.find(column.id);
    if (it == detectors_.end()) co_return;
    const DetectResult split = it->second.forceEnd(result.updateTime, std::int64_t(settings.speechMinTime * 1000));
    auto splitting = endForSplit(column, split, source);
    co_await std::move(splitting);
}

QCoro::Task<> AudioSessionController::endForSplit(const ColumnSetting& column, DetectResult result, ColumnSource source) {
    const int colN = column.id;
    lastInterimAt_.remove(colN);
    const std::int64_t atMs = deps_.clock.nowWallMs();
    // Noted before the old take is closed, so that onset can measure the whole gap until recording
    // resumes.
    if (!deps_.inBackground()) cutResume_.insert(colN, CutResume{atMs, std::nullopt});
    const std::optional<TakeMeta> meta = popTakeMeta(colN);
    auto alive = alive_;
    std::exception_ptr failure;
    try {
        auto finalizing = finalizeSpeech(meta, column, result, source);
        co_await std::move(finalizing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) co_return;
    // During the wait the note may have been used, cleared or replaced by a later split; its time
    // tells whether it is still this one.
    if (auto cut = cutResume_.find(colN); cut != cutResume_.end() && cut->atMs == atMs)
        cut->stopMs = deps_.clock.nowWallMs() - atMs;
    if (failure) std::rethrow_exception(failure);
}

// Ends the running takes at once, so the speech so far is transcribed and later speech goes into
// new takes. Calls that come while one is under way are skipped, not queued.
QCoro::Task<> AudioSessionController::forceSplitActiveSpeech() {
    if (deps_.inBackground()) cutResume_.clear();
    if (splitInFlight_) {
        log_.debug(QStringLiteral("forceSplitActiveSpeech skipped: split already in flight"));
        co_return;
    }
    if (detectors_.empty()) co_return;
    const Settings settings = deps_.settings.snapshot();
    const std::int64_t minimum = std::int64_t(settings.speechMinTime * 1000);
    const std::int64_t nowMs = deps_.clock.nowWallMs();
    splitInFlight_ = true;
    log_.info(QStringLiteral("forceSplitActiveSpeech requested detectors=%1").arg(detectors_.size()));
    auto alive = alive_;
    int n = 0;
    int j = 0;
    std::exception_ptr failure;
    std::vector<int> ids;
    // The ids are copied because ticks can run during the awaits below and add or remove
    // detectors. For the same reason each detector is looked up again in the loop.
    for (const auto& [colN, detector] : detectors_) ids.push_back(colN);
    try {
        for (int colN : ids) {
            const int index = j++;
            auto it = detectors_.find(colN);
            if (it == detectors_.end() || !it->second.hasTake() || !captures_.contains(colN)) continue;
            const ColumnSetting column = settings.getColumnSetting(colN);
            if (column.id < 0) continue;
            const ColumnSource source = captures_.value(colN);
            DetectResult result = it->second.forceEnd(nowMs + index, minimum);
            // Emptied but not removed: the column keeps its detector, ready for the follow-up
            // take. This happens before the await, so a tick in between does not see the closed
            // take.
            it->second.clear();
            log_.info(QStringLiteral("forceSplitActiveSpeech col=%1 ch=%2 detectId=%3")
                          .arg(colN)
                          .arg(column.channel)
                          .arg(result.detectId));
            auto splitting = endForSplit(column, result, source);
            co_await std::move(splitting);
            if (!*alive) co_return;
            ++n;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) co_return;
    if (n > 0)
        log_.info(QStringLiteral("forceSplitActiveSpeech finalized %1 detector(s)").arg(n));
    else
        log_.info(QStringLiteral("forceSplitActiveSpeech no active detectors"));
    // Lowered before the rethrow; otherwise one failed split would block the later ones.
    splitInFlight_ = false;
    if (failure) std::rethrow_exception(failure);
}

// ---- parked takes --------------------------------------------------------------------------

bool AudioSessionController::parkTakeForLinkReturn(const Run& run) {
    // Keeps a failed take for another try, or returns false where waiting cannot help. With the
    // link down it is parked. With the link up it is parked once, and just inside the window after
    // a thaw; a second failure with the link up is final.
    RetryLinkGate* gate = deps_.linkGate();
    // A refused link does not come back by waiting: the take ends with its failure instead.
    if (!gate || gate->isDisposed() || gate->refusal()) return false;
    const QString key = takeKey(run.colN, run.detectTime);
    auto it = parked_.find(key);
    const std::int64_t thawLeft = gate->isUp() && it == parked_.end() ? deps_.thawWindowLeftMs() : 0;
    if (gate->isUp() && thawLeft <= 0) return false;
    // A retry that failed with the link down goes back to its own entry. The deadline is not
    // renewed, so repeated tries do not lengthen the wait.
    if (it != parked_.end()) {
        it->second->retrying = false;
        it->second->running = false;
        log_.warn(QStringLiteral("SttParked re-parked col=%1 ts=%2").arg(run.colN).arg(run.detectTime));
        armParkDrain(0);
        return true;
    }
    auto take = std::make_shared<ParkedTake>();
    take->run = run;
    // The stored run must not point at its own ParkedTake, or the two would keep each other alive.
    // The floor number goes because the claim is given back while the take waits.
    take->run.parked.reset();
    take->run.floorGeneration.reset();
    // Read on the same clock as the deadline below; holdForNextRun uses it to work out how long
    // the take has waited.
    take->parkedSinceMs = deps_.clock.activeMs();
    take->expiry = std::make_unique<ActiveDeadline>(deps_.clock, deps_.clock.activeMs() + kParkExpiryMs,
                                                    [this, key] { expireParkedTake(key); });
    parked_.emplace(key, take);
    if (thawLeft < 1)
        log_.warn(QStringLiteral("SttParked col=%1 ts=%2 msg=%3 — link down, holding the take for 10min")
                      .arg(run.colN)
                      .arg(run.detectTime)
                      .arg(run.msgIndex));
    else
        log_.warn(QStringLiteral("SttThawParked col=%1 ts=%2 msg=%3 left_ms=%4 — failed just after a thaw, one retry at "
                                 "the window end or the next net verdict")
                      .arg(run.colN)
                      .arg(run.detectTime)
                      .arg(run.msgIndex)
                      .arg(thawLeft));
    armParkDrain(thawLeft);
    return true;
}

void AudioSessionController::armParkDrain(std::int64_t thawLeftMs) {
    RetryLinkGate* gate = deps_.linkGate();
    // One drain serves the parked takes together. While it waits, another call does nothing, and
    // the thaw time it brings is not used.
    if (!gate || parkDrain_) return;
    parkDrain_ = std::make_shared<CancelSignal>();
    spawn(deps_.scheduler, runParkDrain(gate, parkDrain_, thawLeftMs));
}

// Waits out the thaw window, then waits for the link, then submits the parked takes again. The
// signal is cancelled when the last parked take is gone, so it is looked at after each wait.
QCoro::Task<> AudioSessionController::runParkDrain(RetryLinkGate* gate, std::shared_ptr<CancelSignal> drain,
                                                   std::int64_t thawLeftMs) {
    auto alive = alive_;
    auto thawing = thawWindowOver(gate, thawLeftMs);
    co_await std::move(thawing);
    if (!*alive || drain->isCancelled()) co_return;
    auto verdict = linkToTry(gate, drain);
    const bool go = co_await std::move(verdict);
    if (!*alive || !go) co_return;
    // Cleared before the takes go out, because one that has to be parked again arms a new drain.
    if (parkDrain_ == drain) parkDrain_.reset();
    drainParkedTakes();
}

// True when a retry is worth sending; false when the drain was called off or the controller is
// gone.
QCoro::Task<bool> AudioSessionController::linkToTry(RetryLinkGate* gate, std::shared_ptr<CancelSignal> drain) {
    auto alive = alive_;
    auto waiting = gate->wait(false, std::nullopt, drain);
    const LinkWait outcome = co_await std::move(waiting);
    if (!*alive || drain->isCancelled()) co_return false;
    // A refused link answers at once and would refuse the retry too: one retry per verdict of the
    // gateway, never a loop of them.
    if (std::holds_alternative<LinkRefused>(outcome)) {
        auto verdict = gate->nextVerdict();
        co_await std::move(verdict);
        if (!*alive || drain->isCancelled()) co_return false;
    }
    co_return true;
}

// Ends at the first of two events: the time runs out or the gate gives a verdict. The completer is
// shared, as the verdict may come long after the waiter has left, and its coroutine uses no member
// of the controller.
QCoro::Task<> AudioSessionController::thawWindowOver(RetryLinkGate* gate, std::int64_t ms) {
    if (ms <= 0) co_return;
    auto over = std::make_shared<Completer<bool>>();
    thawTimer_.start(ms, [over] { over->complete(true); });
    spawn(deps_.scheduler, [](RetryLinkGate* g, std::shared_ptr<Completer<bool>> o) -> QCoro::Task<> {
        auto verdict = g->nextVerdict();
        co_await std::move(verdict);
        o->complete(true);
    }(gate, over));
    auto alive = alive_;
    auto waiting = over->wait();
    co_await waiting;
    if (*alive) thawTimer_.cancel();
}

void AudioSessionController::drainParkedTakes() {
    // A copy, because a retry can run far enough inside the loop to remove its entry, for example
    // when its file is missing.
    const auto takes = parked_;
    for (const auto& [key, take] : takes) {
        // A take whose retry is still out is skipped, so it is not submitted twice.
        if (take->retrying) continue;
        take->retrying = true;
        take->running = true;
        log_.info(QStringLiteral("SttParkedRetry col=%1 ts=%2 msg=%3")
                      .arg(take->run.colN)
                      .arg(take->run.detectTime)
                      .arg(take->run.msgIndex));
        Run run = take->run;
        // Lets submitOgg see an expiry that comes while the retry is out.
        run.parked = take;
        track(pendingFinalise_, runFinalizeStt(std::move(run)));
    }
}

void AudioSessionController::expireParkedTake(const QString& key) {
    auto it = parked_.find(key);
    if (it == parked_.end()) return;
    // This can run from the deadline the take itself owns. The local pointer keeps both alive
    // after the map entry is erased.
    const std::shared_ptr<ParkedTake> take = it->second;
    parked_.erase(it);
    endParkDrainIfIdle();
    take->expiry->cancel();
    take->expired = true;
    releaseUnlessRunning(*take);
    const Run& run = take->run;
    log_.error(QStringLiteral("SttParkExpired col=%1 ts=%2 msg=%3 take=%4 — the link never returned; no transcript, "
                              "audio kept")
                   .arg(run.colN)
                   .arg(run.detectTime)
                   .arg(run.msgIndex)
                   .arg(fileName(run.file)));
    // The retry under way ends the row and returns the pin. It reads expired and so does not park
    // the take again.
    if (take->running) return;
    if (run.messageLog)
        run.messageLog->terminal(QStringLiteral("VadClosed"), QStringLiteral("Failed"),
                                 LogData{{QStringLiteral("parked"), true},
                                         {QStringLiteral("reason"), QStringLiteral("link_never_returned")},
                                         {QStringLiteral("cause"), QStringLiteral("APP_STT_FAILED")}});
    if (run.sessionEpoch == sessionEpoch_) endRowLater(run.colN, run.detectTime);
    if (auto pin = pins_.take(key); !pin.isEmpty()) deps_.messages.unpinSource(pin);
}

// The answer tells whether the take was parked, which submitOgg uses to log a recovery.
bool AudioSessionController::clearParkedTake(int colN, std::int64_t detectTime) {
    auto it = parked_.find(takeKey(colN, detectTime));
    if (it == parked_.end()) return false;
    it->second->expiry->cancel();
    parked_.erase(it);
    endParkDrainIfIdle();
    return true;
}

void AudioSessionController::endParkDrainIfIdle() {
    if (!parked_.empty() || !parkDrain_) return;
    // The member is emptied before the cancel, so that code woken by it can arm a new drain.
    auto drain = std::exchange(parkDrain_, nullptr);
    drain->cancel();
}

void AudioSessionController::releaseUnlessRunning(const ParkedTake& take) {
    if (!take.running) releaseClaim(take.run.file);
}

// Lets callers that cannot await end a row: the task is started here and runs on by itself.
void AudioSessionController::endRowLater(int colN, std::int64_t detectTime) {
    auto ending = deps_.messages.endTake(colN, detectTime, nullptr, std::nullopt);
    spawn(deps_.scheduler, [](QCoro::Task<TakeEnd> t) -> QCoro::Task<> { co_await std::move(t); }(std::move(ending)));
}

void AudioSessionController::discardParkedTakes() {
    if (parked_.empty()) return;
    QStringList names;
    for (const auto& [key, take] : parked_) names << fileName(take->run.file);
    log_.info(QStringLiteral("SttParkDiscarded n=%1 takes=%2 — session ended, audio kept")
                  .arg(parked_.size())
                  .arg(names.join(QLatin1Char(','))));
    // The map is emptied before the loop, so a run still under way no longer finds its take parked
    // and settles its own row.
    const auto takes = std::exchange(parked_, {});
    for (const auto& [key, take] : takes) {
        take->expiry->cancel();
        // A take with a retry out keeps its claim and its log entry; runFinalizeStt closes both
        // when the answer or the cancellation arrives.
        if (!take->running) {
            releaseClaim(take->run.file);
            if (take->run.messageLog)
                take->run.messageLog->terminal(QStringLiteral("VadClosed"), QStringLiteral("Cancelled"), {},
                                               QStringLiteral("park_discarded"));
            // onSessionChanged raises the epoch before it calls this, so rows of the room that was
            // left are not ended.
            if (take->run.sessionEpoch == sessionEpoch_) endRowLater(take->run.colN, take->run.detectTime);
        }
        if (auto pin = pins_.take(key); !pin.isEmpty()) deps_.messages.unpinSource(pin);
    }
    endParkDrainIfIdle();
    thawTimer_.cancel();
}

// ---- takes held across a restart ---------------------------------------------------------------

QByteArray AudioSessionController::recordOf(const Run& run, std::int64_t parkedMs) const {
    // Writes what is needed to submit the take in another run. Message index, log and epoch are
    // left out, as adoptHeldOver gives them anew. Times go out as text, because numbers are read
    // back as doubles, which hold whole values exactly only up to 2 to the power of 53.
    QJsonObject o;
    o.insert(QStringLiteral("colN"), run.colN);
    o.insert(QStringLiteral("columnNumber"), run.columnNumber);
    o.insert(QStringLiteral("detectTime"), QString::number(run.detectTime));
    o.insert(QStringLiteral("detectId"), run.detectId);
    o.insert(QStringLiteral("language"), run.language);
    o.insert(QStringLiteral("vexa"), run.vexa);
    o.insert(QStringLiteral("updateTime"), QString::number(run.updateTime));
    if (run.room) o.insert(QStringLiteral("room"), *run.room);
    o.insert(QStringLiteral("roomId"), run.roomId);
    o.insert(QStringLiteral("parkedMs"), QString::number(parkedMs));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The record is read back from disk: anything out of shape refuses the whole record.
std::optional<AudioSessionController::Run> AudioSessionController::runOf(const QString& file, const QByteArray& record,
                                                                         std::int64_t& parkedMs) const {
    const QJsonDocument doc = QJsonDocument::fromJson(record);
    if (!doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    // Takes a whole number within the bounds: for colN 3 passes, while 2.5, -1 and the text "3"
    // refuse the record.
    auto count = [&](const char* name, std::int64_t lo, std::int64_t hi) -> std::optional<std::int64_t> {
        const QJsonValue v = o.value(QLatin1String(name));
        if (!v.isDouble()) return std::nullopt;
        const double d = v.toDouble();
        if (!(d >= double(lo) && d <= double(hi)) || d != std::floor(d)) return std::nullopt;
        return std::int64_t(d);
    };
    // Takes a time written as text, as recordOf does: "1700" passes, while the number 1700, "17a"
    // and "-5" do not.
    auto stamp = [&](const char* name) -> std::optional<std::int64_t> {
        const QJsonValue v = o.value(QLatin1String(name));
        if (!v.isString()) return std::nullopt;
        bool ok = false;
        const qlonglong n = v.toString().toLongLong(&ok);
        if (!ok || n < 0) return std::nullopt;
        return std::int64_t(n);
    };
    auto text = [&](const char* name) -> std::optional<QString> {
        const QJsonValue v = o.value(QLatin1String(name));
        if (!v.isString()) return std::nullopt;
        return v.toString();
    };
    // The upper bound also keeps the casts to int below within range.
    const auto colN = count("colN", 0, 1 << 20);
    const auto columnNumber = count("columnNumber", 1, 1 << 20);
    const auto detectTime = stamp("detectTime");
    const auto updateTime = stamp("updateTime");
    const auto parked = stamp("parkedMs");
    const auto detectId = text("detectId");
    const auto language = text("language");
    const auto roomId = text("roomId");
    const QJsonValue vexa = o.value(QStringLiteral("vexa"));
    if (!colN || !columnNumber || !detectTime || !updateTime || !parked || !detectId || !language || !roomId ||
        !vexa.isBool())
        return std::nullopt;
    Run run;
    run.colN = int(*colN);
    run.columnNumber = int(*columnNumber);
    run.file = file;
    run.detectId = *detectId;
    run.language = *language;
    run.vexa = vexa.toBool();
    run.updateTime = *updateTime;
    run.detectTime = *detectTime;
    run.roomId = *roomId;
    // Optional, since recordOf writes it just when the take had a room; its absence does not
    // refuse the record.
    if (const auto room = text("room")) run.room = *room;
    parkedMs = *parked;
    return run;
}

QCoro::Task<> AudioSessionController::takeBackHeldOver() {
    if (!deps_.keptTakes) co_return;
    auto alive = alive_;
    auto listing = deps_.keptTakes->heldOver();
    const auto held = co_await std::move(listing);
    if (!*alive || disposed_) co_return;
    for (const auto& [file, record] : held) {
        std::int64_t parkedMs = 0;
        std::optional<Run> run = runOf(file, record, parkedMs);
        if (!run) {
            log_.warn(QStringLiteral("SttHeldUnreadable take=%1 — record out of shape, audio kept").arg(fileName(file)));
            deps_.keptTakes->release(file);
            continue;
        }
        const QString key = takeKey(run->colN, run->detectTime);
        // This run already has the take, so the record is passed over; otherwise the same file
        // would be submitted twice.
        if (parked_.contains(key) || heldOver_.contains(key)) continue;
        auto take = std::make_shared<ParkedTake>();
        take->run = *run;
        // Capped, so the deadline does not lie in the past. Of ten minutes allowed with four
        // already waited, six remain.
        take->parkedBeforeMs = std::min(parkedMs, kParkExpiryMs);
        take->parkedSinceMs = deps_.clock.activeMs();
        // The expiry counts on from where the last run left it.
        take->expiry = std::make_unique<ActiveDeadline>(
            deps_.clock, deps_.clock.activeMs() + kParkExpiryMs - take->parkedBeforeMs, [this, key] {
                // adoptHeldOver may have moved the take to the parked ones under the same key, so
                // the map that holds it at that moment decides how it ends.
                if (heldOver_.contains(key))
                    expireHeldOver(key);
                else
                    expireParkedTake(key);
            });
        heldOver_.emplace(key, take);
        log_.info(QStringLiteral("SttHeldOver col=%1 ts=%2 room=%3 take=%4 — left unfinished by the last run")
                      .arg(run->colN)
                      .arg(run->detectTime)
                      .arg(run->roomId.isEmpty() ? QStringLiteral("-") : run->roomId, fileName(file)));
    }
    adoptHeldOver();
}

// A held-over take whose room is the live one joins the parked takes: its row is there. One whose
// room is stored only is submitted again once the link is up and finished in that room.
void AudioSessionController::adoptHeldOver() {
    if (heldOver_.empty() || disposed_) return;
    const QString live = deps_.messages.liveRoomId();
    if (live.isEmpty()) return;
    bool any = false;
    bool stored = false;
    for (auto it = heldOver_.begin(); it != heldOver_.end();) {
        const std::shared_ptr<ParkedTake> take = it->second;
        // A take being submitted for its stored room stays here even if that room has become live;
        // landInStoredRoom calls this again when its attempt is over and the take still has to
        // land.
        if (take->running || take->run.roomId != live) {
            // Notes whether a take is left that can be tried for a stored room. One marked nextRun
            // has had its try, and one without a room id has no room to go to.
            stored = stored || (!take->running && !take->nextRun && !take->run.roomId.isEmpty());
            ++it;
            continue;
        }
        const QString key = it->first;
        it = heldOver_.erase(it);
        Run& run = take->run;
        // From here the take counts as one of the live session, which lets it pass the epoch
        // checks in runFinalizeStt and submitOgg.
        run.sessionEpoch = sessionEpoch_;
        run.msgIndex = deps_.messages.msgIndexOf(run.detectTime);
        run.messageLog = MessageLog::speak(deps_.log, run.columnNumber - 1, run.msgIndex);
        parked_.emplace(key, take);
        log_.warn(QStringLiteral("SttParked col=%1 ts=%2 msg=%3 — held over from the last run, submitted when the link is up")
                      .arg(run.colN)
                      .arg(run.detectTime)
                      .arg(run.msgIndex));
        any = true;
    }
    if (any) armParkDrain(0);
    if (stored) armHeldDrain();
}

void AudioSessionController::armHeldDrain() {
    // Kept apart from the park drain, which is cancelled as soon as nothing is parked, while
    // held-over takes may still be waiting.
    RetryLinkGate* gate = deps_.linkGate();
    if (!gate || heldDrain_ || disposed_) return;
    heldDrain_ = std::make_shared<CancelSignal>();
    spawn(deps_.scheduler, runHeldDrain(gate, heldDrain_));
}

QCoro::Task<> AudioSessionController::runHeldDrain(RetryLinkGate* gate, std::shared_ptr<CancelSignal> drain) {
    auto alive = alive_;
    auto verdict = linkToTry(gate, drain);
    const bool go = co_await std::move(verdict);
    if (!*alive || !go) co_return;
    if (heldDrain_ == drain) heldDrain_.reset();
    landHeldOver();
}

void AudioSessionController::landHeldOver() {
    if (disposed_) return;
    const QString live = deps_.messages.liveRoomId();
    const auto takes = heldOver_;
    for (const auto& [key, take] : takes) {
        // Takes of the live room are not sent from here; adoptHeldOver puts them among the parked
        // ones, where their row is open.
        if (take->running || take->nextRun || take->run.roomId.isEmpty() || take->run.roomId == live) continue;
        // Set before the task starts, so neither another drain nor adoptHeldOver picks the take up
        // meanwhile.
        take->running = true;
        log_.info(QStringLiteral("SttHeldRetry col=%1 ts=%2 room=%3 — submitted again for its stored room")
                      .arg(take->run.colN)
                      .arg(take->run.detectTime)
                      .arg(take->run.roomId));
        track(pendingFinalise_, landInStoredRoom(key, take));
    }
}

// Compares the pointer as well as the key, so a newer entry under the same key is not removed.
void AudioSessionController::forgetHeldOver(const QString& key, const std::shared_ptr<ParkedTake>& take) {
    take->expiry->cancel();
    if (auto it = heldOver_.find(key); it != heldOver_.end() && it->second == take) heldOver_.erase(it);
}

// The room the take's row is in is no longer live: the transcript goes into its stored file. The
// take is held until that has happened, and let go (audio kept) when it cannot happen.
QCoro::Task<> AudioSessionController::landInStoredRoom(QString key, std::shared_ptr<ParkedTake> take) {
    auto alive = alive_;
    // A reference is enough, because the coroutine's own shared pointer keeps the take alive after
    // the map has let it go.
    const Run& run = take->run;
    auto release = [&](const QString& why) {
        forgetHeldOver(key, take);
        log_.warn(QStringLiteral("SttHeldReleased col=%1 ts=%2 room=%3 take=%4 — %5, audio kept")
                      .arg(run.colN)
                      .arg(run.detectTime)
                      .arg(run.roomId, fileName(run.file), why));
        releaseClaim(run.file);
    };
    if (!QFileInfo::exists(run.file)) {
        take->running = false;
        forgetHeldOver(key, take);
        log_.warn(QStringLiteral("finalize: .ogg missing path=%1 col=%2 ts=%3").arg(run.file).arg(run.colN).arg(run.detectTime));
        // Its record names audio that is gone.
        if (deps_.keptTakes) deps_.keptTakes->release(run.file);
        co_return;
    }
    auto submitting = deps_.transcription.submit(finalRequestOf(run));
    const TranscriptionOutcome outcome = co_await std::move(submitting);
    if (!*alive) co_return;
    // Going away: its record was written again for the next run.
    if (disposed_) {
        take->running = false;
        co_return;
    }
    if (!outcome.dropped && outcome.success && !outcome.text.isEmpty()) {
        auto landing = deps_.messages.landInStoredRoom(run.roomId, run.colN, outcome.text, run.detectTime);
        const HeldRowLanding landed = co_await std::move(landing);
        if (!*alive) co_return;
        // Lowered before adoptHeldOver can be called below, as that passes over a running take.
        take->running = false;
        if (landed == HeldRowLanding::landed) {
            // Its room is on disk already, so its audio goes now, even while quitting.
            forgetHeldOver(key, take);
            log_.info(QStringLiteral("SttHeldLanded col=%1 ts=%2 room=%3 — finished in its stored room")
                          .arg(run.colN)
                          .arg(run.detectTime)
                          .arg(run.roomId));
            QFile::remove(run.file);
            if (deps_.keptTakes) deps_.keptTakes->release(run.file);
            co_return;
        }
        // dispose has written the record again, so the take is left as it stands for the next run.
        if (disposed_) co_return;
        switch (landed) {
        case HeldRowLanding::landed:
            co_return;
        case HeldRowLanding::roomLive:
            // Opened meanwhile: its row is in the live room now.
            adoptHeldOver();
            co_return;
        case HeldRowLanding::notWritten:
            // The time ran out during this attempt. expireHeldOver left the take to this run, so
            // it is let go here.
            if (take->expired) {
                release(QStringLiteral("its room could not be written"));
            } else {
                // Not tried again for the stored room in this run. If that room becomes live,
                // adoptHeldOver still takes it in.
                take->nextRun = true;
                log_.warn(QStringLiteral("SttHeldNotWritten col=%1 ts=%2 room=%3 — its room could not be written, held "
                                         "for the next run")
                              .arg(run.colN)
                              .arg(run.detectTime)
                              .arg(run.roomId));
            }
            co_return;
        case HeldRowLanding::noRow:
            release(QStringLiteral("its row is gone"));
            co_return;
        }
    }
    take->running = false;
    // An answer without text is final, so the take is not kept for another try.
    if (!outcome.dropped && !outcome.error && outcome.text.isEmpty()) {
        release(QStringLiteral("no speech in it"));
        co_return;
    }
    // A dropped request or a link that is down says nothing about the audio, so the take waits on
    // unless its time has run out. With the link up, or refused, the failure is final.
    RetryLinkGate* gate = deps_.linkGate();
    const bool linkDown = gate && !gate->isDisposed() && !gate->refusal() && !gate->isUp();
    if ((outcome.dropped || linkDown) && !take->expired) {
        log_.warn(QStringLiteral("SttHeldWaiting col=%1 ts=%2 room=%3 — not transcribed, tried again when the link is up")
                      .arg(run.colN)
                      .arg(run.detectTime)
                      .arg(run.roomId));
        // Its room may have become the live one meanwhile.
        adoptHeldOver();
        co_return;
    }
    release(take->expired ? QStringLiteral("its parked time ran out") : QStringLiteral("its transcription failed"));
}

void AudioSessionController::expireHeldOver(const QString& key) {
    auto it = heldOver_.find(key);
    if (it == heldOver_.end()) return;
    const std::shared_ptr<ParkedTake> take = it->second;
    take->expiry->cancel();
    // Set for a take under submission as well, so that landInStoredRoom lets it go instead of
    // waiting again.
    take->expired = true;
    // A take being submitted is finished by that run.
    if (take->running) return;
    heldOver_.erase(it);
    releaseClaim(take->run.file);
    log_.error(QStringLiteral("SttParkExpired col=%1 ts=%2 msg=- take=%3 — not landed within its parked time; no "
                              "transcript, audio kept")
                   .arg(take->run.colN)
                   .arg(take->run.detectTime)
                   .arg(fileName(take->run.file)));
}

// Rewrites the records of the takes still waiting, with the active time each has waited so far.
void AudioSessionController::holdForNextRun() {
    // Called from dispose before its first await, while both maps are still filled.
    if (!deps_.keptTakes) return;
    const std::int64_t now = deps_.clock.activeMs();
    for (const auto* takes : {&parked_, &heldOver_})
        for (const auto& [key, take] : *takes) {
            if (take->expired) continue;
            // Waits add up across runs: four minutes stored by the last one and three in this one
            // are written as seven.
            const std::int64_t waited = take->parkedBeforeMs + std::max<std::int64_t>(0, now - take->parkedSinceMs);
            deps_.keptTakes->hold(take->run.file, recordOf(take->run, std::min(waited, kParkExpiryMs)));
        }
}

// ---- stop, drain, session change, dispose ----------------------------------------------------

void AudioSessionController::forgetTakes() {
    // Clears the tables without a word to the engine, so callers deal with the captures first:
    // halt has aborted or finished them, and dispose keeps a copy to abort.
    captures_.clear();
    detectors_.clear();
    lastInterimAt_.clear();
    lastInterimTranslationAt_.clear();
    pendingInterim_.clear();
}

// Ends listening for `reason` ("stopped", "engine_reset"): no tick, every take aborted, every
// realtime turn ended. False when the controller went away meanwhile.
QCoro::Task<bool> AudioSessionController::halt(QString reason) {
    // Raised first: a tick or an onset waiting on the engine sees the change when it resumes and
    // opens nothing more. onset then uses the reason stored here as the note for its abort.
    ++stopGeneration_;
    stopReason_ = reason;
    running_ = false;
    cancelTick();
    auto alive = alive_;
    const Settings settings = deps_.settings.snapshot();
    for (int colN : captures_.keys()) {
        // The awaits for earlier columns let other work run, which may have ended this take
        // already.
        if (!captures_.contains(colN)) continue;
        const ColumnSource source = captures_.value(colN);
        const ColumnSetting column = settings.getColumnSetting(colN);
        // A take the engine ended when its device went away holds what was said up to then: it is
        // transcribed like any finished take, never thrown away with the stop that follows the loss.
        if (column.id >= 0 && deps_.enginePort.takeEndedByEngine(source.deviceId, source.nativeChannel)) {
            auto finishing = finishTake(column, deps_.clock.nowWallMs(), false);
            co_await std::move(finishing);
        } else {
            auto aborting = abortCaptureFor(colN, reason);
            co_await std::move(aborting);
        }
        if (!*alive) co_return false;
    }
    forgetTakes();
    abortAllRealtimeTurns();
    co_return true;
}

QCoro::Task<> AudioSessionController::stop() {
    auto work = enqueue([this]() -> QCoro::Task<> {
        if (deps_.captureDiagnostics) deps_.captureDiagnostics->abandonAll(CaptureAbandonment::disposed);
        auto halting = halt(QStringLiteral("stopped"));
        if (!co_await std::move(halting)) co_return;
        // Runs already submitted are not cancelled. They go on and can still land their text, but
        // drainPendingWork no longer waits for them.
        pendingFinalise_.clear();
        finaliseCount_.clear();
        discardParkedTakes();
        vexaTakes_.clear();
        takeMeta_.clear();
        lastHoldColumn_.reset();
        cutResume_.clear();
        emitState(state_.copyWith(false, QSet<int>{}));
    });
    co_await std::move(work);
}

QCoro::Task<> AudioSessionController::resetEngine(bool keepPendingWork) {
    auto work = enqueue([this, keepPendingWork]() -> QCoro::Task<> {
        // Disconnected first, so that taking the engine down does not come back as errors or
        // pages; start connects again.
        unsubscribe();
        auto alive = alive_;
        auto halting = halt(QStringLiteral("engine_reset"));
        if (!co_await std::move(halting)) co_return;
        // With keepPendingWork, submitted and parked takes outlive the reset, as they work from
        // finished files and no longer need the engine.
        if (!keepPendingWork) {
            pendingFinalise_.clear();
            finaliseCount_.clear();
            discardParkedTakes();
        }
        vexaTakes_.clear();
        takeMeta_.clear();
        cutResume_.clear();
        // The marks belong to the engine that is going down; left in the set, they would bar
        // onsets on those inputs after the next start.
        stoppingSources_.clear();
        if (!state_.activeSpeechColumnIds.isEmpty()) emitState(state_.copyWith(std::nullopt, QSet<int>{}));
        auto resetting = deps_.enginePort.reset();
        co_await std::move(resetting);
        if (!*alive) co_return;
        emitState(state_.copyWith(false, QSet<int>{}));
    });
    co_await std::move(work);
}

QCoro::Task<std::optional<AudioEnginePort::HandBack>> AudioSessionController::yieldForSpeech() {
    // Queue work returns nothing, so the hand-back comes out through this shared optional. It
    // stays empty when the controller goes away before playback begins.
    auto result = std::make_shared<std::optional<AudioEnginePort::HandBack>>();
    auto work = enqueue([this, result]() -> QCoro::Task<> {
        if (deps_.captureDiagnostics) deps_.captureDiagnostics->abandonAll(CaptureAbandonment::playback);
        auto alive = alive_;
        // Lets a tick under way finish first; otherwise it could open a capture after the takes
        // were cleared.
        if (Done current = currentTick_) {
            auto waiting = current->wait();
            co_await waiting;
            if (!*alive) co_return;
        }
        // The input closes as the play starts, not at the next tick: the voice may be heard at once.
        if (running_ && !inputBlocked_) {
            inputBlocked_ = true;
            log_.info(kSpeakAloudBlocked);
        }
        noteTakesCutBySpeech(deps_.clock.nowWallMs());
        // Aborts begun by an earlier tick are waited for too, so playback does not begin while the
        // engine is still closing captures.
        std::vector<Done> aborts = gateAborts_;
        for (auto& abort : clearActiveSpeechForGate()) track(aborts, std::move(abort));
        auto all = waitAll(std::move(aborts));
        co_await std::move(all);
        if (!*alive) co_return;
        auto beginning = deps_.enginePort.beginPlayback();
        *result = co_await std::move(beginning);
    });
    co_await std::move(work);
    co_return *result;
}

// Waits for previews and final transcripts, at most limitMs in total. False means time ran out
// with work left; true also covers a controller that went away.
QCoro::Task<bool> AudioSessionController::drainPendingWork(std::int64_t limitMs) {
    auto alive = alive_;
    // Gives the scheduler one turn, so work already posted to it can enter the lists before they
    // are read.
    auto turn = sleepFor(deps_.scheduler, 0);
    co_await turn;
    if (!*alive) co_return true;
    const std::int64_t deadline = deps_.clock.nowWallMs() + limitMs;
    // Repeated, because new work can join while the listed work ends. The deadline covers the
    // rounds together: with 3000 allowed and 1200 used by the first, the second has 1800.
    while (*alive && (!pendingInterim_.empty() || !pendingFinalise_.empty())) {
        std::vector<Done> all = pendingInterim_;
        all.insert(all.end(), pendingFinalise_.begin(), pendingFinalise_.end());
        const std::int64_t left = deadline - deps_.clock.nowWallMs();
        if (left <= 0) co_return false;
        try {
            auto waiting = withTimeout(deps_.scheduler, waitAll(std::move(all)), left);
            co_await std::move(waiting);
        } catch (const TimeoutError&) {
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<> AudioSessionController::finishForQuit() {
    auto work = enqueue([this]() -> QCoro::Task<> {
        // Set before the takes end: from here records are kept, landed files are just listed, and
        // a start does nothing.
        quitting_ = true;
        ++stopGeneration_;
        stopReason_ = QStringLiteral("stopped");
        running_ = false;
        cancelTick();
        auto alive = alive_;
        const Settings settings = deps_.settings.snapshot();
        const std::int64_t nowMs = deps_.clock.nowWallMs();
        // Open takes are cut as they stand, and their runs join pendingFinalise_, where
        // drainPendingWork can wait for them. Unlike stop, this leaves submitted and parked takes
        // alone.
        for (int colN : captures_.keys()) {
            if (!captures_.contains(colN)) continue;
            const ColumnSetting column = settings.getColumnSetting(colN);
            if (column.id >= 0) {
                auto finishing = finishTake(column, nowMs, true);
                co_await std::move(finishing);
            } else {
                auto aborting = abortCaptureFor(colN, QStringLiteral("column_closed"));
                co_await std::move(aborting);
            }
            if (!*alive) co_return;
        }
        detectors_.clear();
        lastInterimAt_.clear();
        lastInterimTranslationAt_.clear();
        cutResume_.clear();
        lastHoldColumn_.reset();
        if (state_.listening) emitState(state_.copyWith(false));
    });
    co_await std::move(work);
}

// Deletes the audio and the records of takes that landed after finishForQuit began. Until it is
// called, both are there for the next run to find.
void AudioSessionController::releaseLandedTakes() {
    for (const QString& file : std::exchange(landedDuringQuit_, {})) {
        QFile::remove(file);
        if (deps_.keptTakes) deps_.keptTakes->release(file);
    }
}

// Takes still recording are not ended here. finalizeSpeech later finds their epoch outdated and
// keeps their audio without a row.
void AudioSessionController::onSessionChanged() {
    if (deps_.captureDiagnostics) deps_.captureDiagnostics->abandonAll(CaptureAbandonment::sessionChanged);
    // Both counters go up before the requests are cancelled, so runs woken by the cancelling
    // already see the new session and leave its rows alone.
    ++sessionEpoch_;
    ++floorGeneration_;
    deps_.input.releaseVexaFloorIfPending();
    deps_.transcription.cancelAll();
    // The pins point at rows of the room that was left, so the later unpinning finds nothing to
    // give back.
    pins_.clear();
    discardParkedTakes();
    // The room that is live now may be the one a held-over take waits for.
    adoptHeldOver();
}

QCoro::Task<> AudioSessionController::dispose() {
    if (disposed_) co_return;
    if (deps_.captureDiagnostics) deps_.captureDiagnostics->abandonAll(CaptureAbandonment::disposed);
    // From here emitState calls nobody, releaseClaim keeps the records, and refuseTake names the
    // closing as its reason.
    disposed_ = true;
    ++sessionEpoch_;
    ++floorGeneration_;
    deps_.input.releaseVexaFloorIfPending();
    deps_.transcription.cancelAll();
    running_ = false;
    cancelTick();
    unsubscribe();
    // forgetTakes empties the map, so the sources are copied for the engine aborts after it.
    const auto capturing = captures_;
    forgetTakes();
    abortAllRealtimeTurns();
    // Before anything waits: the controller may be gone when the wait ends.
    holdForNextRun();
    auto alive = alive_;
    for (auto it = capturing.constBegin(); it != capturing.constEnd(); ++it) {
        try {
            auto aborting = deps_.enginePort.abortCapture(it.value().deviceId, it.value().nativeChannel);
            co_await std::move(aborting);
        } catch (...) {
        }
        if (!*alive) co_return;
    }
    pendingFinalise_.clear();
    finaliseCount_.clear();
    // The records written by holdForNextRun outlast this, because releaseClaim does nothing once
    // disposed_ is set.
    discardParkedTakes();
    // The deadlines call into this object, so they are cancelled before it can go.
    for (const auto& [key, take] : std::exchange(heldOver_, {})) take->expiry->cancel();
    if (heldDrain_) std::exchange(heldDrain_, nullptr)->cancel();
    vexaTakes_.clear();
    takeMeta_.clear();
    deps_.transcription.dispose();
    state_ = state_.copyWith(false, QSet<int>{});
}

}  // namespace lintra
