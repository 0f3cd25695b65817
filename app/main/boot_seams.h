#pragma once

#include "app/domain/settings/settings.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace lintra {

// The settings record the boot loaded, which the window's holders start from.
struct BootSettings {
    std::optional<Settings> settings;
    const Settings& orDefault() const {
        static const Settings kDefaults{};  // immutable
        return settings ? *settings : kDefaults;
    }
};
extern const Provider<BootSettings> bootSettingsProvider;

// The boot steps that belong to other areas of App, called through one table per engine so
// each area plugs its step in here and tests can replace any of them.
struct BootSeams {
    // Update floor, fonts, provisioning.
    std::function<void(Container&)> listenToUpdateFloor = [](Container&) {};
    std::function<void(Container&)> configureFontLoading = [](Container&) {};
    // Every font the machine has, before the first screen is built.
    std::function<void(Container&)> loadEveryFont = [](Container&) {};
    std::function<QCoro::Task<>(Container&)> provisioningInitialize = [](Container&) -> QCoro::Task<> { co_return; };
    // A value of the provisioning record, none when absent (the audience engine never loads it).
    std::function<std::optional<QVariant>(Container&, const QString& key)> provisioningGet =
        [](Container&, const QString&) -> std::optional<QVariant> { return std::nullopt; };
    std::function<void(Container&)> provisioningReportBootOutcome = [](Container&) {};

    // Keeping the display awake; the default asks the desktop.
    std::function<QCoro::Task<>(Container&)> keepAwake;

    // Settings, theme, error reporting, device name.
    std::function<QCoro::Task<>(Container&)> loadPersistedSettings = [](Container&) -> QCoro::Task<> { co_return; };
    std::function<void(Container&)> recordBootTheme = [](Container&) {};
    std::function<void(Container&)> applyAudienceLocaleAndTheme = [](Container&) {};
    std::function<void(Container&)> attachErrorReportSink = [](Container&) {};
    std::function<void(Container&)> wireEngineErrorSink = [](Container&) {};
    // The media engine's error sink and its exported functions (main window only).
    std::function<void(Container&)> wireMediaEngine = [](Container&) {};
    std::function<QCoro::Task<std::optional<QString>>(Container&)> resolveDeviceNameAtBoot =
        [](Container&) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    // Starts error reporting and runs the window's root through `runner`.
    std::function<QCoro::Task<>(Container&, std::function<void()> runner, QString deviceName, AppRuntimeRole role,
                                bool testLab)>
        bootErrorReporting = [](Container&, std::function<void()> runner, QString, AppRuntimeRole, bool) -> QCoro::Task<> {
        runner();
        co_return;
    };
    // Seeds the holders the root starts from (settings, lifecycle) before it is built.
    std::function<void(Container&)> seedRootState = [](Container&) {};
    // The main window's lifecycle: seeded from the host state now, fed by the root.
    std::function<void(Container&)> seedLifecycle = [](Container&) {};
    // The main window's controller and keyboard input for CUT and push-to-talk, after its root.
    std::function<void(Container&)> attachInputBindings = [](Container&) {};

    // The folder of the log files.
    std::function<QCoro::Task<QString>(Container&)> logDir;

    // The main window's log upload: exit and room triggers, the quiet shipper.
    std::function<void(Container&)> installLogUpload = [](Container&) {};
};

extern const Provider<BootSeams> bootSeamsProvider;

}  // namespace lintra
