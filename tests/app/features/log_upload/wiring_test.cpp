/*
 * Checks how the log upload is put together from its neighbours: when it is enabled, what starts
 * it, how it waits for quiet, how it follows the network status and how it ends. Two rigs replace
 * the storage, pass and keychain providers of a container before the upload is read; one has no
 * server, the other signs in to a fake gateway. Tests change settings, rooms or lifecycle states,
 * then look at the holder, at exact log lines or at the gateway's request counts. Time is virtual,
 * so timers move when a test advances or pumps the scheduler.
 */
#include "app/features/lifecycle/lifecycle_neighbours.h"
#include "app/features/session/state/room_log_hooks.h"
#include "app/features/log_upload/wiring/log_upload_wiring.h"
#include "app/features/network_status/net_status_notifier.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/infrastructure/gateway/auth/auth_manager.h"
#include "app/infrastructure/gateway/config/provisioning_store.h"
#include "app/infrastructure/logging/json_file_appender.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "platform/keychain/memory_keychain.h"
#include "platform/toolkit/async.h"
#include "tests/app/features/log_upload/log_upload_test_support.h"
#include "tests/support/fake_gateway/fake_gateway.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace lintra;
using namespace lintra::test;
using T = LogUploadTrigger;

namespace {

// The storage override reads root through this when the provider is built, so the rig has to stay
// where it was constructed.
struct WiringRig {
    explicit WiringRig(bool withPass = true) {
        Container& c = scope.c;
        c.overrideWith(appStoragePathsProvider, [this](Container&) {
            return std::make_unique<AppStoragePaths>(StorageRoots{root.filePath("support"), root.filePath("docs")});
        });
        c.overrideWith(skipSettingProviderInitializeProvider,
                       [](Container&) { return std::make_unique<SkipSettingProviderInitialize>(SkipSettingProviderInitialize{true}); });
        // Without the pass the store is still there but empty; everything else in the rig is the
        // same, so a disabled upload can be put down to the missing pass.
        c.overrideWith(provisioningProvider, [withPass](Container&) {
            auto s = std::make_unique<MapProvisioningStore>();
            if (withPass) s->set("vexa_backend", QVariantMap{{"pass_id", "pass-1"}, {"redeem_secret", "secret-1"}});
            return s;
        });
        // A new in-memory keychain for each rig keeps the machine's own keychain out of the test
        // and carries no secrets from one rig to the next.
        c.overrideWith(gatewaySecretStoreProvider,
                       [](Container&) { return std::make_unique<KeychainSecretStore>(std::make_shared<MemoryKeychain>()); });
    }
    LogUploadHolder& holder() { return scope.c.read(logUploadProvider); }

    LogScope scope;
    QTemporaryDir root;
};

}  // namespace

// Takes the conditions away one at a time: the switch, then the window's role, then the pass in a
// second rig. The gateway change in between must replace the use case while leaving the upload
// enabled.
TEST(LogUploadWiring, EnabledOnlyForThePrimaryWindowWithTheSwitchOnAndAPass) {
    WiringRig rig;
    LogUploadHolder& h = rig.holder();
    EXPECT_TRUE(h.enabled());
    // Kept across the switch, so that the replaced use case can be compared and the replaced
    // uploader asked whether it was disposed.
    auto first = h.usecase();
    auto firstUploader = h.uploader();

    rig.scope.c.read(settingProvider).setLogUploadEnabled(false);
    rig.scope.sched.runPending();
    EXPECT_FALSE(h.enabled());
    EXPECT_NE(h.usecase(), first);
    EXPECT_TRUE(firstUploader->isDisposed()) << "the replaced uploader's client is closed";
    EXPECT_FALSE(h.uploader()->isDisposed());

    // No scheduler run follows here, unlike after switching off: the holder has to show the new
    // setting right away.
    rig.scope.c.read(settingProvider).setLogUploadEnabled(true);
    EXPECT_TRUE(h.enabled());
    // Another gateway: one new use case with the new sign-in manager, not one per notice.
    int rebuilds = 0;
    // Connected after both switch changes, so the count starts at the gateway change, and compared
    // before the role changes, which may signal as well.
    QObject::connect(&h, &HolderSignals::changed, [&] { ++rebuilds; });
    auto before = h.usecase();
    rig.scope.c.read(gatewayEnvironmentProvider).select({"other", "https://other.example.com/"});
    EXPECT_EQ(rebuilds, 1);
    EXPECT_NE(h.usecase(), before);
    EXPECT_TRUE(h.enabled());
    // The switch is on and the pass is present at this point, so the role alone accounts for the
    // upload going off.
    rig.scope.c.read(appRuntimeRoleProvider).setState(AppRuntimeRole::externalDisplay);
    EXPECT_FALSE(h.enabled());

    WiringRig noPass(false);
    EXPECT_FALSE(noPass.holder().enabled());
    // Takes are not kept while nothing would upload them.
    const QString take = noPass.root.filePath("t.ogg");
    // The file is really written, so that getting the same path back from claim() means the take
    // was left alone, not that there was nothing to move.
    QFile f(take);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("ogg");
    f.close();
    EXPECT_EQ(runTask(noPass.scope.c.read(keptTakesProvider).claim(take, "r"), &noPass.scope.sched), take);
}

// Follows one room's log through two triggers, the next room's start and the exit, with the
// uploader deferring both. The deferral line serves as proof that the trigger got as far as the
// uploader with the right bundle.
TEST(LogUploadWiring, InstalledTriggersNameTheRoomLogAndNeverFailTheirCaller) {
    // The process id in the pattern keeps test processes running side by side from counting each
    // other's folders.
    const auto bundleFolders = [] {
        return QDir::temp().entryList({"lintra-upload-" + QString::number(::getpid()) + "-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    };
    {
        // The rig lives in an inner block so that its container is gone before the last check
        // looks for leftover folders.
        WiringRig rig;
        Container& c = rig.scope.c;
        // Offline: every upload reaches the uploader and is deferred there, nothing leaves the machine.
        c.overrideWith(logUploadSeamsProvider, [](Container&) {
            auto seams = std::make_unique<LogUploadSeams>();
            seams->healthy = [](Container&) { return false; };
            return seams;
        });
        // Comes after the health override, so no trigger can run with the real check.
        installLogUpload(c);
        ASSERT_TRUE(rig.holder().enabled());
        // The space and the slash both become underscores: "Room A/1" gives the log name
        // lintra-chat_Room_A_1, and the kept takes get the same room name without the prefix.
        c.read(roomLogHooksProvider).applyChatLogFileBase(QStringLiteral("Room A/1"));
        EXPECT_EQ(appLog(c).appender().currentBaseName(), QStringLiteral("lintra-chat_Room_A_1"));
        EXPECT_EQ(c.read(keptTakesProvider).activeRoom(), "Room_A_1");
        // Gives the room's log a line of its own. Moving on to "old" then makes this a finished
        // log, the one the next start has to ship.
        rig.scope.logger("session").info("said in room A");
        c.read(roomLogHooksProvider).applyChatLogFileBase(QStringLiteral("old"));
        EXPECT_EQ(appLog(c).appender().currentBaseName(), QStringLiteral("lintra-chat_old"));
        c.read(roomLogHooksProvider).uploadOnChatStart();

        // Compared with the whole message, so a change to the uploader's wording, the dash
        // included, leaves the count at 0 and the wait below fails.
        const QString deferred = QStringLiteral("system health red \u2014 skipping upload name=lintra-chat_Room_A_1.zip");
        auto deferrals = [&] {
            const auto m = rig.scope.messages("log.upload.gcs", LogLevel::info);
            return std::count(m.begin(), m.end(), deferred);
        };
        ASSERT_TRUE(pumpUntil([&] { return deferrals() == 1; }, &rig.scope.sched)) << "the new room's start ships the old room's log";

        // The exit upload reaches the uploader with the room's log at once, with no time passing:
        // a quit gives it no more than what is left of the host's wait.
        auto exit = startTask(c.read(lifecycleNeighboursProvider).uploadLogsOnExit());
        ASSERT_TRUE(pumpUntil([&] { return exit.finished(); }, &rig.scope.sched));
        EXPECT_NO_THROW(exit.get());
        // The second deferral names the same bundle: the first one left the log on disk, so the
        // exit upload finds it again.
        EXPECT_EQ(deferrals(), 2);
        EXPECT_TRUE(QFileInfo::exists(QDir(rig.scope.logDir.path()).filePath("lintra-chat_Room_A_1.log")))
            << "a log that did not ship stays";
        // One folder after two uploads: both made their bundles in the same place. This has to be
        // checked while the rig is alive.
        EXPECT_EQ(bundleFolders().size(), 1) << "the bundles were made in this run's private folder";
    }
    EXPECT_TRUE(bundleFolders().isEmpty()) << "the engine takes its bundle folder with it";
}

TEST(QuietShipper, ShipsInVirtualTime) {
    FakeScheduler sched;
    std::vector<T> ships;
    // The shipper reads the time from the scheduler that runs its timer, so the ship times below
    // are exact.
    QuietShipper shipper(sched, [&] { return sched.elapsedMs(); }, [&](T t) { ships.push_back(t); });
    shipper.activity();
    sched.advance(30'000);
    shipper.activity();
    // The second activity came at 30 s, so this stops at 89,999 ms, one short of its 60 s. A wait
    // counted from the first activity would have shipped at 60 s.
    sched.advance(59'999);
    EXPECT_TRUE(ships.empty());
    sched.advance(1);
    EXPECT_EQ(ships, std::vector<T>{T::quiet});  // 90 s: 60 s after the last activity
    EXPECT_EQ(shipper.state().lastShipMs, 90'000);

    // Leaving 2 min after the ship with activity since then ships at once and stops the timer.
    sched.advance(100'000);
    shipper.activity();
    sched.advance(20'000);
    // A null previous state stands for no earlier lifecycle, and going to the background from
    // there still counts as leaving.
    shipOnLifecycle(shipper, nullptr, AppLifecycle(Background{1, {}}), HostProfile{});
    EXPECT_EQ(ships, (std::vector<T>{T::quiet, T::background}));
    EXPECT_FALSE(shipper.timerArmed());

    // Among the other states nothing happens; coming back clean arms nothing.
    const AppLifecycle bg = Background{1, {}};
    const AppLifecycle hidden = Hidden{2, true};
    shipOnLifecycle(shipper, &bg, bg, HostProfile{});
    shipOnLifecycle(shipper, &bg, hidden, HostProfile{});
    // A leaving that shipped does not leave the away flag set. The one under the grace below does
    // not ship, and ends both away and dirty.
    EXPECT_FALSE(shipper.state().away);
    EXPECT_FALSE(shipper.timerArmed());
    const AppLifecycle fg = Foreground{};
    shipOnLifecycle(shipper, &hidden, fg, HostProfile{});
    EXPECT_FALSE(shipper.state().away);

    // Under the voice grace, leaving never ships.
    shipper.activity();
    HostProfile grace;
    grace.voiceGrace = true;
    // Unshipped activity sits through these 200 s, and the count of two below covers them as well:
    // sixty quiet seconds do not by themselves guarantee a ship.
    sched.advance(200'000);
    shipper.activity();
    shipOnLifecycle(shipper, &fg, bg, grace);
    EXPECT_EQ(ships.size(), 2u);
    EXPECT_TRUE(shipper.state().away);
    EXPECT_TRUE(shipper.state().dirty);
    shipper.dispose();
}

TEST(LogUploadWiring, HealthFollowsTheNetworkStatus) {
    WiringRig rig(false);
    Container& c = rig.scope.c;
    // Has to come before the status is overridden and read, because it checks the answer given
    // while none exists.
    EXPECT_TRUE(uploadHealthFromNetStatus(c)) << "no network status running: uploads try";
    c.overrideWith(netStatusProvider, [](Container& e) { return std::make_unique<NetStatusNotifier>(e, NetStatusOptions{}, false); });
    NetStatusNotifier& net = c.read(netStatusProvider);
    // Only the two states without a way out hold uploads back. A gateway that is down, or a probe
    // under way, still lets an upload try.
    const std::vector<std::pair<Net, bool>> rows = {{net::Offline{}, false}, {net::CaptivePortal{}, false},
                                                    {net::ServerDown{}, true}, {net::Probing{}, true}, {net::Online{}, true}};
    for (const auto& [status, healthy] : rows) {
        // Sets the state directly instead of sending events, so each row stands alone. The seams
        // are not overridden here, so the wiring's own health function answers.
        net.setState(status);
        EXPECT_EQ(c.read(logUploadSeamsProvider).healthy(c), healthy) << netName(status).toStdString();
    }
}

namespace {

// The upload signed in to the fake gateway, in an engine a test can end before the rig does. The
// records and the folders are made before the engine: its disposal still logs.
struct GatewayWiringRig {
    GatewayWiringRig() {
        // A constructor cannot use the fatal assertions, which return from the function; a failed
        // start is recorded and the setup goes on.
        EXPECT_TRUE(gateway.start());
        // The id and the secret have to equal those put in the provisioning store below, or the
        // sign-in has no matching pass.
        gateway.addPass(FakePass{QStringLiteral("pass-1"), QStringLiteral("secret-1"), QStringLiteral("Desk")});
        Container& c = *engine;
        runTask(appLog(c).init(QStringLiteral("lintra-session_1"), LogLevel::trace, {}, logDir.path()), &sched);
        appLog(c).subscribe([this](const LogRecord& r) { records.push_back(r); });
        c.overrideWith(appStoragePathsProvider, [this](Container&) {
            return std::make_unique<AppStoragePaths>(StorageRoots{root.filePath("support"), root.filePath("docs")});
        });
        c.overrideWith(skipSettingProviderInitializeProvider,
                       [](Container&) { return std::make_unique<SkipSettingProviderInitialize>(SkipSettingProviderInitialize{true}); });
        c.overrideWith(provisioningProvider, [](Container&) {
            auto s = std::make_unique<MapProvisioningStore>();
            s->set("vexa_backend", QVariantMap{{"pass_id", "pass-1"}, {"redeem_secret", "secret-1"}});
            return s;
        });
        c.overrideWith(gatewaySecretStoreProvider,
                       [](Container&) { return std::make_unique<KeychainSecretStore>(std::make_shared<MemoryKeychain>()); });
        c.read(gatewayEnvironmentProvider).select({QStringLiteral("test"), gateway.baseUrl()});
    }
    Container& c() { return *engine; }
    // After this c() would dereference a null pointer; logText() still works, because the records
    // belong to the rig.
    void disposeEngine() { engine.reset(); }
    std::string logText() const {
        std::string out;
        for (const auto& r : records) out += r.loggerName.toStdString() + ": " + r.message.toStdString() + "\n";
        return out;
    }

    // A member and not a constructor statement: members are built in order before the body runs,
    // so the Qt application exists before the scheduler, the folders and the gateway.
    struct QtFirst {
        QtFirst() { ensureQtApp(); }
    } qtFirst;
    FakeScheduler sched;
    QTemporaryDir root;
    QTemporaryDir logDir;
    std::vector<LogRecord> records;
    FakeGateway gateway;
    // Last, so it is destroyed first, while the scheduler and the gateway it works with still
    // exist.
    std::unique_ptr<Container> engine = std::make_unique<Container>(sched);
};

// Made after the upload's holders: whether it is still there tells whether work resumed at the
// engine's disposal or among holders already destroyed.
struct LaterNeighbour {};
const Provider<LaterNeighbour> laterNeighbourProvider{"laterNeighbour",
                                                      [](Container&) { return std::make_unique<LaterNeighbour>(); }};

// Looks with peek(), since read() would create the neighbour and hide that it was gone. The
// container pointer is used while the container is being disposed. If the wait throws, nothing is
// recorded and the test's comparison fails.
QCoro::Task<> waitThenLook(QCoro::Task<> wait, Container* c, std::vector<std::string>* seen) {
    co_await std::move(wait);
    seen->push_back("ended");
    seen->push_back(c->peek(laterNeighbourProvider) ? "neighbour there" : "neighbour gone");
}

}  // namespace

// A quit's upload, and one the room's start began, each waiting on the gateway (for the signed
// address, or for the store to take the bundle) when the engine ends, also after the upload switch
// went off meanwhile (the waiting use case is then retiring): the request is aborted at the
// engine's disposal, the sweep ends without waiting to try again, and what waited for it goes on
// while every holder is there.
TEST(LogUploadWiring, AnUploadInFlightEndsAtTheEnginesDisposalWhileItsNeighboursAreThere) {
    struct Row {
        const char* name;
        LogUploadTrigger trigger;
        // Null means the store's own path for the bundle, which is worked out in the loop.
        const char* held;
        bool switchedOff;
    };
    const Row rows[] = {
        {"exit, signed address held", LogUploadTrigger::appExit, FakeGateway::kLogsUploadUrl, false},
        {"room start, store held", LogUploadTrigger::chatStart, nullptr, false},
        {"exit, store held, switched off meanwhile", LogUploadTrigger::appExit, nullptr, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GatewayWiringRig rig;
        Container& c = rig.c();
        ASSERT_TRUE(c.read(logUploadProvider).enabled());
        c.read(debugInfoStoreProvider)._applyChatLogFileBase(QStringLiteral("Room A"));
        appLog(c).get(QStringLiteral("session")).info(QStringLiteral("said in room A"));
        c.read(debugInfoStoreProvider)._applyChatLogFileBase(QStringLiteral("Room B"));
        const QString bundle = QStringLiteral("lintra-chat_Room_A.zip");
        const QString held = row.held ? QString::fromLatin1(row.held) : FakeGateway::storePath(bundle);
        // Set before the upload starts, so that its first request to this path is the one held.
        rig.gateway.holdNext(held);
        std::vector<std::string> seen;
        spawn(waitThenLook(runLogUpload(c, row.trigger), &c, &seen), [](std::exception_ptr) {});
        ASSERT_TRUE(pumpUntil([&] { return rig.gateway.countTo(held) == 1; }, &rig.sched))
            << "the upload never reached the gateway:\n" << rig.logText();
        ASSERT_TRUE(seen.empty()) << "the upload did not wait on the held request";
        if (row.switchedOff) {
            auto waiting = c.read(logUploadProvider).usecase();
            c.read(settingProvider).setLogUploadEnabled(false);
            rig.sched.runPending();
            ASSERT_NE(c.read(logUploadProvider).usecase(), waiting);
            ASSERT_TRUE(seen.empty()) << "the retiring use case finishes the candidate in hand";
        }
        // Created this late on purpose, after the upload's holders; read any earlier, it would no
        // longer tell the two moments of disposal apart.
        c.read(laterNeighbourProvider);
        rig.disposeEngine();
        EXPECT_EQ(seen, (std::vector<std::string>{"ended", "neighbour there"})) << rig.logText();
        EXPECT_EQ(rig.gateway.countTo(held), 1) << "nothing was tried again once the engine was going";
    }
}
