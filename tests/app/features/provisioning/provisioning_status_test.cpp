/*
 * Drives the provisioning holder through boot, save and clear on a rig with an in-memory keychain
 * and virtual time. A typical boot test fills the keychain or queues failures, runs initialize(),
 * and then compares the outcome, the status that goes with it and the log line written by
 * reportBootOutcome(). Order counts: failures have to be queued before the read they should hit,
 * and a report made before initialize() has nothing to log. The record tests compare what the
 * keychain stores with what the holder keeps in memory.
 */
#include "tests/app/features/provisioning/provisioning_rig.h"

#include "app/infrastructure/gateway/config/vexa_backend_config.h"

#include <QFile>

namespace lintra::test {
namespace {

// The stored text is compared with this literal character for character, also after a trip through
// ordered_json in SaveAndClear. So it has no spaces, and its keys stand in insertion order; a
// sorting json type would put log_level before vexa_backend and break the comparison.
const char* kRecord = R"({"vexa_backend":{"pass_id":"pass-1","redeem_secret":"s"},"log_level":"debug"})";

// Starts initialize() and advances virtual time in small steps until it ends; the ms it took.
std::int64_t initializeTiming(ProvisioningRig& rig) {
    auto started = startTask(rig.prov().initialize());
    std::int64_t waited = 0;
    pumpUntil([&] { return true; }, &rig.sched);
    // The limit of 5000 virtual ms ends the loop when initialize() hangs, so the test fails at the
    // check below instead of running on.
    while (!started.finished() && waited < 5000) {
        rig.sched.advance(10);
        // The result is a multiple of 10: a task that ends at 205 ms is reported as 210. The waits
        // expected below are multiples of 10 too, so they can be compared exactly.
        waited += 10;
        pumpUntil([&] { return started.finished(); }, &rig.sched, 1);
    }
    EXPECT_TRUE(started.finished());
    return waited;
}

// Two queued failures use up the first two reads, and the third finds the record. The waits in
// between add up to 600 ms, and the outcome is the same as that of a boot without failures.
TEST(ProvisioningBoot, RetriesFailingReadsWithGrowingWaits) {
    ProvisioningRig rig;
    rig.storeEnv(QString::fromLatin1(kRecord));
    rig.keychain->failNext(MemoryKeychain::Failure::Generic, 2);
    EXPECT_EQ(initializeTiming(rig), 600);  // 200 + 400
    EXPECT_EQ(rig.prov().status(), ProvisioningStatus::ready);
    EXPECT_EQ(rig.prov().outcome(), ProvisioningOutcome::ready);
    EXPECT_EQ(rig.prov().get("log_level")->toString(), "debug");
    rig.prov().reportBootOutcome();
    auto logged = rig.from("provisioning.boot");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, LogLevel::info);
    EXPECT_EQ(logged[0].message, "provisioning boot: ready");
}

// The fourth failure ends the attempts. Of the 1200 ms, 200 + 400 are the first two waits, which
// leaves 600 for the rest, so the third wait does not double again to 800.
TEST(ProvisioningBoot, FourFailuresLeaveTheStoreUnavailable) {
    struct Case {
        MemoryKeychain::Failure failure;
        LogLevel level;
        // Whether the message carries the hint about a locked store; compared with contains() in
        // both directions, so the generic failure must not show it.
        bool lockedText;
    };
    for (const Case& k : {Case{MemoryKeychain::Failure::Locked, LogLevel::warn, true},
                          Case{MemoryKeychain::Failure::Generic, LogLevel::error, false}}) {
        ProvisioningRig rig;
        rig.storeEnv(QString::fromLatin1(kRecord));
        rig.keychain->failNext(k.failure, 4);
        EXPECT_EQ(initializeTiming(rig), 1200);
        EXPECT_EQ(rig.prov().status(), ProvisioningStatus::storeUnavailable);
        EXPECT_EQ(rig.prov().outcome(), ProvisioningOutcome::readFailed);
        EXPECT_FALSE(rig.prov().get("vexa_backend"));
        EXPECT_EQ(rig.storedEnv(), QString::fromLatin1(kRecord));  // never touched
        rig.prov().reportBootOutcome();
        // The second report must add nothing: the size check below expects one line from the two
        // calls.
        rig.prov().reportBootOutcome();
        auto logged = rig.from("provisioning.boot");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].level, k.level);
        EXPECT_TRUE(logged[0].message.startsWith("provisioning boot: readFailed — secure store read failed"));
        EXPECT_EQ(logged[0].message.contains("(store locked — retries after unlock: "), k.lockedText);
        EXPECT_TRUE(logged[0].error.has_value());
    }
}

// A missing record alone means a first run, but a pass id or a device identity file left behind
// turns it into a loss. Text that is no JSON object, such as [1,2] or 42, is unreadable just like
// broken JSON, while an object without a usable vexa_backend is incomplete.
TEST(ProvisioningBoot, EachStoredShapeHasItsOutcome) {
    struct Case {
        std::optional<QString> env;
        std::optional<QString> passIdTrace;
        bool identityFile;
        ProvisioningOutcome outcome;
    };
    const std::vector<Case> cases = {
        {QString::fromLatin1(kRecord), {}, false, ProvisioningOutcome::ready},
        {std::nullopt, {}, false, ProvisioningOutcome::firstRun},
        {std::nullopt, QString(), false, ProvisioningOutcome::firstRun},
        {std::nullopt, QStringLiteral("pass-0"), false, ProvisioningOutcome::lost},
        {std::nullopt, {}, true, ProvisioningOutcome::lost},
        {QStringLiteral("[1,2]"), {}, false, ProvisioningOutcome::unreadable},
        {QStringLiteral("42"), {}, false, ProvisioningOutcome::unreadable},
        {QStringLiteral("{not json"), {}, false, ProvisioningOutcome::unreadable},
        {QStringLiteral("{}"), {}, false, ProvisioningOutcome::incomplete},
        {QStringLiteral(R"({"vexa_backend":"x"})"), {}, false, ProvisioningOutcome::incomplete},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.env.value_or("(none)").toStdString());
        ProvisioningRig rig;
        if (k.env) rig.storeEnv(*k.env);
        if (k.passIdTrace) runTask(rig.keychain->write("vexa_auth.pass_id", *k.passIdTrace, {}), &rig.sched);
        if (k.identityFile) {
            // The file object lives in this block only, so its destructor has flushed and closed
            // the file before initialize() looks for it.
            QFile f(rig.dir.filePath("device_identity.json"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(R"({"device_pubkey":"abc"})");
        }
        rig.run(rig.prov().initialize());
        EXPECT_EQ(rig.prov().outcome(), k.outcome);
        EXPECT_EQ(rig.prov().status(), outcomeStatus(k.outcome));
        EXPECT_EQ(rig.storedEnv(), k.env);  // a damaged record is kept for a later scan
        rig.prov().reportBootOutcome();
        auto logged = rig.from("provisioning.boot");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].level, isFault(k.outcome) ? LogLevel::error : LogLevel::info);
        if (k.outcome == ProvisioningOutcome::incomplete) {
            EXPECT_EQ(logged[0].error->text, "provisioning incomplete");
        }
    }
}

// Of the four reports two are logged: the first comes before any outcome, the second logs the
// first initialize(), the third repeats it, and the fourth logs the second initialize().
TEST(ProvisioningBoot, ReportsOncePerInitialize) {
    ProvisioningRig rig;
    rig.prov().reportBootOutcome();  // nothing settled yet
    rig.run(rig.prov().initialize());
    rig.prov().reportBootOutcome();
    rig.prov().reportBootOutcome();
    rig.run(rig.prov().initialize());
    rig.prov().reportBootOutcome();
    EXPECT_EQ(rig.from("provisioning.boot").size(), 2u);
}

TEST(ProvisioningRecord, SaveAndClear) {
    ProvisioningRig rig;
    rig.run(rig.prov().initialize());
    ASSERT_EQ(rig.prov().status(), ProvisioningStatus::notReady);

    // Here vexa_backend is a string, not an object, so save() returns false and must leave the
    // store without a record.
    EXPECT_FALSE(rig.run(rig.prov().save(nlohmann::ordered_json{{"vexa_backend", "x"}})));
    EXPECT_FALSE(rig.storedEnv());

    EXPECT_TRUE(rig.run(rig.prov().save(nlohmann::ordered_json::parse(kRecord))));
    EXPECT_EQ(rig.prov().status(), ProvisioningStatus::notReady);  // the sign-in flow decides
    EXPECT_EQ(rig.storedEnv(), QString::fromLatin1(kRecord));
    // The gateway client sees the saved pass once its configuration is read again.
    rig.c.read(vexaBackendConfigProvider).reload();
    EXPECT_EQ(rig.c.read(vexaBackendConfigProvider).config().passId, QStringLiteral("pass-1"));

    // The status is still notReady after the save. Setting it to ready first makes the change done
    // by clear() visible.
    rig.prov().set(ProvisioningStatus::ready);
    rig.run(rig.prov().clear());
    EXPECT_EQ(rig.prov().status(), ProvisioningStatus::notReady);
    EXPECT_FALSE(rig.prov().get("vexa_backend"));
    EXPECT_FALSE(rig.storedEnv());
}

TEST(ProvisioningRecord, SaveFailureOfTheStorePassesOn) {
    ProvisioningRig rig;
    rig.keychain->failNext(MemoryKeychain::Failure::Generic, 1);
    // Started as a task so that the error can be read from its outcome. One queued failure is
    // enough to make the save fail, so save() does not retry the way initialize() does.
    auto started = startTask(rig.prov().save(nlohmann::ordered_json::parse(kRecord)));
    pumpUntil([&] { return started.finished(); }, &rig.sched);
    EXPECT_TRUE(started.outcome->error);
    // The record must not be taken into memory when the write to the store failed.
    EXPECT_FALSE(rig.prov().get("vexa_backend"));
}

}  // namespace
}  // namespace lintra::test
