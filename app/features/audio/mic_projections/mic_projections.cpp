/*
 * Derives what each column's microphone and push-to-talk button show from the settings, devices,
 * gate, session and current speech. The free functions work on one MicInputs snapshot and build on
 * each other: inputLiveness feeds columnPttButtonState, that feeds micState, and that feeds
 * micChromeOf. MicProjections watches its source holders, takes a new snapshot when one changes
 * and sets the results in its own holders. Results per column are kept only for columns once asked
 * for through column().
 */
#include "app/features/audio/mic_projections/mic_projections.h"

#include "app/domain/language/language.h"
#include "app/domain/session/session.h"
#include "app/domain/settings/mic_activation_mode.h"
#include "app/domain/settings/channel_maps.h"
#include "app/features/assistant/vexa_busy.h"
#include "app/features/audio/engagement/column_source.h"
#include "app/features/settings/state/setting_provider.h"

namespace lintra {
namespace {

bool isPtt(const MicInputs& in) { return MicActivationMode::isPtt(in.settings.micActivationMode); }
bool isVad(const MicInputs& in) { return MicActivationMode::isVad(in.settings.micActivationMode); }

ColumnSetting columnOf(const MicInputs& in, int colN) { return byColN(in.settings.columnSettings(), colN); }

std::optional<LastSource> lastSourceOf(const MicInputs& in, int colN) {
    if (!in.session) return std::nullopt;
    const Column* column = in.session->getColumnById(colN);
    if (!column) return std::nullopt;
    // Walks back from the end of the list, so the last source cell is the one found, completed or
    // not.
    for (auto it = column->chatList.crbegin(); it != column->chatList.crend(); ++it) {
        if (it->role == CellRole::source) return LastSource{it->content, it->completed};
    }
    return std::nullopt;
}

}  // namespace

QString textForm(InputLiveness l) {
    switch (l) {
        case InputLiveness::live: return QStringLiteral("InputLiveness.live");
        case InputLiveness::waiting: return QStringLiteral("InputLiveness.waiting");
        case InputLiveness::noInput: return QStringLiteral("InputLiveness.noInput");
    }
    return {};
}

bool canEngageMic(bool unmuted, InputLiveness liveness, const QString& micMode) {
    if (liveness != InputLiveness::live) return false;
    // Muting blocks the microphone in VAD mode only; in other modes a live input is enough.
    return MicActivationMode::isVad(micMode) ? unmuted : true;
}

PttButtonState derivePttButtonState(const std::optional<LastSource>& lastSource, bool disabled, bool inputTaken,
                                    bool waiting, bool notLive, bool unsupported) {
    // The order of the checks is the priority: waiting hides an unsupported language, which in
    // turn hides disabled.
    if (waiting) return PttButtonState::vexaWaiting;
    if (unsupported) return PttButtonState::unsupportedLanguage;
    if (disabled) return PttButtonState::disabled;
    const bool hasText = lastSource && !lastSource->content.trimmed().isEmpty();
    const bool pending = hasText && !lastSource->completed;
    // While the column is open, completed text still gives sending. Once it is closed, only text
    // not yet completed gives processing; completed or blank text gives idle.
    if (!notLive) return hasText ? PttButtonState::sending : PttButtonState::preRecording;
    if (inputTaken) return PttButtonState::inputTaken;
    return pending ? PttButtonState::processing : PttButtonState::idle;
}

MicChrome micChrome(bool isOwner, const QString& micMode, bool uniMic, MicState state) {
    const bool on = state == MicState::listening || state == MicState::transcribing || state == MicState::finalising;
    const bool onOrPaused = on || state == MicState::paused;
    const bool vad = MicActivationMode::isVad(micMode);
    MicChrome c;
    c.pushToTalkMode = micMode == MicActivationMode::pushToTalk;
    // Under uniMic only the owner column in VAD mode looks active, and a pause ends that look
    // though vadLook stays. Without uniMic a paused column keeps its active look.
    c.activeLook = uniMic ? (on && vad && isOwner) : onOrPaused;
    c.vadLook = vad && onOrPaused && (!uniMic || isOwner);
    return c;
}

InputLiveness inputLiveness(const MicInputs& in, int colN) {
    const ColumnSetting column = columnOf(in, colN);
    // A column with id -1 has no input, whatever the devices report.
    if (column.id == -1) return InputLiveness::noInput;
    const std::optional<ColumnSource> source = resolveColumnSource(column, in.settings);
    if (!source) return InputLiveness::noInput;
    auto it = in.devices.constFind(source->deviceId);
    if (it == in.devices.cend()) {
        // The state may not be stored under the resolved id, so the configured id is tried next:
        // the column's own, or the settings' one when the column names none.
        it = in.devices.constFind(column.sourceDeviceId.isEmpty() ? in.settings.audioDeviceId : column.sourceDeviceId);
    }
    // From here on a source is known, so whatever is missing counts as waiting; noInput is left to
    // columns without a source.
    if (it == in.devices.cend()) return InputLiveness::waiting;
    const auto* ready = std::get_if<AudioReady>(&*it);
    if (!ready) return InputLiveness::waiting;
    // With active channels {0, 1} a column on channel 2 waits; when the set is absent, no channel
    // is checked.
    if (ready->activeChannels && !ready->activeChannels->contains(source->nativeChannel)) return InputLiveness::waiting;
    return InputLiveness::live;
}

PttButtonState columnPttButtonState(const MicInputs& in, int colN) {
    const ColumnSetting column = columnOf(in, colN);
    const bool unsupported = !Language::isAudioInputSupported(column.language);
    const InputLiveness liveness = inputLiveness(in, colN);
    // A gate that does not accept disables the column in every mode, muted or not.
    const bool disabled = in.gate.accepting ? !canEngageMic(!column.mute, liveness, in.settings.micActivationMode) : true;
    // Shown only after this column's press was refused, and only as long as pttInputTaken still
    // holds.
    const bool inputTaken = isPtt(in) && in.refused.contains(colN) && pttInputTaken(in.pressed, colN, in.settings);
    bool othersSpeaking = false;
    // The column's own speech does not make it wait: if only column 1 speaks, column 2 waits in
    // vexaMode and column 1 does not.
    for (int c : in.activeSpeech) othersSpeaking = othersSpeaking || c != colN;
    const bool waiting = in.assistantBusy || (in.settings.vexaMode && othersSpeaking);
    // A press opens the column in push-to-talk mode; in other modes being unmuted does.
    const bool notLive = isPtt(in) ? !in.pressed.contains(colN) : column.mute;
    return derivePttButtonState(lastSourceOf(in, colN), disabled, inputTaken, waiting, notLive, unsupported);
}

PttButtonState pttButtonState(const MicInputs& in, int colN) {
    return in.muteAll ? PttButtonState::allMuted : columnPttButtonState(in, colN);
}

// Works back from the button state, so the microphone follows the same priorities as the button.
MicState micState(const MicInputs& in, int colN) {
    // The mic shows the column's own state under the mute-all hold.
    const PttButtonState b = columnPttButtonState(in, colN);
    const bool speaking = in.activeSpeech.contains(colN) || in.pressed.contains(colN);
    switch (b) {
        case PttButtonState::preRecording:
        case PttButtonState::sending: return speaking ? MicState::transcribing : MicState::listening;
        case PttButtonState::processing: return MicState::finalising;
        case PttButtonState::disabled: {
            // The single disabled button state is split by cause again: a source that is not
            // ready, a muted column with live input in VAD mode, or anything else, such as a
            // closed gate over an unmuted column.
            const InputLiveness liveness = inputLiveness(in, colN);
            if (liveness == InputLiveness::waiting) return MicState::waiting;
            if (liveness == InputLiveness::live && isVad(in) && columnOf(in, colN).mute) return MicState::paused;
            return MicState::disabled;
        }
        case PttButtonState::unsupportedLanguage: return MicState::disabled;
        case PttButtonState::idle:
        case PttButtonState::inputTaken:
        case PttButtonState::vexaWaiting:
        // columnPttButtonState does not return allMuted; that value comes from pttButtonState.
        case PttButtonState::allMuted: return MicState::listening;
    }
    return MicState::listening;
}

MicChrome micChromeOf(const MicInputs& in, int colN) {
    const bool uniMic = uniMicMode(in);
    bool isOwner = true;
    // Under uniMic the resolved active column is the one owner in VAD mode; otherwise any pressed
    // column counts as owner.
    if (uniMic) isOwner = isVad(in) ? colN == in.settings.resolvedVadActiveColumn() : in.pressed.contains(colN);
    return micChrome(isOwner, in.settings.micActivationMode, uniMic, micState(in, colN));
}

bool pttHeld(const MicInputs& in, int colN) {
    // A press counts in push-to-talk mode only, while a hold recorded in the engagement counts in
    // every mode.
    if (isPtt(in) && in.pressed.contains(colN)) return true;
    return heldColumn(in.engagement) == colN;
}

bool areaPttArmed(const MicInputs& in, int colN) {
    const PttButtonState b = pttButtonState(in, colN);
    if (b == PttButtonState::unsupportedLanguage || b == PttButtonState::vexaWaiting || b == PttButtonState::allMuted) {
        return false;
    }
    if (in.speechHolding) return false;
    // VAD mode checks the gate and the input itself instead of the disabled button state: a muted
    // column is disabled there, yet it can still be armed here.
    if (isVad(in)) {
        if (!in.gate.accepting) return false;
        const std::optional<int> held = heldColumn(in.engagement);
        // A hold on another column disarms this one; a hold on this column leaves it armed.
        if (held && *held != colN) return false;
        // Under uniMic the active column's input decides: with column 2 active, arming column 5
        // depends on whether column 2 is live.
        const int voiced = uniMicMode(in) ? in.settings.resolvedVadActiveColumn() : colN;
        return inputLiveness(in, voiced) == InputLiveness::live;
    }
    return b != PttButtonState::disabled;
}

bool uniMicMode(const MicInputs& in) { return in.settings.microphoneMode == MicrophoneMode::uniMic; }
bool uniMicVad(const MicInputs& in) { return uniMicMode(in) && isVad(in); }

const Provider<SpeechHoldingFeed> speechHoldingFeedProvider{
    "speechHoldingFeed", [](Container&) { return std::make_unique<SpeechHoldingFeed>(); }};
const Provider<SpeechVoiceFeed> speechVoiceFeedProvider{
    "speechVoiceFeed", [](Container&) { return std::make_unique<SpeechVoiceFeed>(); }};

void MicProjections::Column::recompute(const MicInputs& in) {
    // All values come from the same snapshot, so they cannot disagree about the inputs they were
    // derived from.
    liveness.setState(lintra::inputLiveness(in, colN));
    ownButton.setState(lintra::columnPttButtonState(in, colN));
    button.setState(lintra::pttButtonState(in, colN));
    mic.setState(lintra::micState(in, colN));
    chrome.setState(lintra::micChromeOf(in, colN));
    held.setState(lintra::pttHeld(in, colN));
    armed.setState(lintra::areaPttArmed(in, colN));
}

MicProjections::MicProjections(Sources sources) : s_(sources) {
    // No column exists yet, so only the two mode flags need a first value; each column gets its
    // own when it is created.
    const MicInputs in = inputs();
    uniMic_.setState(lintra::uniMicMode(in));
    uniMicVad_.setState(lintra::uniMicVad(in));
    const std::vector<HolderSignals*> all{&s_.settings,   &s_.pressed, &s_.refused, &s_.muteAll,
                                          &s_.engagement, &s_.devices, &s_.gate,    &s_.audioSession,
                                          &s_.session,    &s_.assistantBusy, &s_.speechHolding};
    for (HolderSignals* h : all) watches_.push_back(QObject::connect(h, &HolderSignals::changed, [this] { recomputeAll(); }));
}

MicProjections::~MicProjections() {
    // The connections capture this and have no context object, so Qt would not drop them with it.
    // Left connected, the next source change would call into a destroyed object.
    for (const auto& c : watches_) QObject::disconnect(c);
}

MicInputs MicProjections::inputs() const {
    MicInputs in;
    in.settings = s_.settings.state();
    in.pressed = s_.pressed.state();
    in.refused = s_.refused.state();
    in.muteAll = s_.muteAll.state();
    in.engagement = s_.engagement.state();
    in.devices = s_.devices.state();
    in.gate = s_.gate.state();
    in.activeSpeech = s_.audioSession.state().activeSpeechColumnIds;
    in.session = s_.session.state();
    in.assistantBusy = s_.assistantBusy.state();
    in.speechHolding = s_.speechHolding.state();
    return in;
}

MicProjections::Column& MicProjections::column(int colN) {
    auto it = columns_.find(colN);
    // Created on first use from the current inputs, then kept up to date by recomputeAll. The map
    // holds a pointer, so the returned reference stays valid as more columns are added.
    if (it == columns_.end()) it = columns_.emplace(colN, std::make_unique<Column>(inputs(), colN)).first;
    return *it->second;
}

void MicProjections::recomputeAll() {
    const MicInputs in = inputs();
    uniMic_.setState(lintra::uniMicMode(in));
    uniMicVad_.setState(lintra::uniMicVad(in));
    for (auto& [colN, c] : columns_) c->recompute(in);
}

const Provider<MicProjections> micProjectionsProvider{"micProjections", [](Container& c) {
    // The holders are matched to Sources by position, so a source added or moved there must be
    // added or moved here too.
    return std::make_unique<MicProjections>(MicProjections::Sources{
        c.read(settingProvider), c.read(pttTriggeredProvider), c.read(pttRefusedProvider), c.read(muteAllHoldProvider),
        c.read(micEngagementProvider), c.read(audioDeviceStatesProvider), c.read(audioInputGateProvider),
        c.read(audioListenerProvider), c.read(sessionProvider), c.read(vexaIsBusyProvider),
        c.read(speechHoldingFeedProvider)});
}};

}  // namespace lintra
