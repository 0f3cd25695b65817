#pragma once

#include "app/infrastructure/logging/app_log.h"
#include "platform/state/container.h"
#include "platform/toolkit/scheduler.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <functional>
#include <optional>

namespace lintra {

// What sign-in tells the gateway about this device, and the settings screens show.
struct DeviceDescription {
    std::optional<QString> label;      // the user's own name for the device
    std::optional<QString> modelName;  // the vendor's model name
    bool operator==(const DeviceDescription&) const = default;
};

class DeviceDescriber {
public:
    virtual ~DeviceDescriber() = default;
    virtual QCoro::Task<DeviceDescription> describe() = 0;
};

using LabelSource = std::function<std::optional<QString>()>;
using OptionalTextProbe = std::function<QCoro::Task<std::optional<QString>>()>;

// The label from its source (sanitised; empty counts as none) and the platform's model name.
class PlatformDeviceDescriber final : public DeviceDescriber {
public:
    PlatformDeviceDescriber(LabelSource labelSource, OptionalTextProbe modelName)
        : labelSource_(std::move(labelSource)), modelName_(std::move(modelName)) {}
    QCoro::Task<DeviceDescription> describe() override;

private:
    LabelSource labelSource_;
    OptionalTextProbe modelName_;
};

// Control characters become blanks, format characters go, whitespace runs (other than the
// ideographic space) collapse to one blank, the ends are trimmed, and at most 60 code points stay.
QString sanitizeDeviceLabel(const QString& text);

// The model name with the vendor's brand word in front unless it already begins with it; the
// model identifier stands in for a missing or "unknown" name. None when both are empty. An empty
// brand adds nothing.
std::optional<QString> brandedDeviceName(const QString& modelName, const QString& model, const QString& brand);

// The first non-empty of label, OS name and model name, each sanitised; else "Lintra_" and the
// install time's stamp (warning when the install time was never written).
QString deviceNameFrom(std::int64_t installedAtMs, const std::optional<QString>& modelName,
                       const std::optional<QString>& osName, const std::optional<QString>& label, const AppLogger& log,
                       const QTimeZone& zone = QTimeZone::systemTimeZone());

// Runs one platform probe with a 2 s limit; a time-out or a failure gives none, with a warning.
QCoro::Task<std::optional<QString>> probeOrNull(Scheduler& scheduler, AppLogger log, QString name,
                                                OptionalTextProbe probe);

// The device name at start-up: both probes at once, then deviceNameFrom.
QCoro::Task<QString> resolveDeviceName(Container& c, std::int64_t installedAtMs, std::optional<QString> label);

}  // namespace lintra
