#include "app/main/boot.h"

#include "app/app_shell/screen_frame.h"

#include "app/features/audio_wiring/hotplug/audio_device_hotplug.h"
#include "app/features/audio_wiring/listener_front/audio_listener_front.h"

#include "app/features/settings/state/device_name.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/features/network_status/net_status_notifier.h"
#include "app/features/audience/audience_mount.h"

#include "app/main/app_root.h"
#include "app/features/app_audio_chooser/app_audio_chooser.h"
#include "app/features/lifecycle/app_lifecycle_controller.h"
#include "app/features/log_upload/wiring/log_upload_wiring.h"
#include "app/features/audio/input_devices/setting_audio.h"
#include "app/features/speech/speech_controller.h"
#include "app/design/text/app_text_styles.h"
#include "app/design/text/interface_font.h"
#include "app/design/theme/theme_selection.h"
#include "app/features/settings/repository/settings_repository.h"
#include "app/i18n/app_locale.h"
#include "app/i18n/locale_resolution.h"
#include "app/i18n/locale_settings.h"
#include "app/infrastructure/logging/clock_sync.h"
#include "app/domain/clock/mono_clock.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/json_file_appender.h"
#include "app/infrastructure/logging/log_retention.h"
#include "app/infrastructure/observability/engine_error_sink.h"
#include "app/main/media_engine_boot.h"
#include "app/infrastructure/observability/error_report_boot.h"
#include "app/infrastructure/resiliency/upgrade_notice.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "app/main/boot_resources.h"
#include "app/main/boot_seams.h"
#include "app/main/session_wiring.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/binding/lintra_binding.h"
#include "app/main/log_error_handlers.h"
#include "app/features/sign_in_flow/sign_in_flow.h"
#include "platform/device_info/keep_awake.h"
#include "platform/toolkit/async.h"
#include "app/features/audio/cut_input/cut_input_providers.h"
#ifdef LINTRA_TEST_HOOKS
#include "app/main/test_pass_payload.h"
#include "app/main/sign_in_test_hooks.h"
#include "app/main/answer_limit_test_hook.h"
#include "app/main/window_hold_test_hook.h"
#include "app/main/window_latency_test_hook.h"

#include <cstdio>
#endif

#include <QQuickItem>
#include <QQuickView>

#include <functional>
#include <memory>

namespace lintra {

namespace {

const Provider<KeepAwake> keepAwakeProvider{"keepAwake", [](Container&) { return std::make_unique<KeepAwake>(); }};

QString sessionId(Container& c, const char* prefix) {
    return QString::fromLatin1(prefix) + QString::number(monoClock(c).nowWallMs());
}

// Never answers true on this platform, so error reporting always starts with the flag off.
QCoro::Task<bool> isFirebaseTestLab() { co_return false; }

void bind(ToolkitEngine& engine) { engine.scope().read(engineRefProvider).engine = &engine; }

// The main window's holders: the settings' audio facet is the real one, the lifecycle starts from
// the host state of this moment, and the root hands host changes and the quit flush to it.
void registerAudioFacet(Container& c) {
    if (!c.peek(settingAudioPortProvider)) c.overrideWith(settingAudioPortProvider, makeSettingAudio);
}

// The main window's audio listener builds the session controller; device hot-plug and the
// enumeration pulse run from start-up.
void registerAudioListenerFront(Container& c) {
    if (!c.peek(audioListenerProvider)) installAudioListenerFront(c);
}

// Start-up is measured to the first frame: each step's end, in the engine's monotonic time, at DEBUG.
void bootMark(Container& c, const char* step) {
    appLog(c).get(QStringLiteral("boot")).debug(QStringLiteral("boot step done: %1 mono=%2ms").arg(QLatin1String(step)).arg(monoClock(c).nowMs()));
}

// Until its first screen is built the window draws nothing but its own colour, white unless told:
// the boot theme's background instead, so that a dark theme's start does not flash white.
void paintWindowInBootTheme(ToolkitEngine& engine) {
    if (QQuickView* view = engine.view()) view->setColor(resolveColourTheme(bootThemeSelection(engine.scope())).background());
}

// Runs `then` once the window has drawn its screen (at once without a window): what the first
// frame does not show waits until it is out.
void afterFirstFrame(Container& c, std::function<void()> then) {
    ToolkitEngine* e = c.read(engineRefProvider).engine;
    QQuickView* view = e ? e->view() : nullptr;
    if (!view) {
        then();
        return;
    }
    // Frames of the window before its screen is in do not count.
    afterFrameDrawing(*view, [view] { return view->rootObject() != nullptr; }, std::move(then));
}

// A step started now and awaited later by one waiter; what it throws is rethrown to that waiter.
class StartedStep {
public:
    explicit StartedStep(QCoro::Task<> task) : st_(std::make_shared<detail::RaceState<void>>()) {
        drive(st_, std::move(task));
    }
    bool settled() const { return st_->settled; }
    // Until the step settles or `ms` pass, whichever comes first; what it throws waits for wait().
    QCoro::Task<> waitAtMost(Scheduler& s, std::int64_t ms) {
        if (st_->settled) co_return;
        auto st = st_;
        const TimerId timer = s.schedule(ms, [st] {
            if (auto w = st->waiter) {
                st->waiter = {};
                w.resume();
            }
        });
        detail::RaceAwaitable<void> settled{st};
        co_await settled;
        s.cancel(timer);
    }
    std::exception_ptr error() const { return st_->error; }
    QCoro::Task<> wait() {
        auto st = st_;
        detail::RaceAwaitable<void> settled{st};
        co_await settled;
        if (st->error) std::rethrow_exception(st->error);
    }

private:
    static QCoro::Task<> drive(std::shared_ptr<detail::RaceState<void>> st, QCoro::Task<> task) {
        try {
            co_await std::move(task);
        } catch (...) {
            st->error = std::current_exception();
        }
        st->settle();
    }
    std::shared_ptr<detail::RaceState<void>> st_;
};

// The log opened before the provisioning read came back: the lines from now on name the record's
// pass (its level waits for the next start; until then the log keeps DEBUG and loses nothing), and
// a device found signed in enters as a sign-in would.
void adoptLateProvisioning(Container& c, BootSeams& seams) {
    const Provisioning* record = c.peek(provisioningStatusProvider);
    if (record && record->status() == ProvisioningStatus::ready) applyProvisionedEnv(c);
    const auto pass = seams.provisioningGet(c, QStringLiteral("pass_id"));
    if (pass && pass->typeId() == QMetaType::QString)
        appLog(c).appender().setHeaderField(QStringLiteral("pass"), LogValue(pass->toString()));
}

// The wake lock asks the desktop's session bus, whose first connection (on a desktop without one,
// the attempt to start one) held the first frame: it is asked for once the frame is out, and a
// failure is told when it comes.
QCoro::Task<> askForWakeLock(Container& c, BootSeams& seams) {
    try {
        co_await seams.keepAwake(c);
    } catch (...) {
        reportBootResourceFailure(c, {QStringLiteral("wakelock"), std::current_exception(), std::nullopt});
    }
}

void startAudioDeviceWatch(Container& c) {
    c.read(audioDeviceHotplugProvider);
    c.read(audioEnumerationPulseProvider);
}

}  // namespace

QCoro::Task<> flushBeforeQuitForHost(Container& c) {
    // The host hears of a failed save too, so that a quit after a lost save is not taken for a saved one.
    QCoro::Task<std::optional<QString>> flush = c.read(appLifecycleProvider).flushBeforeQuit();
    const std::optional<QString> failed = co_await std::move(flush);
    if (failed) throw PlatformException("flush_failed", (QStringLiteral("the save before quitting failed: ") + *failed).toStdString());
}

void seedAppLifecycle(Container& c) {
    const HostState now = toHostState(c.read(lintraBindingProvider).hostStateNow());
    if (!c.peek(appLifecycleSeedProvider)) {
        c.overrideWith(appLifecycleSeedProvider,
                       [now](Container&) { return std::make_unique<AppLifecycleSeed>(AppLifecycleSeed{now}); });
    }
    AppRootSeams& root = c.read(appRootSeamsProvider);
    root.hostLifecycleChanged = [](Container& sc, HostLifecycleState s) { sc.read(appLifecycleProvider).host(s); };
    root.flushBeforeQuit = [](Container& sc) { return flushBeforeQuitForHost(sc); };
    wireSessionHistory(c);
    c.read(appLifecycleProvider);
    registerSpeechOutput(c);
}

const Provider<BootSettings> bootSettingsProvider{"bootSettings", [](Container&) {
    return std::make_unique<BootSettings>();
}};

namespace {

// The audience window applies the interface locale and the theme itself: the settings' locale,
// or the one the platform's locale resolves to.
void applyAudienceLocaleAndThemeFromSettings(Container& c) {
    const Settings& s = c.read(bootSettingsProvider).orDefault();
    QString tag = s.uiLocale;
    if (tag.isEmpty())
        tag = resolveUiLocale(PlatformLocale::fromQLocale(QLocale::system()), AppLocaleUtils::supportedLocalesRaw());
    const AppLocale locale = parseUiLocaleTag(tag);
    applyAudienceLocaleAndTheme(c, tag, s.theme, s.designTheme);
    localeSettings(c).setLocaleSync(locale);
    const ToolkitEngine* engine = c.read(engineRefProvider).engine;
    applyInterfaceFont(engine ? engine->view() : nullptr, appTextStyles(c));
}

}  // namespace

const Provider<BootSeams> bootSeamsProvider{"bootSeams", [](Container&) {
    auto seams = std::make_unique<BootSeams>();
    seams->provisioningInitialize = [](Container& c) { return provisioning(c).initialize(); };
    seams->provisioningGet = [](Container& c, const QString& key) { return provisioning(c).get(key); };
    seams->provisioningReportBootOutcome = [](Container& c) { provisioning(c).reportBootOutcome(); };
    seams->loadPersistedSettings = [](Container& c) -> QCoro::Task<> {
        Settings loaded = co_await loadPersistedSettings(c);
        c.read(bootSettingsProvider).settings = std::move(loaded);
    };
    seams->recordBootTheme = [](Container& c) {
        const Settings& s = c.read(bootSettingsProvider).orDefault();
        recordBootTheme(c, s.theme, s.designTheme);
    };
    seams->applyAudienceLocaleAndTheme = [](Container& c) { applyAudienceLocaleAndThemeFromSettings(c); };
    seams->keepAwake = [](Container& c) -> QCoro::Task<> { co_await c.read(keepAwakeProvider).enable(true); };
    seams->loadEveryFont = [](Container& c) { loadEveryFont(c); };
    seams->configureFontLoading = [](Container& c) { configureFontLoadingAtBoot(c); };
    seams->logDir = [](Container& c) -> QCoro::Task<QString> { co_return co_await appStoragePaths(c).logDir(); };
    seams->listenToUpdateFloor = [](Container& c) {
        if (ToolkitEngine* e = c.read(engineRefProvider).engine) {
            c.read(macOSUpdateSupportProvider).listenToMacOSUpdateFloor(e->channels().app());
        }
    };
    // The holder of the settings keeps the sink's level in step with later changes.
    seams->attachErrorReportSink = [](Container& c) {
        attachErrorReportSink(c, c.read(bootSettingsProvider).orDefault().sentryLogLevel);
    };
    seams->wireEngineErrorSink = [](Container& c) { wireEngineErrorSink(c); };
    seams->wireMediaEngine = [](Container& c) { wireMediaEngineAtBoot(c); };
    seams->seedLifecycle = [](Container& c) { seedAppLifecycle(c); };
    seams->attachInputBindings = [](Container& c) { c.read(gamepadFeatureBindingProvider).attach(); };
    seams->installLogUpload = [](Container& c) { installLogUpload(c); };
    seams->resolveDeviceNameAtBoot = [](Container& c) -> QCoro::Task<std::optional<QString>> {
        QCoro::Task<QString> name = resolveDeviceNameAtBoot(c, c.read(bootSettingsProvider).orDefault());
        co_return co_await std::move(name);
    };
    // Each window's settings holder starts from the record its boot loaded; the main window's
    // then loads the file again and keeps it written.
    seams->seedRootState = [](Container& c) {
        const Settings loaded = c.read(bootSettingsProvider).orDefault();
        c.overrideWith(settingsInitialStateProvider, [loaded](Container&) {
            return std::make_unique<SettingsInitialState>(SettingsInitialState{loaded});
        });
        c.read(settingProvider);
        c.read(deviceNameProvider);
    };
    seams->bootErrorReporting = [](Container& c, std::function<void()> runner, QString deviceName, AppRuntimeRole role,
                                   bool testLab) {
        return bootErrorReporting(c, std::move(runner), std::move(deviceName), role, testLab);
    };
    return seams;
}};

LogLevel levelFromEnv(const std::optional<QVariant>& stored) {
    if (!stored || stored->typeId() != QMetaType::QString) return LogLevel::debug;
    return parseLogLevel(stored->toString()).value_or(LogLevel::debug);
}

QCoro::Task<> runLintraBody(ToolkitEngine& engine) {
    Container& c = engine.scope();
    BootSeams& seams = c.read(bootSeamsProvider);
#ifdef LINTRA_TEST_HOOKS
    installSignInTestHooks(c);
    installWindowHoldTestHook();
    installAnswerLimitTestHook(c);
    installWindowLatencyTestHook();
#endif
    registerAudioFacet(c);
    registerAudioListenerFront(c);
    wireAudioNeighbours(c);
    c.read(lintraBindingProvider);

    std::optional<QString> session;
    auto openLog = [&]() -> QCoro::Task<> {
        if (!session) session = sessionId(c, "lintra-session_");
        const QString id = *session;
        return guardBootResource(c, QStringLiteral("applog"), [&seams, &c, id]() -> QCoro::Task<> {
            const LogLevel level = levelFromEnv(seams.provisioningGet(c, QStringLiteral("log_level")));
            const auto pass = seams.provisioningGet(c, QStringLiteral("pass_id"));
            const std::optional<QString> passId =
                pass && pass->typeId() == QMetaType::QString ? std::optional<QString>(pass->toString()) : std::nullopt;
            const AppInfo info = logAppInfo(BuildConfig::buildNumber(), passId, BuildConfig::version());
            const QString dir = co_await seams.logDir(c);
            co_await appLog(c).init(id, level, info, dir);
            // Every start adds a file and a session writes for hours: without bounds, applied now
            // and while it runs, the folder grows for ever.
            c.read(logFolderRetentionProvider).start(dir);
        });
    };

    // The steps before the log opens may fail; such a failure first opens the log (with what the
    // provisioning record gives by then) so that its FATAL record lands in the file.
    std::exception_ptr early;
    std::optional<StartedStep> reading;
    try {
        seams.listenToUpdateFloor(c);
        // Preferred screen orientations: none to restrict on a desktop.
        seams.configureFontLoading(c);
        bootMark(c, "fonts of the first screen loaded");
        // Started, not awaited: with no desktop keyring the secure store's retries take over a
        // second, and the first screen shows meanwhile (the shell covers itself until the answer).
        reading.emplace(seams.provisioningInitialize(c));
        if (reading->settled() && reading->error()) early = reading->error();
    } catch (...) {
        early = std::current_exception();
    }
    if (early) {
        co_await openLog();
        std::rethrow_exception(early);
    }
    // With the record's level and pass when the read is back already, else at DEBUG until it is.
    const bool readBeforeLog = reading->settled();
    co_await openLog();
    LogErrorHandlers::install(c, engine.qmlEngine(), QStringLiteral("app"));
    syncMonoClock(monoClock(c), appLog(c), QStringLiteral("boot"));

    bootMark(c, "log open");

    co_await seams.loadPersistedSettings(c);
    bootMark(c, "settings loaded");
    seams.recordBootTheme(c);
    paintWindowInBootTheme(engine);
    seams.attachErrorReportSink(c);
    seams.wireEngineErrorSink(c);
    seams.wireMediaEngine(c);
    bootMark(c, "media engine wired");
    const auto deviceName = co_await seams.resolveDeviceNameAtBoot(c);
    if (deviceName) appLog(c).appender().setHeaderField(QStringLiteral("device_name"), *deviceName);

    bool testLab = false;
    co_await guardBootResource(c, QStringLiteral("test_lab"), [&]() -> QCoro::Task<> { testLab = co_await isFirebaseTestLab(); });

    // A keyring that answers at once decides the first screen (the welcome page or the shell);
    // one that does not is not waited for beyond this.
    co_await reading->waitAtMost(c.scheduler(), kFirstScreenReadWaitMs);
    seams.loadEveryFont(c);

    ToolkitEngine* e = &engine;
    co_await seams.bootErrorReporting(
        c,
        [e, &seams]() {
            seams.seedRootState(e->scope());
            seams.seedLifecycle(e->scope());
            e->scope().read(appAudioChooserProvider);
            wireNetworkHealth(e->scope());
            mountAudience(e->scope(), AppRuntimeRole::primary);
            seams.installLogUpload(e->scope());
            wireAssistantLocation(e->scope());
            wireShellPort(e->scope());
            bootMark(e->scope(), "root wired");
            runAppRoot(*e);
            bootMark(e->scope(), "screen loaded");
            // The controllers, the device watch and the audio links start once the first frame is out.
            Container* scope = &e->scope();
            BootSeams* boot = &seams;
            afterFirstFrame(*scope, [scope, boot] {
                scope->scheduler().post([scope, boot] {
                    boot->attachInputBindings(*scope);
                    // Loading the system's network backend asks the system bus; a screen that
                    // shows the network's state has started the watch already.
                    mountNetworkStatus(*scope);
                    startAudioDeviceWatch(*scope);
                    linkAudioNeighbours(*scope);
                    spawn(scope->scheduler(), askForWakeLock(*scope, *boot));
                    bootMark(*scope, "input and devices started");
                });
            });
        },
        deviceName.value_or(QString()), AppRuntimeRole::primary, testLab);
    co_await reading->wait();
    bootMark(c, "provisioning read");
    if (!readBeforeLog) adoptLateProvisioning(c, seams);
    seams.provisioningReportBootOutcome(c);
    reportBootResourceFailures(c);
#ifdef LINTRA_TEST_HOOKS
    co_await guardBootResource(c, QStringLiteral("test_pass"), [&c]() { return handTestPassPayload(c); });
#endif
}

QCoro::Task<> runExternalDisplayBody(ToolkitEngine& engine) {
    Container& c = engine.scope();
    BootSeams& seams = c.read(bootSeamsProvider);
    c.read(lintraBindingProvider);
    seams.configureFontLoading(c);
    seams.loadEveryFont(c);
    c.read(isAudienceEngineProvider).value = true;
    // This engine never loads the provisioning record, so the level is DEBUG.
    const LogLevel level = levelFromEnv(seams.provisioningGet(c, QStringLiteral("log_level")));
    co_await appLog(c).init(sessionId(c, "lintra-external_"), level, {}, co_await seams.logDir(c));
    LogErrorHandlers::install(c, engine.qmlEngine(), QStringLiteral("external"));

    co_await seams.loadPersistedSettings(c);
    const auto deviceName = co_await seams.resolveDeviceNameAtBoot(c);
    if (deviceName) appLog(c).appender().setHeaderField(QStringLiteral("device_name"), *deviceName);
    seams.applyAudienceLocaleAndTheme(c);
    paintWindowInBootTheme(engine);
    seams.attachErrorReportSink(c);
    takeNativeLinesAtBoot(c, false);

    ToolkitEngine* e = &engine;
    co_await seams.bootErrorReporting(
        c,
        [e, &seams]() {
            Container& sc = e->scope();
            sc.overrideWith(appRuntimeRoleProvider, [](Container&) {
                return std::make_unique<StateHolder<AppRuntimeRole>>(AppRuntimeRole::externalDisplay);
            });
            seams.seedRootState(sc);
            mountAudience(sc, AppRuntimeRole::externalDisplay);
            runExternalDisplayRoot(*e);
        },
        deviceName.value_or(QString()), AppRuntimeRole::externalDisplay, false);
}

void appMain(ToolkitEngine& engine) {
    bind(engine);
#ifdef LINTRA_TEST_HOOKS
    // The start-up bench times the process to its first frame by this line.
    if (qEnvironmentVariable("LINTRA_TEST_RUN") == QLatin1String("1") && qEnvironmentVariableIsSet("LINTRA_TEST_SAY_FIRST_FRAME")) {
        // With the provisioning status then: still loading means a shell under its loading layer.
        Container* scope = &engine.scope();
        afterFirstFrame(engine.scope(), [scope] {
            const QString status = provisioningStatusName(scope->read(provisioningStatusProvider).state());
            std::fprintf(stdout, "first-frame %s\n", qPrintable(status));
            std::fflush(stdout);
        });
    }
#endif
    Container& c = engine.scope();
    monoClock(c);  // monotonic time 0 is the start of this engine
    BootSeams& seams = c.read(bootSeamsProvider);
    ToolkitEngine* e = &engine;
    LogErrorHandlers::runZonedApp(
        c, [e]() { return runLintraBody(*e); },
        [e, &seams]() -> QCoro::Task<> {
            Container& c = e->scope();
            co_await appLog(c).init(sessionId(c, "lintra-session_"), LogLevel::debug, {}, co_await seams.logDir(c));
        });
}

void externalDisplayMain(ToolkitEngine& engine) {
    bind(engine);
    Container& c = engine.scope();
    monoClock(c);
    ToolkitEngine* e = &engine;
    // No guarded context here: a failure goes to the platform handler once it is installed.
    spawn(engine.scheduler(), runExternalDisplayBody(*e));
}

}  // namespace lintra
