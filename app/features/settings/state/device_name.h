#pragma once
// The name under which this device appears in exported file names, the log header and error
// reports: the user's label, else the computer's name, else its model name, else a name made
// from the install time. It always resolves.

#include "app/domain/settings/settings.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace lintra {

struct PlatformDeviceNames {
    std::optional<QString> modelName;
    std::optional<QString> osName;
    bool operator==(const PlatformDeviceNames&) const = default;
};

// Probed once per engine (each probe bounded by 2 s; a failure counts as no name).
class PlatformDeviceNamesHolder {
public:
    explicit PlatformDeviceNamesHolder(Container& engine) : engine_(engine) {}
    QCoro::Task<PlatformDeviceNames> names();

private:
    Container& engine_;
    std::optional<PlatformDeviceNames> names_;
};
extern const Provider<PlatformDeviceNamesHolder> platformDeviceNamesProvider;

// The name for a label under the settings' install time.
QCoro::Task<QString> resolveDeviceNameFor(Container& engine, QString label);
// The name an empty label gives.
QCoro::Task<QString> autoDeviceName(Container& engine);
// The boot's name, before any holder exists.
QCoro::Task<QString> resolveDeviceNameAtBoot(Container& engine, Settings settings);
// Logs, heads the log file with and tags error reports with a name that differs from the last one.
void announceDeviceName(Container& engine, const QString& name);

// The resolved name, recomputed when the label or the install time changes; none until the
// first resolution ends.
class DeviceNameHolder : public StateHolder<std::optional<QString>> {
public:
    explicit DeviceNameHolder(Container& engine);
    ~DeviceNameHolder() override;

private:
    QCoro::Task<> resolve();
    Container& engine_;
    Subscription settings_;
    int generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
extern const Provider<DeviceNameHolder> deviceNameProvider;

}  // namespace lintra

namespace lintra {

// Shows the device-name prompt (initial text, hint) and gives the entered text, trimmed, or none
// when it was cancelled.
using DeviceNamePrompt = std::function<QCoro::Task<std::optional<QString>>(QString initial, QString hint)>;

// The device-name row's dialog: prefilled with the label, or the automatic name when there is
// none; saving the automatic name unchanged (or an empty field) keeps the name automatic.
QCoro::Task<> showDeviceNameDialog(Container& engine, std::function<bool()> mounted, DeviceNamePrompt prompt);

}  // namespace lintra
