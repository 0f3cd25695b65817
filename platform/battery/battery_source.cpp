/*
 * Reads the charge and charging state from the UPower daemon over the system bus, and offers a
 * hand-set battery with the same interface. Each system read is a coroutine that awaits one or
 * more property calls and turns failures into BatteryReadError. Change notices carry no values, so
 * a receiver calls level() and state() again.
 */
#include "platform/battery/battery_source.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QCoro/QCoroDBusPendingCall>

#include <cmath>

namespace lintra {

namespace {

const QString kService = QStringLiteral("org.freedesktop.UPower");
const QString kDisplayDevice = QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice");
const QString kDeviceInterface = QStringLiteral("org.freedesktop.UPower.Device");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// Handed to the bus call, so a daemon that does not answer ends as an error reply instead of a
// read that waits on.
constexpr int kCallTimeoutMs = 3000;

// The daemon's device states: 1 charging, 2 discharging, 3 empty, 4 fully charged, 5 pending
// charge, 6 pending discharge.
BatteryState stateOf(uint code) {
    switch (code) {
        case 1: return BatteryState::charging;
        case 2:
        case 3:
        case 6: return BatteryState::discharging;
        case 4: return BatteryState::full;
        case 5: return BatteryState::connectedNotCharging;
        default: return BatteryState::unknown;
    }
}

class SystemBatterySource final : public BatterySource {
    Q_OBJECT
public:
    SystemBatterySource() : bus_(QDBusConnection::systemBus()) {
        // Without a bus the object is still built: it emits no changes and its reads throw.
        if (bus_.isConnected())
            bus_.connect(kService, kDisplayDevice, kProperties, QStringLiteral("PropertiesChanged"), this,
                         SLOT(onPropertiesChanged()));
    }

    QCoro::Task<int> level() override {
        // Presence is asked before the charge, so a missing battery gives an error and not a
        // number.
        if (!(co_await property(QStringLiteral("IsPresent"))).toBool()) throw BatteryReadError("no battery present");
        bool ok = false;
        const double percent = (co_await property(QStringLiteral("Percentage"))).toDouble(&ok);
        if (!ok) throw BatteryReadError("battery level unreadable");
        co_return int(std::lround(percent));
    }

    QCoro::Task<BatteryState> state() override {
        bool ok = false;
        const uint code = (co_await property(QStringLiteral("State"))).toUInt(&ok);
        if (!ok) throw BatteryReadError("battery state unreadable");
        co_return stateOf(code);
    }

private slots:
    // Connected by its name and empty argument list, so both must match the SLOT text in the
    // constructor. The signal's arguments are dropped, and a change of any property is passed on.
    void onPropertiesChanged() { emit changed(); }

private:
    // The name is taken by value because the coroutine can suspend, and a reference might not
    // outlive the caller's argument.
    QCoro::Task<QVariant> property(QString name) {
        if (!bus_.isConnected()) throw BatteryReadError("no system bus");
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kDisplayDevice, kProperties, QStringLiteral("Get"));
        call << kDeviceInterface << name;
        QDBusPendingCall pending = bus_.asyncCall(call, kCallTimeoutMs);
        co_await pending;
        QDBusPendingReply<QDBusVariant> reply = pending;
        // Covers a timeout and a reply of the wrong type as well as errors sent by the daemon.
        if (reply.isError()) throw BatteryReadError(reply.error().name().toStdString());
        co_return reply.value().variant();
    }

    QDBusConnection bus_;
};

}  // namespace

std::unique_ptr<BatterySource> makeSystemBatterySource() { return std::make_unique<SystemBatterySource>(); }

QCoro::Task<int> SimulatedBatterySource::level() {
    // Counted before the failure checks, so failed level reads count too; state reads do not.
    ++reads_;
    if (failing_) throw BatteryReadError("simulated read failure");
    if (level_ < 0) throw BatteryReadError("no battery present");
    co_return level_;
}

QCoro::Task<BatteryState> SimulatedBatterySource::state() {
    if (failing_) throw BatteryReadError("simulated read failure");
    co_return state_;
}

void SimulatedBatterySource::set(int level, BatteryState state) {
    level_ = level;
    state_ = state;
    // Sent after both values are stored, so a receiver that reads at once sees the new pair. It is
    // sent even when nothing differs.
    emit changed();
}

}  // namespace lintra

#include "battery_source.moc"
