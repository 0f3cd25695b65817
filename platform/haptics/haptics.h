#pragma once

#include "platform/state/container.h"

namespace lintra {

enum class HapticKind { selectionClick, heavyImpact, lightImpact };

// A buzz of the device under the user's finger.
class Haptics {
public:
    virtual ~Haptics() = default;
    virtual void play(HapticKind kind) = 0;
};

// Desktop Linux has no haptic actuator to drive: every call is accepted and does nothing. Tests
// override the provider to see which calls were made.
class NoHaptics final : public Haptics {
public:
    void play(HapticKind) override {}
};

extern const Provider<Haptics> hapticsProvider;

}  // namespace lintra
