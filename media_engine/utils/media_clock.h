/*
 * Holds the state that carries a smoothed position from one tick to the next. Times are in seconds
 * and rates in counts per second, whatever the caller counts.
 */
#pragma once
// Turns a counter the engine advances in bursts into a smooth display position.

namespace lintra::media {

class MediaClock {
public:
    // Time constants in seconds: after one of them, about 63% of a gap is closed.
    static constexpr double kPositionTau = 0.12;
    static constexpr double kRateTau = 0.5;
    // Rates measured over shorter spans would mostly reflect the bursts.
    static constexpr double kMinEstimateInterval = 0.2;

    MediaClock(double nominalRate, double displayDelay, double leadLimit)
        : nominalRate_(nominalRate), displayDelay_(displayDelay), leadLimit_(leadLimit), rate_(nominalRate) {}

    // The time must come from the same time base as the one given to tick(), which works with the
    // difference.
    void reset(double count, double nowSeconds = 0.0);
    double tick(double count, double nowSeconds);

    double position() const { return position_; }
    double estimatedRate() const { return rate_; }
    double nominalRate() const { return nominalRate_; }
    bool initialised() const { return initialised_; }

private:
    double nominalRate_;
    double displayDelay_;
    double leadLimit_;
    bool initialised_ = false;
    double lastTick_ = 0.0;
    double position_ = 0.0;
    double rate_;
    double lastCount_ = 0.0;
    double estimateTime_ = 0.0;
    double estimateCount_ = 0.0;
};

}  // namespace lintra::media
