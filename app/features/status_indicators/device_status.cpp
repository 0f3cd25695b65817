/*
 * Turns battery and signal levels into gauge segments, colours and bars, and keeps a battery
 * status up to date. A change signal and a repeating timer both lead to sample(), which starts an
 * asynchronous read that publishes the result.
 */
#include "app/features/status_indicators/device_status.h"

#include "platform/toolkit/async.h"

#include <algorithm>
#include <cmath>

namespace lintra {

int batteryFilledSegments(int level) {
    level = std::clamp(level, 0, 100);
    // Zero alone shows an empty gauge. Any other level keeps at least one segment: 4 rounds to 0
    // and is raised to 1, while 96 rounds to 10.
    if (level < 1) return 0;
    return std::clamp(int(std::lround(level / 100.0 * kBatterySegments)), 1, kBatterySegments);
}

QColor batteryLevelColor(int level, const QColor& low, const QColor& normal, const QColor& mid) {
    level = std::clamp(level, 0, 100);
    // 10 is still low, 11 to 30 is mid, and 31 upwards is normal.
    if (level <= 10) return low;
    if (level > 30) return normal;
    return mid;
}

int signalBarsFilled(int level, int max) {
    // Guards the division; a reading without a positive maximum shows no bars. Level 3 of 5 gives
    // 2.4, so 2 bars.
    if (max <= 0) return 0;
    return std::clamp(int(std::lround(double(level) / max * 4)), 0, 4);
}

const Provider<BatterySourceHolder> batterySourceProvider{"batterySource", [](Container&) {
    auto holder = std::make_unique<BatterySourceHolder>();
    holder->source = makeSystemBatterySource();
    return holder;
}};

BatteryStatusStream::BatteryStatusStream(Scheduler& scheduler, BatterySource& source)
    : scheduler_(scheduler), source_(source) {
    changeSub_ = QObject::connect(&source_, &BatterySource::changed, this, [this] { sample(); });
    sample();
    armTimer();
}

BatteryStatusStream::~BatteryStatusStream() {
    *alive_ = false;
    QObject::disconnect(changeSub_);
    if (timer_) scheduler_.cancel(timer_);
}

void BatteryStatusStream::armTimer() {
    std::weak_ptr<bool> alive = alive_;
    // Each firing schedules the next one, so timer_ holds the pending timer that the destructor
    // cancels.
    timer_ = scheduler_.schedule(kBatterySampleEveryMs, [this, alive] {
        if (auto a = alive.lock(); !a || !*a) return;
        sample();
        armTimer();
    });
}

void BatteryStatusStream::sample() { spawn(read(), [](std::exception_ptr) {}); }

QCoro::Task<> BatteryStatusStream::read() {
    std::weak_ptr<bool> alive = alive_;
    // Taken before the first wait, so resuming needs no member until the alive check has passed.
    BatterySource& source = source_;
    BatteryStatus status;
    try {
        const int level = co_await source.level();
        if (auto a = alive.lock(); !a || !*a) co_return;
        const BatteryState state = co_await source.state();
        status.level = std::clamp(level, 0, 100);
        status.charging = state == BatteryState::charging || state == BatteryState::full;
    } catch (const std::exception&) {
        // A failure in either query drops both values, so a level is not published beside an
        // unknown charging state.
        status = BatteryStatus{};
    }
    if (auto a = alive.lock(); !a || !*a) co_return;
    // Failed reads count too, as they also publish a status.
    ++samples_;
    setState(status);
}

const Provider<BatteryStatusStream> batteryStatusProvider{"batteryStatus", [](Container& c) {
    return std::make_unique<BatteryStatusStream>(c.scheduler(), *c.read(batterySourceProvider).source);
}};

}  // namespace lintra
