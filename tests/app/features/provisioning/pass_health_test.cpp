/*
 * Feeds gateway failures as exceptions into the pass health of a real container and checks the
 * state, the log line and the banner that follow. HealthRig starts from a stored pass, so its
 * tests begin at working. The first failure with a state of its own sticks until a recompute or a
 * change of gateway, which is why cases that need a clean start build a new rig. The upgrade
 * banner tests at the end cover the text chosen from the notice and the macOS floor together, and
 * what dismissing does to both.
 */
#include "tests/app/features/provisioning/provisioning_rig.h"

#include "app/features/provisioning/pass_health/pass_health.h"
#include "app/infrastructure/gateway/auth/vexa_auth_exception.h"
#include "app/infrastructure/gateway/config/vexa_backend_config.h"
#include "app/infrastructure/runtime/app_runtime_role.h"

namespace lintra::test {
namespace {

// Without a code the exception carries no body at all, not a body with an empty code. With
// pass_expired the body is {"error":{"code":"pass_expired"}}.
std::exception_ptr authError(int status, std::optional<QString> code) {
    std::optional<QString> body;
    if (code) body = QStringLiteral(R"({"error":{"code":"%1"}})").arg(*code);
    return std::make_exception_ptr(VexaAuthException(QStringLiteral("auth_refresh_failed"), QStringLiteral("refused"),
                                                     status, body));
}

struct HealthRig : ProvisioningRig {
    HealthRig() {
        // The order matters: the record has to be in the keychain before initialize reads it, and
        // the config is reloaded once the record is loaded.
        storeEnv(QStringLiteral(R"({"vexa_backend":{"pass_id":"pass-secret-id","redeem_secret":"s"}})"));
        run(prov().initialize());
        c.read(vexaBackendConfigProvider).reload();
    }
    PassHealthNotifier& health() { return c.read(passHealthProvider); }
};

TEST(PassHealth, LiveFailuresRaiseItOnceFromWorking) {
    HealthRig rig;
    ASSERT_EQ(rig.health().state(), PassHealth::working);

    // Neither an error of another type nor a 500 says anything about the pass, even when the 500
    // carries a code.
    reportPassAuthFailure(rig.c, std::make_exception_ptr(std::runtime_error("socket closed")));
    reportPassAuthFailure(rig.c, authError(500, QStringLiteral("bad_gateway")));
    EXPECT_EQ(rig.health().state(), PassHealth::working);

    reportPassAuthFailure(rig.c, authError(403, QStringLiteral("pass_expired")));
    EXPECT_EQ(rig.health().state(), PassHealth::passLapsed);
    // From working this failure would give deviceCapExceeded, as the next test shows; here the
    // earlier state stays.
    reportPassAuthFailure(rig.c, authError(409, QStringLiteral("device_cap_exceeded")));
    EXPECT_EQ(rig.health().state(), PassHealth::passLapsed);

    auto logged = rig.from("env.pass_health");
    // Four reports, one line: the first two are ignored and the last changes nothing.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, LogLevel::error);
    EXPECT_TRUE(logged[0].message.startsWith("pass health working → passLapsed (pass_expired, pass="));
    // The line reaches the error-reporting service: no pass id in the clear.
    EXPECT_FALSE(logged[0].message.contains("pass-secret-id"));
    // The digest still lets a reader tell which pass a line is about.
    EXPECT_TRUE(logged[0].message.contains(passIdDigest("pass-secret-id")));
    EXPECT_EQ(passBannerStripFor(PassHealth::passLapsed)->actionKey, std::nullopt);
}

TEST(PassHealth, EachFailureHasItsState) {
    struct Case {
        int status;
        std::optional<QString> code;
        PassHealth health;
    };
    // A 401 means authFailed with or without a code, while the 403 and 409 cases carry the code
    // that names their trouble.
    for (const Case& k : {Case{401, std::nullopt, PassHealth::authFailed},
                          Case{401, QStringLiteral("refresh_expired"), PassHealth::authFailed},
                          Case{409, QStringLiteral("device_cap_exceeded"), PassHealth::deviceCapExceeded},
                          Case{403, QStringLiteral("pass_revoked"), PassHealth::passLapsed}}) {
        HealthRig rig;
        reportPassAuthFailure(rig.c, authError(k.status, k.code));
        EXPECT_EQ(rig.health().state(), k.health) << k.code.value_or("none").toStdString();
    }
}

TEST(PassHealth, TheSignInPromptClosesWhenTheHealthRecovers) {
    HealthRig rig;
    // Built on the rig's notifier, so it is declared after the rig and destroyed before it.
    PassBannerModel banner(rig.health());
    banner.openModal();
    EXPECT_FALSE(banner.showModal());  // nothing to fix while working

    reportPassAuthFailure(rig.c, authError(401, std::nullopt));
    ASSERT_EQ(rig.health().state(), PassHealth::authFailed);
    banner.openModal();
    EXPECT_TRUE(banner.showModal());
    // A refused sign-in opens the prompt on its sign-in side; the device cap below opens it at the
    // device list.
    EXPECT_FALSE(banner.modalInDeviceManage());

    rig.health().recompute();  // a successful sign-in
    EXPECT_EQ(rig.health().state(), PassHealth::working);
    EXPECT_FALSE(banner.showModal());
    // A recompute has no gateway code to name, so the line gives the recompute itself as the
    // reason.
    EXPECT_EQ(rig.from("env.pass_health").back().message, "pass health authFailed → working (recompute)");

    reportPassAuthFailure(rig.c, authError(409, QStringLiteral("device_cap_exceeded")));
    EXPECT_FALSE(banner.showModal());  // a later failure does not reopen it by itself
    banner.openModal();
    EXPECT_TRUE(banner.modalInDeviceManage());
}

TEST(PassHealth, FollowsTheRecordAndTheGateway) {
    ProvisioningRig rig;
    rig.storeEnv(QStringLiteral(R"({"vexa_backend":{"pass_id":"p","redeem_secret":"s"}})"));
    // Set after storeEnv, whose write would otherwise meet the locked keychain too.
    rig.keychain->failNext(MemoryKeychain::Failure::Locked, 4);
    auto started = startTask(rig.prov().initialize());
    // The retries wait on the virtual clock, so the loop moves it a second at a time, five at the
    // most, and stops once initialize has finished.
    for (int i = 0; i < 5 && !started.finished(); ++i) rig.sched.advance(1000);
    ASSERT_TRUE(started.finished());
    PassHealthNotifier& health = rig.c.read(passHealthProvider);
    EXPECT_EQ(health.state(), PassHealth::storeReadFailed);

    // Unlocked again: the retry reloads the record.
    EXPECT_TRUE(rig.run(health.retryBoot()));
    EXPECT_EQ(health.state(), PassHealth::working);

    reportPassAuthFailure(rig.c, authError(401, std::nullopt));
    ASSERT_EQ(health.state(), PassHealth::authFailed);
    // The refusal came from the previous gateway, so changing the address clears it without a call
    // to recompute.
    rig.c.read(gatewayEnvironmentProvider).setState(QStringLiteral("https://other.example"));
    EXPECT_EQ(health.state(), PassHealth::working);

    rig.run(rig.prov().clear());
    // After the record is cleared the health is worked out again by an explicit call.
    health.recompute();
    EXPECT_EQ(health.state(), PassHealth::unprovisioned);
}

}  // namespace
}  // namespace lintra::test

namespace lintra::test {
namespace {

TEST(UpgradeBanner, TextFollowsTheNoticeAndTheFloor) {
    const MacOSUpdateSupport noFloor{false, std::nullopt};
    const MacOSUpdateSupport floor{false, QStringLiteral("14.0")};
    const MacOSUpdateSupport floorDismissed{true, QStringLiteral("14.0")};
    EXPECT_EQ(upgradeBannerText(UpgradeNotice::none, noFloor), std::nullopt);
    EXPECT_EQ(upgradeBannerText(UpgradeNotice::shown, noFloor),
              (UpgradeBannerText{"auth.banner.upgradeRequired", std::nullopt, false, true}));
    EXPECT_EQ(upgradeBannerText(UpgradeNotice::none, floor),
              (UpgradeBannerText{"auth.banner.unsupportedMacOS", QStringLiteral("14.0"), false, false}));
    // When both apply the floor's text wins, and the third field tells that the notice is up as
    // well.
    EXPECT_EQ(upgradeBannerText(UpgradeNotice::shown, floor),
              (UpgradeBannerText{"auth.banner.unsupportedMacOS", QStringLiteral("14.0"), true, false}));
    EXPECT_EQ(upgradeBannerText(UpgradeNotice::none, floorDismissed), std::nullopt);
    // A dismissed floor no longer supplies its own text but still changes the notice's: retired
    // features instead of a required upgrade.
    EXPECT_EQ(upgradeBannerText(UpgradeNotice::shown, floorDismissed),
              (UpgradeBannerText{"auth.banner.retiredFeatures", std::nullopt, false, false}));
}

TEST(UpgradeBanner, DismissingHidesBothUntilTheNextStart) {
    ProvisioningRig rig;
    // Both causes are raised before the dismissal, so the empty text below shows that one call
    // hides the two of them.
    rig.c.read(macOSUpdateSupportProvider).applyFloor(QStringLiteral("14.0"));
    rig.c.read(upgradeNoticeProvider).noteGatewayCode(QStringLiteral("upgrade_required"));
    dismissUpgradeBanner(rig.c);
    EXPECT_EQ(upgradeBannerText(rig.c.read(upgradeNoticeProvider).state(), rig.c.read(macOSUpdateSupportProvider).state()),
              std::nullopt);
    // The gateway may repeat its code with later answers; a dismissed notice must not come back
    // for that.
    rig.c.read(upgradeNoticeProvider).noteGatewayCode(QStringLiteral("upgrade_required"));
    EXPECT_EQ(rig.c.read(upgradeNoticeProvider).state(), UpgradeNotice::dismissed);
}

}  // namespace
}  // namespace lintra::test
