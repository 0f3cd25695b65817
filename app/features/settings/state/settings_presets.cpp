/*
 * Loads and saves the preset bank as a JSON file and publishes it as observable state. The
 * controller starts loading in its constructor; slot writes queue at a gate until that load has
 * ended, then change the state and save the whole bank. Its coroutines hold their own shared
 * copies of what they need after a wait, since the controller may be destroyed meanwhile.
 */
#include "app/features/settings/state/settings_presets.h"

#include "app/domain/settings/json_rules.h"
#include "app/features/settings/repository/settings_file_writer.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "platform/toolkit/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lintra {

const Provider<SettingsPresetRepository> settingsPresetRepositoryProvider{
    "settingsPresetRepository", [](Container& c) -> std::unique_ptr<SettingsPresetRepository> {
        return std::make_unique<JsonFileSettingsPresetRepository>(appLog(c).get(QStringLiteral("settings.presets")),
                                                                  appStoragePaths(c));
    }};

const Provider<SettingsPresetController> settingsPresetProvider{
    "settingsPreset", [](Container& c) { return std::make_unique<SettingsPresetController>(c); }};

QCoro::Task<PresetBank> JsonFileSettingsPresetRepository::load() {
    const QString path = co_await paths_->settingsPresetsFile();
    FileRead read = readRegularFile(path, std::int64_t(settings_json::kMaxDocumentBytes));
    // Tested before ok(), so that having no file yet isn't treated as a broken one.
    if (read.fault == FileFault::missing) co_return PresetBank::empty();
    try {
        // Sends a failed read down the same path as a failed parse.
        if (!read.ok()) throw std::runtime_error(read.message.toStdString());
        const QByteArray& bytes = read.bytes;
        const auto doc = settings_json::parseDocument(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        // Valid JSON whose root isn't an object gives a bank of empty slots, and the file stays
        // where it is.
        co_return PresetBank::fromJson(doc.is_object() ? doc : nlohmann::ordered_json::object());
    } catch (const std::exception& e) {
        const QString broken = path + QStringLiteral(".broken");
        // Kept aside rather than overwritten by the next save; a link is moved, never what it names.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) renameReplacing(path, broken);
        log_.warn(QStringLiteral("settings presets incompatible; moved to ") + broken, LogError::of(e));
        co_return PresetBank::empty();
    }
}

QCoro::Task<> JsonFileSettingsPresetRepository::save(PresetBank bank) {
    const QString path = co_await paths_->settingsPresetsFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeFileAtomically(path, bank.toJson().dump(), /*ownerOnly=*/true);
}

void SettingsPresetController::LoadGate::release() {
    open = true;
    // The list is emptied before anything resumes, so each waiter runs once and the loop doesn't
    // walk a list that resumed code could extend. As open is already set, a later wait passes
    // straight through.
    for (auto h : std::exchange(waiters, {})) h.resume();
}

SettingsPresetController::SettingsPresetController(Container& engine)
    : StateHolder<PresetBank>(PresetBank::empty()),
      engine_(engine),
      repo_(engine.read(settingsPresetRepositoryProvider)) {
    // Started in the body, when gate_ and alive_ have been initialised; firstLoad copies both.
    spawn(engine.scheduler(), firstLoad());
}

SettingsPresetController::~SettingsPresetController() { *alive_ = false; }

QCoro::Task<> SettingsPresetController::firstLoad() {
    const auto alive = alive_;
    const auto gate = gate_;
    try {
        co_await load();
    } catch (...) {
        // Opened on failure too, or the waiting writes would never resume.
        if (*alive) gate->release();
        throw;
    }
    if (*alive) gate->release();
}

QCoro::Task<> SettingsPresetController::load() {
    const auto alive = alive_;
    PresetBank bank = co_await repo_.load();
    if (*alive) setState(std::move(bank));
}

QCoro::Task<> SettingsPresetController::writeSlot(PresetGroup group, int index, std::optional<SettingsPreset> preset) {
    const auto alive = alive_;
    // Named, not a braced temporary: GCC 12 destroys such temporaries in co_await twice.
    GateAwaitable loaded{gate_};
    co_await loaded;
    // The controller may have gone during the wait, so its members can't be touched before this
    // test.
    if (!*alive) co_return;
    // The state changes before the file is written, so listeners see the new slot even if the save
    // then fails.
    setState(state().withSlot(group, index, std::move(preset)));
    co_await repo_.save(state());
}

QCoro::Task<> SettingsPresetController::saveSlot(PresetGroup group, int index, std::optional<QString> name,
                                                 Settings settings) {
    // The preset is built before the wait for the load, so the slot holds the settings as given in
    // the call.
    co_await writeSlot(group, index, buildSlotPreset(group, settings, std::move(name)));
}

QCoro::Task<> SettingsPresetController::clearSlot(PresetGroup group, int index) {
    co_await writeSlot(group, index, std::nullopt);
}

}  // namespace lintra
