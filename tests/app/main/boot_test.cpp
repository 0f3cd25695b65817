/*
 * Boots the main and the audience engine on a fake scheduler, with doubles for the steps that
 * reach outside, and checks the boot's order, its log and its behaviour at quit. A test creates an
 * engine, overrides the seams, starts the boot and then runs the scheduler so that the boot's
 * coroutines proceed. The overrides have to come before the boot, which takes its steps from the
 * container. Results are read from the container or from the log files, parsed line by line as
 * JSON.
 */
#include "app/main/app_root.h"
#include "app/binding/lintra_binding.h"
#include "app/features/lifecycle/app_lifecycle_controller.h"
#include "app/features/audio/input_devices/setting_audio.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/infrastructure/gateway/auth/auth_manager.h"
#include "app/main/boot.h"
#include "app/main/boot_seams.h"
#include "app/design/theme/theme_selection.h"
#include "app/i18n/locale_settings.h"
#include "platform/device_info/keep_awake.h"
#include "platform/toolkit/async.h"
#include "platform/toolkit_engine/toolkit_engine.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/quick_test_support.h"
#include "tests/support/window_test_support.h"

#include <QDir>
#include <QFile>
#include <QQuickView>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdexcept>

using namespace lintra;

namespace {

// One application object for the whole process, a GUI one: the window tests need its window
// system, and a core application made first by a test that only pumps events would leave them none.
class GuiApplicationFirst final : public ::testing::Environment {
public:
    // The test framework sets up its environments before the first test runs, and that is what
    // puts this application ahead of any other.
    void SetUp() override { test::guiApp(); }
};
// The framework takes ownership of the environment. The variable is there so that the registration
// happens during static initialisation, before the tests start.
[[maybe_unused]] const ::testing::Environment* const guiApplicationFirst =
    ::testing::AddGlobalTestEnvironment(new GuiApplicationFirst);

// An engine with its own fake scheduler. The engine owns the scheduler and the reference only
// points into it, so the engine must stay declared first: members are initialised in the order of
// declaration. The cast holds because the constructor has just passed in a scheduler of that type.
struct Engine {
    explicit Engine(const QString& name, bool withWindow = false)
        : engine(std::make_unique<test::FakeScheduler>(), ToolkitEngine::Options{name, withWindow}),
          sched(static_cast<test::FakeScheduler&>(engine.scheduler())) {}
    ToolkitEngine engine;
    test::FakeScheduler& sched;
    Container& c() { return engine.scope(); }
};

// A secure store that answers each read only after a while of virtual time, or fails it then.
class LateStore final : public SecretStore {
public:
    LateStore(Scheduler& s, std::int64_t ms, bool fails, std::optional<QString> record)
        : s_(s), ms_(ms), fails_(fails), record_(std::move(record)) {}
    QCoro::Task<std::optional<QString>> read(QString key) override {
        // With a delay of zero the read does not suspend at all, which is how a keyring that
        // answers at once is played.
        if (ms_ > 0) co_await sleepFor(s_, ms_);
        if (fails_) throw std::runtime_error("no secret service on this desktop");
        // Only the provisioning key yields the record; a read of any other key finds nothing.
        co_return key == QLatin1String(Provisioning::kEnvKey) ? record_ : std::nullopt;
    }
    // Writes and removals succeed without effect, so later reads still answer with the record
    // given at construction.
    QCoro::Task<> write(QString, QString) override { co_return; }
    QCoro::Task<> remove(QString) override { co_return; }

private:
    Scheduler& s_;
    std::int64_t ms_;
    bool fails_;
    std::optional<QString> record_;
};

// Gives each test a log folder of its own, the doubles for the boot steps and a reader for the
// log. The folder goes away with the fixture.
class BootTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    int flushes = 0;

    // Every boot step that reaches outside runs against the test's folder and doubles.
    void seams(Engine& e, std::function<void(BootSeams&)> tweak = {}) {
        // Copied into the factory by value, because the factory runs later, when the container
        // first needs the seams.
        const QString logDir = dir.path();
        e.c().overrideWith(bootSeamsProvider, [logDir, tweak](Container&) {
            // Built directly and not through the provider's own factory, so the steps that are not
            // set here keep the defaults of the struct.
            auto s = std::make_unique<BootSeams>();
            s->logDir = [logDir](Container&) -> QCoro::Task<QString> { co_return logDir; };
            s->keepAwake = [](Container&) -> QCoro::Task<> { co_return; };
            // The tweak comes last so that a test can replace the doubles set above as well as add
            // its own steps.
            if (tweak) tweak(*s);
            return s;
        });
        e.c().overrideWith(appRootSeamsProvider, [this](Container&) {
            auto s = std::make_unique<AppRootSeams>();
            // Only counts the request, so a test can tell how often a flush was asked for without
            // settings being written.
            s->flushBeforeQuit = [this](Container&) -> QCoro::Task<> {
                ++flushes;
                co_return;
            };
            return s;
        });
    }

    // The real lifecycle and settings on storage in the given folders.
    void realLifecycle(Engine& e, const QTemporaryDir& support, const QTemporaryDir& documents) {
        const QString logDir = dir.path();
        // Unlike the method above, this leaves the root's seams alone, so the quit flush in these
        // tests is the real one and reaches the settings file.
        e.c().overrideWith(bootSeamsProvider, [logDir](Container&) {
            auto s = std::make_unique<BootSeams>();
            s->logDir = [logDir](Container&) -> QCoro::Task<QString> { co_return logDir; };
            s->keepAwake = [](Container&) -> QCoro::Task<> { co_return; };
            s->seedLifecycle = [](Container& c) { seedAppLifecycle(c); };
            return s;
        });
        const QString supportPath = support.path(), documentsPath = documents.path();
        e.c().overrideWith(appStoragePathsProvider, [supportPath, documentsPath](Container&) {
            return std::make_unique<AppStoragePaths>(StorageRoots{supportPath, documentsPath});
        });
    }

    // Needed between the cases of a loop: each case boots a new engine with a log of its own,
    // while the reader below accepts exactly one file for a prefix.
    void clearLogs() const {
        for (const QString& f : QDir(dir.path()).entryList({"*.log"}, QDir::Files)) QFile::remove(QDir(dir.path()).filePath(f));
    }

    // Returns the records of the one log file with this prefix, in the order written. The ordered
    // JSON type keeps the keys of a line in their written order too, which one test compares. A
    // missing file fails the expectation and gives an empty list, so callers check the size before
    // they index.
    std::vector<nlohmann::ordered_json> records(const QString& prefix) const {
        const QStringList files = QDir(dir.path()).entryList({prefix + "*.log"}, QDir::Files);
        EXPECT_EQ(files.size(), 1) << prefix.toStdString();
        std::vector<nlohmann::ordered_json> out;
        if (files.isEmpty()) return out;
        QFile f(QDir(dir.path()).filePath(files.front()));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.isEmpty()) out.push_back(nlohmann::ordered_json::parse(line.toStdString()));
        return out;
    }
};

}  // namespace

// Letter case does not matter and WARNING stands for warn. A missing value, an unknown word such
// as loud, or a value that is not text, such as 3, falls back to debug.
TEST(LevelFromEnv, ProvisioningValues) {
    EXPECT_EQ(levelFromEnv(std::nullopt), LogLevel::debug);
    EXPECT_EQ(levelFromEnv(QVariant(QStringLiteral("WARNING"))), LogLevel::warn);
    EXPECT_EQ(levelFromEnv(QVariant(QStringLiteral("Info"))), LogLevel::info);
    EXPECT_EQ(levelFromEnv(QVariant(QStringLiteral("fatal"))), LogLevel::fatal);
    EXPECT_EQ(levelFromEnv(QVariant(QStringLiteral("loud"))), LogLevel::debug);
    EXPECT_EQ(levelFromEnv(QVariant(3)), LogLevel::debug);
}

TEST_F(BootTest, MainBootWritesMetaLineClockSyncAndReportsAFailedWakelockOnceAfterTheRoot) {
    Engine e("main");
    bool rootRan = false;
    seams(e, [&](BootSeams& s) {
        // There is no co_await or co_return in this lambda, so it is an ordinary function that
        // throws at the call, before there is a task to await. The boot has to catch the error
        // there as well.
        s.keepAwake = [](Container&) -> QCoro::Task<> { throw std::runtime_error("no session bus"); };
        s.provisioningGet = [](Container&, const QString& key) -> std::optional<QVariant> {
            if (key == "log_level") return QVariant(QStringLiteral("INFO"));
            if (key == "pass_id") return QVariant(QStringLiteral("pass-1"));
            return std::nullopt;
        };
        s.seedRootState = [&](Container&) { rootRan = true; };
    });
    appMain(e.engine);
    // Runs what is due now without moving the virtual clock.
    e.sched.runPending();
    EXPECT_TRUE(rootRan);
    EXPECT_NE(e.c().peek(appRootProvider), nullptr);

    const auto lines = records("lintra-session_");
    // At least the header, the clock record and the wake lock's failure must be there.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0]["type"], "meta");
    EXPECT_EQ(lines[0]["app"]["pass"], "pass-1");
    EXPECT_EQ(lines[0]["app"]["platform"], "linux");
    int synced = 0, failures = 0;
    for (const auto& l : lines) {
        if (l.contains("ctx") && l["ctx"]["evt"] == "Clock-Synced") {
            ++synced;
            EXPECT_EQ(l["ctx"]["reason"], "boot");
            EXPECT_EQ(l["tag"], "evt.clock");
            std::vector<std::string> keys;
            for (auto it = l.begin(); it != l.end(); ++it) keys.push_back(it.key());
            // The comparison includes the order, so adding, dropping or moving a field of the
            // record makes it fail.
            EXPECT_EQ(keys, (std::vector<std::string>{"ts", "mono", "lvl", "tag", "msg", "ctx", "app"}));
        }
        // The empty default covers records that carry no tag.
        if (l.value("tag", "") == "boot.resource") {
            ++failures;
            EXPECT_EQ(l["lvl"], "error");
            EXPECT_EQ(l["msg"], "boot resource failed \u2014 continuing without wakelock");
            EXPECT_EQ(l["err"], "no session bus");
        }
    }
    EXPECT_EQ(synced, 1);
    EXPECT_EQ(failures, 1);
}

// No wake lock on this desktop is a normal state, said at INFO; a wake lock that fails is an error.
TEST_F(BootTest, AMissingWakeLockIsInfoAndAFailingOneAnError) {
    // The type of the exception decides the level: KeepAwakeUnavailable gives info and the word
    // unavailable, any other error in the table gives error and the word failed.
    struct Case {
        const char* what;
        std::function<void()> fail;
        const char* level;
        const char* message;
    } cases[] = {
        {"nothing offers it", [] { throw KeepAwakeUnavailable("keep-awake: no desktop session bus"); }, "info",
         "boot resource unavailable \u2014 continuing without wakelock"},
        {"the offer fails", [] { throw std::runtime_error("keep-awake: access denied"); }, "error",
         "boot resource failed \u2014 continuing without wakelock"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        clearLogs();
        Engine e("main");
        seams(e, [&](BootSeams& s) {
            s.keepAwake = [fail = k.fail](Container&) -> QCoro::Task<> {
                fail();
                // This co_return makes the lambda a coroutine, so the error travels inside the
                // task and comes out where the boot awaits it.
                co_return;
            };
        });
        appMain(e.engine);
        e.sched.runPending();
        int seen = 0;
        for (const auto& l : records("lintra-session_")) {
            if (l.value("tag", "") != "boot.resource") continue;
            ++seen;
            EXPECT_EQ(l["lvl"], k.level);
            EXPECT_EQ(l["msg"], k.message);
        }
        // Guards the loop above, which would pass without a single check if the record were
        // missing.
        EXPECT_EQ(seen, 1);
    }
}

TEST_F(BootTest, FailureBeforeTheLogOpensStillLeavesItsFatalRecord) {
    Engine e("main");
    seams(e, [](BootSeams& s) {
        // Fails the boot at the provisioning step, which comes before the log is opened. The
        // records read below show that the failure still got a session file.
        s.provisioningInitialize = [](Container&) -> QCoro::Task<> { throw std::runtime_error("keychain unreachable"); };
    });
    appMain(e.engine);
    e.sched.runPending();
    EXPECT_EQ(e.c().peek(appRootProvider), nullptr);  // later steps did not run
    const auto lines = records("lintra-session_");
    // The header, the start-up's marks at DEBUG, and the failure last.
    ASSERT_GE(lines.size(), 2u);
    // Skips the header at index 0 and the failure at the end. With five lines it checks 1 to 3,
    // with two it checks none.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i]["tag"], "boot") << lines[i].dump();
    EXPECT_EQ(lines.back()["lvl"], "fatal");
    EXPECT_EQ(lines.back()["tag"], "app");
    EXPECT_EQ(lines.back()["msg"], "Uncaught zone error");
    EXPECT_EQ(lines.back()["err"], "keychain unreachable");
}

// The first screen never waits for the secure store: the window's root is built at once, and what
// the record says (the pass in the log's lines, the signed-in state) follows when the answer comes.
// The first screen waits a moment for the secure store so that it shows what the record says, and
// no longer: a slow keyring, or none, leaves the shell covered until the answer. The icons' font
// comes before any first screen but the welcome page of a device with no record.
TEST_F(BootTest, TheFirstScreenWaitsForTheSecureStoreOnlyBriefly) {
    // Times are virtual milliseconds from the start of the boot: when the store answers, when the
    // root is built and when the status is final. The retries wait one, two and three steps in
    // turn, so the status gives up after six steps in all. Rows that leave out the last field have
    // a record.
    struct Case {
        const char* what;
        std::int64_t answerMs;
        bool fails;
        std::int64_t rootMs;
        ProvisioningStatus atRoot;
        std::int64_t settledMs;
        ProvisioningStatus after;
        bool record = true;
    } cases[] = {
        {"a keyring with no record: the welcome page", 0, false, 0, ProvisioningStatus::notReady, 0,
         ProvisioningStatus::notReady, false},
        {"a keyring that answers at once", 0, false, 0, ProvisioningStatus::ready, 0, ProvisioningStatus::ready},
        {"a keyring that answers within the wait", kFirstScreenReadWaitMs - 10, false, kFirstScreenReadWaitMs - 10,
         ProvisioningStatus::ready, kFirstScreenReadWaitMs - 10, ProvisioningStatus::ready},
        {"no desktop keyring: every read fails and is retried", 0, true, kFirstScreenReadWaitMs,
         ProvisioningStatus::loading, Provisioning::kRetryStepMs * (1 + 2 + 3), ProvisioningStatus::storeUnavailable},
        {"a keyring that answers late", 5000, false, kFirstScreenReadWaitMs, ProvisioningStatus::loading, 5000,
         ProvisioningStatus::ready},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        clearLogs();
        Engine e("main");
        // New folders for each case, so that nothing stored by one case is found by the next.
        QTemporaryDir support, documents;
        const QString supportPath = support.path(), documentsPath = documents.path();
        e.c().overrideWith(appStoragePathsProvider, [supportPath, documentsPath](Container&) {
            return std::make_unique<AppStoragePaths>(StorageRoots{supportPath, documentsPath});
        });
        const QString record = QStringLiteral(R"({"log_level":"INFO","pass_id":"pass-7","vexa_backend":{}})");
        // Puts the late store beneath the real provisioning, so the waiting, the retries and the
        // statuses checked here are its own work.
        e.c().overrideWith(gatewaySecretStoreProvider, [&k, record](Container& c) {
            return std::make_unique<LateStore>(c.scheduler(), k.answerMs, k.fails,
                                               k.record ? std::optional<QString>(record) : std::nullopt);
        });
        // Optional, so that a step that did not run cannot be mistaken for one that ran at time
        // zero.
        std::optional<std::int64_t> rootAt;
        std::optional<ProvisioningStatus> statusAtRoot;
        std::optional<std::int64_t> fontsAt;
        seams(e, [&](BootSeams& s) {
            // These three steps go to the real provisioning instead of a double, since its timing
            // is what the cases are about.
            s.provisioningInitialize = [](Container& c) { return provisioning(c).initialize(); };
            s.provisioningGet = [](Container& c, const QString& key) { return provisioning(c).get(key); };
            s.provisioningReportBootOutcome = [](Container& c) { provisioning(c).reportBootOutcome(); };
            s.loadEveryFont = [&](Container& c) { fontsAt = c.scheduler().elapsedMs(); };
            // Notes the time and the status at the moment the root's state is seeded; read later,
            // the status might already have moved on.
            s.seedRootState = [&](Container& c) {
                rootAt = c.scheduler().elapsedMs();
                statusAtRoot = provisioning(c).status();
            };
        });
        appMain(e.engine);
        e.sched.runPending();
        // Goes exactly to the expected moment. A root built too late is still missing here, and
        // one built too early shows in the recorded time.
        e.sched.advance(k.rootMs);
        e.sched.runPending();
        ASSERT_TRUE(rootAt);
        EXPECT_EQ(*rootAt, k.rootMs);
        EXPECT_EQ(statusAtRoot, k.atRoot);
        EXPECT_NE(e.c().peek(appRootProvider), nullptr);
        // Every font is in before whichever first screen is built.
        EXPECT_EQ(fontsAt, std::optional<std::int64_t>(k.rootMs));
        // A read back before the log opened sets its level; a later one leaves it at DEBUG.
        EXPECT_EQ(appLog(e.c()).threshold(), k.answerMs == 0 && !k.fails && k.record ? LogLevel::info : LogLevel::debug);

        if (k.settledMs > k.rootMs) {
            // Stops one millisecond short of the final status. For the answer at 5000 the clock
            // stands at 4999 and the status must still be loading; the next millisecond settles
            // it.
            e.sched.advance(k.settledMs - k.rootMs - 1);
            EXPECT_EQ(provisioning(e.c()).status(), ProvisioningStatus::loading);
            e.sched.advance(1);
            e.sched.runPending();
        }
        EXPECT_EQ(provisioning(e.c()).status(), k.after);

        std::optional<nlohmann::ordered_json> outcome;
        // Matches only the start of the message, because the text after it differs with the
        // outcome.
        for (const auto& l : records("lintra-session_"))
            if (l.value("msg", "").rfind("provisioning boot: ", 0) == 0) outcome = l;
        ASSERT_TRUE(outcome);
        if (k.after == ProvisioningStatus::ready) {
            // The record's pass holds from its arrival on.
            EXPECT_EQ((*outcome)["msg"], "provisioning boot: ready");
            EXPECT_EQ((*outcome)["app"]["pass"], "pass-7");
            // One back after the log opened enters as a sign-in does.
            if (k.answerMs > 0) {
                EXPECT_TRUE(e.c().read(envSetupProvider).state());
            }
        } else if (k.after == ProvisioningStatus::notReady) {
            // A store that answers but holds no record is reported as a first run and not as a
            // failure.
            EXPECT_EQ((*outcome)["msg"], "provisioning boot: firstRun");
        } else {
            // Only the beginning is compared, so the message may go on after readFailed.
            EXPECT_EQ((*outcome)["lvl"], "error");
            EXPECT_EQ((*outcome)["msg"].get<std::string>().rfind("provisioning boot: readFailed", 0), 0u);
        }
    }
}

TEST_F(BootTest, FailureAfterTheLogOpenedEndsTheBootWithOneFatal) {
    Engine e("main");
    seams(e, [](BootSeams& s) {
        // The settings are loaded after the log has opened and before the root is built, so this
        // failure finds an open log and leaves no root behind.
        s.loadPersistedSettings = [](Container&) -> QCoro::Task<> { throw std::runtime_error("settings broke"); };
    });
    appMain(e.engine);
    e.sched.runPending();
    int fatals = 0;
    // Adds one for each matching line, since a true comparison counts as 1. A failure reported
    // twice would give 2.
    for (const auto& l : records("lintra-session_")) fatals += l.value("msg", "") == "Uncaught zone error";
    EXPECT_EQ(fatals, 1);
    EXPECT_EQ(e.c().peek(appRootProvider), nullptr);
}

TEST_F(BootTest, QuitChannelFlushesOnlyForFlushBeforeQuit) {
    Engine e("main");
    seams(e);
    appMain(e.engine);
    e.sched.runPending();

    // The host's end of the channel, from which the shell asks the running application to flush.
    MethodChannel quit(e.engine.channels().host(), "app/quit");
    bool answered = false, refused = false;
    spawn([](MethodChannel q, bool& answered, bool& refused) -> QCoro::Task<> {
        // A null answer means success; the flush has nothing to return.
        const CodecValue v = co_await q.invokeMethod("flushBeforeQuit");
        answered = v.isNull();
        try {
            co_await q.invokeMethod("somethingElse");
        } catch (const NotImplementedException&) {
            refused = true;
        }
    }(quit, answered, refused), [](std::exception_ptr) { FAIL(); });
    // The coroutine holds references to the two flags above, so it has to finish while this test
    // is still running.
    e.sched.advance(10);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(refused);
    // The unknown method was refused without causing a second flush.
    EXPECT_EQ(flushes, 1);
}

TEST_F(BootTest, TheRootFeedsTheLifecycleAndTheQuitFlushWritesTheSettings) {
    Engine e("main");
    QTemporaryDir support, documents;
    realLifecycle(e, support, documents);
    // Set before the boot, because the lifecycle is seeded from whatever state the host has when
    // the root runs. Seeding from inactive gives the Obscured state checked below.
    e.engine.setLifecycleState(HostLifecycleState::inactive);
    appMain(e.engine);
    e.sched.advance(1000);

    // Seeded from the host state when the root ran, then driven by the window's changes.
    AppLifecycleController* lifecycle = e.c().peek(appLifecycleProvider);
    ASSERT_NE(lifecycle, nullptr);
    EXPECT_EQ(lifecycle->state(), AppLifecycle(Obscured{0, false}));
    // The settings' audio facet is the real one.
    EXPECT_NE(dynamic_cast<SettingAudio*>(&e.c().read(settingAudioPortProvider)), nullptr);
    e.engine.setLifecycleState(HostLifecycleState::paused);
    e.sched.runPending();
    EXPECT_EQ(lifecycle->state(), AppLifecycle(Background{1, {}}));
    int entered = 0;
    for (const auto& l : records("lintra-session_"))
        entered += l.contains("ctx") && l["ctx"].value("evt", "") == "Lifecycle-Entered";
    // Only the step into the background is logged as an entry; the seeded state adds no record of
    // its own.
    EXPECT_EQ(entered, 1);

    e.c().read(settingProvider).setTheme(QStringLiteral("dark"));
    // Removes the file if an earlier save wrote one, so the file found after the quit can only
    // have been written since.
    QFile::remove(support.path() + QStringLiteral("/g3/settings.json"));
    bool done = false;
    // The callback marks the end of the quit, which comes with the flush's answer or when 2000 ms
    // are over.
    e.engine.requestQuit(2000, [&] { done = true; });
    // The settings are written on the file worker; its answer comes through the event loop.
    EXPECT_TRUE(test::pumpUntil([&] { return done; }, &e.sched));
    QFile f(support.path() + QStringLiteral("/g3/settings.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(nlohmann::ordered_json::parse(f.readAll().toStdString())["theme"], "dark");
}

TEST_F(BootTest, HostQuitWaitsAtMostTwoSecondsForAnAnswer) {
    Engine e("main");  // App never booted: nobody answers "app/quit"
    bool done = false;
    e.engine.requestQuit(2000, [&] { done = true; });
    e.sched.advance(1);
    EXPECT_TRUE(done);  // no handler: the missing answer comes at once

    Engine slow("main");
    seams(slow);
    // Overrides the same provider a second time, after the helper has set its counting flush, so
    // that this slow one is used.
    slow.c().overrideWith(appRootSeamsProvider, [](Container&) {
        auto s = std::make_unique<AppRootSeams>();
        // A flush of 60000 ms is far beyond the limit of 2000, so only the limit can end this
        // quit.
        s->flushBeforeQuit = [](Container& c) -> QCoro::Task<> { co_await sleepFor(c.scheduler(), 60000); };
        return s;
    });
    appMain(slow.engine);
    slow.sched.runPending();
    bool slowDone = false;
    slow.engine.requestQuit(2000, [&] { slowDone = true; });
    // Checks both sides of the limit: at 1999 ms the quit is still waiting, and one millisecond
    // later it goes ahead without the answer.
    slow.sched.advance(1999);
    EXPECT_FALSE(slowDone);
    slow.sched.advance(1);
    EXPECT_TRUE(slowDone);
}

TEST_F(BootTest, AudienceEngineLogsAtDebugInItsOwnFileAndSharesNothing) {
    // Both engines log into the same folder at the same time, and the prefixes lintra-session_ and
    // lintra-external_ keep their files apart.
    Engine mainEngine("main");
    seams(mainEngine, [](BootSeams& s) {
        s.provisioningGet = [](Container&, const QString& key) -> std::optional<QVariant> {
            // The main engine is set to error while the audience stays at debug. A shared log or
            // threshold would show, because the debug line written below would then be dropped.
            if (key == "log_level") return QVariant(QStringLiteral("error"));
            return std::nullopt;
        };
    });
    appMain(mainEngine.engine);
    mainEngine.sched.runPending();

    Engine audience("audience");
    seams(audience);
    externalDisplayMain(audience.engine);
    audience.sched.runPending();
    appLog(audience.c()).get("ui.external").debug("shown");

    EXPECT_TRUE(isAudienceEngine(audience.c()));
    EXPECT_FALSE(isAudienceEngine(mainEngine.c()));
    EXPECT_EQ(appLog(audience.c()).threshold(), LogLevel::debug);
    EXPECT_EQ(appLog(mainEngine.c()).threshold(), LogLevel::error);
    EXPECT_NE(&appLog(audience.c()), &appLog(mainEngine.c()));
    EXPECT_EQ(audience.c().read(appRuntimeRoleProvider).state(), AppRuntimeRole::externalDisplay);
    EXPECT_EQ(mainEngine.c().read(appRuntimeRoleProvider).state(), AppRuntimeRole::primary);

    const auto lines = records("lintra-external_");
    ASSERT_GE(lines.size(), 2u);
    // The audience's header has an empty app object, and its later lines have no app field at all.
    EXPECT_EQ(lines[0]["app"], nlohmann::ordered_json::object());
    EXPECT_EQ(lines.back()["msg"], "shown");
    EXPECT_FALSE(lines.back().contains("app"));
}

TEST_F(BootTest, AudienceBootAppliesTheStoredLocaleAndThemeFromTheSettingsFile) {
    QTemporaryDir support;
    QDir(support.path()).mkpath("g3");
    QFile f(QDir(support.path()).filePath("g3/settings.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Written before the boot, so the audience engine has to find the language and the theme by
    // reading the file itself.
    f.write(R"({"_schema_version":6,"uiLocale":"de","theme":"dark"})");
    f.close();
    // The variable holds for the whole process, so it is set just before the engine that needs it
    // and cleared once the boot has read it.
    qputenv("LINTRA_SUPPORT_DIR", support.path().toUtf8());
    Engine audience("audience");
    const QString logDir = dir.path();
    audience.c().overrideWith(bootSeamsProvider, [logDir](Container& c) {
        auto s = bootSeamsProvider.create(c);  // the real steps, but this test's log folder
        s->logDir = [logDir](Container&) -> QCoro::Task<QString> { co_return logDir; };
        s->bootErrorReporting = [](Container&, std::function<void()> runner, QString, AppRuntimeRole, bool) -> QCoro::Task<> {
            // Calls the runner straight away, so the rest of the boot runs without error reporting
            // being started.
            runner();
            co_return;
        };
        return s;
    });
    externalDisplayMain(audience.engine);
    audience.sched.runPending();
    // Cleared ahead of the assertions, because one that fails leaves the test at once and would
    // leave the variable set for the tests after it.
    qunsetenv("LINTRA_SUPPORT_DIR");
    ASSERT_TRUE(audience.c().read(bootSettingsProvider).settings.has_value());
    EXPECT_EQ(localeSettings(audience.c()).currentLocale().languageTag(), "de");
    EXPECT_EQ(audience.c().read(themeSelectionProvider).state().colour, "dark");
}

TEST_F(BootTest, AQuitFlushThatFailsIsAnErrorAnswerNotASuccess) {
    Engine e("main");
    QTemporaryDir support, documents;
    realLifecycle(e, support, documents);
    appMain(e.engine);
    e.sched.advance(1000);

    MethodChannel quit(e.engine.channels().host(), "app/quit");
    // Sends one flush request and returns ok, or the code of the error answer. The shared string
    // starts as none, so a request that gets no answer returns none and fails the comparison.
    auto ask = [&]() {
        auto answer = std::make_shared<std::string>("none");
        spawn([](MethodChannel q, std::shared_ptr<std::string> a) -> QCoro::Task<> {
            try {
                co_await q.invokeMethod("flushBeforeQuit");
                *a = "ok";
            } catch (const PlatformException& p) {
                *a = p.code();
            }
        }(quit, answer), [](std::exception_ptr) { FAIL(); });
        // Turns the event loop and the fake scheduler together, since the settings are written on
        // a worker whose answer arrives through the loop.
        test::pumpUntil([&] { return *answer != "none"; }, &e.sched);
        return *answer;
    };
    e.c().read(settingProvider).setTheme(QStringLiteral("dark"));
    EXPECT_EQ(ask(), "ok");

    // The settings folder can no longer be written: the answer says the save failed.
    e.c().read(settingProvider).setTheme(QStringLiteral("light"));
    const QString g3 = support.path() + QStringLiteral("/g3");
    ASSERT_TRUE(QDir(g3).removeRecursively());
    // A plain file now has the folder's name, so the folder cannot be created again and the save
    // must fail. The theme was changed just before, so there is something to save.
    QFile blocker(g3);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(ask(), "flush_failed");
}

// The wake lock asks the desktop's session bus, whose first connection held the first frame: it is
// asked for once a frame that drew the screen is out, not for the window's empty frames before.
TEST_F(BootTest, TheWakeLockIsAskedForOnceTheFirstFrameOfTheScreenIsOut) {
    test::guiApp();
    // With a real window this time, because the request for the wake lock hangs on the frames it
    // draws.
    Engine e("main", true);
    QQuickView& view = *e.engine.view();
    int asked = 0;
    seams(e, [&asked](BootSeams& s) {
        s.keepAwake = [&asked](Container&) -> QCoro::Task<> {
            ++asked;
            throw KeepAwakeUnavailable("keep-awake: no desktop session bus");
        };
    });
    view.resize(320, 200);
    view.show();
    // A window that is not exposed draws no frames. This wait runs on real time, at most five
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isExposed(); }, 5000));
    appMain(e.engine);
    e.sched.runPending();
    // This test's process has no screens of App's to load: the window holds none yet, and its
    // frames are empty ones.
    ASSERT_EQ(view.rootObject(), nullptr);
    ASSERT_TRUE(test::drawPendingFrame(view));
    // Delivers what the empty frame has queued, so a request made too early would already be
    // counted by the check below.
    QCoreApplication::processEvents();
    e.sched.runPending();
    EXPECT_EQ(asked, 0);

    // A small QML document carried in the URL itself gives the window a root object, so the next
    // frame is the first that draws a screen.
    view.setSource(QUrl(QStringLiteral("data:text/plain,import QtQuick; Rectangle { color: \"#204060\" }")));
    ASSERT_NE(view.rootObject(), nullptr);
    ASSERT_TRUE(test::drawPendingFrame(view));
    // The wait turns only the Qt event loop, so the fake scheduler is run by hand on each try.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        e.sched.runPending();
        return asked > 0;
    }, 5000));
    // One request for one drawn screen, although two frames have been drawn by now.
    EXPECT_EQ(asked, 1);
    // Told when it comes, once.
    int told = 0;
    for (const auto& l : records("lintra-session_"))
        if (l.value("tag", "") == "boot.resource" && l["msg"] == "boot resource unavailable \u2014 continuing without wakelock") ++told;
    EXPECT_EQ(told, 1);
}

// The shell shows the window before App has built its first screen; until then the window draws
// only its own colour, which is the boot theme's background rather than white.
TEST_F(BootTest, TheWindowWearsTheBootThemesBackgroundUntilItsFirstScreenIsBuilt) {
    test::guiApp();
    struct Case {
        const char* what;
        bool audience;
        const char* colour;
    } cases[] = {{"the main window, dark", false, "dark"},
                 {"the main window, light", false, "light"},
                 {"the audience window, dark", true, "dark"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The engine's name and the entry point called below must agree, since each window has its
        // own way of booting.
        Engine e(k.audience ? "audience" : "main", true);
        ASSERT_NE(e.engine.view(), nullptr);
        const QString colour = QString::fromLatin1(k.colour);
        seams(e, [colour](BootSeams& s) {
            s.recordBootTheme = [colour](Container& c) { recordBootTheme(c, colour, DesignTheme::fallbackId); };
            // The audience boot takes its theme through a different step, so both steps get the
            // same function and either window records the colour of its case.
            s.applyAudienceLocaleAndTheme = s.recordBootTheme;
            // Only what comes before the first screen: its building is not this test's.
            s.bootErrorReporting = [](Container&, std::function<void()>, QString, AppRuntimeRole, bool) -> QCoro::Task<> {
                co_return;
            };
        });
        if (k.audience) {
            externalDisplayMain(e.engine);
        } else {
            appMain(e.engine);
        }
        e.sched.runPending();
        // Resolved from the same colour and theme id that were recorded, so the test keeps holding
        // if the theme's actual colours change.
        const QColor expected = resolveColourTheme(ThemeSelection{colour, DesignTheme::fallbackId}).background();
        EXPECT_EQ(e.engine.view()->color(), expected);
        // Rules out that the window and the expected colour are both simply white. It is asked of
        // the dark cases only, as a light background may well be white.
        if (colour == u"dark") {
            EXPECT_NE(e.engine.view()->color(), QColor(Qt::white));
        }
    }
}
