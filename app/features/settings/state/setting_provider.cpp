/*
 * Keeps the settings record of one engine and moves it between the file, the audio port and the
 * parts that mirror it, such as theme and error reporting. On a primary engine a posted start-up
 * loads the file, sets up audio and then sets ready_, which opens saving. Changes go through
 * commitSettings, which syncs those mirrors and can schedule the write, or through publish
 * followed by save. Scheduled writes end in persist, which arms a retry when one fails. A
 * coroutine that uses the holder after a wait keeps a copy of alive_ and checks it first, because
 * the holder may be gone by then.
 */
#include "app/features/settings/state/setting_provider.h"

#include "app/design/controls/anchored_toast.h"
#include "app/design/theme/colour_theme.h"
#include "app/design/theme/theme_selection.h"
#include "app/domain/clock/mono_clock.h"
#include "app/domain/settings/channel_maps.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/features/settings/repository/settings_file_writer.h"
#include "app/features/settings/repository/settings_repository.h"
#include "app/features/settings/state/design_theme_grant.h"
#include "app/features/settings/state/settings_preset.h"
#include "app/i18n/locale_settings.h"
#include "app/infrastructure/gateway/capabilities/capabilities.h"
#include "app/infrastructure/observability/error_report_sink.h"
#include "platform/toolkit/async.h"

#include <cerrno>
#include <execinfo.h>

#include <cstdlib>

namespace lintra {

// The holder reads this and the skip flag while it is being constructed, so other values must be
// in place before settingProvider is first read.
const Provider<SettingsInitialState> settingsInitialStateProvider{
    "settingsInitialState", [](Container&) { return std::make_unique<SettingsInitialState>(); }};
const Provider<SkipSettingProviderInitialize> skipSettingProviderInitializeProvider{
    "skipSettingProviderInitialize", [](Container&) { return std::make_unique<SkipSettingProviderInitialize>(); }};
const Provider<DevBuildFlag> devBuildProvider{"devBuild", [](Container&) { return std::make_unique<DevBuildFlag>(); }};
const Provider<SettingAudioPort> settingAudioPortProvider{"settingAudioPort",
                                                          [](Container&) { return std::make_unique<SettingAudioPort>(); }};
const Provider<SettingProvider> settingProvider{"settingProvider",
                                                [](Container& c) { return std::make_unique<SettingProvider>(c); }};

// Moves the value to the front and drops its older copy: a, b, c with b becomes b, a, c, cut off
// at kRecentListLimit. An empty value leaves the list as it was.
QStringList withRecentValue(const QStringList& list, const QString& value) {
    if (value.isEmpty()) return list;
    QStringList out{value};
    for (const QString& v : list) {
        if (out.size() >= kRecentListLimit) break;
        if (v != value) out << v;
    }
    return out;
}

namespace {

// Keeps the rule that the mode is off wherever it is disabled; applied to the starting record and
// to the loaded one.
Settings withoutForbiddenVexaMode(Settings s) {
    if (s.vexaModeDisabled && s.vexaMode) s.vexaMode = false;
    return s;
}

Settings startingRecord(Container& engine) {
    return withoutForbiddenVexaMode(engine.read(settingsInitialStateProvider).value);
}

// The fields a user changed while the file was loading (from `before` to `now`), laid over the
// loaded record, so that such a change is not replaced by the load.
Settings carryOverChanges(Settings loaded, const Settings& before, const Settings& now) {
// Expanded once per entry of the field list, so a field added there is carried too. With a field
// at 1 before, 2 now and 5 in the file, the result is 2; had it stayed at 1, it would be 5.
#define LINTRA_CARRY(type, field, key, def, rule, pos) \
    if (!(now.field == before.field)) loaded.field = now.field;
    LINTRA_SETTINGS_FIELDS(LINTRA_CARRY)
#undef LINTRA_CARRY
    return loaded;
}

QString stackTrace() {
    void* frames[32];
    const int n = backtrace(frames, 32);
    char** names = backtrace_symbols(frames, n);
    QString out;
    // Starts at 1 to leave out this function's own frame; when the names could not be allocated
    // the text stays empty.
    for (int i = 1; names && i < n; ++i) out += QString::fromLocal8Bit(names[i]) + u'\n';
    // backtrace_symbols puts the array and its strings in one block, so a single free releases
    // them all.
    std::free(names);
    return out;
}

}  // namespace

SettingProvider::SettingProvider(Container& engine)
    : StateHolder<Settings>(startingRecord(engine)),
      engine_(engine),
      log_(appLog(engine).get(QStringLiteral("settings"))) {
    role_ = engine.read(appRuntimeRoleProvider).state();
    const bool initializes = role_ == AppRuntimeRole::primary && !engine.read(skipSettingProviderInitializeProvider).value;
    // Read now so that they outlive the holder: the container frees in reverse order of making.
    repo();
    audio();
    engine.read(themeSelectionProvider);
    engine.read(anchoredToastProvider);
    localeSettings(engine);
    errorReportSink(engine);
    // New capabilities can change the effective theme while the record stays the same, which
    // commitSettings would not notice, so the theme is pushed from here.
    capabilities_ = engine.read(capabilitiesProvider).listen([this](const Capabilities&, const Capabilities&) {
        if (ready_) pushThemeSelection(state());
        applySpeechLogRule();
    });
    if (initializes) {
        // Posted so that start-up runs after the constructor has returned; the handle lets the
        // destructor cancel a start that has not run yet.
        initializeStart_ = engine.scheduler().post([this] {
            initializeStart_.reset();
            spawn(engine_.scheduler(), initialize());
        });
    }
}

// Clearing the flag stops waiting coroutines from touching the holder, and the timers go because
// their callbacks hold this. A save still waiting is dropped, not written; whoever needs it must
// flush first.
SettingProvider::~SettingProvider() {
    *alive_ = false;
    cancelSaveTimer();
    cancelRetry();
    if (initializeStart_) engine_.scheduler().cancel(*initializeStart_);
    audio().cancelAudioTimers();
}

SettingsRepository& SettingProvider::repo() const { return engine_.read(settingsRepositoryProvider); }
SettingAudioPort& SettingProvider::audio() const { return engine_.read(settingAudioPortProvider); }
EventLog SettingProvider::events() const { return EventLog::named(appLog(engine_), QStringLiteral("Settings")); }

// ---- start-up -------------------------------------------------------------------------------

QCoro::Task<> SettingProvider::initialize() {
    const std::shared_ptr<bool> alive = alive_;
    Scheduler& scheduler = engine_.scheduler();
    const std::int64_t start = scheduler.elapsedMs();
    const AppLogger log = log_;
    auto timing = [&](const QString& what) {
        log.debug(QStringLiteral("+%1ms %2").arg(scheduler.elapsedMs() - start).arg(what));
    };
    log.debug(QStringLiteral("initialize start"));
    co_await loadPersistence();
    if (!*alive) co_return;
    timing(QStringLiteral("loadPersistence complete"));
    // Must be set before the next call, which does nothing until the record is loaded. The mute
    // step also needs the loaded activation mode.
    loaded_ = true;
    applySpeechLogRule();
    applyMicMuteByMode();
    timing(QStringLiteral("audio mute/unmute applied"));

    // Until the welcome is acknowledged or provisioning is ready, start-up asks for no permission
    // and activates no device; the settings are still loaded and saved.
    const bool audioAllowed = engine_.read(welcomeAckProvider).state() ||
                              engine_.read(provisioningStatusProvider).state() == ProvisioningStatus::ready;
    if (audioAllowed) {
        co_await audio().ensureMicrophonePermission();
        if (!*alive) co_return;
        co_await audio().checkAudioDevice();
        if (!*alive) co_return;
        timing(QStringLiteral("checkAudioDevice complete"));
        co_await audio().activateDefaultAudioDevice();
        if (!*alive) co_return;
        timing(QStringLiteral("activateDefaultAudioDevice complete"));
    } else {
        timing(QStringLiteral("audio activation deferred (await welcome ack)"));
    }
    timing(QStringLiteral("settings loaded"));
    // Set only after the audio steps, so that changes committed during them schedule no writes of
    // their own; the save that follows writes them together with the loaded record.
    ready_ = true;
    co_await saveNow();
    if (!*alive) co_return;
    timing(QStringLiteral("initial settings flushed"));
    if (audioAllowed) {
        startRecorderIfNeeded();
        timing(QStringLiteral("startRecorderIfNeeded triggered"));
    }
    log.debug(QStringLiteral("initialize done in %1ms").arg(scheduler.elapsedMs() - start));
}

QCoro::Task<> SettingProvider::loadPersistence() {
    const std::shared_ptr<bool> alive = alive_;
    // Taken before the wait, as the baseline that shows which fields were changed while the file
    // was being read.
    const Settings before = state();
    Settings loaded = co_await repo().load();
    if (!*alive) co_return;
    loaded = withoutForbiddenVexaMode(stamped(std::move(loaded)));
    commitSettings(carryOverChanges(std::move(loaded), before, state()), {}, false);
}

// An install time of 0 counts as unset and takes the present wall time. A time already there is
// kept, since the automatic device name may be made from it.
Settings SettingProvider::stamped(Settings s) const {
    if (s.installedAtMillis == 0) s.installedAtMillis = monoClock(engine_).nowWallMs();
    return s;
}

void SettingProvider::applySpeechLogRule() {
    if (!loaded_) return;
    const Capabilities& caps = engine_.read(capabilitiesProvider).state();
    if (!caps.passId) return;
    std::pair<QString, std::optional<SpeechLogGrant>> key{*caps.passId, caps.speechLog};
    // Each pair of pass and grant is applied once in a row. A capability change that leaves both
    // alone therefore does not overwrite the present logging value, while a new pass or grant has
    // the rule worked out again.
    if (lastSpeechLogKey_ == key) return;
    lastSpeechLogKey_ = key;
    const Settings& s = state();
    const bool on = speechLoggingFor(s.speechLogChoice, engine_.read(devBuildProvider).value, caps.speechLog, caps.passId);
    events().info(QStringLiteral("SpeechLogRuleApplied"),
                  {{QStringLiteral("grant"), caps.speechLog ? wireString(*caps.speechLog) : QStringLiteral("none")},
                   {QStringLiteral("on"), on},
                   {QStringLiteral("was"), s.aiSpeechLogging}});
    if (on == s.aiSpeechLogging) return;
    Settings next = s;
    next.aiSpeechLogging = on;
    commitSettings(std::move(next), QStringLiteral("ai_speech_logging"));
}

// ---- the commit path and the file -----------------------------------------------------------

void SettingProvider::commitSettings(Settings next, const QString& changeTag, bool persist) {
    // An equal record ends here, with no notification, event or write.
    if (next == state()) return;
    const Settings previous = state();
    // The theme is selected before the record is replaced, so listeners of the settings already
    // find the new theme. The previous record is a copy because setState replaces what state()
    // returns.
    syncTheme(previous, next);
    setState(std::move(next));
    syncSentry(previous, state());
    if (!changeTag.isEmpty()) events().debug(QStringLiteral("Saved"), {{QStringLiteral("tag"), changeTag}});
    if (ready_ && persist) scheduleSave();
}

// Skips the comparison, the theme and error-report syncs and the write that commitSettings does;
// callers follow it with save.
void SettingProvider::publish(Settings next) { setState(std::move(next)); }

void SettingProvider::syncSentry(const Settings& previous, const Settings& next) {
    if (previous.sentryLogLevel == next.sentryLogLevel) return;
    errorReportSink(engine_).setMinLevel(ErrorReportSink::levelFromKey(next.sentryLogLevel));
}

void SettingProvider::syncTheme(const Settings& previous, const Settings& next) {
    if (previous.theme == next.theme && previous.designTheme == next.designTheme) return;
    pushThemeSelection(next);
    events().info(QStringLiteral("ThemeChanged"), {{QStringLiteral("value"), next.theme},
                                                   {QStringLiteral("prev"), previous.theme},
                                                   {QStringLiteral("design"), next.designTheme}});
}

// The record keeps the design theme the user chose; what is selected is the result of resolving it
// against the present capabilities. It has to run again when either of them changes.
void SettingProvider::pushThemeSelection(const Settings& s) {
    const Capabilities& caps = engine_.read(capabilitiesProvider).state();
    engine_.read(themeSelectionProvider)
        .select(ThemeSelection{s.theme, resolveEffectiveTheme(caps.themeIds, s.designTheme, caps.defaultTheme)});
}

// Each call restarts the wait and the record is read only when the timer fires, so a burst of
// changes ends in one write of the last state.
void SettingProvider::scheduleSave() {
    cancelSaveTimer();
    saveTimer_ = engine_.scheduler().schedule(kSaveDebounceMs, [this] {
        // Cleared before the write because a set saveTimer_ means that a save is still waiting,
        // which the retry checks.
        saveTimer_.reset();
        writeSoon(state());
    });
}

void SettingProvider::cancelSaveTimer() {
    if (saveTimer_) engine_.scheduler().cancel(*saveTimer_);
    saveTimer_.reset();
}

void SettingProvider::writeSoon(const Settings& s) {
    // The lambda captures nothing: it is gone after this statement, and captures would go with it
    // while the coroutine still runs. Parameters are kept in the coroutine's own frame.
    spawn(engine_.scheduler(), [](SettingProvider* self, Settings s) -> QCoro::Task<> { co_await self->persist(std::move(s)); }(this, s));
}

// Hands a failure back as a value after arranging the retry, so callers decide whether it matters:
// flush throws it on, saveNow and the timers do not.
QCoro::Task<SettingProvider::SaveOutcome> SettingProvider::persist(Settings s) {
    const std::shared_ptr<bool> alive = alive_;
    std::exception_ptr failure;
    try {
        co_await repo().save(std::move(s));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) co_return SaveOutcome{failure};
    if (failure) {
        saveFailed(failure);
        co_return SaveOutcome{failure};
    }
    // A delay other than 0 means that the last attempt failed. Success sets it back, so the next
    // run of failures starts with the short wait and may show its toast again.
    if (retryDelayMs_ != 0) log_.info(QStringLiteral("settings saved again"));
    cancelRetry();
    retryDelayMs_ = 0;
    failureTold_ = false;
    co_return SaveOutcome{};
}

namespace {

// A save refused for want of space (the disk, or the user's quota); any other refusal (a read-only
// or locked folder, one that cannot be made) is the folder's.
bool outOfSpace(const std::exception_ptr& failure) {
    try {
        // Rethrowing is the way to get at the type inside an exception_ptr; an exception of
        // another type falls through to false.
        std::rethrow_exception(failure);
    } catch (const SettingsSaveError& e) {
        return e.code() == ENOSPC || e.code() == EDQUOT;
    } catch (...) {
    }
    return false;
}

}  // namespace

void SettingProvider::saveFailed(const std::exception_ptr& failure) {
    // The wait doubles from the first value, so F, 2F, 4F and so on, until kSaveRetryMaxMs caps
    // it.
    retryDelayMs_ = retryDelayMs_ == 0 ? kSaveRetryFirstMs : std::min(retryDelayMs_ * 2, kSaveRetryMaxMs);
    log_.error(QStringLiteral("settings not saved; tried again in %1 ms").arg(retryDelayMs_), LogError::of(failure));
    // Once for a run of failures; a toast that had no window to show in is tried at the next one.
    if (!failureTold_) {
        failureTold_ = engine_.read(anchoredToastProvider)
                           .show(ToastRequest{.text = outOfSpace(failure) ? t(engine_).settings.status.saveFailed()
                                                                          : t(engine_).settings.status.saveFailedUnwritable(),
                                              .durationMs = kSaveFailedToastMs,
                                              .tone = ToastTone::warn});
    }
    cancelRetry();
    // The retry writes what the record holds then, changes made meanwhile included.
    retryTimer_ = engine_.scheduler().schedule(retryDelayMs_, [this] {
        retryTimer_.reset();
        // A waiting save will write the same record soon, so the retry leaves it to that one; if
        // it fails too, it arms the next retry.
        if (!saveTimer_) writeSoon(state());
    });
}

void SettingProvider::cancelRetry() {
    if (retryTimer_) engine_.scheduler().cancel(*retryTimer_);
    retryTimer_.reset();
}

// Before start-up has finished nothing is written and the caller's stack goes to the trace log;
// the change itself stays in the record.
void SettingProvider::save() {
    if (!ready_) {
        log_.trace(QStringLiteral("save called but not ready\n ↳ ") + stackTrace());
        return;
    }
    // Callers that used publish have bypassed syncSentry, so the level is brought up to date here.
    errorReportSink(engine_).setMinLevel(ErrorReportSink::levelFromKey(state().sentryLogLevel));
    scheduleSave();
}

// Writes the present record at once in place of the waiting save and throws if that fails, with
// the retry already armed. Before ready_ it returns without writing.
QCoro::Task<> SettingProvider::flush() {
    cancelSaveTimer();
    if (!ready_) co_return;
    if (const SaveOutcome saved = co_await persist(state()); saved.failure) std::rethrow_exception(saved.failure);
}

// Like flush, but a failure does not reach the caller.
QCoro::Task<> SettingProvider::saveNow() {
    cancelSaveTimer();
    if (!ready_) co_return;
    co_await persist(state());
}

QCoro::Task<> SettingProvider::resetConfiguration() {
    const std::shared_ptr<bool> alive = alive_;
    events().info(QStringLiteral("ConfigurationReset"));
    Settings fresh = co_await repo().reset();
    if (!*alive) co_return;
    commitSettings(stamped(std::move(fresh)), QStringLiteral("reset_configuration"));
    // The reset record has lost the rule's result, yet the pass and grant may be the same; without
    // clearing the key the rule would be skipped. It runs before saveNow so that the file gets its
    // result.
    lastSpeechLogKey_.reset();
    applySpeechLogRule();
    // Replaces the delayed save that the commits above have scheduled.
    co_await saveNow();
    if (!*alive) co_return;
    applyMicMuteByMode();
    co_await audio().checkAudioDevice();
    if (!*alive) co_return;
    co_await audio().activateDefaultAudioDevice();
}

// Takes over a record from elsewhere with the theme and log level synced, but schedules no write
// for it.
void SettingProvider::applyExternalSettings(Settings settings) { commitSettings(std::move(settings), {}, false); }

QCoro::Task<> SettingProvider::applyPreset(SettingsPreset preset) {
    const std::optional<InputDevice> device = audio().getAudioDevice();
    // The qualified name is needed because the member of the same name hides the free function.
    // Without a device the preset is worked out for 0 channels.
    commitSettings(lintra::applyPreset(state(), preset, device ? device->channels : 0));
    // Runs after the commit so that the port finds the new mapping in the record.
    if (preset.group == PresetGroup::audioMapping) co_await audio().reconcileInputSources();
}

QCoro::Task<> SettingProvider::beginOnboardingAudio() {
    const std::shared_ptr<bool> alive = alive_;
    co_await audio().ensureMicrophonePermission();
    if (!*alive) co_return;
    audio().refreshAudioDevices();
}

// Does not start capture itself: it asks for a device refresh, and only when provisioning is ready
// and nothing is listening yet.
void SettingProvider::startRecorderIfNeeded() {
    if (engine_.read(provisioningStatusProvider).state() == ProvisioningStatus::ready && !audio().isListening()) {
        audio().refreshAudioDevices();
    }
}

// False without a device, so it does not mean the opposite of several channels.
bool SettingProvider::isUniMic() const {
    const std::optional<InputDevice> device = audio().getAudioDevice();
    return device && device->channels == 1;
}

// Modes for which isVad holds begin unmuted; the others begin muted.
void SettingProvider::applyMicMuteByMode() {
    if (MicActivationMode::isVad(state().micActivationMode)) {
        unmuteAll();
    } else {
        muteAll();
    }
}

int SettingProvider::selectedChannelCount() const {
    const std::optional<InputDevice> device = audio().getAudioDevice();
    return device ? device->channels : 0;
}

// A device with more channels than kBaseColumnLimit raises the limit to its channel count; with
// fewer, or no device (0), the base limit holds.
int SettingProvider::columnLimit() const { return std::max(kBaseColumnLimit, selectedChannelCount()); }

}  // namespace lintra
