/*
 * Turns a stream of level readings into one take at a time: the first voiced or held tick opens
 * it, later ticks extend it, and silence or a forced end closes it. Answers inside a take go
 * through make(), which chains them by copying the id and the previous state from the last one.
 * Closing calls clear(), which also draws a fresh id for the next take.
 */
#include "app/features/audio/detection/amplitude_speech_detector.h"

namespace lintra {

DetectResult AmplitudeSpeechDetector::make(DetectState state, std::int64_t detectTime, std::int64_t updateTime,
                                           bool shortSpeech) {
    DetectResult r;
    r.detectId = last_.detectId;
    r.beforeState = last_.state;
    r.detectCount = last_.detectCount + 1;
    r.column = column_.value_or(defaultDetectColumn());
    r.columnNumber = columnNumber_;
    r.peakRms = peak_;
    r.state = state;
    r.detectTime = detectTime;
    r.updateTime = updateTime;
    r.shortSpeech = shortSpeech;
    last_ = r;
    return r;
}

void AmplitudeSpeechDetector::beginTake(std::int64_t nowMs, const ColumnSetting& column, const DetectOptions& options) {
    takeStart_ = nowMs;
    // Captured once per take, so settings changed on a later tick do not alter the column its
    // results carry.
    column_ = column;
    columnNumber_ = options.columnNumber.value_or(0);
}

DetectResult AmplitudeSpeechDetector::detect(std::int64_t nowMs, const ColumnSetting& column, bool forceEnd,
                                             bool hold, double level, double threshold,
                                             const DetectOptions& options) {
    // Idle ticks return the stored result as it is, so its id stays the same and the quiet level
    // never reaches peak_.
    if (!forceEnd && !hold && !takeStart_ && !(level > threshold)) return idle_;
    if (level > peak_) peak_ = level;

    if (forceEnd) {
        const std::int64_t start = takeStart_.value_or(0);
        const bool early = nowMs - start < kEarlyHoldReleaseMs;
        const bool hadVoice = peak_ > threshold;
        const bool isShortTake = isShort(options.shortSpeechTime);
        DetectState state = DetectState::none;
        if (takeStart_) {
            // A released hold is judged by its age alone: 499 ms gives endSilent, 500 ms gives
            // end.
            if (hold) state = early ? DetectState::endSilent : DetectState::end;
            else state = isShortTake || !hadVoice ? DetectState::endSilent : DetectState::end;
        }
        DetectResult r = make(state, start, lastVoiced_, hold ? early : isShortTake);
        clear();
        return r;
    }

    const bool voice = level > threshold;

    if (hold) {
        if (!takeStart_) beginTake(nowMs, column, options);
        lastVoiced_ = nowMs;
        const DetectState state = nowMs == *takeStart_ ? DetectState::start : DetectState::speech;
        return make(state, *takeStart_, nowMs, isShort(options.shortSpeechTime));
    }

    if (voice) {
        if (!takeStart_) beginTake(nowMs, column, options);
        lastVoiced_ = nowMs;
    }
    if (!takeStart_) return make(DetectState::none, 0, nowMs, isShort(options.shortSpeechTime));

    const std::int64_t start = *takeStart_;
    // Measured from the start to the last voiced tick, so trailing silence cannot make a short
    // take count as long.
    const bool isShortTake = isShort(options.shortSpeechTime);
    // With the default 800 ms and the last voice at 1000, a tick at 1800 is still silent and one
    // at 1801 ends the take.
    const bool withinSilence = nowMs - lastVoiced_ <= options.silenceDuration;
    DetectState state;
    bool ends = false;
    if (nowMs == start) {
        state = DetectState::start;
    } else if (voice) {
        if (isShortTake) {
            state = DetectState::minSpeech;
        } else if (!speechAnnounced_) {
            speechAnnounced_ = true;
            state = DetectState::startSpeech;
        } else {
            state = DetectState::speech;
        }
    } else if (withinSilence) {
        state = DetectState::silent;
    } else {
        state = isShortTake ? DetectState::endSilent : DetectState::end;
        ends = true;
    }
    DetectResult r = make(state, start, nowMs, isShortTake);
    // Must follow make(), which still reads the take's id, peak and column.
    if (ends) clear();
    return r;
}

DetectResult AmplitudeSpeechDetector::forceEnd(std::int64_t updateTime, std::int64_t shortSpeechTime) {
    DetectResult r = make(DetectState::end, takeStart_.value_or(0), updateTime, isShort(shortSpeechTime));
    clear();
    return r;
}

void AmplitudeSpeechDetector::clear() {
    last_ = DetectResult{};
    idle_ = DetectResult{};
    takeStart_.reset();
    lastVoiced_ = 0;
    peak_ = 0.0;
    speechAnnounced_ = false;
    column_.reset();
    columnNumber_ = 0;
}

}  // namespace lintra
