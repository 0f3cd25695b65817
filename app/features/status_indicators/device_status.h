#pragma once
// The battery gauge's rules: the samples of the computer's battery (at each reported change and
// every minute), the filled segments and the colour of a level. Signal readings have no source
// on this platform, so the signal bars never show.

#include "platform/battery/battery_source.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"
#include "platform/toolkit/scheduler.h"

#include <QColor>

#include <cstdint>
#include <memory>
#include <optional>

namespace lintra {

struct BatteryStatus {
    std::optional<int> level;  // percent 0..100; none when it could not be read
    bool charging = false;     // charging or full
    bool operator==(const BatteryStatus&) const = default;
};

enum class SignalTransport { none, wifi, cellular };

struct SignalReading {
    SignalTransport transport = SignalTransport::none;
    int level = 0;
    int max = 0;
    bool operator==(const SignalReading&) const = default;
};

inline constexpr int kBatterySegments = 10;
inline constexpr std::int64_t kBatterySampleEveryMs = 60'000;
inline const QColor kBatteryLowColour = QColor(0xFF, 0x52, 0x52);
inline const QColor kBatteryMidColour = QColor(0xFF, 0xD7, 0x40);

int batteryFilledSegments(int level);
QColor batteryLevelColor(int level, const QColor& low, const QColor& normal, const QColor& mid);
int signalBarsFilled(int level, int max);

// The engine's battery: the system's unless a test installs a simulated one.
struct BatterySourceHolder {
    std::unique_ptr<BatterySource> source;
};
extern const Provider<BatterySourceHolder> batterySourceProvider;

// None until the first sample has arrived.
class BatteryStatusStream : public StateHolder<std::optional<BatteryStatus>> {
public:
    BatteryStatusStream(Scheduler& scheduler, BatterySource& source);
    ~BatteryStatusStream() override;

    void sample();
    int samples() const { return samples_; }

private:
    QCoro::Task<> read();
    void armTimer();

    Scheduler& scheduler_;
    BatterySource& source_;
    TimerId timer_ = 0;
    int samples_ = 0;
    QMetaObject::Connection changeSub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
extern const Provider<BatteryStatusStream> batteryStatusProvider;

// No source of signal readings exists here: always none.
inline std::optional<SignalReading> currentSignalReading() { return std::nullopt; }

}  // namespace lintra
