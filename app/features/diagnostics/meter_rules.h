#pragma once
// The numbers behind the engine's live views: a level meter's ballistics, zones and scale, an
// oscilloscope's frame copy, trace colour and column marks. Plain values, tested in tables.

#include <QColor>

#include <array>
#include <cstdint>
#include <vector>

namespace lintra {

namespace media {
struct ScopeFrame;
}  // namespace media

// ---- level meter ----

inline constexpr double kMeterWidth = 28;
inline constexpr double kMeterFloorDb = -60;
inline constexpr double kMeterWarnDb = -12;
inline constexpr double kMeterDangerDb = -3;
inline const QColor kMeterWarnColour{0xFF, 0x98, 0x00};
inline const QColor kMeterDangerColour{0xF4, 0x43, 0x36};
// The dB marks on the bar's right edge.
inline constexpr std::array<double, 6> kMeterTicksDb{-48, -36, -24, -12, -6, 0};
// Where the zones begin along the bar, bottom 0 to top 1.
inline constexpr double kMeterWarnStop = 0.8;
inline constexpr double kMeterDangerStop = 0.95;

enum class MeterZone { normal, warning, danger };
MeterZone meterZoneOf(double db);
QColor meterZoneColour(double db, const QColor& normal);
// How full the bar is at db: 0 at -60 dB, 1 at 0 dB.
double meterFillOf(double db);
// The readout: the level in whole dB.
int meterReadoutDb(double db);
// The bar's colour at a height fraction (0 bottom, 1 top): normal up to 0.8, then toward the
// warning colour at 0.95 and the danger colour at 1.0.
QColor meterGradientAt(double fraction, const QColor& normal);

struct MeterSnapshot {
    double level = kMeterFloorDb;
    double peak = kMeterFloorDb;
    bool operator==(const MeterSnapshot&) const = default;
};

// Smoothed level and held peak of one channel, stepped once per displayed frame.
class MeterBallistics {
public:
    static constexpr double kRiseSeconds = 0.047;
    static constexpr double kFallSeconds = 0.325;
    static constexpr double kHoldSeconds = 1.0;
    static constexpr double kPeakFallSeconds = 0.825;
    static constexpr double kSettledDb = -59.99;

    // v: the channel's linear level 0..1. True when a snapshot was published this frame (a
    // silent, settled channel publishes nothing).
    bool frame(double v, std::int64_t nowUs);
    // A new channel: level and peak to the floor, no hold. The last published snapshot stays.
    void reset();
    const MeterSnapshot& snapshot() const { return published_; }
    double holdLeft() const { return hold_; }

private:
    double level_ = kMeterFloorDb;
    double peak_ = kMeterFloorDb;
    double hold_ = 0;
    std::int64_t lastUs_ = 0;
    MeterSnapshot published_;
};

// ---- oscilloscope ----

inline const QColor kScopeTraceColour{0x00, 0xFF, 0x88};
inline const QColor kScopeGridColour = QColor::fromRgba(0x3300FF00);
inline const QColor kScopeBackground{0x1A, 0x1A, 0x2E};
inline constexpr double kScopeGain = 1.0;
inline constexpr int kScopeGridColumns = 10;
inline constexpr int kScopeGridRows = 8;
inline constexpr int kScopeMaxColumns = 10000;

// The copy of one frame that a scope draws from; its arrays grow with headroom and are reused.
struct ScopeFrameData {
    std::vector<float> minima;
    std::vector<float> maxima;
    int valid = 0;
    double level = 0;
};
// Copies the channel's frame (none: nothing valid) and its level.
void loadScopeFrame(ScopeFrameData& data, const media::ScopeFrame* frame, double level);

QColor scopeTraceColourFor(double level);

// One column of the trace: a vertical stroke from top to bottom, or a dot at top.
struct ScopeMark {
    double x = 0;
    double top = 0;
    double bottom = 0;
    bool dot = false;
    bool operator==(const ScopeMark&) const = default;
};
ScopeMark scopeMarkOf(int column, int columns, float minimum, float maximum, double gain, double width, double height);

}  // namespace lintra
