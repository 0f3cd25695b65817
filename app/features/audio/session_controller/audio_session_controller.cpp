#include "app/features/audio/session_controller/audio_session_controller.h"

#include "app/domain/clock/mono_clock.h"
#include "app/domain/settings/channel_maps.h"
#include "app/domain/settings/mic_activation_mode.h"
#include "app/features/audio/engine_port/audio_engine_port.h"
#include "app/features/audio/transcription/ordered_transcription_service.h"
#include "media_engine/engine/media_engine.h"
#include "platform/toolkit/async.h"

#include <QFile>

#include <limits>

namespace lintra {

namespace {

const QString kTickFailed =
    QStringLiteral("Audio input failed while listening. Select the microphone again to reset audio.");
const QString kSpeakAloudBlocked = QStringLiteral("speech input blocked reason=speak_aloud");

int columnNumberOf(const ColumnSetting& c) { return c.displayN < 1 ? c.id + 1 : c.displayN; }

// Waits for every completer; each completes exactly once.
QCoro::Task<> waitAll(std::vector<std::shared_ptr<Completer<bool>>> list) {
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

AudioSessionController::~AudioSessionController() { *alive_ = false; }

QString AudioSessionController::sourceKey(const ColumnSource& source) {
    return source.deviceId + QLatin1Char(':') + QString::number(source.nativeChannel);
}

void AudioSessionController::emitState(const AudioSessionState& state) {
    state_ = state;
    if (!disposed_ && onState_) onState_(state_);
}

// ---- the work queue ----------------------------------------------------------------------

QCoro::Task<> AudioSessionController::enqueue(Work work) {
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

void AudioSessionController::track(std::vector<Done>& list, QCoro::Task<> task) {
    auto done = std::make_shared<Completer<bool>>();
    list.push_back(done);
    auto alive = alive_;
    auto* where = &list;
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
        lastTickMs_ = reaches ? std::min(*inputOpenedAtMs, nowMs) : nowMs;
        running_ = true;
        if (!state_.activeSpeechColumnIds.isEmpty()) emitState(state_.copyWith(std::nullopt, QSet<int>{}));
        subscribe();
        emitState(state_.copyWith(true));
        armTick();
        log_.debug(QStringLiteral("start tick attached interval=50ms"));
        if (!std::exchange(heldOverTaken_, true)) {
            auto taking = takeBackHeldOver();
            co_await std::move(taking);
        }
    });
    co_await std::move(work);
}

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
    if (tickRunning_ || !running_) co_return;
    tickRunning_ = true;
    auto current = std::make_shared<Completer<bool>>();
    currentTick_ = current;
    auto alive = alive_;
    try {
        auto body = tickBody(nowMs, stopGeneration_);
        co_await std::move(body);
    } catch (...) {
        if (*alive) {
            log_.warn(QStringLiteral("audio input tick failed"), LogError::of(std::current_exception()));
            deps_.onAudioError(kTickFailed);
        }
    }
    if (!*alive) co_return;
    tickRunning_ = false;
    current->complete(true);
    if (currentTick_ == current) currentTick_.reset();
}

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
    const Settings settings = deps_.settings.snapshot();
    const ColumnSettingsList columns = settings.columnSettings();

    QSet<int> liveIds;
    for (const ColumnSetting& c : columns) liveIds.insert(c.id);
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
    const bool open = gate.accepting && !vexaBusy && !speechPlaying && !muteAll;

    if (!open) {
        // What the input says while it is closed (speech output, a held mute) is never judged later.
        levelCursors_.clear();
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
        if (speechPlaying && !muteAll && !vexaBusy) noteTakesCutBySpeech(nowMs);
        // A network outage says nothing about what was said: a take under way is cut and submitted like any
        // other (it parks until the link returns) rather than thrown away with its speech.
        const bool keepSpeech = !muteAll && !vexaBusy && !speechPlaying;
        if (keepSpeech) {
            for (int colN : captures_.keys()) {
                const ColumnSetting column = settings.getColumnSetting(colN);
                if (column.id < 0) continue;
                track(gateAborts_, finishTake(column, nowMs, true));
            }
        }
        for (auto& abort : clearActiveSpeechForGate()) track(gateAborts_, std::move(abort));
        co_return;
    }

    if (inputBlocked_) {
        inputBlocked_ = false;
        log_.info(QStringLiteral("speech input resumed"));
    }
    const bool ptt = MicActivationMode::isPtt(settings.micActivationMode);
    const QSet<int> triggered = ptt ? pressed_ : QSet<int>{};
    const std::optional<int> holdColumn = holdColumn_;
    const std::optional<int> released =
        lastHoldColumn_ && lastHoldColumn_ != holdColumn ? lastHoldColumn_ : std::nullopt;
    const bool newlyHeld = holdColumn && holdColumn != lastHoldColumn_;
    lastHoldColumn_ = holdColumn;

    for (int i = 0; i < columns.size(); ++i) {
        const ColumnSetting& column = columns[i];
        if (resolveColumnSource(column, settings)) continue;
        if (newlyHeld && holdColumn == column.id)
            log_.warn(QStringLiteral("ptt-held col=%1 acquired no source (channel=%2) — re-map did not land; skipped")
                          .arg(column.id)
                          .arg(column.channel));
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
            if (stopGeneration != stopGeneration_) co_return;
        }
        const bool isHold = holdColumn == column.id;
        const bool hold = ptt || isHold || released == column.id;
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
        options.silenceDuration = std::int64_t(column.gapDetection * 1000);
        options.shortSpeechTime = std::int64_t(column.speechMinTime * 1000);
        const double threshold = column.speechDetectThreshold / 32768.0;
        // Every level heard is judged in order; a start or an end is acted on where it falls, and of
        // the results that only carry a take on, the last one stands for them.
        std::optional<DetectResult> carried;
        for (const HeardLevel& heard : levelsHeard(column.id, *source, nowMs + i, hold || forceEnd)) {
            const DetectResult result =
                detectors_[column.id].detect(heard.atMs, column, forceEnd, hold, heard.level, threshold, options);
            if (result.state == DetectState::none) continue;
            if (result.state != DetectState::start && result.state != DetectState::end &&
                result.state != DetectState::endSilent) {
                carried = result;
                continue;
            }
            carried.reset();
            if (result.state == DetectState::start && heard.frame)
                onsetFrames_.insert(column.id, OnsetFrame{*heard.frame, heard.rate});
            auto handling = handleResult(column, settings, result, *source, hold, stopGeneration);
            co_await std::move(handling);
            onsetFrames_.remove(column.id);
            // A stop, or an onset dropped with its detector, ends this column's reading for the tick.
            if (stopGeneration != stopGeneration_ || !detectors_.count(column.id)) break;
        }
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
    const bool first = cursor == levelCursors_.constEnd() || cursor->sourceKey != key;
    const std::optional<media::ChannelLevelRun> run =
        deps_.enginePort.levelsSince(source.deviceId, source.nativeChannel, first ? 0 : cursor->next);
    // Strictly later than anything fed before: the detector reads a repeated moment as a new start.
    const std::int64_t after = lastHeardMs_.value(colN, std::numeric_limits<std::int64_t>::min() / 2);
    std::vector<HeardLevel> out;
    if (run) levelCursors_.insert(colN, LevelCursor{key, run->cursor});
    if (!run || run->blocks.empty() || run->rate < 1 || perTick) {
        const double level = run && !run->blocks.empty()
                                 ? run->blocks.back().level
                                 : deps_.enginePort.channelLevel(source.deviceId, source.nativeChannel).value_or(0.0);
        std::optional<std::uint64_t> frame;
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
        const std::uint64_t back = run->framesNow > block.startFrame ? run->framesNow - block.startFrame : 0;
        const std::int64_t atMs = nowMs - std::int64_t(back * 1000 / std::uint64_t(run->rate));
        if (atMs < from) continue;
        const std::int64_t last = out.empty() ? after : out.back().atMs;
        out.push_back(HeardLevel{std::max(atMs, last + 1), block.level, block.startFrame, run->rate});
    }
    if (!out.empty()) lastHeardMs_.insert(colN, out.back().atMs);
    return out;
}

QCoro::Task<> AudioSessionController::handleResult(const ColumnSetting& column, const Settings& settings,
                                                   DetectResult result, ColumnSource source, bool hold,
                                                   int stopGeneration) {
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

std::optional<AudioSessionController::TakeMeta> AudioSessionController::popTakeMeta(int colN) {
    auto it = takeMeta_.find(colN);
    if (it == takeMeta_.end()) return std::nullopt;
    TakeMeta meta = *it;
    takeMeta_.erase(it);
    return meta;
}

QCoro::Task<> AudioSessionController::closeTakeAsLost(const ColumnSetting& column, std::int64_t nowMs) {
    if (!captures_.contains(column.id)) co_return;
    const ColumnSource source = captures_.value(column.id);
    auto it = detectors_.find(column.id);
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
    if (it != detectors_.end() && it->second.hasTake()) {
        DetectOptions options;
        options.columnNumber = columnNumberOf(column);
        options.silenceDuration = std::int64_t(column.gapDetection * 1000);
        options.shortSpeechTime = std::int64_t(column.speechMinTime * 1000);
        result = cut ? it->second.forceEnd(nowMs, options.shortSpeechTime)
                     : it->second.detect(nowMs, column, true, held, 0.0, column.speechDetectThreshold / 32768.0, options);
    }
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

std::vector<QCoro::Task<>> AudioSessionController::clearActiveSpeechForGate() {
    detectors_.clear();
    std::vector<QCoro::Task<>> aborts;
    for (int colN : captures_.keys()) {
        aborts.push_back([](AudioSessionController* self, int col) -> QCoro::Task<> {
            auto aborting = self->abortCaptureFor(col, QStringLiteral("input_gated"));
            co_await std::move(aborting);
        }(this, colN));
    }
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

void AudioSessionController::markSpeech(int colN, bool on) {
    if (state_.activeSpeechColumnIds.contains(colN) == on) return;
    QSet<int> ids = state_.activeSpeechColumnIds;
    if (on)
        ids.insert(colN);
    else
        ids.remove(colN);
    emitState(state_.copyWith(std::nullopt, ids));
}

void AudioSessionController::settleSpeechMark(int colN) {
    if (finaliseCount_.value(colN) == 0 && !captures_.contains(colN)) markSpeech(colN, false);
}

void AudioSessionController::dropOnset(int colN) {
    detectors_.erase(colN);
    lastInterimAt_.remove(colN);
}

// ---- splits ------------------------------------------------------------------------------------

QCoro::Task<> AudioSessionController::maybeForceSplitLongSpeech(const ColumnSetting& column, const Settings& settings,
                                                                const DetectResult& result, ColumnSource source) {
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
    if (auto cut = cutResume_.find(colN); cut != cutResume_.end() && cut->atMs == atMs)
        cut->stopMs = deps_.clock.nowWallMs() - atMs;
    if (failure) std::rethrow_exception(failure);
}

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
    splitInFlight_ = false;
    if (failure) std::rethrow_exception(failure);
}

// ---- stop, drain, session change, dispose ----------------------------------------------------

void AudioSessionController::forgetTakes() {
    captures_.clear();
    detectors_.clear();
    lastInterimAt_.clear();
    lastInterimTranslationAt_.clear();
    pendingInterim_.clear();
}

// Ends listening for `reason` ("stopped", "engine_reset"): no tick, every take aborted, every
// realtime turn ended. False when the controller went away meanwhile.
QCoro::Task<bool> AudioSessionController::halt(QString reason) {
    ++stopGeneration_;
    stopReason_ = reason;
    running_ = false;
    cancelTick();
    auto alive = alive_;
    const Settings settings = deps_.settings.snapshot();
    for (int colN : captures_.keys()) {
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
        unsubscribe();
        auto alive = alive_;
        auto halting = halt(QStringLiteral("engine_reset"));
        if (!co_await std::move(halting)) co_return;
        if (!keepPendingWork) {
            pendingFinalise_.clear();
            finaliseCount_.clear();
            discardParkedTakes();
        }
        vexaTakes_.clear();
        takeMeta_.clear();
        cutResume_.clear();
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
    auto result = std::make_shared<std::optional<AudioEnginePort::HandBack>>();
    auto work = enqueue([this, result]() -> QCoro::Task<> {
        if (deps_.captureDiagnostics) deps_.captureDiagnostics->abandonAll(CaptureAbandonment::playback);
        auto alive = alive_;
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

QCoro::Task<bool> AudioSessionController::drainPendingWork(std::int64_t limitMs) {
    auto alive = alive_;
    auto turn = sleepFor(deps_.scheduler, 0);
    co_await turn;
    if (!*alive) co_return true;
    const std::int64_t deadline = deps_.clock.nowWallMs() + limitMs;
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
        quitting_ = true;
        ++stopGeneration_;
        stopReason_ = QStringLiteral("stopped");
        running_ = false;
        cancelTick();
        auto alive = alive_;
        const Settings settings = deps_.settings.snapshot();
        const std::int64_t nowMs = deps_.clock.nowWallMs();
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

void AudioSessionController::releaseLandedTakes() {
    for (const QString& file : std::exchange(landedDuringQuit_, {})) {
        QFile::remove(file);
        if (deps_.keptTakes) deps_.keptTakes->release(file);
    }
}

void AudioSessionController::onSessionChanged() {
    if (deps_.captureDiagnostics) deps_.captureDiagnostics->abandonAll(CaptureAbandonment::sessionChanged);
    ++sessionEpoch_;
    ++floorGeneration_;
    deps_.input.releaseVexaFloorIfPending();
    deps_.transcription.cancelAll();
    pins_.clear();
    discardParkedTakes();
    adoptHeldOver();
}

QCoro::Task<> AudioSessionController::dispose() {
    if (disposed_) co_return;
    if (deps_.captureDiagnostics) deps_.captureDiagnostics->abandonAll(CaptureAbandonment::disposed);
    disposed_ = true;
    ++sessionEpoch_;
    ++floorGeneration_;
    deps_.input.releaseVexaFloorIfPending();
    deps_.transcription.cancelAll();
    running_ = false;
    cancelTick();
    unsubscribe();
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
    discardParkedTakes();
    for (const auto& [key, take] : std::exchange(heldOver_, {})) take->expiry->cancel();
    if (heldDrain_) std::exchange(heldDrain_, nullptr)->cancel();
    vexaTakes_.clear();
    takeMeta_.clear();
    deps_.transcription.dispose();
    state_ = state_.copyWith(false, QSet<int>{});
}

}  // namespace lintra
