#pragma once

#include "app/infrastructure/gateway/config/provisioning_store.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace lintra {

// The provisioning record's gateway entry has the wrong shape.
class ProvisioningTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Which gateway is in use and which pass material the provisioning record holds.
struct VexaBackendConfig {
    QString baseUrl;  // as selected; may end in "/"
    std::optional<QString> passId;
    std::optional<QString> redeemSecret;
    std::optional<QString> username;
    std::optional<QString> passName;
    QString accessJwt;  // empty when absent

    bool operator==(const VexaBackendConfig&) const = default;

    // The base address without trailing slashes; every gateway URL is this plus a path.
    QString normalizedBaseUrl() const;
    bool isComplete() const { return !baseUrl.isEmpty(); }
    bool hasStaticAccessJwt() const { return !accessJwt.isEmpty(); }
    bool hasQrRedeemMaterial() const;
    bool canAttemptAuthenticatedRequest() const;

    // Reads the "vexa_backend" map of the record. Throws ProvisioningTypeError when the value is
    // not a map or one of its fields is neither a text nor absent.
    static VexaBackendConfig fromProvisioning(const ProvisioningStore& provisioning, const QString& baseUrl);
    // With the engine's provisioning store and, without a base URL, the build's default gateway.
    static VexaBackendConfig fromProvisioning(Container& c, const std::optional<QString>& baseUrl = std::nullopt);
};

QString normalizeGatewayBaseUrl(const QString& baseUrl);

// Pass material and tokens travel only over TLS, except to this machine (tests and local
// development). Gives the reason a base address is refused, none when it may carry credentials.
std::optional<QString> credentialTransportRefusal(const QString& baseUrl);
// "localhost" or a loopback address.
bool isLoopbackHost(const QString& host);

// The configuration, or the failure to read it from the provisioning record.
struct VexaBackendConfigState {
    std::optional<VexaBackendConfig> config;
    std::optional<QString> error;
    bool operator==(const VexaBackendConfigState&) const = default;

    // Throws ProvisioningTypeError when the record could not be read.
    const VexaBackendConfig& get() const;
};

// Rebuilt from the provisioning record whenever the selected gateway changes; the record itself is
// read then and not watched.
class VexaBackendConfigNotifier : public StateHolder<VexaBackendConfigState> {
public:
    explicit VexaBackendConfigNotifier(Container& c);
    const VexaBackendConfig& config() const { return state().get(); }
    // Reads the provisioning record again, after it was saved or cleared.
    void reload();

private:
    static VexaBackendConfigState build(Container& c, const QString& baseUrl);
    Container& c_;
    Subscription environment_;
};

extern const Provider<VexaBackendConfigNotifier> vexaBackendConfigProvider;

}  // namespace lintra
