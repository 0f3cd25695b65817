#pragma once
// The computer's battery as the status rail reads it: the charge in percent, the charging state,
// and a notice when either may have changed. A read that cannot answer throws BatteryReadError;
// a machine without a battery answers every level read that way.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <stdexcept>

namespace lintra {

enum class BatteryState { unknown, charging, discharging, full, connectedNotCharging };

class BatteryReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BatterySource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~BatterySource() override = default;

    virtual QCoro::Task<int> level() = 0;
    virtual QCoro::Task<BatteryState> state() = 0;

signals:
    // The system reported a change of the battery; read again to learn what.
    void changed();
};

// The system's power daemon on the system bus (its display device: the combined battery).
std::unique_ptr<BatterySource> makeSystemBatterySource();

// A battery a test or a demo sets by hand; reads answer at once.
class SimulatedBatterySource final : public BatterySource {
    Q_OBJECT
public:
    QCoro::Task<int> level() override;
    QCoro::Task<BatteryState> state() override;

    // -1: no battery (level reads fail).
    void set(int level, BatteryState state);
    void failReads(bool fail) { failing_ = fail; }
    int reads() const { return reads_; }

private:
    int level_ = -1;
    BatteryState state_ = BatteryState::unknown;
    bool failing_ = false;
    int reads_ = 0;
};

}  // namespace lintra
