#pragma once
// The one settings record of an engine. Screens and services read it here and change it only
// through these operations; every change is a new record. In the main window the holder loads the
// file at start-up and writes it 250 ms after the last change; the audience window's holder only
// follows the records the main window sends and never touches the file.

#include "app/domain/settings/settings.h"
#include "app/domain/settings/speech_log_grant.h"
#include "app/features/settings/state/setting_audio_port.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/event_log.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace lintra {

class SettingsRepository;
struct SettingsPreset;

// The record the holder starts from; both entry points put the record loaded at boot here.
struct SettingsInitialState {
    Settings value;
};
extern const Provider<SettingsInitialState> settingsInitialStateProvider;

struct SkipSettingProviderInitialize {
    bool value = false;
};
extern const Provider<SkipSettingProviderInitialize> skipSettingProviderInitializeProvider;

struct DevBuildFlag {
    bool value = false;
};
extern const Provider<DevBuildFlag> devBuildProvider;

// A setter asked for a state the record must never reach.
class SettingsStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

inline constexpr int kSaveDebounceMs = 250;
// A save that failed (a full disk, a folder that cannot be written) is tried again after 1 s,
// then after twice the last wait, at most a minute apart, until one succeeds.
inline constexpr int kSaveRetryFirstMs = 1000;
inline constexpr int kSaveRetryMaxMs = 60000;
// How long the toast that says so stays.
inline constexpr int kSaveFailedToastMs = 6000;
inline constexpr int kRecentListLimit = 10;
inline constexpr int kBaseColumnLimit = 8;

// The recent-value rule: the value first, then the old entries that differ, at most ten; an
// empty value leaves the list as it was.
QStringList withRecentValue(const QStringList& list, const QString& value);

class SettingProvider : public StateHolder<Settings> {
public:
    explicit SettingProvider(Container& engine);
    ~SettingProvider() override;

    // Start-up, persistence.
    QCoro::Task<> initialize();
    void save();
    // Saves now. A failure is logged, told once and retried, and thrown as well, for the caller
    // that must answer for it (the quit); saveNow is for callers that answer to nobody.
    QCoro::Task<> flush();
    QCoro::Task<> saveNow();
    QCoro::Task<> resetConfiguration();
    void applyExternalSettings(Settings settings);
    QCoro::Task<> applyPreset(SettingsPreset preset);
    QCoro::Task<> beginOnboardingAudio();
    void startRecorderIfNeeded();
    bool isUniMic() const;
    bool isReady() const { return ready_; }
    bool isLoaded() const { return loaded_; }
    // The direct path of the audio-device operations: publishes the record as it is (no equality
    // check, no theme sync, no "Saved"); the caller asks for the save.
    void publishDirect(Settings next) { publish(std::move(next)); }

    // Microphones, speech, assistant and logging.
    void changeMicActivationMode(const QString& mode);
    void setMicrophoneMode(MicrophoneMode mode);
    void setVadActiveColumn(int column);
    void muteAll();
    void unmuteAll();
    void toggleMute(int column);
    void mute(int column);
    void unmute(int column);
    QCoro::Task<> applyColumnInput(ColumnSetting column);
    QCoro::Task<> applyUniMicInput(QString deviceId, int channel);
    QCoro::Task<> pickAndBindAppAudioSource(std::optional<ColumnSetting> column = std::nullopt);
    void setChannelGain(const QString& deviceId, int channel, double gainDb);
    void addCutBinding(const QString& id);
    void removeCutBinding(const QString& id);
    void setStopVadFollowingPtt(bool on);
    void setWhisperDuration(double seconds);
    void setSttMode(const QString& mode);
    void setTranslateMode(const QString& mode);
    void setFinaliseMode(const QString& mode);
    void setSpeakMethod(const QString& method);
    void setSpeakReading(const QString& reading);
    void setSpeakMenuHintShown();
    void setVexaMode(bool on);  // throws SettingsStateError for true while disabled
    void setVexaModeDisabled(bool disabled);
    void setRoomPersona(const QString& personaId);
    void setAiLogging(bool on);
    void setAiSpeechLogging(bool on);
    void setSentryLogLevel(const QString& level);
    void setLogUploadEnabled(bool on);
    void recordVexaLocationConsent(const QString& passId);
    void deleteVexaLocationConsent();
    void setVexaLocationAskedPass(const QString& passId);

    // One column.
    void setColumnSetting(const ColumnSetting& column);
    void setColumnLanguage(int id, const QString& code);
    void setColumnLanguageAuto(int id, bool on);
    void setColumnChannel(int id, int channel);
    void setColumnName(int id, const QString& name);
    void setColumnPersona(int id, const QString& personaId);
    void setColumnSpeechDetectThreshold(int id, double threshold);
    void setColumnGapDetection(int id, double seconds);
    void setColumnSpeechMinTime(int id, double seconds);
    void setColumnLineSpacingEm(int id, std::optional<double> em);
    void setColumnAudioOnly(int id, bool on);
    void setColumnAutoSpeak(int id, bool on);
    void setColumnFlip(int id, bool on);
    void setColumnRotate(int id, bool on);
    void setColumnPlainMode(int id, bool on);
    void setColumnCount(int wanted);

    // Display, theme and audience window.
    void setTheme(const QString& key);
    void setDesignTheme(const QString& id);
    void setUiLocale(const QString& tag);
    void setUiSizeScaler(double scale);
    void setDesktopSidebarScale(double scale);
    void setExternalHeaderScale(double scale);
    void setExternalImmersiveMode(bool on);
    void setExternalRowSync(const QString& mode);
    void setExternalScrollSync(bool on);
    void setExternalUiSizeScaler(double scale);
    void setFrostEnabled(bool on);
    void setGesturesEnabled(bool on);
    void setGraphicEffectsEnabled(bool on);
    void setTouchFeedbackEnabled(bool on);
    void setTranscriptionAnimation(bool on);
    void setTranscriptionAnimationUnit(const QString& unit);
    void setLineScrollMs(double ms);
    void setLineSpacingEm(double em);
    void setLineSpacingPerColumn(bool on);
    void setRowSync(const QString& mode);
    void setVideoBackdropFps(const QString& fps);
    void setLanguageLabelStyle(const QString& style);
    void setColumnLanguageListStyle(LanguageLabelStyle style);
    void setRememberedSections(std::optional<StringKeyMap<bool>> sections);

    // Device name and camera.
    void setDeviceLabel(const QString& label);
    void setCameraDevice(const QString& id);
    // Lists the cameras again and repairs a stored camera that is gone.
    void checkCameraDevice();
    QList<QMap<QString, QString>> videoDevices() const;

    // Column management.
    void addColumn();
    void closeColumn(const ColumnSetting& column);
    void reorderColumns(int from, int to);
    void resetDisplayNumbering();
    void setMenuLanguageVisible(const QString& code, bool visible);
    void setAllMenuLanguagesVisible(bool visible);
    QStringList selectableLanguages() const;

private:
    QCoro::Task<> loadPersistence();
    Settings stamped(Settings s) const;
    void applySpeechLogRule();
    void commitSettings(Settings next, const QString& changeTag = {}, bool persist = true);
    void publish(Settings next);  // the direct path: no equality check, no theme sync, no "Saved"
    void syncSentry(const Settings& previous, const Settings& next);
    void syncTheme(const Settings& previous, const Settings& next);
    void pushThemeSelection(const Settings& s);
    void scheduleSave();
    void cancelSaveTimer();
    void writeSoon(const Settings& s);
    // Saves; a failure is logged, told once and retried, and handed back rather than thrown.
    struct SaveOutcome {
        std::exception_ptr failure;
    };
    QCoro::Task<SaveOutcome> persist(Settings s);
    void saveFailed(const std::exception_ptr& failure);
    void cancelRetry();
    void applyMicMuteByMode();
    void setColumnVadParam(int id, void (*update)(ColumnSetting&, double), double value);
    int selectedChannelCount() const;
    int columnLimit() const;
    int nextAvailableChannel() const;
    int nextDisplayN() const;
    template <typename Edit>
    void editColumn(int id, Edit edit);

    SettingsRepository& repo() const;
    SettingAudioPort& audio() const;
    EventLog events() const;

    Container& engine_;
    AppLogger log_;
    std::optional<TimerId> saveTimer_;
    std::optional<TimerId> retryTimer_;
    int retryDelayMs_ = 0;       // 0: the last save succeeded
    bool failureTold_ = false;   // the toast for this run of failures was shown
    std::optional<TimerId> initializeStart_;
    AppRuntimeRole role_ = AppRuntimeRole::primary;
    bool ready_ = false;
    bool loaded_ = false;
    std::optional<std::pair<QString, std::optional<SpeechLogGrant>>> lastSpeechLogKey_;
    Subscription capabilities_;
    // Coroutines still in flight check it after each wait: the holder may be gone by then.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern const Provider<SettingProvider> settingProvider;
inline SettingProvider& settings(Container& engine) { return engine.read(settingProvider); }

}  // namespace lintra
