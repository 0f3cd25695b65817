#pragma once
// The two guides' "do not show again" flags, each read from the secure store into a holder that
// passes through loading, a value and an error, as a person would see them: the first-launch tour
// until it is hidden, then the feature guide until it was seen once on this device.

#include "app/infrastructure/storage/secret_store.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace lintra {

inline constexpr const char* kFirstLaunchGuideHiddenKey = "onboarding.firstLaunchGuide.hidden";
inline constexpr const char* kFeatureGuideSeenKey = "onboarding.featureGuide.216.seen";

// Only this exact text hides a guide; anything else, or nothing, offers it again.
bool guideFlagSet(const std::optional<QString>& stored);

struct GuideFlagState {
    enum class Phase { loading, ready, failed };
    Phase phase = Phase::loading;
    bool value = false;       // meaningful while ready: whether the guide is to be shown
    bool rereading = false;   // failed, and being read again
    bool operator==(const GuideFlagState&) const = default;

    bool ready() const { return phase == Phase::ready; }
    bool failed() const { return phase == Phase::failed; }
    bool showing() const { return ready() && value; }
};

// The store of the guides' flags: the keychain's default service, readable while unlocked, and,
// unlike the sign-in secrets, not limited to this device.
class GuideSecretStore final : public SecretStore {
public:
    explicit GuideSecretStore(std::shared_ptr<Keychain> keychain) : keychain_(std::move(keychain)) {}
    static KeychainOptions options();
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    std::shared_ptr<Keychain> keychain_;
};

// One store instance each, as each guide keeps its own.
extern const Provider<SecretStore> guideStorageProvider;
extern const Provider<SecretStore> featureGuideStoreProvider;

// Shared by both controllers: a read that a later change overtook never lands.
class GuideFlagHolder : public StateHolder<GuideFlagState> {
public:
    GuideFlagHolder(Container& c, std::shared_ptr<SecretStore> store, QString key);
    ~GuideFlagHolder() override;

protected:
    // Reads the flag again; `keepError` leaves a failed state failed while the read runs.
    void reread(bool keepError);
    void settle(bool value);
    void firstRead(std::function<void()> read);
    Scheduler& scheduler() const { return c_.scheduler(); }

    Container& c_;
    std::shared_ptr<SecretStore> store_;
    QString key_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Whether the first-launch tour is offered in this run.
class FirstLaunchGuideController : public GuideFlagHolder {
public:
    FirstLaunchGuideController(Container& c, std::shared_ptr<SecretStore> store);

    // Closes the tour for this run, first remembering it as hidden when asked.
    QCoro::Task<> close(bool remember);
    QCoro::Task<> rememberHidden();
    // Forgets the hidden flag and offers the tour again at once.
    QCoro::Task<> restoreForReset();

private:
    Subscription mirror_;
};
extern const Provider<FirstLaunchGuideController> firstLaunchGuideProvider;

// Whether the feature guide is to be shown; once seen it never shows again on this device.
class FeatureGuideController : public GuideFlagHolder {
public:
    FeatureGuideController(Container& c, std::shared_ptr<SecretStore> store);

    // Remembers the guide as seen; a failed write is raised to the caller and changes nothing.
    QCoro::Task<> acknowledge();
    // Hides the guide until the next launch; nothing is stored.
    void dismissForLaunch();
    QCoro::Task<> restoreForReset();
    // Reads the flag again after a failed read; the error stays on screen meanwhile.
    void retry();

private:
    void rebuild();
    bool dismissed_ = false;
};
extern const Provider<FeatureGuideController> featureGuideProvider;

// Which guide the shell's guide layer shows once the device is set up: the first-launch tour
// while its state is anything but hidden (loading and failed included), then the feature guide.
enum class GuideLayer { none, firstLaunchTour, featureGuide };
GuideLayer guideLayerFor(bool envSetup, const GuideFlagState& firstLaunch);

}  // namespace lintra
