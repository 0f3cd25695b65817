#pragma once
// The process's CUT router, controller and keyboard adapters, and the seams they reach: the
// controller library, the key source, where a CUT goes, and the push-to-talk ring feedback.

#include "app/features/audio/cut_input/cut_input_router.h"
#include "app/features/audio/cut_input/gamepad_input_monitor.h"
#include "app/features/audio/cut_input/input_bindings.h"
#include "platform/gamepad/gamepad_library.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>

namespace lintra {

// Where a CUT goes: every active speech input is finalised now and each column's next take
// starts without waiting for the transcription. By default the audio listener does it.
class CutSplitPort {
public:
    virtual ~CutSplitPort() = default;
    virtual QCoro::Task<> forceSplitActiveSpeech() = 0;
};

// The ring drawn on a column when a controller presses (full size) or releases (0.6) its
// push-to-talk; only while touch feedback is on.
struct PttRing {
    int colN = 0;
    double scale = 1.0;
    std::uint64_t serial = 0;  // every ring is shown, also the same one twice
    bool operator==(const PttRing&) const = default;
};

class PttRingNotifier : public StateHolder<std::optional<PttRing>> {
public:
    void show(int colN, double scale) { setState(PttRing{colN, scale, ++serial_}); }

private:
    std::uint64_t serial_ = 0;
};

// Holds the keyboard adapter and attaches both adapters together.
struct GamepadFeature {
    // Going away with its window lets every controller hold go (the provider has detached it
    // already, while the holders its releases reach were there).
    ~GamepadFeature() {
        if (binding) binding->detach();
    }
    std::unique_ptr<CutKeyboardBinding> keyboard;
    std::unique_ptr<GamepadFeatureBinding> binding;
    void attach() { binding->attach(); }
    void detach() { binding->detach(); }
};

extern const Provider<GamepadLibrary> gamepadLibraryProvider;
extern const Provider<KeyEventSource> keyEventSourceProvider;
extern const Provider<CutSplitPort> cutSplitPortProvider;
extern const Provider<PttRingNotifier> pttRingProvider;
extern const Provider<CutInputRouter> cutInputRouterProvider;
extern const Provider<GamepadsInputBinding> gamepadsInputBindingProvider;
extern const Provider<GamepadFeature> gamepadFeatureBindingProvider;

}  // namespace lintra
