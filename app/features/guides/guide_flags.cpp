#include "app/features/guides/guide_flags.h"

#include "app/binding/shell_seams.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/toolkit/async.h"

namespace lintra {

bool guideFlagSet(const std::optional<QString>& stored) { return stored && *stored == QLatin1String("true"); }

KeychainOptions GuideSecretStore::options() {
    KeychainOptions o;
    o.thisDeviceOnly = false;
    return o;
}

QCoro::Task<std::optional<QString>> GuideSecretStore::read(QString key) { return keychain_->read(std::move(key), options()); }
QCoro::Task<> GuideSecretStore::write(QString key, QString value) {
    return keychain_->write(std::move(key), std::move(value), options());
}
QCoro::Task<> GuideSecretStore::remove(QString key) { return keychain_->remove(std::move(key), options()); }

const Provider<SecretStore> guideStorageProvider{"guideStorage", [](Container& c) -> std::unique_ptr<SecretStore> {
    return std::make_unique<GuideSecretStore>(makeKeychain(keychainBackendFromEnvironment(), c.scheduler()));
}};
const Provider<SecretStore> featureGuideStoreProvider{"featureGuideStore", [](Container& c) -> std::unique_ptr<SecretStore> {
    return std::make_unique<GuideSecretStore>(makeKeychain(keychainBackendFromEnvironment(), c.scheduler()));
}};

namespace {

QCoro::Task<> readFlag(std::shared_ptr<SecretStore> store, QString key, std::weak_ptr<bool> alive,
                       std::function<void(std::optional<bool>, std::exception_ptr)> done) {
    std::optional<QString> stored;
    std::exception_ptr error;
    try {
        stored = co_await store->read(key);
    } catch (...) {
        error = std::current_exception();
    }
    if (auto a = alive.lock(); !a || !*a) co_return;
    if (error) done(std::nullopt, error);
    else done(!guideFlagSet(stored), nullptr);
}

}  // namespace

GuideFlagHolder::GuideFlagHolder(Container& c, std::shared_ptr<SecretStore> store, QString key)
    : c_(c), store_(std::move(store)), key_(std::move(key)) {}

GuideFlagHolder::~GuideFlagHolder() { *alive_ = false; }

void GuideFlagHolder::reread(bool keepError) {
    const std::uint64_t mine = ++generation_;
    if (keepError && state().failed()) setState(GuideFlagState{GuideFlagState::Phase::failed, false, true});
    else setState(GuideFlagState{});
    AppLogger log = c_.read(appLogProvider).get(QStringLiteral("ui.guides"));
    const QString key = key_;
    spawn(scheduler(), readFlag(store_, key_, alive_, [this, mine, log, key](std::optional<bool> value, std::exception_ptr e) {
              if (mine != generation_) return;
              if (value) {
                  setState(GuideFlagState{GuideFlagState::Phase::ready, *value, false});
                  return;
              }
              log.warn(QStringLiteral("guide flag could not be read: %1").arg(key), LogError::of(e));
              setState(GuideFlagState{GuideFlagState::Phase::failed, false, false});
          }));
}

void GuideFlagHolder::firstRead(std::function<void()> read) {
    // After the holder is made: its first answer may come at once, and its watchers read it.
    const std::uint64_t mine = generation_;
    std::weak_ptr<bool> alive = alive_;
    c_.scheduler().post([this, alive, mine, read = std::move(read)] {
        if (auto a = alive.lock(); a && *a && generation_ == mine) read();
    });
}

void GuideFlagHolder::settle(bool value) {
    ++generation_;
    setState(GuideFlagState{GuideFlagState::Phase::ready, value, false});
}

// ---- first-launch tour ----

FirstLaunchGuideController::FirstLaunchGuideController(Container& c, std::shared_ptr<SecretStore> store)
    : GuideFlagHolder(c, std::move(store), QString::fromLatin1(kFirstLaunchGuideHiddenKey)) {
    // The shell's gate names the guide in force from this flag (none while unknown).
    auto publish = [&c](const GuideFlagState& s) {
        ShellFlagsHolder& flags = c.read(shellFlagsProvider);
        ShellFlags f = flags.state();
        f.firstLaunchPending = s.ready() ? std::optional<bool>(s.value) : std::nullopt;
        flags.setState(f);
    };
    mirror_ = listen([publish](const GuideFlagState&, const GuideFlagState& now) { publish(now); });
    firstRead([this] { reread(false); });
}

QCoro::Task<> FirstLaunchGuideController::close(bool remember) {
    std::weak_ptr<bool> alive = alive_;
    if (remember) co_await rememberHidden();
    if (auto a = alive.lock(); a && *a) settle(false);
}

QCoro::Task<> FirstLaunchGuideController::rememberHidden() {
    std::shared_ptr<SecretStore> store = store_;
    co_await store->write(QString::fromLatin1(kFirstLaunchGuideHiddenKey), QStringLiteral("true"));
}

QCoro::Task<> FirstLaunchGuideController::restoreForReset() {
    std::shared_ptr<SecretStore> store = store_;
    std::weak_ptr<bool> alive = alive_;
    co_await store->remove(QString::fromLatin1(kFirstLaunchGuideHiddenKey));
    if (auto a = alive.lock(); a && *a) settle(true);
}

const Provider<FirstLaunchGuideController> firstLaunchGuideProvider{"firstLaunchGuide", [](Container& c) {
    return std::make_unique<FirstLaunchGuideController>(c, c.share(guideStorageProvider));
}};

// ---- feature guide ----

FeatureGuideController::FeatureGuideController(Container& c, std::shared_ptr<SecretStore> store)
    : GuideFlagHolder(c, std::move(store), QString::fromLatin1(kFeatureGuideSeenKey)) {
    firstRead([this] { rebuild(); });
}

void FeatureGuideController::rebuild() {
    if (dismissed_) settle(false);
    else reread(false);
}

QCoro::Task<> FeatureGuideController::acknowledge() {
    std::shared_ptr<SecretStore> store = store_;
    std::weak_ptr<bool> alive = alive_;
    co_await store->write(QString::fromLatin1(kFeatureGuideSeenKey), QStringLiteral("true"));
    if (auto a = alive.lock(); a && *a) rebuild();
}

void FeatureGuideController::dismissForLaunch() {
    dismissed_ = true;
    rebuild();
}

QCoro::Task<> FeatureGuideController::restoreForReset() {
    std::shared_ptr<SecretStore> store = store_;
    std::weak_ptr<bool> alive = alive_;
    co_await store->remove(QString::fromLatin1(kFeatureGuideSeenKey));
    if (auto a = alive.lock(); !a || !*a) co_return;
    dismissed_ = false;
    rebuild();
}

void FeatureGuideController::retry() {
    if (dismissed_) settle(false);
    else reread(true);
}

const Provider<FeatureGuideController> featureGuideProvider{"featureGuide", [](Container& c) {
    return std::make_unique<FeatureGuideController>(c, c.share(featureGuideStoreProvider));
}};

GuideLayer guideLayerFor(bool envSetup, const GuideFlagState& firstLaunch) {
    if (!envSetup) return GuideLayer::none;
    if (firstLaunch.ready() && !firstLaunch.value) return GuideLayer::featureGuide;
    return GuideLayer::firstLaunchTour;
}

}  // namespace lintra
