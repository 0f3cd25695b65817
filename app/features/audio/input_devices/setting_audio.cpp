/*
 * Keeps the chosen microphone and the further inputs used by columns running, and publishes a
 * state for each device. A refresh lists the devices, then checkAudioDevice either keeps the
 * selected one, brings it up, waits for it or resolves another. Bringing one up goes in a fixed
 * order: reset the engine stack, ensure the source, reconcile the further inputs, start the
 * listener, then report the device as active through send, which reduces the event into the shared
 * device states. Lost further inputs are released and reopened on timers that follow the retry
 * ladder. Since this is coroutine code, the object may be gone after an await, which is what the
 * alive_ flag is for.
 */
#include "app/features/audio/input_devices/setting_audio.h"

#include "app/domain/clock/mono_clock.h"
#include "app/domain/settings/mic_activation_mode.h"
#include "app/domain/settings/channel_maps.h"
#include "app/features/audio_error_notice/audio_error_notice.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/features/settings/state/setting_provider.h"
#include "platform/toolkit/async.h"

#include <algorithm>
#include <vector>

namespace lintra {

namespace ae = audio_event;

const Provider<AudioInputDevicesNotifier> audioInputDevicesProvider{
    "audioInputDevices", [](Container&) { return std::make_unique<AudioInputDevicesNotifier>(); }};

std::unique_ptr<SettingAudioPort> makeSettingAudio(Container& engine) { return std::make_unique<SettingAudio>(engine); }

QString engineNotReadyReasonName(EngineNotReadyReason r) {
    return r == EngineNotReadyReason::captureRefused ? QStringLiteral("captureRefused") : QStringLiteral("flapBrake");
}

namespace {

// A QSet has no defined order, so masks are sorted before they go to diagnostics or drive a loop,
// which keeps the results the same from run to run.
std::vector<int> sorted(const QSet<int>& s) {
    std::vector<int> v(s.begin(), s.end());
    std::sort(v.begin(), v.end());
    return v;
}

InputDevice toInputDevice(const AudioDevice& d) { return InputDevice{d.id, d.name, d.displayName, d.channels}; }

// The live columns' devices (their own, else the primary) in engine form, with their 0-based
// channels, in the order they first occur.
std::vector<std::pair<QString, QSet<int>>> requiredDeviceMasks(const ColumnSettingsList& columns,
                                                               const QString& primaryId) {
    // A vector instead of a map keeps the order of first occurrence. With primary A, columns on
    // channel 1 (no device), channel 2 (device B) and channel 3 (no device) give A with {0, 2},
    // then B with {1}.
    std::vector<std::pair<QString, QSet<int>>> out;
    for (const ColumnSetting& c : columns) {
        // Column channels count from 1; zero and below, such as the -1 of a column that is off,
        // ask for no input.
        if (c.channel <= 0) continue;
        const QString device = c.sourceDeviceId.isEmpty() ? primaryId : c.sourceDeviceId;
        // Without a selected primary, columns that name no device of their own have nothing to
        // capture from and drop out.
        if (device.isEmpty()) continue;
        // Ids are compared in engine form, so a device written in two ways still ends up as one
        // entry with one joint mask.
        const QString id = toEngineId(device);
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == id; });
        if (it == out.end()) out.emplace_back(id, QSet<int>{c.channel - 1});
        else it->second.insert(c.channel - 1);
    }
    return out;
}

}  // namespace

SettingAudio::SettingAudio(Container& engine)
    : engine_(engine),
      log_(appLog(engine).get(QStringLiteral("settings.audio"))),
      diagnostics_(engine.read(captureDiagnosticsProvider)) {
    // Made now so that they outlive the facet; the listener is read on first use, since it may
    // itself read the settings holder.
    engine.read(audioInputDevicesProvider);
    engine.read(audioDeviceStatesProvider);
    engine.read(audioErrorNoticeProvider);
    engine.read(provisioningStatusProvider);
    monoClock(engine);
}

// Timer callbacks capture this, so they must be gone before the members are; the same call also
// tells suspended coroutines that the object has ended.
SettingAudio::~SettingAudio() { cancelAudioTimers(); }

SettingProvider& SettingAudio::holder() const { return engine_.read(settingProvider); }
const Settings& SettingAudio::record() const { return holder().state(); }
AudioListenerNotifier& SettingAudio::listener() const { return engine_.read(audioListenerProvider); }
EventLog SettingAudio::audioEvents() const { return EventLog::named(appLog(engine_), QStringLiteral("Audio")); }
EventLog SettingAudio::settingsEvents() const { return EventLog::named(appLog(engine_), QStringLiteral("Settings")); }
std::int64_t SettingAudio::nowMs() const { return monoClock(engine_).nowMs(); }

void SettingAudio::showError(const QString& text) { engine_.read(audioErrorNoticeProvider).show(text, AudioNoticeTone::warn); }
void SettingAudio::showInfo(const QString& text) { engine_.read(audioErrorNoticeProvider).show(text, AudioNoticeTone::info); }

// ---- lookups --------------------------------------------------------------------------------

const AudioDeviceList& SettingAudio::inputAudioDevices() const { return engine_.read(audioInputDevicesProvider).state(); }

// Both sides are compared in engine form, so the argument must already be converted by toEngineId.
// The first match wins.
std::optional<AudioDevice> SettingAudio::listedByEngineId(const QString& engineId) const {
    for (const AudioDevice& d : inputAudioDevices()) {
        if (toEngineId(d.id) == engineId) return d;
    }
    return std::nullopt;
}

std::optional<AudioDevice> SettingAudio::audioDevice(const std::optional<QString>& audioDeviceId) const {
    // Only a missing argument means the saved selection. An id that is given, even an empty one,
    // is looked up as it stands.
    const QString id = audioDeviceId ? *audioDeviceId : record().audioDeviceId;
    return listedByEngineId(toEngineId(id));
}

std::optional<InputDevice> SettingAudio::getAudioDevice() const {
    const auto d = audioDevice();
    return d ? std::optional<InputDevice>(toInputDevice(*d)) : std::nullopt;
}

QString SettingAudio::labelOf(const QString& deviceId) const {
    const auto d = audioDevice(deviceId);
    // An unlisted device has no label, so notices about a device that has just vanished fall back
    // to the id they were given.
    return d ? d->label() : deviceId;
}

// The settings store only what is switched off, so a device nobody has touched counts as enabled.
// Both sides are converted because the stored id may be in either form.
bool SettingAudio::deviceEnabled(const QString& deviceId) const {
    const QString id = toEngineId(deviceId);
    for (const QString& off : record().disabledDeviceIds) {
        if (toEngineId(off) == id) return false;
    }
    return true;
}

// Holds false entries only: a device missing from the list has not been refused.
DeviceAllowList SettingAudio::deviceAllowList() const {
    DeviceAllowList allow;
    for (const QString& off : record().disabledDeviceIds) allow.insert(toEngineId(off), false);
    return allow;
}

AudioDeviceList SettingAudio::enabledInputAudioDevices() const {
    AudioDeviceList out;
    for (const AudioDevice& d : inputAudioDevices()) {
        if (deviceEnabled(d.id)) out << d;
    }
    return out;
}

QList<int> SettingAudio::selectableAudioChannels() const {
    const auto d = audioDevice();
    if (!d) return {};
    // The list starts with -1, the off choice, followed by channels from 1. A two-channel device
    // gives -1, 1, 2; without a listed device the list is empty and lacks even -1.
    QList<int> out{-1};
    for (int i = 1; i <= d->channels; ++i) out << i;
    return out;
}

// Columns with no device of their own are counted for deviceId, so this must be called for the
// primary or the device about to become it. For a further input it would wrongly claim the
// primary's columns; requiredDeviceMasks serves those.
QSet<int> SettingAudio::nativeChannelMaskFor(const QString& deviceId) const {
    const QString id = toEngineId(deviceId);
    QSet<int> mask;
    for (const ColumnSetting& c : record().columnSettings()) {
        if (c.channel <= 0) continue;
        const QString device = c.sourceDeviceId.isEmpty() ? deviceId : c.sourceDeviceId;
        if (toEngineId(device) == id) mask.insert(c.channel - 1);
    }
    // With no live column on the device the first channel is still asked for, so the primary can
    // be opened before anything is assigned to it.
    if (mask.isEmpty()) mask.insert(0);
    return mask;
}

bool SettingAudio::isListening() const { return listener().listening(); }
bool SettingAudio::holdsParkedMic() const { return listener().holdsParkedMic(); }

void SettingAudio::setEngineChannelGain(const QString& deviceId, int channel0, double gainDb) {
    // Without an engine port the gain is dropped here; openInput reads the stored gains again when
    // the input is opened.
    if (ListenerEnginePort* port = listener().enginePort()) port->setChannelGain(deviceId, channel0, gainDb);
}

// ---- activation states ----------------------------------------------------------------------

void SettingAudio::send(const AudioDeviceEvent& event, const std::optional<QString>& forDeviceId) {
    // Any successful activation ends the background release, so that a later refusal counts as
    // unexpected again in reportEngineNotReady.
    if (std::holds_alternative<ae::DeviceActivated>(event)) releasedForBackground_ = false;
    QString id;
    // These three events carry their device, and its id decides the key even if forDeviceId is
    // given. Other events, BoundDeviceLost included although it may hold a device, go to
    // forDeviceId or else to the primary. A loss of a further input must therefore pass its id.
    if (const auto* e = std::get_if<ae::PermissionMissing>(&event)) id = e->device.id;
    else if (const auto* e = std::get_if<ae::ActivationFailed>(&event)) id = e->device.id;
    else if (const auto* e = std::get_if<ae::DeviceActivated>(&event)) id = e->device.id;
    else id = forDeviceId ? *forDeviceId : record().audioDeviceId;
    // Keys are in engine form, so readers of the states have to convert ids as well. Events sent
    // while nothing is selected gather under one fixed key.
    const QString key = id.isEmpty() ? kUnboundPrimaryKey : toEngineId(id);
    AudioDeviceStatesNotifier& states = engine_.read(audioDeviceStatesProvider);
    // A device with no state so far is reduced from AudioInitializing.
    states.emitState(key, reduceAudioDevice(states.state().value(key, AudioInitializing{}), event));
}

// The channels come from the engine as it runs now, not from the mask that was asked for. Without
// a port they stay unset, which differs from an empty set.
ae::DeviceActivated SettingAudio::deviceActivated(const AudioDevice& device) const {
    std::optional<QSet<int>> channels;
    if (ListenerEnginePort* port = listener().enginePort()) channels = port->activeInputChannels(toEngineId(device.id));
    return ae::DeviceActivated{device, channels};
}

AudioDeviceState SettingAudio::primaryAudioState() const {
    // The namespace is needed: inside the class the bare name would find this method and not the
    // free function.
    return lintra::primaryAudioState(engine_.read(audioDeviceStatesProvider).state(), record().audioDeviceId);
}

// ---- refresh, check, activate ---------------------------------------------------------------

void SettingAudio::refreshAudioDevices() { spawn(engine_.scheduler(), refreshAudioDevicesAndWait()); }

QCoro::Task<> SettingAudio::refreshAudioDevicesAndWait() {
    // An overlapping request is dropped, not queued. Its caller comes back at once, without having
    // waited for the run that is under way.
    if (refreshInFlight_) {
        log_.debug(QStringLiteral("skip audio device refresh: previous run still in flight"));
        co_return;
    }
    refreshInFlight_ = true;
    // The pointer is copied into the coroutine frame, so it can be read even after this object is
    // gone. cancelAudioTimers sets the shared value to false, and code after an await must test it
    // before touching a member.
    const std::shared_ptr<bool> alive = alive_;
    try {
        co_await runRefresh();
    } catch (...) {
        // The flag is cleared on the error path too; otherwise one failed refresh would block all
        // later ones.
        if (*alive) refreshInFlight_ = false;
        throw;
    }
    if (*alive) refreshInFlight_ = false;
}

QCoro::Task<> SettingAudio::runRefresh() {
    const std::shared_ptr<bool> alive = alive_;
    // This has to come first, as it fills the device list that activateDefaultAudioDevice chooses
    // from.
    co_await checkAudioDevice();
    if (!*alive) co_return;
    co_await activateDefaultAudioDevice();
}

// Nothing is asked of the user: the result is recorded as notRequired, and the later
// activationResult calls pass that value on to diagnostics.
QCoro::Task<bool> SettingAudio::ensureMicrophonePermission() {
    capturePermission_ = CapturePermission::notRequired;
    diagnostics_.permissionResult(capturePermission_);
    co_return true;
}

// Works through the cases in order: no devices at all, selection not listed, selection switched
// off, selection usable. Only the switched-off case and an empty selection reach the resolver at
// the end; the others return before it.
QCoro::Task<> SettingAudio::checkAudioDevice() {
    const std::shared_ptr<bool> alive = alive_;
    AudioListenerNotifier& l = listener();
    const AudioDeviceList list = co_await l.getDevices();
    if (!*alive) co_return;
    engine_.read(audioInputDevicesProvider).replace(list);

    const QString selected = record().audioDeviceId;
    const bool present = !selected.isEmpty() && audioDevice().has_value();
    // When the selected device comes back after being absent, old failures no longer count, so a
    // microphone plugged in again need not sit out a cooldown from before.
    if (present && !selectedDevicePresent_) resetStartCooldown();
    selectedDevicePresent_ = present;

    if (list.isEmpty()) {
        const NoHardwareReason reason =
            l.soundServerDown() ? NoHardwareReason::soundServerDown : NoHardwareReason::emptyList;
        // The listener is stopped before the loss is published, so that nobody sees the device as
        // lost while it is still being recorded.
        if (l.listening()) co_await l.stop();
        if (!*alive) co_return;
        send(ae::BoundDeviceLost{.device = std::nullopt, .reason = reason});
        co_return;
    }
    if (!selected.isEmpty()) {
        const std::optional<AudioDevice> device = audioDevice();
        if (!device) {
            const AudioDeviceState primary = primaryAudioState();
            // A primary that was running or waiting has gone missing, so it is held as lost
            // without naming a replacement. In the other states the branch below names the awaited
            // device.
            if (std::holds_alternative<AudioReady>(primary) || std::holds_alternative<AudioWaiting>(primary)) {
                co_await handleMissingSelectedAudioDevice();
                co_return;
            }
            // The user's device is not listed yet (a server coming up lists its sources one by
            // one): it is waited for, never replaced by a stand-in saved over the user's choice.
            co_await handleMissingSelectedAudioDevice(awaitedDevice(selected));
            co_return;
        } else if (!deviceEnabled(device->id)) {
            // A switched-off selection is stopped, and control then falls through to the resolver,
            // which gets the allow list and can settle on another device.
            if (l.listening()) co_await l.stop();
            if (!*alive) co_return;
        } else {
            QCoro::Task<> activate = activateListed(*device);
            co_await std::move(activate);
            co_return;
        }
    }
    const AudioDeviceState resolved = resolveEffectiveAudio(deviceAllowList(), primaryAudioState(), list, selected);
    QCoro::Task<> apply = applyResolvedAudioDevice(resolved);
    co_await std::move(apply);
}

// Leaves the saved selection alone. The listener is stopped only if it runs, while the loss event
// goes out either way.
QCoro::Task<> SettingAudio::handleMissingSelectedAudioDevice(std::optional<AudioDevice> awaited) {
    const std::shared_ptr<bool> alive = alive_;
    AudioListenerNotifier& l = listener();
    if (l.listening()) {
        log_.warn(QStringLiteral("selected device no longer found - stop and hold"));
        co_await l.stop();
        if (!*alive) co_return;
    }
    send(ae::BoundDeviceLost{.device = awaited});
}

// The selected device as it can be named before it is listed: by a column's name for it, else by
// its own id.
AudioDevice SettingAudio::awaitedDevice(const QString& id) const {
    AudioDevice device;
    device.id = id;
    // Takes everything after the first colon, so an id of the form a:b:c gives b:c. An id without
    // a colon leaves the name empty.
    device.name = toEngineId(id).section(QLatin1Char(':'), 1);
    // There is no break, so if several columns name this device, the last one with a display name
    // wins.
    for (const ColumnSetting& c : record().columnSettings())
        if (toEngineId(c.sourceDeviceId) == toEngineId(id) && !c.sourceDisplayName.isEmpty()) device.displayName = c.sourceDisplayName;
    return device;
}

// The selected device is listed and switched on: keep it running, or bring it up.
QCoro::Task<> SettingAudio::activateListed(AudioDevice device) {
    const std::shared_ptr<bool> alive = alive_;
    AudioListenerNotifier& l = listener();
    {
        // The inner scope ends the reference into the settings before the first await, after which
        // the holder may have published other settings.
        const Settings& s = record();
        const ColumnSettingsList live = s.columnSettings();
        const bool someOff = std::any_of(live.begin(), live.end(), [](const ColumnSetting& c) { return c.channel == -1; });
        // With a single channel and push-to-talk, a column that is off triggers the default
        // channel map again, and the result is saved. Devices with more channels keep the columns
        // as the user set them.
        if (device.channels == 1 && MicActivationMode::isPtt(s.micActivationMode) && someOff) {
            holder().publishDirect(
                s.withVisibleColumns(withDefaultChannelMap(live, 1, s.micActivationMode, s.resolvedVadActiveColumn())));
            holder().save();
        }
    }
    if (engine_.read(provisioningStatusProvider).state() != ProvisioningStatus::ready) {
        log_.debug(QStringLiteral("not ready - stop recording"));
        // Stops even if the listener is not running, then reports the pending state; nothing is
        // opened until provisioning is ready and another refresh comes by.
        co_await l.stop();
        if (!*alive) co_return;
        send(ae::ProvisioningPending{});
        co_return;
    }
    const bool engineReady = l.isEngineReady(device.id);
    // Already capturing: only the state is renewed. Going on from here would reset the engine and
    // cut into a running take.
    if (l.listening() && engineReady) {
        send(deviceActivated(device));
        co_return;
    }
    if (l.listening()) {
        log_.warn(QStringLiteral("engine cannot capture while the tick still runs — re-activating (id=%1)").arg(device.id));
    }
    if (refuseActivation(device)) co_return;
    // Refreshes may come in quick succession, so a device that has just failed is left alone until
    // the wait is over.
    if (nowMs() < startCooldownUntilMs_) {
        log_.debug(QStringLiteral("start recording skipped: retry cooldown active"));
        co_return;
    }
    co_await ensureMicrophonePermission();
    // Armed before the try, so refreshes that come while it runs or after it is cut short are held
    // back. A failure arms it once more below, so a failed try takes two steps: the first ends
    // with a wait of 4 s, the next with 16 s.
    armStartCooldown();
    log_.info(QStringLiteral("start recording"));
    QCoro::Task<> reset = resetAudioStackBeforeActivation(device.id, true, QStringLiteral("auto_reactivate"));
    co_await std::move(reset);
    if (!*alive) co_return;
    // Read after the reset, so that column changes made during that await are in the mask.
    const QSet<int> mask = nativeChannelMaskFor(device.id);
    QCoro::Task<VexaAddResult> ensure = l.ensureSource(device, mask);
    const VexaAddResult result = co_await std::move(ensure);
    if (!*alive) co_return;
    // Activation may have become barred while the source was being opened, so the test is repeated
    // after the await and before anything is reported as active.
    if (refuseActivation(device)) co_return;
    diagnostics_.activationResult(device.id, result == VexaAddResult::awaiting, sorted(mask),
                                  result == VexaAddResult::failure, capturePermission_);
    if (result == VexaAddResult::ok) {
        // The further inputs are opened before the listener starts, so its first run already finds
        // the sources the columns need.
        co_await reconcileInputSources();
        if (!*alive) co_return;
        co_await l.start();
        if (!*alive) co_return;
        // The cooldown is cleared only once the listener has started and activation is still
        // allowed; if refused, the armed wait stays in force.
        if (!refuseActivation(device)) {
            resetStartCooldown();
            send(deviceActivated(device));
        }
        co_return;
    }
    log_.warn(QStringLiteral("ensureSource %1 in checkAudioDevice").arg(vexaAddResultText(result)));
    showError(QStringLiteral("Could not restart audio from %1. Resetting audio and waiting for it to recover.")
                  .arg(device.label()));
    armStartCooldown();
    // The failed state is published before the second reset, so the interface does not show the
    // old state while the reset is awaited.
    send(ae::ActivationFailed{device});
    QCoro::Task<> resetAfter = resetAudioStackBeforeActivation(device.id, true, QStringLiteral("auto_reactivate_failed"));
    co_await std::move(resetAfter);
}

QCoro::Task<> SettingAudio::activateDefaultAudioDevice() {
    // Acts only while nothing is selected. If checkAudioDevice has just resolved and saved a
    // device, the id is no longer empty and this returns.
    if (!record().audioDeviceId.isEmpty() || inputAudioDevices().isEmpty()) co_return;
    log_.debug(QStringLiteral("auto-pick default audio device"));
    const AudioDeviceState resolved =
        resolveEffectiveAudio(deviceAllowList(), primaryAudioState(), inputAudioDevices(), QString());
    QCoro::Task<> apply = applyResolvedAudioDevice(resolved);
    co_await std::move(apply);
}

QCoro::Task<> SettingAudio::applyResolvedAudioDevice(AudioDeviceState state) {
    const std::shared_ptr<bool> alive = alive_;
    // The state was passed by value and lives in the coroutine frame, so this pointer into it
    // stays valid across the awaits below.
    if (const auto* ready = std::get_if<AudioReady>(&state)) {
        if (engine_.read(provisioningStatusProvider).state() == ProvisioningStatus::ready) {
            QCoro::Task<AudioDeviceChange> change = changeAudioDevice(ready->device.id, true);
            co_await std::move(change);
            co_return;
        }
        AudioListenerNotifier& l = listener();
        if (l.listening()) co_await l.stop();
        if (!*alive) co_return;
        // Looked up again because the list may have changed during the stop. The choice is saved
        // although capture cannot start yet, so a refresh after provisioning finds it selected.
        if (const auto listed = audioDevice(ready->device.id)) commitSelectedAudioDevice(*listed);
        send(ae::ProvisioningPending{});
    } else if (const auto* none = std::get_if<AudioNoHardware>(&state)) {
        send(ae::NoUsableInputs{none->reason});
    }
}

// ---- switching the primary ------------------------------------------------------------------

QCoro::Task<AudioDeviceChange> SettingAudio::changeAudioDevice(QString deviceId, bool keepPendingWork) {
    // Copied before the switch, which overwrites the saved id; the log entry needs the old one.
    const QString prev = record().audioDeviceId;
    // Open diagnostics of the old device are given up only on a real change. Selecting the same
    // device again, even in another form of its id, keeps them.
    if (toEngineId(prev) != toEngineId(deviceId)) diagnostics_.abandon(prev, CaptureAbandonment::deviceChanged);
    // The log handle is a local, so the outcome can still be written if this object has gone by
    // the time the switch ends.
    const EventLog events = settingsEvents();
    auto logOutcome = [&](const QString& outcome) {
        events.info(QStringLiteral("AudioDeviceChanged"),
                    {{QStringLiteral("id"), deviceId}, {QStringLiteral("prev"), prev}, {QStringLiteral("outcome"), outcome}});
    };
    AudioDeviceChange result;
    try {
        QCoro::Task<AudioDeviceChange> impl = changeAudioDeviceImpl(deviceId, keepPendingWork);
        result = co_await std::move(impl);
    } catch (...) {
        logOutcome(QStringLiteral("threw"));
        throw;
    }
    logOutcome(result.ok ? QStringLiteral("ok") : result.failureReason.value_or(QStringLiteral("failed")));
    co_return result;
}

QCoro::Task<AudioDeviceChange> SettingAudio::changeAudioDeviceImpl(QString deviceId, bool keepPendingWork) {
    const std::shared_ptr<bool> alive = alive_;
    auto deferred = [] { return AudioDeviceChange{QStringLiteral("activation_deferred"), false}; };
    AudioListenerNotifier& l = listener();
    const std::optional<AudioDevice> found = audioDevice(deviceId);
    // A manual switch without keepPendingWork ends the running capture first, even if the new
    // device then turns out not to be listed.
    if (l.listening() && !keepPendingWork) {
        co_await l.stop();
        if (!*alive) co_return AudioDeviceChange{};
    }
    if (!found) {
        send(ae::BoundDeviceLost{});
        showError(QStringLiteral("Selected audio device is not available. Reconnect it or choose another microphone."));
        co_return AudioDeviceChange{QStringLiteral("device_not_found"), false};
    }
    const AudioDevice device = *found;
    // While activation is barred the choice is still saved and reported as deferred, not as lost,
    // so a later refresh can bring the device up. The commit comes first because refuseActivation
    // reports under the selected primary.
    if (l.activationBarred()) {
        commitSelectedAudioDevice(device);
        refuseActivation(device);
        co_return deferred();
    }
    QCoro::Task<> reset = resetAudioStackBeforeActivation(device.id, keepPendingWork, QStringLiteral("manual_select"));
    co_await std::move(reset);
    if (!*alive) co_return AudioDeviceChange{};
    // Comes before the mask is read, since committing may rearrange the columns to fit the number
    // of channels of this device.
    commitSelectedAudioDevice(device);
    if (engine_.read(provisioningStatusProvider).state() != ProvisioningStatus::ready) {
        send(ae::ProvisioningPending{});
        co_return AudioDeviceChange{QStringLiteral("env_not_ready"), false};
    }
    co_await ensureMicrophonePermission();
    const QSet<int> mask = nativeChannelMaskFor(device.id);
    QCoro::Task<VexaAddResult> ensure = l.ensureSource(device, mask);
    const VexaAddResult result = co_await std::move(ensure);
    if (!*alive) co_return AudioDeviceChange{};
    if (refuseActivation(device)) co_return deferred();
    diagnostics_.activationResult(device.id, result == VexaAddResult::awaiting, sorted(mask),
                                  result == VexaAddResult::failure, capturePermission_);
    if (result != VexaAddResult::ok) {
        log_.warn(QStringLiteral("ensureSource %1 (id=%2)").arg(vexaAddResultText(result), device.id));
        showError(QStringLiteral("Could not start audio from %1. Resetting audio and waiting for it to recover.")
                      .arg(device.label()));
        // A manual switch does not look at the cooldown but does arm it on failure, one step per
        // failed try, so automatic refreshes do not retry at once.
        armStartCooldown();
        send(ae::ActivationFailed{device});
        QCoro::Task<> resetAfter =
            resetAudioStackBeforeActivation(device.id, keepPendingWork, QStringLiteral("manual_select_failed"));
        co_await std::move(resetAfter);
        co_return AudioDeviceChange{QStringLiteral("ensure_source_failed"), false};
    }
    const QString engineId = toEngineId(device.id);
    // Only for app captures: the report shows whether sound has come in after a while.
    if (isAppCap(engineId)) scheduleAppCaptureReport(engineId);
    co_await reconcileInputSources();
    if (!*alive) co_return AudioDeviceChange{};
    co_await l.start();
    if (!*alive) co_return AudioDeviceChange{};
    if (refuseActivation(device)) co_return deferred();
    resetStartCooldown();
    send(deviceActivated(device));
    co_return AudioDeviceChange{std::nullopt, true};
}

void SettingAudio::commitSelectedAudioDevice(const AudioDevice& device) {
    SettingProvider& h = holder();
    const Settings& s = h.state();
    // The channel map and the device id go into one copy and one publish, so no listener sees the
    // new device with columns laid out for the old one.
    Settings next = s.withVisibleColumns(
        withDefaultChannelMap(s.columnSettings(), device.channels, s.micActivationMode, s.resolvedVadActiveColumn()));
    next.audioDeviceId = device.id;
    h.publishDirect(std::move(next));
    // The settings are read from the holder again, because s refers to the state from before the
    // publish. Talk-to-mute starts with the columns open; the other modes start muted.
    if (h.state().micActivationMode == MicActivationMode::talkMute) h.unmuteAll();
    else h.muteAll();
    h.save();
}

QCoro::Task<> SettingAudio::resetAudioStackBeforeActivation(QString deviceId, bool keepPendingWork, QString reason) {
    const std::shared_ptr<bool> alive = alive_;
    // Copied so that the lines after the await, in the catch block too, can log without touching a
    // member.
    const AppLogger log = log_;
    try {
        co_await listener().resetAudioEngine(keepPendingWork);
        log.debug(QStringLiteral("audio engine reset before activation (%1 id=%2)").arg(reason, deviceId));
    } catch (...) {
        // A failed reset is logged and shown but not passed on, so callers continue and try to
        // open the device anyway.
        log.warn(QStringLiteral("audio engine reset failed before activation (%1 id=%2)").arg(reason, deviceId),
                 LogError::of(std::current_exception()));
        if (*alive) {
            showError(QStringLiteral("Audio reset failed before opening %1. Reselect the microphone or reconnect the USB "
                                     "device.")
                          .arg(labelOf(deviceId)));
        }
    }
}

// True means the activation has been called off and the loss already published, so the caller must
// return without reporting success. The event is sent without an id and lands under the primary,
// so this must not be used for further inputs.
bool SettingAudio::refuseActivation(const AudioDevice& device) {
    if (!listener().activationBarred()) return false;
    diagnostics_.abandon(device.id, CaptureAbandonment::background);
    log_.debug(QStringLiteral("capture activation refused (id=%1)").arg(device.id));
    send(ae::BoundDeviceLost{device});
    return true;
}

std::int64_t SettingAudio::armStartCooldown() {
    ++startFailures_;
    // With two failures behind it and a clock at 10000, the count becomes 3, the delay 8000 and
    // the limit 18000. Unlike the ladder for further inputs this never gives up; the wait just
    // stays at 60 s from the sixth step on.
    startCooldownUntilMs_ = nowMs() + inputRetryDelay(startFailures_);
    return startCooldownUntilMs_;
}

void SettingAudio::resetStartCooldown() {
    startCooldownUntilMs_ = 0;
    startFailures_ = 0;
}

void SettingAudio::reportEngineNotReady(const QString& deviceId, EngineNotReadyReason reason) {
    const bool refused = reason == EngineNotReadyReason::captureRefused;
    const QString why = engineNotReadyReasonName(reason);
    const std::optional<AudioDevice> device = audioDevice(deviceId);
    // A refusal after the background release is expected, so it is not recorded as a fault.
    if (refused && !releasedForBackground_) diagnostics_.unexpectedFailure(deviceId, CaptureFault::captureRefused);
    if (!device) {
        log_.warn(QStringLiteral("engine not ready on an unenumerated device id=%1 (%2)").arg(deviceId, why));
        if (refused) showError(QStringLiteral("That microphone is no longer available. Reconnect it, or pick another one."));
        // The id is passed along, so the loss is filed under this device even if it is not the
        // primary.
        send(ae::BoundDeviceLost{}, deviceId);
        return;
    }
    const AudioDeviceStates& states = engine_.read(audioDeviceStatesProvider).state();
    // Tried under the id as listed, then in engine form. If neither has a state, the device counts
    // as initializing and is not demoted below.
    AudioDeviceState state = AudioInitializing{};
    if (auto it = states.find(device->id); it != states.end()) state = *it;
    else if (auto it2 = states.find(toEngineId(device->id)); it2 != states.end()) state = *it2;
    if (refused) {
        if (releasedForBackground_) {
            log_.debug(QStringLiteral("engine not ready during a known reconnect (%1 id=%2)").arg(why, deviceId));
            showInfo(QStringLiteral("Reconnecting microphone…"));
        } else {
            showError(QStringLiteral("Audio input was not ready when recording started. Reconnecting the microphone — "
                                     "wait a moment and speak again."));
        }
    }
    // Only a ready device is demoted, so repeated reports about one that has already left that
    // state do not send the failure again.
    if (std::holds_alternative<AudioReady>(state)) {
        log_.warn(QStringLiteral("engine not ready — demoting authority to Waiting (%1 id=%2)").arg(why, deviceId));
        send(ae::ActivationFailed{*device});
    }
}

QCoro::Task<> SettingAudio::toggleDeviceEnabled(QString deviceId, bool enabled) {
    if (deviceId.isEmpty() || deviceEnabled(deviceId) == enabled) co_return;
    const std::shared_ptr<bool> alive = alive_;
    Settings next = record();
    if (enabled) {
        const QString id = toEngineId(deviceId);
        // Removes every stored form of the id, since one left over would keep the device switched
        // off.
        next.disabledDeviceIds.removeIf([&](const QString& off) { return toEngineId(off) == id; });
    } else {
        next.disabledDeviceIds << deviceId;
    }
    // Published before the refresh, because checkAudioDevice reads the switched-off list from the
    // settings.
    holder().publishDirect(std::move(next));
    holder().save();
    co_await refreshAudioDevicesAndWait();
    if (!*alive) co_return;
    // A further device switched off would keep capturing until the next reconciliation, which a
    // primary that stays active never runs; reconcile now so it is let go at once.
    if (listener().listening()) co_await reconcileInputSources();
}

// ---- background -----------------------------------------------------------------------------

QCoro::Task<> SettingAudio::splitTakes() {
    // Errors end here in the log, so that finaliseTakesForBackground reaches its complete call and
    // nobody waits on it for ever.
    try {
        co_await listener().forceSplitActiveSpeech();
    } catch (...) {
        log_.error(QStringLiteral("background force split failed"), LogError::of(std::current_exception()));
    }
}

QCoro::Task<> SettingAudio::finaliseTakesForBackground() {
    auto step = std::make_shared<Completer<bool>>();
    // Stored before the first await, so a release that begins while takes are being split finds it
    // and waits. Both ways out complete it.
    backgroundFinalise_ = step;
    if (!listener().listening()) {
        step->complete(true);
        co_return;
    }
    co_await splitTakes();
    step->complete(true);
}

QCoro::Task<bool> SettingAudio::drainTakesForBackground() { co_return co_await listener().drainPendingWork(); }

QCoro::Task<> SettingAudio::releaseAudioForBackground() {
    const std::shared_ptr<bool> alive = alive_;
    AudioListenerNotifier& l = listener();
    diagnostics_.abandonAll(CaptureAbandonment::background);
    // Set ahead of the awaits, so refusals reported while the microphone is being let go are shown
    // as a reconnect and not as an error.
    releasedForBackground_ = true;
    l.letMicGo();
    if (std::shared_ptr<Completer<bool>> finalise = backgroundFinalise_) {
        // Takes still being split must be finished before the engine is reset, or the reset would
        // pull the capture out from under them.
        co_await finalise->wait();
        if (!*alive) co_return;
        // Cleared only if it is still the same step; a newer finalise may have stored its own
        // during the wait.
        if (backgroundFinalise_ == finalise) backgroundFinalise_.reset();
    }
    co_await l.resetAudioEngine(true);
    if (!*alive) co_return;
    send(ae::BoundDeviceLost{});
    const std::int64_t beforeUs = monoClock(engine_).elapsedUs();
    // Pending work is awaited after the device has been let go, so slow processing does not hold
    // the microphone. False means that work was still running when the wait ended.
    const bool drained = co_await l.drainPendingWork();
    if (!*alive) co_return;
    const std::int64_t afterUs = monoClock(engine_).elapsedUs();
    log_.info(QStringLiteral("audio released for background — device deactivated, finalize %1 in %2ms")
                  .arg(drained ? QStringLiteral("drained") : QStringLiteral("still running at deadline"))
                  .arg(afterUs / 1000 - beforeUs / 1000));
}

// ---- further inputs -------------------------------------------------------------------------

QCoro::Task<> SettingAudio::reconcileInputSources() {
    const std::shared_ptr<bool> alive = alive_;
    AudioListenerNotifier& l = listener();
    const EventLog events = audioEvents();
    // Worked out once as a copy, so settings changed during the awaits below take effect at the
    // next reconciliation and not halfway through this one.
    const auto required = requiredDeviceMasks(record().columnSettings(), record().audioDeviceId);
    std::vector<std::pair<QString, QSet<int>>> wanted;
    for (const auto& entry : required) {
        if (deviceEnabled(entry.first)) wanted.push_back(entry);
        else events.debug(QStringLiteral("SourceDisabled"), {{QStringLiteral("device"), entry.first}});
    }
    // App captures that are missing from the list are asked for first, before the loop that opens
    // inputs. The port expects the id without its first seven characters.
    for (const auto& [id, channels] : wanted) {
        if (!isAppCap(id) || listedByEngineId(id)) continue;
        if (ListenerEnginePort* port = l.enginePort()) {
            QCoro::Task<> back = port->tryReactivateAppAudioSource(id.mid(7));
            co_await std::move(back);
            if (!*alive) co_return;
        }
    }
    // The primary is opened here too if a live column uses it. A device that is not listed is
    // skipped but stays in wanted, so the release loop below leaves it alone.
    for (const auto& [id, channels] : wanted) {
        const std::optional<AudioDevice> device = listedByEngineId(id);
        if (!device) {
            events.info(QStringLiteral("SourceNotEnumerated"), {{QStringLiteral("device"), id}});
            continue;
        }
        QCoro::Task<bool> open = openInput(*device, channels);
        co_await std::move(open);
        if (!*alive) co_return;
    }
    QSet<QString> keep;
    for (const auto& entry : wanted) keep.insert(entry.first);
    // The primary is kept even if no column uses it or it is switched off; stopping it is the task
    // of checkAudioDevice.
    keep.insert(toEngineId(record().audioDeviceId));
    // Iterates over a copy, as releasing a source changes what the engine holds.
    const QSet<QString> held = l.activeDeviceIds();
    for (const QString& id : held) {
        const QString engineId = toEngineId(id);
        if (keep.contains(engineId)) continue;
        appCaptureReportTimers_.erase(engineId);
        // Forgets that recovery was given up, so the input gets new tries if a column is bound to
        // it again.
        gaveUpInputs_.remove(engineId);
        QCoro::Task<> release = l.releaseSource(id);
        co_await std::move(release);
        if (!*alive) co_return;
    }
}

QCoro::Task<bool> SettingAudio::openInput(AudioDevice device, QSet<int> channels) {
    const std::shared_ptr<bool> alive = alive_;
    AudioListenerNotifier& l = listener();
    const QString id = toEngineId(device.id);
    // A release of the same device may still be running after a loss. Opening before it ends could
    // let that release close the source that was just opened.
    if (auto it = pendingReleases_.find(id); it != pendingReleases_.end()) {
        const std::shared_ptr<Completer<bool>> release = it->second;
        co_await release->wait();
        if (!*alive) co_return false;
    }
    bool wasHeld = false;
    // Asked before ensureSource, which would make the answer true in any case; it tells a new app
    // capture from one that was already running.
    for (const QString& held : l.activeDeviceIds()) wasHeld = wasHeld || toEngineId(held) == id;
    QCoro::Task<VexaAddResult> ensure = l.ensureSource(device, channels);
    const VexaAddResult result = co_await std::move(ensure);
    if (!*alive) co_return false;
    if (result != VexaAddResult::ok) {
        log_.warn(QStringLiteral("reconcile ensureSource %1 (id=%2)").arg(vexaAddResultText(result), id));
        send(ae::ActivationFailed{device});
        co_return false;
    }
    send(deviceActivated(device));
    gaveUpInputs_.remove(id);
    if (isAppCap(id) && !wasHeld) scheduleAppCaptureReport(id);
    ListenerEnginePort* port = l.enginePort();
    for (int c : sorted(channels)) {
        // Gains are stored per channel counted from 1 while the engine counts from 0, so engine
        // channel 0 reads the key for 1. A missing entry sets 0 dB, which also undoes a gain the
        // engine still has.
        const double gain = record().channelGainDb.value(inputKey(id, c + 1), 0.0);
        if (port && port->hasEngine(id)) port->setChannelGain(id, c, gain);
    }
    co_return true;
}

void SettingAudio::scheduleAppCaptureReport(const QString& engineId) {
    auto timer = std::make_unique<Timer>(engine_.scheduler());
    timer->start(kAppCaptureReportDelayMs, [this, engineId] {
        // The timer is removed first: it owns this callback.
        auto node = appCaptureReportTimers_.extract(engineId);
        spawn(engine_.scheduler(), reportAppCapture(engineId));
    });
    // One timer per device: scheduling again replaces the pending one, and the delay starts over.
    appCaptureReportTimers_[engineId] = std::move(timer);
}

QCoro::Task<> SettingAudio::reportAppCapture(QString engineId) {
    const std::shared_ptr<bool> alive = alive_;
    ListenerEnginePort* port = listener().enginePort();
    if (!port) co_return;
    QCoro::Task<std::optional<QVariantMap>> read = port->deviceReport(engineId);
    const std::optional<QVariantMap> report = co_await std::move(read);
    if (!*alive || !report) co_return;
    // Brings a variant into a form the log takes: missing and null become null, integers widen to
    // 64 bits, and types not named here are written as text.
    auto value = [](const QVariant& v) -> LogValue {
        if (!v.isValid() || v.isNull()) return nullptr;
        switch (v.typeId()) {
            case QMetaType::Bool: return v.toBool();
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong: return static_cast<std::int64_t>(v.toLongLong());
            case QMetaType::Double: return v.toDouble();
            default: return v.toString();
        }
    };
    const QVariant frames = report->value(QStringLiteral("frames"));
    const QVariant firstSignal = report->value(QStringLiteral("first_signal_ms"));
    LogData data{{QStringLiteral("device"), engineId},
                 {QStringLiteral("frames"), value(frames)},
                 {QStringLiteral("first_signal_ms"), value(firstSignal)}};
    const QVariant host = report->value(QStringLiteral("host"));
    // The host part is optional, so its four fields are logged only if it is present as a map.
    if (host.typeId() == QMetaType::QVariantMap) {
        const QVariantMap h = host.toMap();
        const QVariant processes = h.value(QStringLiteral("processes"));
        LogValue joined = nullptr;
        if (processes.typeId() == QMetaType::QVariantList || processes.typeId() == QMetaType::QStringList)
            joined = processes.toStringList().join(u',');
        data.emplace_back(QStringLiteral("family"), value(h.value(QStringLiteral("family"))));
        data.emplace_back(QStringLiteral("processes"), joined);
        data.emplace_back(QStringLiteral("permission"), value(h.value(QStringLiteral("permission"))));
        data.emplace_back(QStringLiteral("rate"), value(h.value(QStringLiteral("rate"))));
    }
    bool isNumber = false;
    const double framesN = frames.toDouble(&isNumber);
    const bool silent = frames.typeId() != QMetaType::QString && isNumber && framesN > 0 &&
                        (!firstSignal.isValid() || firstSignal.isNull());
    const EventLog events = audioEvents();
    if (silent) events.warn(QStringLiteral("AppCaptureReport"), data);
    else events.info(QStringLiteral("AppCaptureReport"), data);
}

// True only for an enabled device other than the primary that a live column still needs. The
// argument must be in engine form.
bool SettingAudio::isBoundSecondary(const QString& engineId) const {
    if (engineId == toEngineId(record().audioDeviceId) || !deviceEnabled(engineId)) return false;
    const auto required = requiredDeviceMasks(record().columnSettings(), record().audioDeviceId);
    return std::any_of(required.begin(), required.end(), [&](const auto& e) { return e.first == engineId; });
}

void SettingAudio::recoverLostInput(const QString& deviceId) {
    const QString id = toEngineId(deviceId);
    // A pending timer means a retry is already planned, so several reports of one loss climb the
    // ladder once. An input given up on stays so until it opens or is released by a
    // reconciliation.
    if (!isBoundSecondary(id) || inputRetryTimers_.count(id) || gaveUpInputs_.contains(id)) return;
    appCaptureReportTimers_.erase(id);
    send(ae::BoundDeviceLost{listedByEngineId(id)}, id);

    auto done = std::make_shared<Completer<bool>>();
    // Registered before the release is spawned, so openInput can find and await it from the start.
    pendingReleases_[id] = done;
    spawn(engine_.scheduler(), releaseForRecovery(id, done));

    // Each loss within two minutes of the one before climbs a step: 2, 4, 8, 16, 32, 60 s. The
    // seventh in such a row gives no delay, and recovery ends.
    const std::optional<std::int64_t> delay = inputRetryLadder_.next(id, monoClock(engine_).elapsedUs() / 1000);
    const EventLog events = audioEvents();
    if (!delay) {
        gaveUpInputs_.insert(id);
        events.warn(QStringLiteral("InputRecoveryGaveUp"), {{QStringLiteral("device"), id}});
        return;
    }
    events.info(QStringLiteral("InputRecoveryScheduled"),
                {{QStringLiteral("device"), id}, {QStringLiteral("delay_ms"), static_cast<std::int64_t>(*delay)}});
    armInputRetry(id, *delay);
}

QCoro::Task<> SettingAudio::releaseForRecovery(QString engineId, std::shared_ptr<Completer<bool>> done) {
    const std::shared_ptr<bool> alive = alive_;
    const EventLog events = audioEvents();
    try {
        QCoro::Task<> release = listener().releaseSource(engineId);
        co_await std::move(release);
    } catch (...) {
        events.warn(QStringLiteral("InputReleaseFailed"),
                    {{QStringLiteral("device"), engineId}, {QStringLiteral("error"), LogError::of(std::current_exception()).text}});
    }
    if (*alive) {
        // Removes the entry only if it is still this release; a later loss of the same input may
        // have put its own there.
        if (auto it = pendingReleases_.find(engineId); it != pendingReleases_.end() && it->second == done)
            pendingReleases_.erase(it);
    }
    // Runs after a failed release and after the object has gone too, since openInput may be
    // suspended on it.
    done->complete(true);
}

void SettingAudio::armInputRetry(const QString& engineId, std::int64_t delayMs) {
    auto timer = std::make_unique<Timer>(engine_.scheduler());
    timer->start(delayMs, [this, engineId] {
        // Taken out before reopening, as recoverLostInput returns early while an entry exists and
        // a failed reopen could then not plan the next try. The node keeps the timer, and with it
        // the captured id, alive until the callback ends.
        auto node = inputRetryTimers_.extract(engineId);
        spawn(engine_.scheduler(), reopenInput(engineId));
    });
    inputRetryTimers_[engineId] = std::move(timer);
}

QCoro::Task<> SettingAudio::reopenInput(QString engineId) {
    const std::shared_ptr<bool> alive = alive_;
    // The settings may have changed during the wait: the input may be unbound, switched off or now
    // the primary, and then there is nothing to reopen.
    if (!isBoundSecondary(engineId)) co_return;
    const AudioDeviceStates& states = engine_.read(audioDeviceStatesProvider).state();
    if (auto it = states.find(engineId); it != states.end() && std::holds_alternative<AudioReady>(*it)) co_return;
    const EventLog events = audioEvents();
    if (listener().activationBarred()) {
        events.info(QStringLiteral("InputRecoveryDeferred"), {{QStringLiteral("device"), engineId}});
        // Waits the full 60 s without asking the ladder, so time spent barred does not use up the
        // tries.
        armInputRetry(engineId, inputRetryDelay(6));
        co_return;
    }
    const std::optional<AudioDevice> device = listedByEngineId(engineId);
    const auto required = requiredDeviceMasks(record().columnSettings(), record().audioDeviceId);
    auto entry = std::find_if(required.begin(), required.end(), [&](const auto& e) { return e.first == engineId; });
    bool ok = false;
    // A device that is not listed leaves ok false and counts as another loss, so unplugged inputs
    // climb the ladder as well.
    if (device && entry != required.end()) {
        QCoro::Task<bool> open = openInput(*device, entry->second);
        ok = co_await std::move(open);
        if (!*alive) co_return;
    }
    events.info(QStringLiteral("InputRecoveryAttempted"), {{QStringLiteral("device"), engineId}, {QStringLiteral("ok"), ok}});
    // Goes through the whole loss path again, including a new release, and plans the next try or
    // gives up.
    if (!ok) recoverLostInput(engineId);
}

QCoro::Task<std::optional<InputDevice>> SettingAudio::pickAndAddAppAudioSource() {
    const std::shared_ptr<bool> alive = alive_;
    AudioListenerNotifier& l = listener();
    ListenerEnginePort* port = l.enginePort();
    if (!port) co_return std::nullopt;
    const std::optional<AudioDevice> source = co_await port->pickAppAudioSource();
    // Empty also stands for a picker that returned no source.
    if (!*alive || !source) co_return std::nullopt;
    // An app source is opened on its first channel only, before any column is bound to it.
    QCoro::Task<VexaAddResult> ensure = l.ensureSource(*source, QSet<int>{0});
    const VexaAddResult added = co_await std::move(ensure);
    if (!*alive) co_return std::nullopt;
    if (added == VexaAddResult::ok) scheduleAppCaptureReport(toEngineId(source->id));
    const AudioDeviceList list = co_await l.getDevices();
    if (!*alive) co_return std::nullopt;
    // The new source has to be in the list before a column can be bound to it. This runs, and the
    // source is returned, even if opening it failed.
    engine_.read(audioInputDevicesProvider).replace(list);
    co_return toInputDevice(*source);
}

QCoro::Task<> SettingAudio::removeAppAudioSource(QString deviceId) {
    const std::shared_ptr<bool> alive = alive_;
    if (ListenerEnginePort* port = listener().enginePort()) {
        QCoro::Task<> remove = port->removeAppAudioSource(deviceId);
        co_await std::move(remove);
        if (!*alive) co_return;
    }
    // Runs without a port too, so whatever the columns no longer need is let go in either case.
    co_await reconcileInputSources();
}

void SettingAudio::cancelAudioTimers() {
    inputRetryTimers_.clear();
    appCaptureReportTimers_.clear();
    // The holder is going: work still in flight must not reach it again.
    *alive_ = false;
    // Old coroutines keep the flag that was just set to false, while work begun after this call
    // gets a new one and can run normally.
    alive_ = std::make_shared<bool>(true);
}

}  // namespace lintra
