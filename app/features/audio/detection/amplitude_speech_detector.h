#pragma once
// Voice activity by plain amplitude, for one column: fed the column's level on every tick, it keeps
// the state of one take and says whether to start, keep, end or throw the take away. Push-to-talk
// uses the same detector: a hold counts every tick as voice, a forced end closes the take.

#include "app/features/audio/detection/detect_result.h"

#include <cstdint>
#include <optional>

namespace lintra {

struct DetectOptions {
    std::optional<int> columnNumber;
    std::int64_t shortSpeechTime = 800;  // ms
    std::int64_t silenceDuration = 800;  // ms
};

class AmplitudeSpeechDetector {
public:
    static constexpr std::int64_t kEarlyHoldReleaseMs = 500;

    // level and threshold are linear fractions of full scale.
    DetectResult detect(std::int64_t nowMs, const ColumnSetting& column, bool forceEnd, bool hold, double level,
                        double threshold, const DetectOptions& options = {});
    // Closes the take now, whatever its voice: an `end` result described at updateTime.
    DetectResult forceEnd(std::int64_t updateTime, std::int64_t shortSpeechTime);
    void clear();

    bool hasTake() const { return takeStart_.has_value(); }

private:
    DetectResult make(DetectState state, std::int64_t detectTime, std::int64_t updateTime, bool shortSpeech);
    bool isShort(std::int64_t shortSpeechTime) const { return lastVoiced_ - takeStart_.value_or(0) < shortSpeechTime; }
    void beginTake(std::int64_t nowMs, const ColumnSetting& column, const DetectOptions& options);

    double peak_ = 0.0;
    // A take may start at 0 ms of the controller's clock, so "no take" is its own value.
    std::optional<std::int64_t> takeStart_;
    std::int64_t lastVoiced_ = 0;
    bool speechAnnounced_ = false;
    std::optional<ColumnSetting> column_;
    int columnNumber_ = 0;
    DetectResult last_;
    DetectResult idle_;
};

}  // namespace lintra
