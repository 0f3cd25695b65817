/*
 * Wires a dependency container to a fake scheduler and swaps its storage paths, settings
 * repository, audio port and initialization flag for ones a test controls. The overrides go in
 * first; then the port and the repository are read, so their raw pointers are ready before the
 * settings holder exists. A test prepares the file, the initial state or the device, and then
 * calls started(), which reads the holder and moves virtual time. What happened is read back from
 * the repository's saves, the port's calls, the log records and the file itself.
 */
#pragma once
// An engine with a settings holder on the real settings file in a temporary support root, a
// recording audio port and every log record kept, all in virtual time.

#include "app/design/theme/theme_selection.h"
#include "app/features/settings/repository/settings_repository.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/infrastructure/gateway/capabilities/capabilities.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "platform/toolkit/async.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace lintra::test {

class QtApp : public ::testing::Environment {
public:
    void SetUp() override {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
        // both are static. An application that exists already is left in place.
        static int argc = 1;
        static char name[] = "settings_state_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
};

// The real file repository, with saves counted and loads that can take virtual time.
class CountingRepository final : public SettingsRepository {
public:
    CountingRepository(Scheduler& s, std::unique_ptr<SettingsRepository> real) : s_(s), real_(std::move(real)) {}
    QCoro::Task<Settings> load() override {
        // With the default delay of 0 nothing is awaited here; a positive one holds the load until
        // the test advances the scheduler that far.
        if (loadDelayMs > 0) co_await sleepFor(s_, loadDelayMs);
        co_return co_await real_->load();
    }
    QCoro::Task<> save(Settings settings) override {
        // Counted before the write is awaited, so a save that fails or is still under way counts
        // too. The copy in `saved` must be taken before `settings` is moved from below.
        ++saves;
        saved.push_back(settings);
        co_await real_->save(std::move(settings));
    }
    QCoro::Task<Settings> reset() override { co_return co_await real_->reset(); }

    int loadDelayMs = 0;
    int saves = 0;
    std::vector<Settings> saved;

private:
    // Borrowed: the scheduler must outlive the repository.
    Scheduler& s_;
    std::unique_ptr<SettingsRepository> real_;
};

// Answers without suspending and notes the requests in `calls` in the order they came. The plain
// queries and cancelAudioTimers() leave no entry, and gains go to a list of their own.
class RecordingAudioPort final : public SettingAudioPort {
public:
    std::optional<InputDevice> getAudioDevice() const override { return device; }
    QCoro::Task<bool> ensureMicrophonePermission() override {
        calls.push_back("permission");
        co_return true;
    }
    QCoro::Task<> checkAudioDevice() override {
        calls.push_back("check");
        // Runs after the entry is recorded and before the task ends, so a test can change `device`
        // in the middle of a check.
        if (onCheck) onCheck();
        co_return;
    }
    QCoro::Task<> activateDefaultAudioDevice() override {
        calls.push_back("activate");
        co_return;
    }
    void refreshAudioDevices() override { calls.push_back("refresh"); }
    QCoro::Task<AudioDeviceChange> changeAudioDevice(QString id, bool) override {
        calls.push_back("change:" + id.toStdString());
        // The answer is the same for any id, and `device` stays as it was; a test that needs a new
        // device sets it itself.
        co_return AudioDeviceChange{std::nullopt, true};
    }
    QCoro::Task<> reconcileInputSources() override {
        calls.push_back("reconcile");
        co_return;
    }
    QCoro::Task<std::optional<InputDevice>> pickAndAddAppAudioSource() override {
        calls.push_back("pick");
        co_return std::optional<InputDevice>(picked);  // a copy: GCC 12 moves from a returned member
    }
    bool isListening() const override { return listening; }
    void setEngineChannelGain(const QString& id, int channel0, double gain) override {
        gains.push_back({id, channel0, gain});
    }
    void cancelAudioTimers() override {}

    struct Gain {
        QString id;
        int channel0;
        double gain;
        bool operator==(const Gain&) const = default;
    };
    std::optional<InputDevice> device;
    std::optional<InputDevice> picked;
    bool listening = false;
    std::function<void()> onCheck;
    std::vector<std::string> calls;
    std::vector<Gain> gains;
};

inline InputDevice deviceWith(int channels, QString id = QStringLiteral("mic")) {
    return InputDevice{id, QStringLiteral("Mic"), QString(), channels};
}

// The log subscriber and the override factories capture `this`, so the object must stay at one
// address while its container lives.
class SettingsEngine {
public:
    using AudioPortFactory = std::function<std::unique_ptr<SettingAudioPort>(Container&)>;
    // `audioPort` replaces the recording port (then `audio` stays null). `writesOnWorker`: saves run
    // on the engine's file worker, as in the application, rather than in place.
    // `supportRoot`: the support folder (a full tmpfs, say) in place of a temporary one.
    explicit SettingsEngine(AppRuntimeRole role = AppRuntimeRole::primary, bool skipInitialize = false,
                            AudioPortFactory audioPort = {}, bool writesOnWorker = false, QString supportRoot = {})
        : supportRoot_(std::move(supportRoot)) {
        // waitFor() blocks until the log is ready, running an event loop if the task suspends,
        // which is why an application object has to exist first.
        QCoro::waitFor(appLog(c).init(QStringLiteral("settings-state-test"), LogLevel::trace, {}, logDir.path()));
        appLog(c).subscribe([this](const LogRecord& r) { records.push_back(r); });
        c.overrideWith(appStoragePathsProvider, [this](Container&) {
            return std::make_unique<AppStoragePaths>(StorageRoots{supportPath(), documents.path()});
        });
        c.overrideWith(settingsRepositoryProvider, [this, writesOnWorker](Container& e) -> std::unique_ptr<SettingsRepository> {
            auto r = std::make_unique<CountingRepository>(
                sched, std::make_unique<JsonFileSettingsRepository>(
                           appLog(e).get(QStringLiteral("settings.persistence")), appStoragePaths(e),
                           [] { return QStringLiteral("en-US"); },
                           writesOnWorker ? &e.read(fileWriteWorkerProvider) : nullptr));
            // Ownership goes to the container; the pointer is kept only to let tests reach the
            // counters and the delay, and must not be used after dispose().
            repo = r.get();
            return r;
        });
        c.overrideWith(settingAudioPortProvider, [this, audioPort](Container& e) -> std::unique_ptr<SettingAudioPort> {
            if (audioPort) return audioPort(e);
            auto p = std::make_unique<RecordingAudioPort>();
            audio = p.get();
            return p;
        });
        c.read(appRuntimeRoleProvider).setState(role);
        c.overrideWith(skipSettingProviderInitializeProvider, [skipInitialize](Container&) {
            return std::make_unique<SkipSettingProviderInitialize>(SkipSettingProviderInitialize{skipInitialize});
        });
        // Make the port now so tests can set its device before the holder starts.
        c.read(settingAudioPortProvider);
        // Fills `repo`, so a test can set loadDelayMs before the holder asks for the settings.
        c.read(settingsRepositoryProvider);
    }

    // Call it before the holder is first read, since the state is meant for a holder being made.
    // The factory keeps its own copy of `initial`.
    void startWith(const Settings& initial) {
        c.overrideWith(settingsInitialStateProvider, [initial](Container&) {
            return std::make_unique<SettingsInitialState>(SettingsInitialState{initial});
        });
    }

    SettingProvider& holder() { return c.read(settingProvider); }
    // Reads the holder and lets the start-up sequence run to its end.
    SettingProvider& started() {
        SettingProvider& h = holder();
        // Virtual milliseconds: with a loadDelayMs of 1500 the load is still pending here, and the
        // test has to advance at least 500 more.
        sched.advance(1000);
        return h;
    }

    QString supportPath() const { return supportRoot_.isEmpty() ? support.path() : supportRoot_; }
    // Spelled out here, not asked of AppStoragePaths, so it has to match the place where the
    // repository keeps its file.
    QString settingsPath() const { return supportPath() + QStringLiteral("/g3/settings.json"); }
    void writeFile(const Settings& s) {
        QDir().mkpath(supportPath() + QStringLiteral("/g3"));
        QFile f(settingsPath());
        // A failed assertion leaves only this function; the calling test goes on unless it checks
        // for the fatal failure.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        auto json = s.toJson();
        // Stamps the current schema version, so a test of an older schema has to write its file
        // some other way.
        json["_schema_version"] = kSettingsSchemaVersion;
        f.write(QByteArray::fromStdString(json.dump()));
    }
    // Empty when the file cannot be opened, as before a first save; text that is not valid JSON
    // throws instead.
    std::optional<Settings> fileRecord() const {
        QFile f(settingsPath());
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        return Settings::fromJson(nlohmann::ordered_json::parse(f.readAll().toStdString()));
    }

    // Without a level, records of all levels count.
    int count(const QString& prefix, std::optional<LogLevel> level = std::nullopt) const {
        int n = 0;
        for (const auto& r : records) {
            if (r.message.startsWith(prefix) && (!level || r.level == *level)) ++n;
        }
        return n;
    }
    // Gives the earliest match. The pointer leads into `records`, so a later log record may
    // invalidate it.
    const LogRecord* find(const QString& prefix) const {
        for (const auto& r : records) {
            if (r.message.startsWith(prefix)) return &r;
        }
        return nullptr;
    }

    // Starts from fresh Capabilities and replaces the whole state: a second call without themes
    // drops those set by the first.
    void signIn(std::optional<QString> passId, std::optional<SpeechLogGrant> grant,
                std::optional<std::set<QString>> themes = std::nullopt, std::optional<QString> defaultTheme = std::nullopt) {
        Capabilities caps;
        caps.passId = std::move(passId);
        caps.speechLog = grant;
        caps.themeIds = std::move(themes);
        caps.defaultTheme = std::move(defaultTheme);
        c.read(capabilitiesProvider).setState(caps);
    }

    // Drops the engine with its holders, as a closing window does.
    void dispose() { engine_.reset(); }

    QString supportRoot_;
    FakeScheduler sched;
    QTemporaryDir support, documents, logDir;
    std::vector<LogRecord> records;
    // Declared after the scheduler, folders and records, so it is built after them and destroyed
    // before them; holders shutting down can still use all three.
    std::optional<Container> engine_{std::in_place, sched};
    // Refers into engine_, so neither it nor the methods that go through it may be used after
    // dispose().
    Container& c = *engine_;
    CountingRepository* repo = nullptr;
    RecordingAudioPort* audio = nullptr;
};

// A record with `n` live columns numbered 1..n (languages en, ja, de, fr, ...).
inline Settings withLiveColumns(int n, Settings base = Settings()) {
    static const char* langs[] = {"en", "ja", "de", "fr", "es", "it", "ko", "zh-cn", "ar", "ru"};
    ColumnSettingsList cols;
    for (int i = 0; i < n; ++i) {
        // Languages repeat after ten: column 11 is "en" again, though its number, display place
        // and channel stay unique.
        ColumnSetting c = ColumnSetting::withLanguage(i + 1, QString::fromLatin1(langs[i % 10]));
        c.displayN = i + 1;
        c.channel = i + 1;
        cols << c;
    }
    base.allColumns = cols;
    // Next free number: n = 3 gives columns 1, 2, 3 and nextColN 4; n = 0 gives an empty list and
    // 1.
    base.nextColN = n + 1;
    return base;
}

}  // namespace lintra::test
