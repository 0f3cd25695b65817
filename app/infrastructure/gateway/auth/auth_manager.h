#pragma once

#include "app/domain/clock/mono_clock.h"
#include "app/infrastructure/gateway/auth/auth_store.h"
#include "app/infrastructure/gateway/auth/completer.h"
#include "app/infrastructure/gateway/auth/credential.h"
#include "app/infrastructure/gateway/auth/device_identity.h"
#include "app/infrastructure/gateway/auth/vexa_auth_exception.h"
#include "app/infrastructure/gateway/capabilities/credentials.h"
#include "app/infrastructure/gateway/config/device_description.h"
#include "app/infrastructure/gateway/config/vexa_backend_config.h"
#include "app/infrastructure/gateway/http/gateway_answer.h"
#include "app/infrastructure/gateway/http/http_client.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/resiliency/net_health_reporter.h"
#include "app/infrastructure/resiliency/random_source.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace lintra {

// How sign-in reports the gateway's health, until the network status takes it over: a refresh
// that cannot reach the gateway is an outage like any failed call.
struct SignInHealthSeam {
    std::shared_ptr<NetHealthReporter> reporter;
};
extern const Provider<SignInHealthSeam> signInHealthSeamProvider;

// How a failed refresh counts for the credential machine.
Failure classifyRefreshFailure(const std::exception_ptr& error);

// The claims of a token's payload as sign-in hands them on; an unreadable payload gives all none.
Credentials credentialsFromToken(const QString& jwt);

// Turns the pass of the provisioning record into a usable access token and keeps it usable: redeems
// once, refreshes with the stored refresh token, serves every caller the current token, resends a
// request refused with 401, publishes each new token's claims and says when sign-in has recovered.
// When and whether to refresh is the credential machine's decision; this runs it. Always owned by
// a shared_ptr: work in flight keeps it alive.
class AuthManager : public QObject, public std::enable_shared_from_this<AuthManager> {
    Q_OBJECT
public:
    static constexpr std::int64_t kRequestLimitMs = 15'000;
    static constexpr std::int64_t kDescribeLimitMs = 2'000;

    using OnCredentials = std::function<void(const Credentials&)>;

    struct Parts {
        VexaBackendConfig config;
        std::shared_ptr<AuthStore> store;
        std::shared_ptr<KeychainDeviceKeyVault> vault;
        std::shared_ptr<DeviceDescriber> describer;
        OnCredentials onCredentials;
        // Told when a refresh reached the gateway and when it could not; none tells nobody.
        std::shared_ptr<SignInHealthSeam> health;
    };

    AuthManager(Container& c, Parts parts);
    ~AuthManager() override;

    // A usable access token.
    QCoro::Task<QString> currentAccessJwt();
    // A token other than `jwt`, which the gateway refused.
    QCoro::Task<QString> forceRefresh(QString jwt);

    // Sends with the current token; a 401 leads to a forced refresh and a resend, twice at most
    // when the token had already been replaced meanwhile, once otherwise. `discard` drains a
    // refused answer before the resend. The last answer is returned whatever its status.
    template <typename R>
    QCoro::Task<R> sendWithAuthRetry(std::function<QCoro::Task<R>(QString)> send,
                                     std::function<QCoro::Task<>(R&)> discard = {});

    static Tok tokAt(const QString& jwt, std::int64_t wallMs) { return lintra::tokAt(jwt, wallMs); }
    // The current token's timing when its text is `jwt`.
    std::optional<Tok> tokOf(const QString& jwt) const;
    // While held, the monotonic ms at which the hold ends.
    std::optional<std::int64_t> holdUntilMs() const;

    void onForeground() { dispatch(CredSignal::foreground); }
    void onGatewayBack() { dispatch(CredSignal::gatewayBack); }
    void onLinkBack() { dispatch(CredSignal::linkBack); }

    // Sign-in with a newly scanned pass card; the new access token.
    QCoro::Task<QString> redeemScannedCard();
    // Discards the stored sign-in and redeems again, asking the gateway to drop the pass's other
    // devices; the new access token.
    QCoro::Task<QString> mintWithDeviceReset();

    std::optional<QString> passName() const { return passName_; }
    const VexaBackendConfig& config() const { return config_; }
    // Takes `next` when it signs in exactly as the current configuration (same gateway, pass,
    // redeem key and static token; the user and pass names may differ). Whether it did.
    bool takeConfig(const VexaBackendConfig& next);
    const Credential& credential() const { return credential_; }
    bool isClosed() const { return closed_; }

    void close();

    // A held sign-in failure rethrown to a caller who did not wait for the refresh that failed.
    bool isHeldAuthReplay(const std::exception& error) const;
    bool isHeldAuthReplay(const std::exception_ptr& error) const;

signals:
    // Sign-in works again after failing.
    void recovered();

private:
    static QCoro::Task<> runRefresh(std::shared_ptr<AuthManager> self, std::int64_t number);
    QCoro::Task<QString> want(Want w);
    void dispatch(const CredEvent& event);
    ClockPair clockPair() const;
    Tok tokFor(const QString& jwt) const { return tokAt(jwt, clockPair().wallMs); }
    bool isRefreshing(std::int64_t number) const;
    void fence(std::optional<std::int64_t> number) const;
    std::optional<QString> currentJwt() const;
    void markReplay(const std::exception_ptr& error);
    void pruneReplayMarks();

    QCoro::Task<QString> provision(std::optional<std::int64_t> number);
    QCoro::Task<QString> mint(std::optional<std::int64_t> number, bool resetDevices);
    QCoro::Task<QString> refresh(std::optional<std::int64_t> number);
    QCoro::Task<> rememberCurrentPassId();
    QCoro::Task<DeviceDescription> describeDevice();
    QCoro::Task<HttpResponse> post(QString path, nlohmann::ordered_json body);
    QString publishClaims(const QString& jwt);
    VexaAuthException authError(QString code, QString message, std::optional<int> status = std::nullopt,
                                std::optional<QString> body = std::nullopt) const;

    Container& c_;
    VexaBackendConfig config_;
    std::shared_ptr<AuthStore> store_;
    std::unique_ptr<HttpClient> http_;
    std::shared_ptr<KeychainDeviceKeyVault> vault_;
    std::shared_ptr<DeviceDescriber> describer_;
    OnCredentials onCredentials_;
    std::shared_ptr<SignInHealthSeam> health_;
    NetHealthReporter* healthReporter() const { return health_ ? health_->reporter.get() : nullptr; }
    MonoClock& clock_;
    RandomSource& random_;
    AppLogger log_;
    Credential credential_;
    WakeTimer wake_;
    std::map<std::int64_t, std::shared_ptr<Completer<std::optional<QString>>>> waiters_;
    std::optional<QString> passName_;
    std::vector<const void*> replayMarks_;
    bool closed_ = false;
};

template <typename R>
QCoro::Task<R> AuthManager::sendWithAuthRetry(std::function<QCoro::Task<R>(QString)> send,
                                              std::function<QCoro::Task<>(R&)> discard) {
    auto self = shared_from_this();
    QString token = co_await currentAccessJwt();
    R response = co_await send(token);
    for (int resend = 0; resend < 2 && httpStatusOf(response) == 401; ++resend) {
        // Replaced meanwhile: the refused token was stale, so a second refusal may still be stale.
        const bool replaced = currentJwt() != std::optional<QString>(token);
        if (discard) co_await discard(response);
        token = co_await forceRefresh(token);
        response = co_await send(token);
        if (!replaced) break;
    }
    co_return std::move(response);
}

// Holds the claims of a manager that is not in use yet and hands them on once it is.
class ClaimsGate {
public:
    void operator()(const Credentials& credentials);
    void open(AuthManager::OnCredentials forward);

private:
    AuthManager::OnCredentials forward_;
    std::optional<Credentials> held_;
};

// A sign-in with a pass card that is not the device's yet: its manager redeems against the card's
// own configuration, keeps the tokens it gets apart from the stored sign-in and publishes no
// claims, until AuthManagerHolder::adopt makes it the manager in use.
struct PendingSignIn {
    std::shared_ptr<AuthManager> manager;
    std::shared_ptr<StagedAuthStore> store;
    std::shared_ptr<ClaimsGate> claims;
};

// One sign-in manager per gateway configuration; a new configuration closes the old manager.
class AuthManagerHolder : public HolderSignals {
public:
    explicit AuthManagerHolder(Container& c);
    ~AuthManagerHolder() override;

    // The manager of the current configuration; throws the configuration's failure when the
    // provisioning record could not be read.
    std::shared_ptr<AuthManager> manager() const;
    std::shared_ptr<AuthManager> peek() const { return manager_; }
    // Closes the manager and makes a new one from the current configuration, even when that
    // configuration did not change (a card of the same pass scanned again).
    void invalidate() {
        rebuild();
        emit changed();
    }

    // Drops every sign-in held in memory for other gateways and makes the manager again, so no
    // token of an earlier sign-in is presented after the device's pass was cleared.
    void forgetSignIns() {
        memoryStores_.clear();
        invalidate();
    }

    // A manager for `config` beside the one in use, on the gateway this holder's managers use.
    PendingSignIn stage(const VexaBackendConfig& config);
    // After the pending card's record was saved and its tokens committed: the configuration is
    // read again and, when it is the card's, the pending manager replaces the one in use, with the
    // token it already holds. Otherwise it is closed and a manager is built as after any change.
    void adopt(const PendingSignIn& pending);

private:
    void rebuild();
    void dispose();
    std::shared_ptr<AuthStore> storeFor(const VexaBackendConfig& config);
    AuthManager::Parts partsFor(const VexaBackendConfig& config, std::shared_ptr<AuthStore> store);
    AuthManager::OnCredentials claimsSink(int generation, const QString& baseUrl);
    Container& c_;
    std::shared_ptr<AuthManager> manager_;
    std::optional<PendingSignIn> adopting_;
    // Sign-ins with a gateway other than the build's live only in memory, but across rebuilds: a
    // manager made again for the same gateway goes on with the tokens it had.
    std::map<QString, std::shared_ptr<InMemoryAuthStore>> memoryStores_;
    std::optional<QString> error_;
    int generation_ = 0;
    bool disposed_ = false;
    std::shared_ptr<int> aliveToken_ = std::make_shared<int>(0);
    Subscription config_;
};

extern const Provider<AuthManagerHolder> authManagerProvider;


// The engine's secure store for sign-in: the keychain the environment asks for.
extern const Provider<SecretStore> gatewaySecretStoreProvider;

}  // namespace lintra
