/*
 * Sorts each recoverable engine error by what it says about the primary input, and acts on it
 * through the settings audio port. Storage errors stop at the log, and errors of another input
 * leave the primary alone. What remains either re-resolves the devices or, when it comes too soon
 * after the last re-resolve, demotes the primary. The remaining function fills the controller's
 * failure callbacks, which look up their targets in the container at each call.
 */
#include "app/features/audio_wiring/listener_front/engine_error_response.h"

#include "app/domain/clock/mono_clock.h"
#include "app/domain/settings/channel_maps.h"
#include "app/features/audio/input_gate/audio_device_states.h"
#include "app/features/audio_error_notice/audio_error_notice.h"
#include "app/features/provisioning/pass_health/pass_health.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/features/settings/state/setting_audio_port.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/i18n/locale_settings.h"

#include <string>
#include <variant>

namespace lintra {

void EngineErrorResponse::onRecoverableError(const media::VexaError& error) {
    // A recording the storage cannot take says nothing about the device: re-resolving it, or the
    // brake demoting it to Waiting, would blame the microphone and stop the takes that may succeed
    // once space returns. The controller tells the user.
    if (error.row().domain == media::VexaDomain::resource) {
        log_.warn(QStringLiteral("engine storage error — device kept (code=%1)").arg(error.row().code));
        return;
    }
    const Settings settings = c_.read(settingProvider).state();
    // An error that names no device skips this block and is handled as the primary's. Both ids go
    // through toEngineId, so two spellings of one engine input are not taken for different inputs.
    if (error.deviceId) {
        const QString device = QString::fromStdString(*error.deviceId);
        if (toEngineId(device) != toEngineId(settings.audioDeviceId)) {
            log_.warn(QStringLiteral("recoverable engine error on another input — primary kept (id=%1)").arg(device));
            const std::string member = error.row().member;
            // Only these two errors mean the other input is gone and worth recovering; the rest
            // are logged and nothing more.
            if (member == "errStreamInterrupted" || member == "errDeviceRemoved")
                c_.read(settingAudioPortProvider).recoverLostInput(device);
            return;
        }
    }
    const AudioDeviceState primary = c_.read(primaryAudioStateProvider).state();
    const auto* ready = std::get_if<AudioReady>(&primary);
    // Only a primary that is Ready, with provisioning ready too, has something to re-resolve or
    // demote. In other states the error is dropped and the brake's time stays untouched.
    if (!ready || c_.read(provisioningStatusProvider).state() != ProvisioningStatus::ready) return;
    const std::int64_t now = c_.read(monoClockProvider).nowWallMs();
    // The first error re-resolves whatever the clock says, since reresolved_ is still false. With
    // a brake of 30000 ms and a re-resolve at 100000, an error at 120000 demotes, while one at
    // 130000 re-resolves again. A demotion does not move lastReresolveMs_, so the brake runs from
    // the last re-resolve.
    if (!reresolved_ || now - lastReresolveMs_ >= brakeMs_) {
        reresolved_ = true;
        lastReresolveMs_ = now;
        log_.warn(QStringLiteral("recoverable engine error while Ready — re-resolving device"));
        c_.read(settingAudioPortProvider).refreshAudioDevices();
        return;
    }
    log_.warn(QStringLiteral("recoverable engine error — flap brake active, demoting to Waiting"));
    c_.read(settingAudioPortProvider).reportEngineNotReady(ready->device.id, EngineNotReadyReason::flapBrake);
}

void wireSessionFailures(Container& c, AudioSessionDependencies& deps) {
    // The callbacks keep this plain pointer, so the container must outlive the dependencies they
    // are stored in.
    Container* scope = &c;
    deps.onPassAuthFailure = [scope](std::exception_ptr e) { reportPassAuthFailure(*scope, e); };
    deps.onAudioError = [scope](QString text) { scope->read(audioErrorNoticeProvider).show(text); };
    deps.unwritableStorageText = [scope] { return t(*scope).contents.inputGate.storageUnwritable(); };
    deps.onCaptureRefused = [scope](QString id) {
        scope->read(settingAudioPortProvider).reportEngineNotReady(id, EngineNotReadyReason::captureRefused);
    };
}

}  // namespace lintra
