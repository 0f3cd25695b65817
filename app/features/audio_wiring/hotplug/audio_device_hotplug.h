#pragma once
// Keeps the input device list fresh without user action: a refresh on every change of the
// system's device list, and one every 2 s while the primary device is waiting and the
// application works. The refresh itself belongs to the settings holder.

#include "app/features/audio/input_gate/audio_device_states.h"
#include "app/domain/lifecycle/app_lifecycle.h"
#include "media_engine/utils/broadcast.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"
#include "platform/toolkit/scheduler.h"

#include <functional>

namespace lintra {

class AudioDeviceHotplugNotifier {
public:
    // changes: the listener's device-change stream, or none (the audience window has none).
    AudioDeviceHotplugNotifier(media::Broadcast<media::Pulse>* changes, std::function<void()> refresh);
    ~AudioDeviceHotplugNotifier();

private:
    media::Broadcast<media::Pulse>* changes_;
    media::Broadcast<media::Pulse>::ListenerId id_ = 0;
};

class AudioEnumerationPulseNotifier {
public:
    static constexpr std::int64_t kPulseMs = 2000;

    AudioEnumerationPulseNotifier(Scheduler& scheduler, StateHolder<AudioDeviceState>& primary,
                                  StateHolder<AppLifecycle>& lifecycle, HostProfile profile, std::function<void()> refresh);

    bool pulsing() const { return pulsing_; }

private:
    void reconcile(const AudioDeviceState& state, bool works);
    void arm();

    StateHolder<AudioDeviceState>& primary_;
    StateHolder<AppLifecycle>& lifecycle_;
    HostProfile profile_;
    std::function<void()> refresh_;
    Timer timer_;
    bool pulsing_ = false;
    Subscription primarySub_;
    Subscription lifecycleSub_;
};

extern const Provider<AudioDeviceHotplugNotifier> audioDeviceHotplugProvider;
extern const Provider<AudioEnumerationPulseNotifier> audioEnumerationPulseProvider;

}  // namespace lintra
