// The setters of the settings holder: microphones, speech, assistant, logging, one column, and
// display. Committed setters go through the one commit path; direct ones publish and ask for a save.
#include "app/features/settings/state/setting_provider.h"

#include "app/design/theme/colour_theme.h"
#include "app/domain/settings/finalise_mode.h"
#include "app/domain/settings/ink_unit.h"
#include "app/domain/settings/line_scroll.h"
#include "app/domain/settings/line_spacing.h"
#include "app/domain/settings/row_sync.h"
#include "app/domain/settings/speak_method.h"
#include "app/domain/settings/speak_reading.h"
#include "app/domain/settings/stt_mode.h"
#include "app/domain/settings/translate_mode.h"
#include "app/domain/settings/channel_maps.h"
#include "app/infrastructure/gateway/capabilities/capabilities.h"
#include "app/infrastructure/gateway/config/device_description.h"
#include "app/features/settings/state/camera_devices.h"
#include "app/features/settings/state/input_options.h"
#include "platform/toolkit/async.h"

#include <algorithm>

namespace lintra {

namespace {

// Setters build the next record with this: it copies the whole record, replaces one member through
// the member pointer and returns the copy. The current record is untouched until the result is
// handed to publish or commitSettings. T is deduced from both the field and the value, so the two
// types must match exactly or the call does not compile.
template <typename T>
Settings with(const Settings& s, T Settings::*field, T value) {
    Settings out = s;
    out.*field = std::move(value);
    return out;
}

}  // namespace

// ---- microphones ------------------------------------------------------------------------------

void SettingProvider::changeMicActivationMode(const QString& mode) {
    // Copied before the first publish replaces the record, because the event at the end logs the
    // old mode beside the new one.
    const QString previous = state().micActivationMode;
    publish(with(state(), &Settings::micActivationMode, mode));
    // With one selected channel the columns take the default channel map of the new mode. state()
    // is read again here so that the map is built on the record that already holds that mode.
    if (selectedChannelCount() == 1) {
        const Settings& s = state();
        publish(s.withVisibleColumns(withDefaultChannelMap(s.columnSettings(), 1, mode, s.resolvedVadActiveColumn())));
    }
    // A voice-detecting mode starts with every microphone open, any other mode with every
    // microphone muted.
    if (MicActivationMode::isVad(mode)) {
        unmuteAll();
    } else {
        muteAll();
    }
    events().info(QStringLiteral("MicActivationModeChanged"),
                  {{QStringLiteral("value"), mode}, {QStringLiteral("prev"), previous}});
    // Needed although muteAll and unmuteAll save too: those ask for a save only once ready_ is
    // set, while this one asks in either case.
    save();
}

void SettingProvider::setMicrophoneMode(MicrophoneMode mode) {
    // Leaving here keeps an unchanged mode out of the event log as well as out of the commit path.
    if (mode == state().microphoneMode) return;
    commitSettings(with(state(), &Settings::microphoneMode, mode), QStringLiteral("microphone_mode"));
    events().info(QStringLiteral("MicrophoneModeChanged"), {{QStringLiteral("value"), wireString(mode)}});
}

void SettingProvider::setVadActiveColumn(int column) {
    // An id of -1 marks a column that was not found; the active column must not point at one.
    if (state().getColumnSetting(column).id == -1) return;
    // The new active column, the channel map and the unmuting are gathered in one copy and
    // published once, so followers do not see a half-changed record.
    Settings next = with(state(), &Settings::vadActiveColumn, column);
    // Only a single selected channel in a voice-detecting mode is mapped again; otherwise the
    // columns keep the channels they have.
    const bool remapped = selectedChannelCount() == 1 && MicActivationMode::isVad(next.micActivationMode);
    if (remapped) {
        next = next.withVisibleColumns(withDefaultChannelMap(next.columnSettings(), 1, next.micActivationMode, column));
    }
    publish(next.unmuteAll());
    events().info(QStringLiteral("VadActiveColumnChanged"),
                  {{QStringLiteral("value"), logValue(column)}, {QStringLiteral("remapped"), remapped}});
    save();
}

// Takes the direct path. The save waits on ready_, so a call made before the holder is ready
// changes the record without asking for a write.
void SettingProvider::muteAll() {
    publish(state().muteAll());
    if (ready_) save();
}

void SettingProvider::unmuteAll() {
    publish(state().unmuteAll());
    if (ready_) save();
}

void SettingProvider::toggleMute(int column) {
    publish(state().toggleMute(column));
    save();
}

// Sets the flag rather than flipping it, so muting a muted column leaves it muted. For an unknown
// column nothing is published.
void SettingProvider::mute(int column) {
    EventLog::col(appLog(engine_), state().colDisplayNumber(column)).debug(QStringLiteral("MicMuted"));
    ColumnSetting c = state().getColumnSetting(column);
    if (c.id != -1) {
        c.mute = true;
        publish(state().copyWithColumnSettings(c));
    }
    save();
}

void SettingProvider::unmute(int column) {
    const ColumnSetting c = state().getColumnSetting(column);
    EventLog::col(appLog(engine_), state().colDisplayNumber(column))
        .debug(QStringLiteral("MicUnmuted"), {{QStringLiteral("lang"), c.language}, {QStringLiteral("ch"), logValue(c.channel)}});
    publish(state().toggleMute(column));
    save();
}

// The new binding is in the record before the audio port is asked to reconcile its sources.
// Nothing of the holder is used after that wait, so alive_ need not be checked.
QCoro::Task<> SettingProvider::applyColumnInput(ColumnSetting column) {
    events().info(QStringLiteral("ColumnInputChanged"), {{QStringLiteral("column"), logValue(state().colDisplayNumber(column.id))},
                                                         {QStringLiteral("device"), column.sourceDeviceId},
                                                         {QStringLiteral("channel"), logValue(column.channel)}});
    setColumnSetting(column);
    co_await audio().reconcileInputSources();
}

// Binds one device and channel across the visible columns. The id is taken by value because it is
// used again after a suspension, when the caller's string may be gone.
QCoro::Task<> SettingProvider::applyUniMicInput(QString deviceId, int channel) {
    // The coroutine keeps its own share of the flag. After a wait the holder may be destroyed, and
    // reading alive_ through it would then touch freed memory.
    const std::shared_ptr<bool> alive = alive_;
    // An empty id skips both the device change and the later reconcile, but the binding below is
    // still written with that empty id.
    if (!deviceId.isEmpty()) {
        // Tasks with by-value arguments are made before the co_await: GCC 12 mishandles
        // temporaries inside a co_await expression.
        QCoro::Task<AudioDeviceChange> change = audio().changeAudioDevice(deviceId, false);
        co_await std::move(change);
        if (!*alive) co_return;
    }
    // Read only after the wait, so that settings changed while the device was switching are
    // carried into the new record. A reference taken earlier could be stale.
    const Settings& s = state();
    publish(s.withVisibleColumns(applyUniMicBinding(s.columnSettings(), channel, deviceId)));
    save();
    if (!deviceId.isEmpty()) co_await audio().reconcileInputSources();
}

// Lets the audio port pick an app source, then binds its channel 1 either to the given column or,
// without a column, to all visible columns through applyUniMicInput.
QCoro::Task<> SettingProvider::pickAndBindAppAudioSource(std::optional<ColumnSetting> column) {
    const std::shared_ptr<bool> alive = alive_;
    const std::optional<InputDevice> device = co_await audio().pickAndAddAppAudioSource();
    // The flag is tested first. No device means there is nothing to bind, and the record stays as
    // it was.
    if (!*alive || !device) co_return;
    if (!column) {
        QCoro::Task<> bindAll = applyUniMicInput(device->id, 1);
        co_await std::move(bindAll);
        co_return;
    }
    ColumnSetting c = *column;
    c.channel = 1;
    c.sourceDeviceId = device->id;
    // The display name goes with the binding: a device with an empty id gets an empty name, any
    // other the label of its channel 1.
    c.sourceDisplayName = device->id.isEmpty() ? QString() : inputChannelLabel(engine_, device->label(), 1);
    QCoro::Task<> bindColumn = applyColumnInput(std::move(c));
    co_await std::move(bindColumn);
}

void SettingProvider::setChannelGain(const QString& deviceId, int channel, double gainDb) {
    // Channels count from 1 here, so 0 and negative numbers are refused, as is a gain without a
    // device.
    if (deviceId.isEmpty() || channel < 1) return;
    // Gain is held between -60 and 24 dB: a request for 30 becomes 24, and one for -80 becomes
    // -60.
    const double gain = std::clamp(gainDb, -60.0, 24.0);
    Settings next = state();
    // The key joins the engine's form of the device id with the channel counted from 1. Inserting
    // again under the same key replaces the old gain.
    next.channelGainDb.insert(inputKey(toEngineId(deviceId), channel), gain);
    publish(std::move(next));
    save();
    // The engine call counts channels from 0, so channel 1 is passed as 0. It gets the clamped
    // gain, the same number the record holds.
    audio().setEngineChannelGain(deviceId, channel - 1, gain);
}

void SettingProvider::addCutBinding(const QString& id) {
    // Keeps each id in the list at most once; a repeat ends here without a commit.
    if (state().cutBindings.contains(id)) return;
    QStringList list = state().cutBindings;
    list << id;
    commitSettings(with(state(), &Settings::cutBindings, list), QStringLiteral("cut_binding"));
}

void SettingProvider::removeCutBinding(const QString& id) {
    QStringList list = state().cutBindings;
    // Removes every occurrence; an id that is not in the list leaves the list as it was.
    list.removeAll(id);
    commitSettings(with(state(), &Settings::cutBindings, list), QStringLiteral("cut_binding"));
}

// ---- speech handling, assistant, logging --------------------------------------------------------

void SettingProvider::setStopVadFollowingPtt(bool on) {
    commitSettings(with(state(), &Settings::stopVadFollowingPtt, on), QStringLiteral("stop_vad_following_ptt_toggle"));
}
void SettingProvider::setWhisperDuration(double seconds) { commitSettings(with(state(), &Settings::whisperDuration, seconds)); }
// The mode is normalized before it is stored, so the record holds the normalizer's result and not
// the caller's raw text. The translate, finalise, speak method and speak reading setters below do
// the same.
void SettingProvider::setSttMode(const QString& mode) {
    commitSettings(with(state(), &Settings::sttMode, SttMode::normalize(mode)), QStringLiteral("stt_mode"));
}
void SettingProvider::setTranslateMode(const QString& mode) {
    commitSettings(with(state(), &Settings::translateMode, TranslateMode::normalize(mode)), QStringLiteral("translate_mode"));
}
void SettingProvider::setFinaliseMode(const QString& mode) {
    commitSettings(with(state(), &Settings::finaliseMode, FinaliseMode::normalize(mode)), QStringLiteral("finalise_mode"));
}
void SettingProvider::setSpeakMethod(const QString& method) {
    commitSettings(with(state(), &Settings::speakMethod, SpeakMethod::normalize(method)), QStringLiteral("speak_method"));
}
void SettingProvider::setSpeakReading(const QString& reading) {
    commitSettings(with(state(), &Settings::speakReading, SpeakReading::normalize(reading)), QStringLiteral("speak_reading"));
}
void SettingProvider::setSpeakMenuHintShown() {
    // The flag only goes from false to true here, so later calls have nothing to do.
    if (state().speakMenuHintShown) return;
    commitSettings(with(state(), &Settings::speakMenuHintShown, true), QStringLiteral("speak_menu_hint"));
}

void SettingProvider::setVexaMode(bool on) {
    // Half of a rule kept with setVexaModeDisabled: the mode is not on while it is disabled.
    // Turning it off is allowed at any time.
    if (on && state().vexaModeDisabled) throw SettingsStateError("setVexaMode(true) while V-Mode is disabled");
    commitSettings(with(state(), &Settings::vexaMode, on), QStringLiteral("vexa_mode"));
}

void SettingProvider::setVexaModeDisabled(bool disabled) {
    Settings next = with(state(), &Settings::vexaModeDisabled, disabled);
    // The other half of the rule: disabling also turns the mode off, in the same record, so the
    // two flags are not published as both true. Lifting the block leaves the mode off until
    // setVexaMode turns it on.
    if (disabled) next.vexaMode = false;
    commitSettings(std::move(next), QStringLiteral("vexa_mode_disabled"));
}

void SettingProvider::setRoomPersona(const QString& personaId) {
    // Choosing a persona for the room also drops the personas set on single columns, in the same
    // commit; otherwise those columns would keep their own choice.
    commitSettings(with(state(), &Settings::translatePromptId, personaId).clearAllColumnPersonas());
}

void SettingProvider::setAiLogging(bool on) { commitSettings(with(state(), &Settings::aiLogging, on), QStringLiteral("ai_logging")); }

void SettingProvider::setAiSpeechLogging(bool on) {
    const Capabilities& caps = engine_.read(capabilitiesProvider).state();
    Settings next = with(state(), &Settings::aiSpeechLogging, on);
    // The choice is also remembered under the current pass, but only when that pass has speech
    // logging on by default. The test of passId must come first, since it is dereferenced for the
    // key.
    if (caps.passId && caps.speechLog == SpeechLogGrant::defaultOn) next.speechLogChoice.insert(*caps.passId, on);
    commitSettings(std::move(next), QStringLiteral("ai_speech_logging"));
}

void SettingProvider::setSentryLogLevel(const QString& level) { commitSettings(with(state(), &Settings::sentryLogLevel, level)); }
void SettingProvider::setLogUploadEnabled(bool on) {
    commitSettings(with(state(), &Settings::logUploadEnabled, on), QStringLiteral("log_upload_toggle"));
}

void SettingProvider::recordVexaLocationConsent(const QString& passId) {
    // The consent value and the pass it was given for change in one record, so neither is stored
    // without the other.
    Settings next = with(state(), &Settings::vexaLocationConsent, 1);
    next.vexaLocationConsentPass = passId;
    commitSettings(std::move(next), QStringLiteral("vexa_location_consent"));
}

void SettingProvider::deleteVexaLocationConsent() {
    // Clears the value and the pass together, so no consent of 0 is left beside an old pass id.
    // The write is started with saveNow because this setter cannot wait for it or answer for a
    // failure.
    Settings next = with(state(), &Settings::vexaLocationConsent, 0);
    next.vexaLocationConsentPass = QString();
    commitSettings(std::move(next), QStringLiteral("vexa_location_consent"));
    // A withdrawal reaches the file at once, not after the debounce.
    spawn(engine_.scheduler(), saveNow());
}

void SettingProvider::setVexaLocationAskedPass(const QString& passId) {
    commitSettings(with(state(), &Settings::vexaLocationAskedPass, passId), QStringLiteral("vexa_location_asked"));
}

// ---- one column -----------------------------------------------------------------------------------

void SettingProvider::setColumnSetting(const ColumnSetting& column) { commitSettings(state().copyWithColumnSettings(column)); }

// Looks up a column, lets the callback change a copy, and commits that copy through
// setColumnSetting. The body stands in this source file, so a call from another source file would
// not link.
template <typename Edit>
void SettingProvider::editColumn(int id, Edit edit) {
    ColumnSetting c = state().getColumnSetting(id);
    // An unknown id is dropped silently and the callback does not run.
    if (c.id == -1) return;
    edit(c);
    setColumnSetting(c);
}

void SettingProvider::setColumnLanguage(int id, const QString& code) {
    ColumnSetting c = state().getColumnSetting(id);
    // Choosing the language the column already has also leaves the recent list in its old order.
    if (c.id == -1 || code == c.language) return;
    c.language = code;
    Settings next = state().copyWithColumnSettings(c);
    // The list goes into the same commit as the column. Choosing fr with de, en, fr stored gives
    // fr, de, en: the value moves to the front and its old entry is dropped.
    next.recentLanguages = withRecentValue(state().recentLanguages, code);
    commitSettings(std::move(next));
}

void SettingProvider::setColumnLanguageAuto(int id, bool on) {
    ColumnSetting c = state().getColumnSetting(id);
    // Compares before committing, so a repeated value does not reach the commit path with its tag.
    if (c.id == -1 || c.languageAuto == on) return;
    c.languageAuto = on;
    commitSettings(state().copyWithColumnSettings(c), QStringLiteral("column_language_auto"));
}

void SettingProvider::setColumnChannel(int id, int channel) { editColumn(id, [&](ColumnSetting& c) { c.channel = channel; }); }
void SettingProvider::setColumnName(int id, const QString& name) { editColumn(id, [&](ColumnSetting& c) { c.name = name; }); }
void SettingProvider::setColumnPersona(int id, const QString& personaId) {
    editColumn(id, [&](ColumnSetting& c) { c.persona = personaId; });
}
void SettingProvider::setColumnLineSpacingEm(int id, std::optional<double> em) {
    // No value clears the column's own spacing; a given value is normalized first, as the setting
    // for all columns is.
    editColumn(id, [&](ColumnSetting& c) { c.lineSpacingEm = em ? std::optional<double>(LineSpacing::normalize(*em)) : std::nullopt; });
}
void SettingProvider::setColumnAudioOnly(int id, bool on) { editColumn(id, [&](ColumnSetting& c) { c.audioOnly = on; }); }
void SettingProvider::setColumnAutoSpeak(int id, bool on) { editColumn(id, [&](ColumnSetting& c) { c.autoSpeak = on; }); }
void SettingProvider::setColumnFlip(int id, bool on) { editColumn(id, [&](ColumnSetting& c) { c.flip = on; }); }
void SettingProvider::setColumnRotate(int id, bool on) { editColumn(id, [&](ColumnSetting& c) { c.rotate = on; }); }
void SettingProvider::setColumnPlainMode(int id, bool on) { editColumn(id, [&](ColumnSetting& c) { c.plainMode = on; }); }

// Shared path of the three detection setters. The update is a plain function pointer, so the
// lambdas passed in cannot capture anything; the number travels as its own argument.
void SettingProvider::setColumnVadParam(int id, void (*update)(ColumnSetting&, double), double value) {
    ColumnSetting c = state().getColumnSetting(id);
    // Tested before the one-microphone branch, so an unknown id changes no column even when the
    // value would be written to all of them.
    if (c.id == -1) return;
    if (isUniMic()) {
        // One microphone carries the same detection values in every column.
        ColumnSettingsList live = state().columnSettings();
        // The list is a copy of the visible columns. All are changed first and then committed as
        // one record, not one commit for each column.
        for (auto& col : live) update(col, value);
        commitSettings(state().withVisibleColumns(live));
        return;
    }
    update(c, value);
    setColumnSetting(c);
}

void SettingProvider::setColumnSpeechDetectThreshold(int id, double threshold) {
    setColumnVadParam(id, [](ColumnSetting& c, double v) { c.speechDetectThreshold = v; }, threshold);
}
void SettingProvider::setColumnGapDetection(int id, double seconds) {
    setColumnVadParam(id, [](ColumnSetting& c, double v) { c.gapDetection = v; }, seconds);
}
void SettingProvider::setColumnSpeechMinTime(int id, double seconds) {
    setColumnVadParam(id, [](ColumnSetting& c, double v) { c.speechMinTime = v; }, seconds);
}

// Grows by calling addColumn, or shrinks by moving columns from the end of the visible list to the
// hidden ones, with their settings kept. An equal count changes nothing.
void SettingProvider::setColumnCount(int wanted) {
    const ColumnSettingsList live = state().columnSettings();
    // Between 1 and the column limit: a wish for 0 gives 1. std::clamp needs its bounds in order,
    // so columnLimit() must not fall below 1.
    const int target = std::clamp(wanted, 1, columnLimit());
    if (target > live.size()) {
        // Runs once for each missing column: from 2 to 4 it calls addColumn twice. The size comes
        // from the copy taken above, so it does not shift while columns are being added.
        for (int i = int(live.size()); i < target; ++i) addColumn();
    } else if (target < live.size()) {
        ColumnSettingsList retired = state().hiddenColumns();
        // With five visible columns and a target of 3, the last two are appended after the columns
        // already hidden, and the first three stay visible in their order.
        retired << live.mid(target);
        commitSettings(state().withColumns(retired, live.mid(0, target)));
    }
}

// ---- display, theme, audience window ---------------------------------------------------------

void SettingProvider::setTheme(const QString& key) {
    // A key without a colour theme is ignored and the present theme stays. setDesignTheme below
    // stores its id without such a test.
    if (!ColourTheme::getTheme(key)) return;
    commitSettings(with(state(), &Settings::theme, key));
}
void SettingProvider::setDesignTheme(const QString& id) { commitSettings(with(state(), &Settings::designTheme, id)); }

void SettingProvider::setUiLocale(const QString& tag) {
    Settings next = with(state(), &Settings::uiLocale, tag);
    // The locale and its recent list change in one commit. An empty tag is stored as the locale
    // but adds nothing to the list.
    next.recentUiLocales = withRecentValue(state().recentUiLocales, tag);
    commitSettings(std::move(next), QStringLiteral("ui_locale"));
}

// This scale and the sidebar, header and audience window scales are stored as given; no range is
// applied here, so callers must pass a usable number.
void SettingProvider::setUiSizeScaler(double scale) { commitSettings(with(state(), &Settings::uiSizeScaler, scale)); }
void SettingProvider::setDesktopSidebarScale(double scale) { commitSettings(with(state(), &Settings::desktopSidebarScale, scale)); }
void SettingProvider::setExternalHeaderScale(double scale) { commitSettings(with(state(), &Settings::externalHeaderScale, scale)); }
void SettingProvider::setExternalImmersiveMode(bool on) { commitSettings(with(state(), &Settings::externalImmersiveMode, on)); }
void SettingProvider::setExternalRowSync(const QString& mode) {
    // Gives the normalizer onScrollBack as a second argument, which setRowSync for the main window
    // leaves out, so the two settings need not treat the same text alike.
    commitSettings(with(state(), &Settings::externalRowSync, RowSync::normalize(mode, RowSync::onScrollBack.toString())),
                   QStringLiteral("external_row_sync"));
}
void SettingProvider::setExternalScrollSync(bool on) { commitSettings(with(state(), &Settings::externalScrollSync, on)); }
void SettingProvider::setExternalUiSizeScaler(double scale) { commitSettings(with(state(), &Settings::externalUiSizeScaler, scale)); }
void SettingProvider::setFrostEnabled(bool on) { commitSettings(with(state(), &Settings::frostEnabled, on), QStringLiteral("frost_toggle")); }
void SettingProvider::setGesturesEnabled(bool on) {
    commitSettings(with(state(), &Settings::gesturesEnabled, on), QStringLiteral("gestures_toggle"));
}
void SettingProvider::setGraphicEffectsEnabled(bool on) {
    commitSettings(with(state(), &Settings::graphicEffectsEnabled, on), QStringLiteral("graphic_effects_toggle"));
}
void SettingProvider::setTouchFeedbackEnabled(bool on) {
    commitSettings(with(state(), &Settings::touchFeedbackEnabled, on), QStringLiteral("touch_feedback_toggle"));
}
void SettingProvider::setTranscriptionAnimation(bool on) {
    commitSettings(with(state(), &Settings::transcriptionAnimation, on), QStringLiteral("transcription_animation"));
}
void SettingProvider::setTranscriptionAnimationUnit(const QString& unit) {
    commitSettings(with(state(), &Settings::transcriptionAnimationUnit, InkUnit::normalize(unit)),
                   QStringLiteral("transcription_animation_unit"));
}
void SettingProvider::setLineScrollMs(double ms) {
    // The duration is normalized before it is stored, so the stored number can differ from the one
    // passed in.
    commitSettings(with(state(), &Settings::lineScrollMs, LineScroll::normalize(ms)), QStringLiteral("line_scroll_ms"));
}
void SettingProvider::setLineSpacingEm(double em) {
    commitSettings(with(state(), &Settings::lineSpacingEm, LineSpacing::normalize(em)), QStringLiteral("line_spacing_em"));
}
void SettingProvider::setLineSpacingPerColumn(bool on) {
    commitSettings(with(state(), &Settings::lineSpacingPerColumn, on), QStringLiteral("line_spacing_per_column"));
}
void SettingProvider::setRowSync(const QString& mode) {
    commitSettings(with(state(), &Settings::rowSync, RowSync::normalize(mode)), QStringLiteral("row_sync"));
}
void SettingProvider::setVideoBackdropFps(const QString& fps) {
    commitSettings(with(state(), &Settings::videoBackdropFps, fps), QStringLiteral("video_backdrop_fps"));
}
void SettingProvider::setLanguageLabelStyle(const QString& style) {
    commitSettings(with(state(), &Settings::languageLabelStyle, style), QStringLiteral("language_label_style"));
}
void SettingProvider::setColumnLanguageListStyle(LanguageLabelStyle style) {
    // The enum is stored as its text key, whereas setLanguageLabelStyle above takes text and
    // stores it unchanged.
    commitSettings(with(state(), &Settings::columnLanguageListStyle, labelStyleKey(style)),
                   QStringLiteral("column_language_list_style"));
}
void SettingProvider::setRememberedSections(std::optional<StringKeyMap<bool>> sections) {
    // Replaces the whole map and merges nothing: sections missing from the argument are forgotten,
    // and passing no map clears what was remembered.
    commitSettings(with(state(), &Settings::rememberedSections, std::move(sections)));
}

// ---- device name and camera -------------------------------------------------------------------

void SettingProvider::setDeviceLabel(const QString& label) {
    // The label is cleaned before it is stored, so the record can hold a different text from the
    // one typed.
    commitSettings(with(state(), &Settings::deviceLabel, sanitizeDeviceLabel(label)), QStringLiteral("device_label"));
}

void SettingProvider::setCameraDevice(const QString& id) { commitSettings(with(state(), &Settings::cameraDeviceId, id)); }

void SettingProvider::checkCameraDevice() {
    CameraDevicesNotifier& cameras = engine_.read(cameraDevicesProvider);
    // Must come before the test, or the stored id would be judged against an old list of cameras.
    cameras.refresh();
    if (cameras.isCameraIdValid(state().cameraDeviceId)) return;
    // The replacement goes through the normal setter, so it is committed like a choice made by the
    // user.
    setCameraDevice(cameras.getDefaultCameraId());
    appLog(engine_).get(QStringLiteral("settings.camera")).warn(QStringLiteral("cameraDeviceId not found; set default"));
}

// Hands out the options the camera notifier holds and does not ask for a refresh;
// checkCameraDevice does that.
QList<QMap<QString, QString>> SettingProvider::videoDevices() const { return engine_.read(cameraDevicesProvider).options(); }

}  // namespace lintra
