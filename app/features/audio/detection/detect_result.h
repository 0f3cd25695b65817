#pragma once
// One answer of a column's amplitude detector, and why a take produced no row.

#include "app/domain/settings/column_setting.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace lintra {

enum class DetectState { none, start, startSpeech, speech, minSpeech, silent, end, endSilent };

// "DetectState.<member>".
QString textForm(DetectState state);

// The column a result carries before any take has captured one.
ColumnSetting defaultDetectColumn();

struct DetectResult {
    QString detectId = newDetectId();  // one per take; every result of the take shares it
    std::int64_t detectTime = 0;       // the take's start, controller ms
    std::int64_t updateTime = 0;       // the moment this result describes
    DetectState state = DetectState::none;
    DetectState beforeState = DetectState::none;
    bool shortSpeech = true;
    ColumnSetting column = defaultDetectColumn();
    int detectCount = 0;
    int columnNumber = 0;
    double peakRms = 0.0;  // linear, 0 to 1

    static QString newDetectId();
    bool operator==(const DetectResult&) const = default;
};

std::size_t qHash(const DetectResult& r, std::size_t seed = 0);
QString textForm(const DetectResult& r);

// The take rose above its column's threshold at least once.
bool takeHadVoice(const DetectResult& r);

enum class UtteranceDiscardReason { tooShort, noSpeech, noSignal };

// The text written into logs and message-log notes: "short_utterance", "no_speech", "no_signal".
QString logText(UtteranceDiscardReason reason);

}  // namespace lintra
