/*
 * Resolves the device's name from the install time, the platform's names and the user's label, and
 * announces it to the logs and the error reports. The holder starts one resolution when it is made
 * and another whenever the label or install time changes, and only the newest may publish.
 * Platform names are probed through a shared cache, so later resolutions need no new probe. The
 * dialog at the end writes the label setting, and that change leads back to the holder's listener.
 */
#include "app/features/settings/state/device_name.h"

#include "app/features/settings/state/setting_provider.h"
#include "app/infrastructure/gateway/config/device_description.h"
#include "app/infrastructure/gateway/config/device_platform_info.h"
#include "app/infrastructure/logging/event_log.h"
#include "app/infrastructure/logging/json_file_appender.h"
#include "app/infrastructure/observability/error_report_boot.h"
#include "platform/toolkit/async.h"

namespace lintra {

namespace {
// The last announced name of the engine.
struct AnnouncedDeviceName {
    // Unset until the first announcement, so even an empty first name counts as new.
    std::optional<QString> name;
};
const Provider<AnnouncedDeviceName> announcedDeviceNameProvider{
    "announcedDeviceName", [](Container&) { return std::make_unique<AnnouncedDeviceName>(); }};

AppLogger nameLog(Container& c) { return appLog(c).get(QStringLiteral("settings")); }
}  // namespace

const Provider<PlatformDeviceNamesHolder> platformDeviceNamesProvider{
    "platformDeviceNames", [](Container& c) { return std::make_unique<PlatformDeviceNamesHolder>(c); }};

QCoro::Task<PlatformDeviceNames> PlatformDeviceNamesHolder::names() {
    // Filled once both probes have ended. A name that came back as null is cached too and not
    // probed again.
    if (names_) co_return PlatformDeviceNames(*names_);
    Container& c = engine_;
    std::optional<QString> os =
        co_await probeOrNull(c.scheduler(), nameLog(c), QStringLiteral("os_name"), [&c] { return osAssignedDeviceName(c); });
    std::optional<QString> model =
        co_await probeOrNull(c.scheduler(), nameLog(c), QStringLiteral("model_name"), [&c] { return deviceModelName(c); });
    names_ = PlatformDeviceNames{model, os};
    co_return PlatformDeviceNames(*names_);
}

QCoro::Task<QString> resolveDeviceNameFor(Container& engine, QString label) {
    const std::int64_t installedAt = engine.read(settingProvider).state().installedAtMillis;
    QCoro::Task<PlatformDeviceNames> probe = engine.read(platformDeviceNamesProvider).names();
    const PlatformDeviceNames names = co_await std::move(probe);
    co_return deviceNameFrom(installedAt, names.modelName, names.osName, label, nameLog(engine));
}

QCoro::Task<QString> autoDeviceName(Container& engine) {
    QCoro::Task<QString> name = resolveDeviceNameFor(engine, QString());
    co_return co_await std::move(name);
}

// Takes the install time and label from the record passed in, not from settingProvider as the
// other resolutions do.
QCoro::Task<QString> resolveDeviceNameAtBoot(Container& engine, Settings settings) {
    QCoro::Task<QString> name = resolveDeviceName(engine, settings.installedAtMillis, settings.deviceLabel);
    co_return co_await std::move(name);
}

void announceDeviceName(Container& engine, const QString& name) {
    auto& last = engine.read(announcedDeviceNameProvider);
    // Settings changes can resolve to the same name again; stopping here keeps the event from
    // being logged twice.
    if (last.name == name) return;
    last.name = name;
    EventLog::named(appLog(engine), QStringLiteral("Settings"))
        .info(QStringLiteral("DeviceName"), {{QStringLiteral("device_name"), name}});
    appLog(engine).appender().setHeaderField(QStringLiteral("device_name"), name);
    setErrorReportDeviceName(engine, name);
}

const Provider<DeviceNameHolder> deviceNameProvider{"deviceName",
                                                    [](Container& c) { return std::make_unique<DeviceNameHolder>(c); }};

DeviceNameHolder::DeviceNameHolder(Container& engine) : engine_(engine) {
    engine.read(announcedDeviceNameProvider);  // made first, so it outlives this holder
    engine.read(platformDeviceNamesProvider);
    settings_ = engine.read(settingProvider).listen([this](const Settings& previous, const Settings& next) {
        // Only these two settings feed the name, so other settings changes start no resolution.
        if (previous.deviceLabel != next.deviceLabel || previous.installedAtMillis != next.installedAtMillis) {
            spawn(engine_.scheduler(), resolve());
        }
    });
    spawn(engine.scheduler(), resolve());
}

// Running resolutions hold their own copy of this flag and learn from it that the holder is gone.
DeviceNameHolder::~DeviceNameHolder() { *alive_ = false; }

QCoro::Task<> DeviceNameHolder::resolve() {
    // Taken before the first suspension, as the members may no longer exist afterwards.
    const auto alive = alive_;
    const int mine = ++generation_;
    Container& c = engine_;
    QCoro::Task<QString> resolving = resolveDeviceNameFor(c, c.read(settingProvider).state().deviceLabel);
    const QString name = co_await std::move(resolving);
    // A later change started its own resolution; only the newest one publishes.
    if (!*alive || mine != generation_) co_return;
    // Announced before the state changes, so the log header already carries the name when
    // listeners of this holder react.
    announceDeviceName(c, name);
    setState(name);
}

}  // namespace lintra

namespace lintra {

QCoro::Task<> showDeviceNameDialog(Container& engine, std::function<bool()> mounted, DeviceNamePrompt prompt) {
    const QString label = engine.read(settingProvider).state().deviceLabel.trimmed();
    QString automatic = label;
    try {
        QCoro::Task<QString> resolving = autoDeviceName(engine);
        automatic = co_await std::move(resolving);
    } catch (const std::exception&) {
        automatic = label;
    }
    // The view may have closed while the name was being resolved, so this is asked after the wait
    // and before the prompt opens.
    if (!mounted()) co_return;
    QCoro::Task<std::optional<QString>> asking = prompt(label.isEmpty() ? automatic : label, automatic);
    const std::optional<QString> result = co_await std::move(asking);
    // No result leaves the stored label untouched, unlike an empty string, which is stored.
    if (!result) co_return;
    // Confirming the automatic name stores an empty label, so the name stays automatic instead of
    // being fixed to today's text.
    engine.read(settingProvider).setDeviceLabel(*result == automatic ? QString() : *result);
}

}  // namespace lintra
