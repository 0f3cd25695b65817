/*
 * Supplies the detector's answers with their ids, placeholder column, hash and text forms, and
 * tells from a finished result whether its take was voiced. The functions keep no state; they work
 * on the values passed in.
 */
#include "app/features/audio/detection/detect_result.h"

#include <QHashFunctions>
#include <QUuid>

namespace lintra {

QString textForm(DetectState state) {
    switch (state) {
        case DetectState::none: return QStringLiteral("DetectState.none");
        case DetectState::start: return QStringLiteral("DetectState.start");
        case DetectState::startSpeech: return QStringLiteral("DetectState.startSpeech");
        case DetectState::speech: return QStringLiteral("DetectState.speech");
        case DetectState::minSpeech: return QStringLiteral("DetectState.minSpeech");
        case DetectState::silent: return QStringLiteral("DetectState.silent");
        case DetectState::end: return QStringLiteral("DetectState.end");
        case DetectState::endSilent: return QStringLiteral("DetectState.endSilent");
    }
    return {};
}

ColumnSetting defaultDetectColumn() {
    ColumnSetting c;
    // A channel of -1 makes resolveColumnSource() return none, so this placeholder never points at
    // a real input.
    c.id = -1;
    c.channel = -1;
    return c;
}

// Runs for each default-constructed DetectResult, so two of them differ in id and compare unequal
// until one id is copied over.
QString DetectResult::newDetectId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Covers the same fields as the defaulted operator==. A field added to the struct joins the
// comparison by itself but has to be added here by hand.
std::size_t qHash(const DetectResult& r, std::size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, QStringLiteral("DetectResult"));
    seed = combine(seed, r.detectId);
    seed = combine(seed, r.detectTime);
    seed = combine(seed, r.updateTime);
    seed = combine(seed, static_cast<int>(r.state));
    seed = combine(seed, static_cast<int>(r.beforeState));
    seed = combine(seed, r.shortSpeech);
    seed = combine(seed, qHash(r.column));
    seed = combine(seed, r.detectCount);
    seed = combine(seed, r.columnNumber);
    seed = combine(seed, r.peakRms);
    return seed;
}

QString textForm(const DetectResult& r) {
    // Each arg() call fills the lowest-numbered markers left, so the calls must keep the order of
    // the numbers.
    return QStringLiteral(
               "DetectResult(detectId: %1, detectTime: %2, updateTime: %3, state: %4, beforeState: %5, shortSpeech: %6, "
               "column: %7, detectCount: %8, columnNumber: %9, peakRms: %10)")
        .arg(r.detectId)
        .arg(r.detectTime)
        .arg(r.updateTime)
        .arg(textForm(r.state), textForm(r.beforeState), r.shortSpeech ? QStringLiteral("true") : QStringLiteral("false"),
             textForm(r.column))
        .arg(r.detectCount)
        .arg(r.columnNumber)
        .arg(r.peakRms);
}

// Scales the setting to the linear range of peakRms: a threshold of 8192 becomes 0.25, and a peak
// of exactly 0.25 is not voice.
bool takeHadVoice(const DetectResult& r) { return r.peakRms > r.column.speechDetectThreshold / 32768.0; }

QString logText(UtteranceDiscardReason reason) {
    switch (reason) {
        case UtteranceDiscardReason::tooShort: return QStringLiteral("short_utterance");
        case UtteranceDiscardReason::noSpeech: return QStringLiteral("no_speech");
        case UtteranceDiscardReason::noSignal: return QStringLiteral("no_signal");
    }
    return {};
}

}  // namespace lintra
