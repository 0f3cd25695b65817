#pragma once
// Speech output as the microphones meet it. Speech output is made on its first use: until then
// nothing plays and nothing holds.

#include "platform/state/container.h"

namespace lintra {

// A voice prepares, plays or tails and keeps the input closed: a push-to-talk press or hold
// barges in.
bool speechClosesTheInput(Container& c);
// No voice prepares, plays or tails.
bool speechIdle(const Container& c);

}  // namespace lintra
