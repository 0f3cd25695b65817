/*
 * Turns linear levels and waveform extremes into the decibels, colours and coordinates that a
 * meter and an oscilloscope draw. MeterBallistics keeps state between frames and loadScopeFrame()
 * fills a buffer its caller owns; the other functions depend on their arguments alone.
 */
#include "app/features/diagnostics/meter_rules.h"

#include "media_engine/services/scope_buffers.h"

#include <algorithm>
#include <cmath>

namespace lintra {

// Each limit belongs to the higher zone: -3 is danger, -12 is warning and -12.1 is normal.
MeterZone meterZoneOf(double db) {
    if (db >= kMeterDangerDb) return MeterZone::danger;
    if (db >= kMeterWarnDb) return MeterZone::warning;
    return MeterZone::normal;
}

QColor meterZoneColour(double db, const QColor& normal) {
    switch (meterZoneOf(db)) {
    case MeterZone::danger: return kMeterDangerColour;
    case MeterZone::warning: return kMeterWarnColour;
    case MeterZone::normal: break;
    }
    return normal;
}

// -12 dB gives 48/60 = 0.8 and -3 dB gives 57/60 = 0.95, which are kMeterWarnStop and
// kMeterDangerStop; change the limits and the stops together.
double meterFillOf(double db) { return std::clamp((db - kMeterFloorDb) / -kMeterFloorDb, 0.0, 1.0); }

int meterReadoutDb(double db) { return static_cast<int>(std::lround(db)); }

namespace {
QColor blend(const QColor& a, const QColor& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())), float(mix(a.blueF(), b.blueF())),
                            float(mix(a.alphaF(), b.alphaF())));
}
}  // namespace

QColor meterGradientAt(double f, const QColor& normal) {
    if (f <= kMeterWarnStop) return normal;
    // For example, 0.875 lies 0.075 into a span of 0.15, so it is an even mix of the normal and
    // warning colours.
    if (f <= kMeterDangerStop) return blend(normal, kMeterWarnColour, (f - kMeterWarnStop) / (kMeterDangerStop - kMeterWarnStop));
    return blend(kMeterWarnColour, kMeterDangerColour, (f - kMeterDangerStop) / (1.0 - kMeterDangerStop));
}

bool MeterBallistics::frame(double v, std::int64_t nowUs) {
    if (v == 0.0 && level_ <= kSettledDb && peak_ <= kSettledDb) {
        // Time advances even when nothing is published; otherwise the first sound after a silence
        // would be smoothed over the whole silence.
        lastUs_ = nowUs;
        return false;
    }
    double dt = double(nowUs - lastUs_) / 1e6;
    // A clock that stands still or runs back gives a zero step, which leaves the level where it
    // is.
    if (!(dt > 0)) dt = 0;
    lastUs_ = nowUs;
    double d = v > 0 ? 20 * std::log10(v) : kMeterFloorDb;
    d = std::clamp(d, kMeterFloorDb, 0.0);
    const double tau = d > level_ ? kRiseSeconds : kFallSeconds;
    // The exponential makes the motion independent of the frame rate. At 60 frames a second a rise
    // covers about 30% of the remaining distance per frame and a fall about 5%.
    level_ += (d - level_) * (1 - std::exp(-dt / tau));
    // The peak follows the unsmoothed input at once. A level equal to the peak does not renew the
    // hold.
    if (d > peak_) {
        peak_ = d;
        hold_ = kHoldSeconds;
    } else if (hold_ > 0) {
        hold_ -= dt;
    } else {
        // The fall aims at the floor and only approaches it, which is why silence counts as
        // settled from kSettledDb and not from exactly -60.
        peak_ += (kMeterFloorDb - peak_) * (1 - std::exp(-dt / kPeakFallSeconds));
    }
    published_ = MeterSnapshot{level_, peak_};
    return true;
}

void MeterBallistics::reset() {
    level_ = kMeterFloorDb;
    peak_ = kMeterFloorDb;
    hold_ = 0;
}

void loadScopeFrame(ScopeFrameData& data, const media::ScopeFrame* frame, double level) {
    data.level = level;
    if (!frame || frame->length < 1) {
        data.valid = 0;
        return;
    }
    const int length = std::min({frame->length, int(frame->minima.size()), int(frame->maxima.size())});
    if (length < 1) {
        data.valid = 0;
        return;
    }
    if (int(data.minima.size()) < length || int(data.maxima.size()) < length) {
        // Half as much again is reserved: 800 columns allocate 1200, so a following frame of 1000
        // reuses the arrays.
        const int grown = std::clamp(int(length * 1.5), length, kScopeMaxColumns);
        data.minima.assign(std::size_t(grown), 0.f);
        data.maxima.assign(std::size_t(grown), 0.f);
    }
    const int n = std::min(length, int(data.minima.size()));
    std::copy_n(frame->minima.begin(), n, data.minima.begin());
    std::copy_n(frame->maxima.begin(), n, data.maxima.begin());
    // Entries from valid onward may be left over from a longer frame and must not be drawn.
    data.valid = n;
}

QColor scopeTraceColourFor(double level) {
    static const QColor green{0x4C, 0xAF, 0x50};
    if (!(level > 0)) return kScopeTraceColour;
    if (level < 0.7) return green;
    if (level >= 0.95) return kMeterDangerColour;
    const double t = (level - 0.7) / 0.25;
    // At 0.825, t is 0.5 and the colour is the pure warning colour; below that it blends from
    // green, above it toward danger.
    return t < 0.5 ? blend(green, kMeterWarnColour, 2 * t) : blend(kMeterWarnColour, kMeterDangerColour, 2 * (t - 0.5));
}

ScopeMark scopeMarkOf(int column, int columns, float minimum, float maximum, double gain, double width, double height) {
    const int n = std::max(columns, 1);
    const double x = width / n * column;
    const double mx = std::clamp(double(maximum) * gain, -1.0, 1.0);
    const double mn = std::clamp(double(minimum) * gain, -1.0, 1.0);
    const double half = height / 2;
    // Two units stay free at either edge. With height 100, extremes of 0.5 and -0.5 at gain 1 give
    // a stroke from 26 to 74.
    const double yMax = half - mx * (half - 2);
    const double yMin = half - mn * (half - 2);
    if (std::abs(yMin - yMax) >= 1) return {x, std::min(yMax, yMin), std::max(yMax, yMin), false};
    return {x, yMax, yMax, true};
}

}  // namespace lintra
