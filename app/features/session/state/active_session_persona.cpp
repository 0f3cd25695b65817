#include "app/features/session/state/active_session_persona.h"

namespace lintra {

const Provider<ActiveSessionPersonaNotifier> activeSessionPersonaProvider{
    "activeSessionPersona", [](Container&) { return std::make_unique<ActiveSessionPersonaNotifier>(); }};

}  // namespace lintra
