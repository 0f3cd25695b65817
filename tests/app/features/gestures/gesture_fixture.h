#pragma once
// An engine with the real settings holder, push-to-talk, refusal, microphone-hold, turn and gesture
// holders, in virtual time. The microphone projections read those holders and plain holders for
// the parts of the audio side a test sets directly (devices, gate, audio session, room, busy).

#include "app/domain/settings/mic_activation_mode.h"
#include "app/features/assistant/vexa_busy.h"
#include "app/features/audio/engagement/mic_engagement.h"
#include "app/features/audio/mic_projections/mic_projections.h"
#include "app/features/gestures/column_gesture_state.h"
#include "app/features/gestures/pinch_focus.h"
#include "app/features/session/ui/column_orientation.h"
#include "tests/support/settings_state_support.h"

namespace lintra::test {

inline const QString kGestureMic = QStringLiteral("coreaudio-uid:mic");

inline ColumnSetting gestureColumn(int id, int channel) {
    ColumnSetting c = ColumnSetting::withLanguage(id, id == 2 ? QStringLiteral("de") : QStringLiteral("en"));
    c.channel = channel;
    c.displayN = id;
    return c;
}

// Columns 1 and 2 listen to the same channel; column 3 to its own.
inline Settings gestureSettings(const QString& micMode = MicActivationMode::pushToTalk.toString()) {
    Settings s;
    s.audioDeviceId = QStringLiteral("mic");
    s.microphoneMode = MicrophoneMode::perColumn;
    s.micActivationMode = micMode;
    s.allColumns = {gestureColumn(1, 1), gestureColumn(2, 1), gestureColumn(3, 2)};
    return s;
}

// The audio side's plain inputs, kept alive with the engine.
struct MicSideInputs {
    AudioDeviceStatesNotifier devices;
    StateHolder<AudioInputGateSnapshot> gate{AudioInputGateSnapshot::ready()};
    StateHolder<AudioSessionState> audioSession;
    StateHolder<PublishedSession> session;

    MicSideInputs() {
        AudioDevice d;
        d.id = QStringLiteral("mic");
        d.name = QStringLiteral("Mic");
        d.channels = 4;
        devices.emitState(kGestureMic, AudioReady{d, std::nullopt});
    }
};

// Must run before anything reads the projections.
inline void overrideMicSide(Container& c, MicSideInputs& in) {
    c.overrideWith(micProjectionsProvider, [&in](Container& e) {
        return std::make_unique<MicProjections>(MicProjections::Sources{
            e.read(settingProvider), e.read(pttTriggeredProvider), e.read(pttRefusedProvider), e.read(muteAllHoldProvider),
            e.read(micEngagementProvider), in.devices, in.gate, in.audioSession, in.session,
            e.read(vexaIsBusyProvider), e.read(speechHoldingFeedProvider)});
    });
}

class GestureEngine {
public:
    explicit GestureEngine(const Settings& initial = gestureSettings()) {
        overrideMicSide(env.c, mic);
        env.writeFile(initial);
        env.started();
    }
    ~GestureEngine() { env.dispose(); }

    Container& c() { return env.c; }
    SettingProvider& settings() { return env.c.read(settingProvider); }
    ColumnGestureNotifier& machine() { return env.c.read(columnGestureProvider); }
    ColumnTurnNotifier& turns() { return env.c.read(columnTurnProvider); }
    PttTriggeredNotifier& ptt() { return env.c.read(pttTriggeredProvider); }
    int events(const QString& prefix, std::optional<LogLevel> level = std::nullopt) const { return env.count(prefix, level); }
    const LogRecord* event(const QString& prefix) const { return env.find(prefix); }

    MicSideInputs mic;
    SettingsEngine env;
};

}  // namespace lintra::test
