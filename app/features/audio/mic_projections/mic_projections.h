#pragma once
// What every microphone control shows per column, derived from the settings, the push-to-talk
// holders, the device states, the input gate, the audio session, the live room, the assistant's
// floor and the speech side. Nothing here has state of its own: each value is recomputed when an
// input changes.

#include "app/domain/settings/settings.h"
#include "app/features/audio/engagement/mic_engagement.h"
#include "app/features/audio/input_gate/audio_device_states.h"
#include "app/features/audio/input_gate/audio_input_gate.h"
#include "app/features/audio/listener/audio_listener.h"
#include "app/features/session/state/session_provider.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace lintra {

enum class InputLiveness { live, waiting, noInput };
QString textForm(InputLiveness l);  // "InputLiveness.live"

enum class PttButtonState {
    idle,
    preRecording,
    sending,
    processing,
    disabled,
    inputTaken,
    unsupportedLanguage,
    vexaWaiting,
    allMuted
};
enum class MicState { waiting, listening, transcribing, finalising, paused, disabled };

struct MicChrome {
    bool pushToTalkMode = false;
    bool activeLook = false;
    bool vadLook = false;
    bool operator==(const MicChrome&) const = default;
};

// The last source message of a column, as far as the button cares.
struct LastSource {
    QString content;
    bool completed = true;
};

bool canEngageMic(bool unmuted, InputLiveness liveness, const QString& micMode);
PttButtonState derivePttButtonState(const std::optional<LastSource>& lastSource, bool disabled, bool inputTaken,
                                    bool waiting, bool notLive, bool unsupported);
MicChrome micChrome(bool isOwner, const QString& micMode, bool uniMic, MicState micState);

// Everything the projections read, at one moment.
struct MicInputs {
    Settings settings;
    QSet<int> pressed;
    QSet<int> refused;
    bool muteAll = false;
    MicEngagement engagement;
    AudioDeviceStates devices;
    AudioInputGateSnapshot gate;
    QSet<int> activeSpeech;
    PublishedSession session;
    bool assistantBusy = false;
    bool speechHolding = false;
};

InputLiveness inputLiveness(const MicInputs& in, int colN);
PttButtonState columnPttButtonState(const MicInputs& in, int colN);
PttButtonState pttButtonState(const MicInputs& in, int colN);
MicState micState(const MicInputs& in, int colN);
MicChrome micChromeOf(const MicInputs& in, int colN);
bool pttHeld(const MicInputs& in, int colN);
bool areaPttArmed(const MicInputs& in, int colN);
bool uniMicMode(const MicInputs& in);
bool uniMicVad(const MicInputs& in);

// Speech output holds the microphones. Speech output, which stands above, drives it from its
// holding flag. (Whether the assistant has the floor is read from its own holder.)
class SpeechHoldingFeed : public StateHolder<bool> {};
extern const Provider<SpeechHoldingFeed> speechHoldingFeedProvider;
// Speech output prepares, plays or tails a clip, and so keeps every column's input closed unless
// a push-to-talk press barged in; speech output drives it from its state.
class SpeechVoiceFeed : public StateHolder<bool> {};
extern const Provider<SpeechVoiceFeed> speechVoiceFeedProvider;

// The per-column families (created on first use of a column) and the two uni-mic flags.
class MicProjections {
public:
    struct Sources {
        StateHolder<Settings>& settings;
        StateHolder<QSet<int>>& pressed;
        StateHolder<QSet<int>>& refused;
        StateHolder<bool>& muteAll;
        StateHolder<MicEngagement>& engagement;
        StateHolder<AudioDeviceStates>& devices;
        StateHolder<AudioInputGateSnapshot>& gate;
        StateHolder<AudioSessionState>& audioSession;
        StateHolder<PublishedSession>& session;
        StateHolder<bool>& assistantBusy;
        StateHolder<bool>& speechHolding;
    };

    explicit MicProjections(Sources sources);
    ~MicProjections();
    MicProjections(const MicProjections&) = delete;
    MicProjections& operator=(const MicProjections&) = delete;

    StateHolder<InputLiveness>& inputState(int colN) { return column(colN).liveness; }
    StateHolder<PttButtonState>& columnPttButtonState(int colN) { return column(colN).ownButton; }
    StateHolder<PttButtonState>& pttButtonState(int colN) { return column(colN).button; }
    StateHolder<MicState>& micState(int colN) { return column(colN).mic; }
    StateHolder<MicChrome>& micChrome(int colN) { return column(colN).chrome; }
    StateHolder<bool>& pttHeld(int colN) { return column(colN).held; }
    StateHolder<bool>& areaPttArmed(int colN) { return column(colN).armed; }
    StateHolder<bool>& uniMicMode() { return uniMic_; }
    StateHolder<bool>& uniMicVad() { return uniMicVad_; }

    MicInputs inputs() const;

private:
    struct Column {
        Column(const MicInputs& in, int colN) : colN(colN) { recompute(in); }
        void recompute(const MicInputs& in);
        int colN;
        StateHolder<InputLiveness> liveness;
        StateHolder<PttButtonState> ownButton;
        StateHolder<PttButtonState> button;
        StateHolder<MicState> mic;
        StateHolder<MicChrome> chrome;
        StateHolder<bool> held;
        StateHolder<bool> armed;
    };
    Column& column(int colN);
    void recomputeAll();

    Sources s_;
    std::map<int, std::unique_ptr<Column>> columns_;
    StateHolder<bool> uniMic_;
    StateHolder<bool> uniMicVad_;
    std::vector<QMetaObject::Connection> watches_;
};

extern const Provider<MicProjections> micProjectionsProvider;

}  // namespace lintra
