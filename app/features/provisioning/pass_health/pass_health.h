#pragma once
// Whether the pass still works once the device is enrolled: the floor follows the provisioning
// status, failures of live AI calls raise it, a recompute or a change of gateway lowers it.

#include "app/features/provisioning/status/provisioning_status.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/resiliency/failure_policy.h"
#include "app/infrastructure/resiliency/upgrade_notice.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <optional>

namespace lintra {

enum class PassHealth { working, unprovisioned, passLapsed, deviceCapExceeded, authFailed, storeReadFailed };
QString passHealthName(PassHealth h);
PassHealth passHealthFloorOf(ProvisioningStatus s);

// A short, stable stand-in for a pass id in texts that may leave the device.
QString passIdDigest(const QString& passId);

class PassHealthNotifier : public StateHolder<PassHealth> {
public:
    explicit PassHealthNotifier(Container& c);

    void reportAuthFailure();
    void reportDeviceCapExceeded();
    void reportPassLapsed(const QString& code, const std::exception_ptr& error);
    void recompute();
    // Reads the record again after the storage failed; whether the device is now ready.
    QCoro::Task<bool> retryBoot();

private:
    Container& c_;
    AppLogger log_;
    Subscription environment_;
};
extern const Provider<PassHealthNotifier> passHealthProvider;

// Every failure of a live AI call comes through here; only pass-level failures move the health.
void reportPassAuthFailure(Container& c, const std::exception_ptr& error);

// What the pass banner shows for a health, without the drawing.
struct PassBannerStrip {
    QString textKey;           // "auth.banner.passLapsed" is followed by the support address
    std::uint32_t colour;      // ARGB
    std::optional<QString> actionKey;
    bool operator==(const PassBannerStrip&) const = default;
};
std::optional<PassBannerStrip> passBannerStripFor(PassHealth h);

// The text that names what keeps the keychain from keeping the sign-in, where its failure says: no
// keyring running, a keyring without a collection to keep it in, or a locked one (`saving`: while
// the sign-in was being kept, else while it was being read). None for any other failure, which
// keeps the text of its own path.
std::optional<QString> keychainCauseTextKey(const std::exception_ptr& error, bool saving);

// The banner's own state: whether it holds the sign-in modal open. The modal closes when the
// health returns to a floor without a strip, so a later failure never reopens it by itself.
class PassBannerModel : public StateHolder<bool> {
public:
    explicit PassBannerModel(PassHealthNotifier& health);
    bool showModal() const { return state() && passBannerStripFor(health_.state()).has_value(); }
    // The strip's action: the modal for authFailed and deviceCapExceeded.
    void openModal();
    void closeModal() { setState(false); }
    bool modalInDeviceManage() const { return health_.state() == PassHealth::deviceCapExceeded; }

private:
    PassHealthNotifier& health_;
    Subscription healthSub_;
};

// What the upgrade strip says: the retired-version text with its update action when no system
// floor is known, else the unsupported-system sentence and the retired-features sentence.
struct UpgradeBannerText {
    QString key;                   // one key alone, or "auth.banner.unsupportedMacOS" first
    std::optional<QString> floor;  // the version of "auth.banner.unsupportedMacOS"
    bool retiredFeatures = false;  // "auth.banner.retiredFeatures" follows
    bool updateAction = false;     // "auth.button.update" opens the install page
    bool operator==(const UpgradeBannerText&) const = default;
};
std::optional<UpgradeBannerText> upgradeBannerText(UpgradeNotice notice, const MacOSUpdateSupport& support);

// The strip's close button: both notices stay away until the next start.
void dismissUpgradeBanner(Container& c);

}  // namespace lintra
