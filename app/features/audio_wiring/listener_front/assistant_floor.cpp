/*
 * Passes floor claims to the assistant's busy state and keeps the latest until its release is
 * posted.
 */
#include "app/features/audio_wiring/listener_front/assistant_floor.h"

#include <memory>
#include <utility>

namespace lintra {

bool AssistantFloor::busy() const { return c_.read(vexaIsBusyProvider).state(); }

void AssistantFloor::claim(int colN) { claim_ = c_.read(vexaBusyProvider).claimFloor(colN); }

void AssistantFloor::releaseIfPending() {
    if (!claim_) return;
    // Emptied before posting, so a second call posts nothing.
    const VexaBusy expected = *std::exchange(claim_, std::nullopt);
    std::shared_ptr<VexaBusyNotifier> busy = c_.share(vexaBusyProvider);
    c_.scheduler().post([busy, expected]() { busy->releaseIfPending(expected); });
}

}  // namespace lintra
