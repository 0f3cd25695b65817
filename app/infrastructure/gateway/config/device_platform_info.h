#pragma once

#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lintra {

// What the platform says about this machine; empty texts when it says nothing.
struct PlatformDeviceFacts {
    QString vendor;           // the brand word put in front of the model name
    QString marketingName;    // the model's name as sold
    QString modelIdentifier;  // the vendor's model code
    bool operator==(const PlatformDeviceFacts&) const = default;
};

class DeviceInfoSource {
public:
    virtual ~DeviceInfoSource() = default;
    virtual QCoro::Task<PlatformDeviceFacts> deviceFacts() = 0;
    // The name the user gave this computer; none when there is none.
    virtual QCoro::Task<std::optional<QString>> computerName() = 0;
};

// Linux: the firmware's DMI table (readable by every user under /sys/class/dmi/id) for the vendor
// and model, and the pretty host name of /etc/machine-info, else the host name, for the computer.
class LinuxDeviceInfoSource final : public DeviceInfoSource {
public:
    struct Paths {
        QString dmiDir = QStringLiteral("/sys/class/dmi/id");
        QString machineInfoFile = QStringLiteral("/etc/machine-info");
        std::function<QString()> hostName;  // empty: the system's host name
    };
    LinuxDeviceInfoSource() : LinuxDeviceInfoSource(Paths{}) {}
    explicit LinuxDeviceInfoSource(Paths paths) : paths_(std::move(paths)) {}

    QCoro::Task<PlatformDeviceFacts> deviceFacts() override;
    QCoro::Task<std::optional<QString>> computerName() override;

private:
    QString dmi(const char* field) const;
    Paths paths_;
};

// Placeholder texts that firmware writes where it has no real value.
bool isPlaceholderDmiValue(const QString& value);

extern const Provider<DeviceInfoSource> deviceInfoSourceProvider;

// The branded model name, read once per engine; a failed read stays failed.
class DeviceModelNameCache {
public:
    explicit DeviceModelNameCache(DeviceInfoSource& source) : source_(source) {}
    QCoro::Task<std::optional<QString>> get();

private:
    DeviceInfoSource& source_;
    bool done_ = false;
    bool running_ = false;
    std::optional<QString> value_;
    std::exception_ptr error_;
    std::vector<std::function<void()>> waiting_;
};

extern const Provider<DeviceModelNameCache> deviceModelNameProvider;

QCoro::Task<std::optional<QString>> deviceModelName(Container& c);
QCoro::Task<std::optional<QString>> osAssignedDeviceName(Container& c);

}  // namespace lintra
