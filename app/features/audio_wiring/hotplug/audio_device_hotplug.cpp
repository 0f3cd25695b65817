/*
 * Two notifiers drive one kind of refresh callback: the first on each pulse of a device-change
 * stream, the second on a timer while the primary device waits and the application works. In the
 * second, changes of either holder meet in reconcile(), which starts or ends the pulse. The
 * providers look the settings port up at refresh time, not at construction.
 */
#include "app/features/audio_wiring/hotplug/audio_device_hotplug.h"

#include "app/features/audio_wiring/listener_front/audio_listener_front.h"
#include "app/features/lifecycle/app_lifecycle_controller.h"
#include "app/features/settings/state/setting_audio_port.h"

namespace lintra {

AudioDeviceHotplugNotifier::AudioDeviceHotplugNotifier(media::Broadcast<media::Pulse>* changes,
                                                       std::function<void()> refresh)
    : changes_(changes) {
    if (changes_) id_ = changes_->listen([refresh = std::move(refresh)](const media::Pulse&) { refresh(); });
}

AudioDeviceHotplugNotifier::~AudioDeviceHotplugNotifier() {
    // The stream is held by raw pointer, so it must outlive this object.
    if (changes_ && id_) changes_->unlisten(id_);
}

AudioEnumerationPulseNotifier::AudioEnumerationPulseNotifier(Scheduler& scheduler, StateHolder<AudioDeviceState>& primary,
                                                             StateHolder<AppLifecycle>& lifecycle, HostProfile profile,
                                                             std::function<void()> refresh)
    : primary_(primary), lifecycle_(lifecycle), profile_(profile), refresh_(std::move(refresh)), timer_(scheduler) {
    primarySub_ = primary_.listen(
        [this](const AudioDeviceState&, const AudioDeviceState& next) { reconcile(next, lifecycle_.state().worksOn(profile_)); });
    lifecycleSub_ = lifecycle_.listen(
        [this](const AppLifecycle&, const AppLifecycle& next) { reconcile(primary_.state(), next.worksOn(profile_)); });
    // Covers a device that is already waiting when this object is built.
    reconcile(primary_.state(), lifecycle_.state().worksOn(profile_));
}

void AudioEnumerationPulseNotifier::reconcile(const AudioDeviceState& state, bool works) {
    if (!std::holds_alternative<AudioWaiting>(state) || !works) {
        pulsing_ = false;
        timer_.cancel();
        return;
    }
    // Another change while still waiting neither refreshes at once nor restarts the timer, so
    // frequent changes cannot put off the next refresh.
    if (pulsing_) return;
    // Set before the refresh, so that a state change raised inside it does not start a second
    // pulse.
    pulsing_ = true;
    refresh_();
    arm();
}

void AudioEnumerationPulseNotifier::arm() {
    timer_.start(kPulseMs, [this] {
        // A refresh that ends the wait synchronously cancels the timer before arm() starts it
        // again; this check then stops the chain.
        if (!pulsing_) return;
        refresh_();
        arm();
    });
}

const Provider<AudioDeviceHotplugNotifier> audioDeviceHotplugProvider{
    "audioDeviceHotplug", [](Container& c) {
        // The cast gives null for the plain notifier of the external display, and then nothing is
        // subscribed.
        auto* front = dynamic_cast<AudioListenerFront*>(&c.read(audioListenerProvider));
        Container* scope = &c;
        return std::make_unique<AudioDeviceHotplugNotifier>(
            front ? &front->onDevicesChanged() : nullptr, [scope] { scope->read(settingAudioPortProvider).refreshAudioDevices(); });
    }};

const Provider<AudioEnumerationPulseNotifier> audioEnumerationPulseProvider{
    "audioEnumerationPulse", [](Container& c) {
        Container* scope = &c;
        return std::make_unique<AudioEnumerationPulseNotifier>(
            c.scheduler(), c.read(primaryAudioStateProvider), c.read(appLifecycleProvider), c.read(hostProfileProvider).value,
            [scope] { scope->read(settingAudioPortProvider).refreshAudioDevices(); });
    }};

}  // namespace lintra
