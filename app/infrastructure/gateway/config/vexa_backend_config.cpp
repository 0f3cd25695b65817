/*
 * Builds the gateway settings from the provisioning record and the current gateway address, and
 * judges whether that address may carry credentials. Reading is strict: a field of the wrong type
 * throws. The notifier catches this and keeps the error text as its state, so the failure surfaces
 * when get is called and a later rebuild can clear it.
 */
#include "app/infrastructure/gateway/config/vexa_backend_config.h"

#include "app/infrastructure/runtime/app_runtime_role.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantHash>

namespace lintra {

// Removes all slashes at the end, so a path can be appended with exactly one; slashes elsewhere
// stay.
QString normalizeGatewayBaseUrl(const QString& baseUrl) {
    static const QRegularExpression trailing(QStringLiteral("/+$"));
    QString s = baseUrl;
    s.remove(trailing);
    return s;
}

QString VexaBackendConfig::normalizedBaseUrl() const { return normalizeGatewayBaseUrl(baseUrl); }

// The pass id and its secret are useful only together, and an empty text counts as missing.
bool VexaBackendConfig::hasQrRedeemMaterial() const {
    return passId && !passId->isEmpty() && redeemSecret && !redeemSecret->isEmpty();
}

// Tests only that an address is present; whether it may carry credentials is decided by
// credentialTransportRefusal.
bool VexaBackendConfig::canAttemptAuthenticatedRequest() const {
    return !baseUrl.isEmpty() && (hasQrRedeemMaterial() || hasStaticAccessJwt());
}

namespace {

// Absent and null both give none, but an empty text is returned as it is. A number under pass_id
// throws "provisioning.vexa_backend.pass_id is not a text"; the message names the field and leaves
// out its value.
std::optional<QString> textField(const QVariantMap& map, const char* key) {
    auto it = map.constFind(QString::fromLatin1(key));
    if (it == map.constEnd() || it->isNull()) return std::nullopt;
    if (it->typeId() != QMetaType::QString) {
        throw ProvisioningTypeError(std::string("provisioning.vexa_backend.") + key + " is not a text");
    }
    return it->toString();
}

}  // namespace

VexaBackendConfig VexaBackendConfig::fromProvisioning(const ProvisioningStore& provisioning, const QString& baseUrl) {
    VexaBackendConfig out;
    out.baseUrl = baseUrl;
    const std::optional<QVariant> raw = provisioning.get(QStringLiteral("vexa_backend"));
    // No record is a normal state, not an error: the result then carries just the address.
    if (!raw || raw->isNull()) return out;
    QVariantMap map;
    if (raw->typeId() == QMetaType::QVariantMap) {
        map = raw->toMap();
    } else if (raw->typeId() == QMetaType::QVariantHash) {
        // A hash is copied into a map so that textField has a single type to read.
        const QVariantHash hash = raw->toHash();
        for (auto it = hash.constBegin(); it != hash.constEnd(); ++it) map.insert(it.key(), it.value());
    } else {
        throw ProvisioningTypeError("provisioning.vexa_backend is not a map");
    }
    out.passId = textField(map, "pass_id");
    out.redeemSecret = textField(map, "redeem_secret");
    out.username = textField(map, "username");
    out.passName = textField(map, "pass_name");
    // This field is a plain text, so an absent token becomes an empty one.
    out.accessJwt = textField(map, "access_jwt").value_or(QString());
    return out;
}

VexaBackendConfig VexaBackendConfig::fromProvisioning(Container& c, const std::optional<QString>& baseUrl) {
    // Without an address from the caller the build's own is used. Type errors pass through here,
    // unlike in the notifier.
    return fromProvisioning(c.read(provisioningProvider), baseUrl.value_or(BuildConfig::gatewayBaseUrl()));
}

bool isLoopbackHost(const QString& host) {
    const QString h = host.toLower();
    if (h == QLatin1String("localhost")) return true;
    const QHostAddress address(h);
    return !address.isNull() && address.isLoopback();
}

std::optional<QString> credentialTransportRefusal(const QString& baseUrl) {
    const QUrl url(normalizeGatewayBaseUrl(baseUrl));
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()) {
        return QStringLiteral("gateway address is not a URL with a host");
    }
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) return std::nullopt;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws")) {
        if (isLoopbackHost(url.host())) return std::nullopt;
    }
    // Quotes only the scheme and host, so user information, path and query in the address stay out
    // of the message.
    return QStringLiteral("gateway address must use https unless it is a loopback address (got %1://%2)")
        .arg(scheme, url.host());
}

// Turns a stored failure back into an exception at the point of use. The reference points into
// this state object and is valid no longer than it.
const VexaBackendConfig& VexaBackendConfigState::get() const {
    if (!config) throw ProvisioningTypeError(error.value_or(QStringLiteral("gateway configuration unavailable")).toStdString());
    return *config;
}

// Exactly one of the two members is set: the configuration, or the text of what went wrong.
VexaBackendConfigState VexaBackendConfigNotifier::build(Container& c, const QString& baseUrl) {
    try {
        return {VexaBackendConfig::fromProvisioning(c.read(provisioningProvider), baseUrl), std::nullopt};
    } catch (const std::exception& e) {
        return {std::nullopt, QString::fromUtf8(e.what())};
    }
}

// The base is initialised before c_, so the first build has to work from the parameter c.
VexaBackendConfigNotifier::VexaBackendConfigNotifier(Container& c)
    : StateHolder<VexaBackendConfigState>(build(c, c.read(gatewayEnvironmentProvider).state())), c_(c) {
    // The new address arrives as next and is used directly, with the provisioning record read
    // again at the same time.
    environment_ = c.read(gatewayEnvironmentProvider).listen([this, &c](const QString&, const QString& next) {
        setState(build(c, next));
    });
}

// The constructor listens only to the gateway address, so after the provisioning record changes
// this must be called for the new values to show.
void VexaBackendConfigNotifier::reload() { setState(build(c_, c_.read(gatewayEnvironmentProvider).state())); }

const Provider<VexaBackendConfigNotifier> vexaBackendConfigProvider{"vexaBackendConfig", [](Container& c) {
    return std::make_unique<VexaBackendConfigNotifier>(c);
}};

}  // namespace lintra
