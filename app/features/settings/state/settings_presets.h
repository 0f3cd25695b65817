#pragma once
// The presets file ("settings_presets.json") and the observable bank of both preset groups.

#include "app/features/settings/state/settings_preset.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <memory>
#include <vector>

namespace lintra {

class AppStoragePaths;

class SettingsPresetRepository {
public:
    virtual ~SettingsPresetRepository() = default;
    // A missing file gives the empty bank; an unreadable one is moved to "<file>.broken".
    virtual QCoro::Task<PresetBank> load() = 0;
    // Written through a temporary file and a rename, so an interrupted write keeps the old file
    // whole. Failures reach the caller.
    virtual QCoro::Task<> save(PresetBank bank) = 0;
};

class JsonFileSettingsPresetRepository final : public SettingsPresetRepository {
public:
    JsonFileSettingsPresetRepository(AppLogger log, const AppStoragePaths& paths) : log_(std::move(log)), paths_(&paths) {}
    QCoro::Task<PresetBank> load() override;
    QCoro::Task<> save(PresetBank bank) override;

private:
    AppLogger log_;
    const AppStoragePaths* paths_;
};

extern const Provider<SettingsPresetRepository> settingsPresetRepositoryProvider;

// The bank of the engine. It starts empty and takes the file's bank when the load ends; a slot
// saved or cleared before then waits for the load, so the file is never written from a bank that
// has not seen it.
class SettingsPresetController : public StateHolder<PresetBank> {
public:
    explicit SettingsPresetController(Container& engine);
    ~SettingsPresetController() override;

    QCoro::Task<> load();
    QCoro::Task<> saveSlot(PresetGroup group, int index, std::optional<QString> name, Settings settings);
    QCoro::Task<> clearSlot(PresetGroup group, int index);

private:
    struct LoadGate {
        bool open = false;
        std::vector<std::coroutine_handle<>> waiters;
        void release();
    };
    struct GateAwaitable {
        std::shared_ptr<LoadGate> gate;
        bool await_ready() const noexcept { return gate->open; }
        void await_suspend(std::coroutine_handle<> h) { gate->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    QCoro::Task<> firstLoad();
    QCoro::Task<> writeSlot(PresetGroup group, int index, std::optional<SettingsPreset> preset);

    Container& engine_;
    SettingsPresetRepository& repo_;
    std::shared_ptr<LoadGate> gate_ = std::make_shared<LoadGate>();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern const Provider<SettingsPresetController> settingsPresetProvider;

}  // namespace lintra
