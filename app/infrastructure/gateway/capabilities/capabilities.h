#pragma once

#include "app/infrastructure/gateway/capabilities/credentials.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QString>

#include <optional>
#include <set>

namespace lintra {

// What the signed-in pass may use, from its access token. Not known means not restricted. These
// only shape what the application offers; the gateway enforces the grant itself.
struct Capabilities {
    std::optional<std::set<QString>> personaIds;  // "*" grants all
    std::optional<QString> defaultPersona;
    std::optional<QString> personaLock;
    std::optional<std::set<QString>> themeIds;
    std::optional<QString> defaultTheme;
    bool teach = false;
    std::optional<QString> passId;
    std::optional<SpeechLogGrant> speechLog;
    bool operator==(const Capabilities&) const = default;

    bool locksPersona() const { return personaLock && !personaLock->isEmpty(); }
    std::optional<QString> lockedPersonaId() const { return locksPersona() ? personaLock : std::nullopt; }
    bool gatesPersonas() const { return personaIds && !personaIds->count(QStringLiteral("*")); }
    bool allowsPersona(const QString& id) const {
        return !personaIds || personaIds->count(QStringLiteral("*")) || personaIds->count(id);
    }

    static Capabilities fromCredentials(const Credentials& c);
};

struct PersonaPin {
    QString persona;
    bool locked = false;
    bool operator==(const PersonaPin&) const = default;
};

// The locked persona when the grant allows it, else the one persona of a one-persona grant.
std::optional<PersonaPin> resolvePersonaPin(const Capabilities& c);

// One per engine: empty until a token arrives, and again after every change of gateway.
class CapabilitiesNotifier : public StateHolder<Capabilities> {
public:
    explicit CapabilitiesNotifier(Container& c);
    void ingest(const Credentials& credentials);

private:
    Container& c_;
    Subscription environment_;
};

extern const Provider<CapabilitiesNotifier> capabilitiesProvider;

}  // namespace lintra
