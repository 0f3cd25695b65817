#pragma once
// The provisioning record and what reading it at start-up meant for this device, plus the small
// in-memory flags of the sign-in flow. One holder per engine: the audience window never loads the
// record.

#include "app/infrastructure/gateway/auth/device_identity.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/storage/secret_store.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lintra {

enum class ProvisioningStatus { initial, loading, ready, notReady, storeUnavailable };
QString provisioningStatusName(ProvisioningStatus s);

enum class ProvisioningOutcome { ready, firstRun, lost, unreadable, incomplete, readFailed };
QString outcomeName(ProvisioningOutcome o);
QString outcomeDescription(ProvisioningOutcome o);
ProvisioningStatus outcomeStatus(ProvisioningOutcome o);
bool isFault(ProvisioningOutcome o);

// The record as kept under kEnvKey: a JSON object whose "vexa_backend" object holds the pass.
class Provisioning : public StateHolder<ProvisioningStatus> {
public:
    static constexpr const char* kEnvKey = "env";
    static constexpr int kReadAttempts = 4;
    static constexpr std::int64_t kRetryStepMs = 200;

    Provisioning(Container& c, std::shared_ptr<SecretStore> store, FileDeviceIdentity identity);

    // Never fails: every failure becomes an outcome.
    QCoro::Task<> initialize();
    ProvisioningStatus status() const { return state(); }
    // Only the sign-in flow sets a status directly (and tests).
    void set(ProvisioningStatus s) { setState(s); }

    std::optional<QVariant> get(const QString& key) const;
    const nlohmann::ordered_json& record() const { return record_; }
    // False, writing nothing, when "vexa_backend" is not an object; store failures pass on.
    QCoro::Task<bool> save(nlohmann::ordered_json record);
    QCoro::Task<> clear();
    void reportBootOutcome();

    std::optional<ProvisioningOutcome> outcome() const { return outcome_; }
    // The store's failure of the last start or retry, if it failed.
    std::exception_ptr lastError() const { return lastError_; }

private:
    QCoro::Task<bool> hasHistory();
    void settle(ProvisioningOutcome o);
    void adopt(nlohmann::ordered_json record);
    void noteError(std::exception_ptr e);

    Container& c_;
    std::shared_ptr<SecretStore> store_;
    FileDeviceIdentity identity_;
    AppLogger log_;
    std::optional<ProvisioningOutcome> outcome_;
    nlohmann::ordered_json record_ = nlohmann::ordered_json::object();
    std::exception_ptr lastError_;
    bool reported_ = false;
};
extern const Provider<Provisioning> provisioningStatusProvider;
inline Provisioning& provisioning(Container& c) { return c.read(provisioningStatusProvider); }

// The record is set up (a scan succeeded or the boot found it ready). Never persisted.
class EnvSetupState : public StateHolder<bool> {
public:
    explicit EnvSetupState(Container& c) : StateHolder<bool>(false), c_(c) {}
    void set() { setState(true); }
    QCoro::Task<> clear();

private:
    Container& c_;
};
extern const Provider<EnvSetupState> envSetupProvider;

// False at every start; the onboarding's call to action sets it. Never persisted.
class WelcomeAckState : public StateHolder<bool> {
public:
    WelcomeAckState() : StateHolder<bool>(false) {}
    void set() { setState(true); }
    void acknowledge() { set(); }
};
extern const Provider<WelcomeAckState> welcomeAckProvider;

// The show operation the microphone primer registers, if any.
using MicPrimerShow = std::shared_ptr<std::function<QCoro::Task<>()>>;
class MicPrimerState : public StateHolder<MicPrimerShow> {
public:
    void set(MicPrimerShow show) { setState(std::move(show)); }
    void clear(const MicPrimerShow& show) {
        if (state() == show) setState(nullptr);
    }
};
extern const Provider<MicPrimerState> micPrimerProvider;

// Whether the primer's sheet is up in this engine's window. Overlays queue behind it: the guides
// wait until it has closed, so one overlay shows at a time.
class MicPrimerShowing : public StateHolder<bool> {
public:
    MicPrimerShowing() : StateHolder<bool>(false) {}
    void set(bool on) { setState(on); }
};
extern const Provider<MicPrimerShowing> micPrimerShowingProvider;

}  // namespace lintra
