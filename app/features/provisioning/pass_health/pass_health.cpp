/*
 * Turns the provisioning status and the failures of live AI calls into one health value, and that
 * value into banner content. The health starts at a floor taken from the provisioning status. Call
 * failures enter through reportPassAuthFailure, which picks a report method by gateway code; those
 * methods act only while the health is working, so the first failure stays until a recompute, a
 * boot retry or a gateway change restores the floor. The banner model listens to the health to
 * close its modal. The upgrade strip at the end rests on other state, the upgrade notice and the
 * macOS support.
 */
#include "app/features/provisioning/pass_health/pass_health.h"

#include "app/infrastructure/gateway/config/vexa_backend_config.h"
#include "app/infrastructure/resiliency/failure_capabilities.h"
#include "app/infrastructure/resiliency/failure_policy.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "platform/keychain/keychain.h"

#include <QCryptographicHash>

namespace lintra {

QString passHealthName(PassHealth h) {
    switch (h) {
        case PassHealth::working: return QStringLiteral("working");
        case PassHealth::unprovisioned: return QStringLiteral("unprovisioned");
        case PassHealth::passLapsed: return QStringLiteral("passLapsed");
        case PassHealth::deviceCapExceeded: return QStringLiteral("deviceCapExceeded");
        case PassHealth::authFailed: return QStringLiteral("authFailed");
        case PassHealth::storeReadFailed: return QStringLiteral("storeReadFailed");
    }
    return {};
}

// Statuses such as initial and loading also map to working, so no strip appears before the first
// read has settled.
PassHealth passHealthFloorOf(ProvisioningStatus s) {
    switch (s) {
        case ProvisioningStatus::notReady: return PassHealth::unprovisioned;
        case ProvisioningStatus::storeUnavailable: return PassHealth::storeReadFailed;
        default: return PassHealth::working;
    }
}

// Twelve hex digits are the first six bytes of the SHA-256, enough to match log lines about one
// pass. An empty id gives "none", since the hash of empty input would look like a real pass.
QString passIdDigest(const QString& passId) {
    if (passId.isEmpty()) return QStringLiteral("none");
    return QString::fromLatin1(QCryptographicHash::hash(passId.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
}

// The base class is built before c_, so the first floor has to be read through the parameter.
PassHealthNotifier::PassHealthNotifier(Container& c)
    : StateHolder<PassHealth>(passHealthFloorOf(provisioning(c).status())),
      c_(c),
      log_(appLog(c).get(QStringLiteral("env.pass_health"))) {
    // A new gateway starts from the floor again.
    environment_ = c.read(gatewayEnvironmentProvider).listen([this](const QString&, const QString&) {
        // The listener ignores the values it is given and reads the status as it stands now; this
        // replaces a reported failure too.
        setState(passHealthFloorOf(provisioning(c_).status()));
    });
}

void PassHealthNotifier::reportAuthFailure() {
    // Calls that fail together log and move the health once. A floor of storeReadFailed or
    // unprovisioned also stays, because a failed call says less than it does.
    if (state() != PassHealth::working) return;
    log_.warn(QStringLiteral("pass health working → authFailed (live AI call rejected)"));
    setState(PassHealth::authFailed);
}

void PassHealthNotifier::reportDeviceCapExceeded() {
    if (state() != PassHealth::working) return;
    log_.warn(QStringLiteral("pass health working → deviceCapExceeded (409 from gateway)"));
    setState(PassHealth::deviceCapExceeded);
}

void PassHealthNotifier::reportPassLapsed(const QString& code, const std::exception_ptr& error) {
    if (state() != PassHealth::working) return;
    QString passId;
    // Reading the configuration can throw, and the report has to go out regardless; the pass then
    // appears as "none".
    try {
        passId = c_.read(vexaBackendConfigProvider).config().passId.value_or(QString());
    } catch (...) {
    }
    // ERROR lines reach the error-reporting service: the pass id goes as a digest only.
    log_.error(QStringLiteral("pass health working → passLapsed (%1, pass=%2) — only the issuer can lift this; no "
                              "on-device recovery exists")
                   .arg(code, passIdDigest(passId)),
               error ? std::optional<LogError>(LogError::of(error)) : std::nullopt);
    setState(PassHealth::passLapsed);
}

// Unlike the report methods this moves the health in either direction: authFailed with a ready
// status goes back to working. An unchanged floor returns before the log line, so repeated calls
// stay quiet.
void PassHealthNotifier::recompute() {
    const PassHealth floor = passHealthFloorOf(provisioning(c_).status());
    if (floor == state()) return;
    log_.info(QStringLiteral("pass health %1 → %2 (recompute)").arg(passHealthName(state()), passHealthName(floor)));
    setState(floor);
}

// The order matters: initialize settles a new outcome and rearms its report, reportBootOutcome
// then logs it, and recompute reads the settled status. If the store fails again, the health stays
// storeReadFailed and the result is false.
QCoro::Task<bool> PassHealthNotifier::retryBoot() {
    Provisioning& p = provisioning(c_);
    co_await p.initialize();
    p.reportBootOutcome();
    recompute();
    co_return p.status() == ProvisioningStatus::ready;
}

const Provider<PassHealthNotifier> passHealthProvider{"passHealth", [](Container& c) {
    return std::make_unique<PassHealthNotifier>(c);
}};

void reportPassAuthFailure(Container& c, const std::exception_ptr& error) {
    if (!error || !isPassAuthFailure(error)) return;
    std::optional<QString> code;
    // An exception_ptr shows its type only when rethrown. An error that carries no gateway code
    // leaves `code` empty and ends as a plain authFailed.
    try {
        std::rethrow_exception(error);
    } catch (const GatewayCodeCarrier& carrier) {
        code = carrier.gatewayCode();
    } catch (...) {
    }
    PassHealthNotifier& health = c.read(passHealthProvider);
    // An empty optional compares unequal to the text, so this test needs no check of its own; the
    // next one dereferences `code` and does.
    if (code == QStringLiteral("device_cap_exceeded")) {
        health.reportDeviceCapExceeded();
    } else if (code && passLapsedGatewayCodes().contains(*code)) {
        health.reportPassLapsed(*code, error);
    } else {
        health.reportAuthFailure();
    }
}

// PassBannerModel takes a health without a strip as its cue to close the modal, so adding or
// removing a strip here also changes when the modal closes.
std::optional<PassBannerStrip> passBannerStripFor(PassHealth h) {
    constexpr std::uint32_t red = 0xFFB00020;
    constexpr std::uint32_t amber = 0xFF8A6D00;
    switch (h) {
        case PassHealth::working:
        case PassHealth::unprovisioned: return std::nullopt;
        case PassHealth::storeReadFailed:
            return PassBannerStrip{QStringLiteral("auth.banner.storeReadFailed"), red, QStringLiteral("auth.button.retry")};
        case PassHealth::authFailed:
            return PassBannerStrip{QStringLiteral("auth.banner.authFailed"), amber, QStringLiteral("auth.button.reauth")};
        case PassHealth::deviceCapExceeded:
            return PassBannerStrip{QStringLiteral("auth.deviceManage.bannerMessage"), amber,
                                   QStringLiteral("auth.deviceManage.manageButton")};
        // No action key: nothing on the device can lift a lapsed pass, so the strip has no button
        // to offer.
        case PassHealth::passLapsed: return PassBannerStrip{QStringLiteral("auth.banner.passLapsed"), red, std::nullopt};
    }
    return std::nullopt;
}

std::optional<QString> keychainCauseTextKey(const std::exception_ptr& error, bool saving) {
    switch (keychainTroubleOf(error)) {
        case KeychainTrouble::noService: return QStringLiteral("auth.banner.keyringMissing");
        case KeychainTrouble::noCollection: return QStringLiteral("auth.banner.keyringNoCollection");
        // While reading, a locked keyring uses the same text as the storeReadFailed strip; while
        // saving, it has a text of its own.
        case KeychainTrouble::locked:
            return saving ? QStringLiteral("auth.status.keyringLocked") : QStringLiteral("auth.banner.storeReadFailed");
        case KeychainTrouble::none:
        case KeychainTrouble::other: return std::nullopt;
    }
    return std::nullopt;
}

PassBannerModel::PassBannerModel(PassHealthNotifier& health) : StateHolder<bool>(false), health_(health) {
    healthSub_ = health_.listen([this](const PassHealth&, const PassHealth& next) {
        // A move between two healths that both have a strip, such as authFailed to
        // storeReadFailed, leaves the flag as it is.
        if (!passBannerStripFor(next)) setState(false);
    });
}

void PassBannerModel::openModal() {
    const PassHealth h = health_.state();
    // The other strips have nothing to open here: storeReadFailed offers a retry and passLapsed no
    // action.
    if (h == PassHealth::authFailed || h == PassHealth::deviceCapExceeded) setState(true);
}

// With a known floor and nothing dismissed, the unsupported-system text comes first and
// retiredFeatures follows the notice. Once the system notice is dismissed, a shown upgrade notice
// leaves the retired-features text alone, and without it the strip is gone. For example, floor
// set, dismissed true and notice shown gives "auth.banner.retiredFeatures" with no floor and no
// update action.
std::optional<UpgradeBannerText> upgradeBannerText(UpgradeNotice notice, const MacOSUpdateSupport& support) {
    const bool shown = notice == UpgradeNotice::shown;
    if (!support.floor) {
        if (!shown) return std::nullopt;
        return UpgradeBannerText{QStringLiteral("auth.banner.upgradeRequired"), std::nullopt, false, true};
    }
    if (support.dismissed && !shown) return std::nullopt;
    if (support.dismissed) return UpgradeBannerText{QStringLiteral("auth.banner.retiredFeatures"), std::nullopt, false, false};
    return UpgradeBannerText{QStringLiteral("auth.banner.unsupportedMacOS"), support.floor, shown, false};
}

void dismissUpgradeBanner(Container& c) {
    auto& support = c.read(macOSUpdateSupportProvider);
    // Without a floor the strip showed only the upgrade notice, so there is no system notice to
    // dismiss.
    if (support.state().floor) support.dismissMacOSUpdateNotice();
    c.read(upgradeNoticeProvider).dismissUpgradeNotice();
}

}  // namespace lintra
