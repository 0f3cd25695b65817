#pragma once
// The assistant's floor as the audio session controller meets it: whether the assistant is busy,
// and the claim a take makes for the question it is about to ask.

#include "app/features/assistant/vexa_busy.h"
#include "platform/state/container.h"

#include <optional>

namespace lintra {

class AssistantFloor {
public:
    explicit AssistantFloor(Container& c) : c_(c) {}
    bool busy() const;
    void claim(int colN);
    // After the current step, so that an answer starting in this step is not cut short.
    void releaseIfPending();

private:
    Container& c_;
    std::optional<VexaBusy> claim_;
};

}  // namespace lintra
