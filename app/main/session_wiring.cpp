#include "app/main/session_wiring.h"

#include "app/features/history/chat_history.h"
#include "app/features/lifecycle/lifecycle_neighbours.h"
#include "app/features/session/state/session_provider.h"

namespace lintra {

void wireSessionHistory(Container& c) {
    c.read(chatHistoryProvider);
    c.read(lifecycleNeighboursProvider).flushHistory = [&c]() { return c.read(sessionProvider).flushHistory(); };
}

}  // namespace lintra
