/*
 * Advances the position by the estimated rate, pulls it towards a point slightly behind the
 * counter, and then clamps it around the counter.
 */
#include "media_engine/utils/media_clock.h"

#include <algorithm>
#include <cmath>

namespace lintra::media {

void MediaClock::reset(double count, double now) {
    initialised_ = true;
    lastTick_ = now;
    rate_ = nominalRate_;
    lastCount_ = count;
    estimateTime_ = now;
    estimateCount_ = count;
    position_ = std::max(0.0, count - displayDelay_ * nominalRate_);
}

double MediaClock::tick(double count, double now) {
    // A counter that runs backwards means it was restarted, so smoothing across the jump would be
    // meaningless.
    if (!initialised_ || count < lastCount_) {
        reset(count, now);
        return position_;
    }
    const double dt = now - lastTick_;
    if (dt <= 0) return position_;
    lastTick_ = now;
    const double span = now - estimateTime_;
    if (span >= kMinEstimateInterval) {
        const double measured = (count - estimateCount_) / span;
        // The weight grows with the interval: after 0.2 s it is 1 - exp(-0.4), about 0.33, so a
        // rate of 100 measured at 110 becomes about 103.3.
        rate_ += (measured - rate_) * (1.0 - std::exp(-span / kRateTau));
        if (rate_ < 0) rate_ = 0;
        estimateTime_ = now;
        estimateCount_ = count;
    }
    lastCount_ = count;
    const double predicted = position_ + rate_ * dt;
    const double target = count - displayDelay_ * rate_;
    position_ = predicted + (target - predicted) * (1.0 - std::exp(-dt / kPositionTau));
    const double lead = count + leadLimit_ * rate_;
    if (position_ > lead) position_ = lead;
    // With count 1000, rate 100 and a delay of 0.1 s, the target is 990 and the floor 970.
    const double lag = count - 3.0 * displayDelay_ * rate_;
    if (position_ < lag) position_ = lag;
    if (position_ < 0) position_ = 0;
    return position_;
}

}  // namespace lintra::media
