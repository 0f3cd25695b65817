#pragma once

#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QString>

namespace lintra {

// The live room's persona id, as of the room's latest publication; empty until a room is live.
// Screens that show or offer the room persona watch this rather than the whole room.
class ActiveSessionPersonaNotifier : public StateHolder<QString> {
public:
    void set(QString personaId) { setState(std::move(personaId)); }
};
extern const Provider<ActiveSessionPersonaNotifier> activeSessionPersonaProvider;

}  // namespace lintra
