/*
 * Holds what the current token grants and tells listeners when that changes. Credentials come in
 * through ingest, become a Capabilities value and replace the state; a change of gateway puts the
 * empty value back. resolvePersonaPin works on such a value alone and touches no state.
 */
#include "app/infrastructure/gateway/capabilities/capabilities.h"

#include "app/infrastructure/logging/event_log.h"
#include "app/infrastructure/runtime/app_runtime_role.h"

namespace lintra {

namespace {
// An absent list stays absent, which means unrestricted, while an empty list becomes an empty set,
// which allows nothing.
std::optional<std::set<QString>> asSet(const std::optional<std::vector<QString>>& list) {
    if (!list) return std::nullopt;
    return std::set<QString>(list->begin(), list->end());
}
// Keeps an unknown grant apart from an empty one in the log: "unknown" against 0.
LogValue countOrUnknown(const std::optional<std::set<QString>>& s) {
    if (!s) return QStringLiteral("unknown");
    return static_cast<std::int64_t>(s->size());
}
}  // namespace

Capabilities Capabilities::fromCredentials(const Credentials& c) {
    Capabilities out;
    out.personaIds = asSet(c.personaIds);
    out.defaultPersona = c.defaultPersona;
    out.personaLock = c.personaLock;
    out.themeIds = asSet(c.themeIds);
    out.defaultTheme = c.defaultTheme;
    // The one claim whose absence is settled here: unknown counts as no.
    out.teach = c.teach.value_or(false);
    out.passId = c.passId;
    out.speechLog = c.speechLog;
    return out;
}

// A lock outside the grant is passed over: lock "a" with grant {"b"} gives "b", not locked. A
// grant holding "*" does not gate, so without a lock it pins nothing, and neither does an empty
// grant.
std::optional<PersonaPin> resolvePersonaPin(const Capabilities& c) {
    if (c.locksPersona() && c.allowsPersona(*c.personaLock)) return PersonaPin{*c.personaLock, true};
    if (c.gatesPersonas() && c.personaIds->size() == 1) return PersonaPin{*c.personaIds->begin(), false};
    return std::nullopt;
}

CapabilitiesNotifier::CapabilitiesNotifier(Container& c) : c_(c) {
    // Claims belong to the gateway that issued them, so they are dropped until the next ingest.
    environment_ = c.read(gatewayEnvironmentProvider).listen([this](const QString&, const QString&) {
        setState(Capabilities{});
    });
}

void CapabilitiesNotifier::ingest(const Credentials& credentials) {
    setState(Capabilities::fromCredentials(credentials));
    const Capabilities& now = state();
    // Persona and theme grants are logged as counts, not as ids.
    EventLog::named(appLog(c_), QStringLiteral("Auth"))
        .info(QStringLiteral("CapabilitiesIngested"),
              {{QStringLiteral("teach"), now.teach},
               {QStringLiteral("personas"), countOrUnknown(now.personaIds)},
               {QStringLiteral("themes"), countOrUnknown(now.themeIds)},
               {QStringLiteral("persona_lock"), now.locksPersona()},
               {QStringLiteral("speech_log"), now.speechLog ? wireString(*now.speechLog) : QStringLiteral("none")}});
}

const Provider<CapabilitiesNotifier> capabilitiesProvider{"capabilities", [](Container& c) {
    return std::make_unique<CapabilitiesNotifier>(c);
}};

}  // namespace lintra
