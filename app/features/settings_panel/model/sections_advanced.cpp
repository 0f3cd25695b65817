// The advanced section and the developer tools inside it.
#include "app/design/text/language_labels.h"
#include "app/domain/cell/cell_state.h"
#include "app/features/assistant/vexa_busy.h"
#include "app/features/audience/external_display_notifier.h"
#include "app/features/audio/listener/audio_listener.h"
#include "app/features/guides/guide_flags.h"
#include "app/features/network_status/net_status_notifier.h"
#include "app/features/provisioning/pass_health/pass_health.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/features/session/state/session_provider.h"
#include "app/features/audio/input_devices/setting_audio.h"
#include "app/features/settings/state/device_name.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/features/settings/panel_kit/settings_kit.h"
#include "app/features/settings_panel/model/settings_panel_model.h"
#include "app/features/speech/speech_controller.h"
#include "app/features/speech/system_speech.h"
#include "app/features/status_indicators/gateway_health.h"
#include "app/i18n/locale_settings.h"
#include "app/i18n/strings_en.h"
#include "app/infrastructure/gateway/auth/auth_manager.h"
#include "app/infrastructure/gateway/capabilities/capabilities.h"
#include "app/infrastructure/gateway/config/vexa_backend_config.h"
#include "app/features/gateway_wiring/selection/ai_caller_provider.h"
#include "app/infrastructure/logging/event_log.h"
#include "app/infrastructure/observability/error_reporter.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "app/infrastructure/storage/secret_store.h"
#include "platform/toolkit/async.h"

#include <QGuiApplication>
#include <QScreen>
#include <QUuid>

#include <cmath>

namespace lintra {

namespace {
// Fixed spelling for event names such as TouchFeedback=true, whatever the interface language.
QString boolText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

struct Choice {
    const char* value;
    QString (*label)(const Translations&);
};
}  // namespace

// Turns a failed provider read into a null pointer, so callers test the result instead of
// catching: watchAdvancedNeighbours() then skips the subscription and buildAdvanced() leaves out
// the rows for a connected external display.
ExternalDisplayNotifier* SettingsPanelModel::audienceState() const {
    try {
        return &c_->read(externalDisplayProvider);
    } catch (const std::exception&) {
        return nullptr;  // no audience link in this engine
    }
}

// Hands holders whose state the rows show to the caller's callback, which decides how to
// subscribe. The environment and network holders feed developer rows, yet they are passed on
// without asking whether those tools are visible. A row that starts reading another holder needs
// that holder watched as well, or it keeps its old value until something else causes a rebuild.
void SettingsPanelModel::watchAdvancedNeighbours(const std::function<void(const HolderSignals&)>& on) {
    if (auto* audience = audienceState()) on(*audience);
    on(c_->read(capabilitiesProvider));
    on(c_->read(deviceNameProvider));
    on(c_->read(vexaBackendConfigProvider));
    on(c_->read(gatewayEnvironmentProvider));
    on(c_->read(netStatusProvider));
    on(c_->read(gatewayHealthProvider));
    on(c_->read(systemSpeechLanguagesProvider));
}

// The lock is read only while the developer tools are shown: its holders are made then.
void SettingsPanelModel::watchGatewayLock() {
    // buildDeveloper() calls this each time it runs with the tools visible. Without the flag every
    // such build would add another set of connections, and one change would then run rebuild()
    // several times.
    if (lockWatched_) return;
    lockWatched_ = true;
    auto on = [this](const HolderSignals& holder) {
        // With this as the context object, Qt drops the connection when the model is destroyed, so
        // the lambda cannot run on a dead model.
        connections_.push_back(connect(&holder, &HolderSignals::changed, this, [this] { rebuild(); }));
    };
    // These four are the holders gatewaySwitchBlocked() reads, so the gateway row's label and lock
    // follow them. A new condition there needs its holder added here.
    on(c_->read(audioListenerProvider));
    on(c_->read(sessionProvider));
    on(c_->read(vexaIsBusyProvider));
    on(c_->read(speechProvider));
}

// Answers true at the first activity found: a column with active speech, a cell in progress,
// vexaIsBusyProvider being set, or speech being prepared or spoken. The gateway row asks twice,
// once when it is built and again when a choice arrives, because work may have started in between.
bool SettingsPanelModel::gatewaySwitchBlocked() const {
    if (!c_->read(audioListenerProvider).state().activeSpeechColumnIds.isEmpty()) return true;
    bool inFlight = false;
    // Idle is tested beside terminal() so that a cell which has not started does not count as in
    // flight. The flag is joined with "or", so a later finished cell cannot clear what an earlier
    // running one set.
    c_->read(sessionProvider).live().cells().forEach([&inFlight](const QString&, const cell::CellState& s) {
        inFlight = inFlight || (!std::holds_alternative<cell::Idle>(s) && !cell::terminal(s));
    });
    if (inFlight) return true;
    if (c_->read(vexaIsBusyProvider).state()) return true;
    const SpeechPhase phase = c_->read(speechProvider).state().phase;
    return phase == SpeechPhase::preparing || phase == SpeechPhase::speaking;
}

// Appends the advanced rows to their folds in rows_ and then sets the version label in header_.
// Rows are only ever added here, so the folds must be empty beforehand or a rebuild would show
// each row twice. The row callbacks run long after this call has returned; they go through
// settings(*c_) again for that reason and do not hold on to s or tx.
void SettingsPanelModel::buildAdvanced() {
    const Settings& s = settings(*c_).state();
    const Translations& tx = uiTexts();
    EventLog ev = advancedEvents();

    // Interface & languages.
    Rows& ui = rows_[QStringLiteral("interfaceLanguages")];
    // The setting is a factor and the slider works in percent: 1.25 is handed over as 125, and an
    // incoming 150 is stored as 1.5. The limits 100 and 200 are percentages too, so the
    // multiplication and the division must stay paired.
    ui.push_back(sliderRow(QStringLiteral("sidebar-size"), tx.settings.row.sidebarSize(), s.desktopSidebarScale * 100, 100,
                           200, QStringLiteral("%"), 1, [this](double v) { settings(*c_).setDesktopSidebarScale(v / 100); },
                           tx));
    {
        QVariantMap v = rowView(QStringLiteral("chevron"), QStringLiteral("ui-language"), tx.settings.row.uiLanguage());
        // An empty uiLocale means the interface follows the system, so it gets its own text
        // instead of a language label.
        v.insert(QStringLiteral("value"), s.uiLocale.isEmpty() ? tx.settings.value.uiLanguageSystem()
                                                               : localizedLanguageLabel(*c_, s.uiLocale));
        v.insert(QStringLiteral("trailingOnly"), true);
        // A row is made of its view map, a callback for a new value and a callback for a tap. This
        // one has nothing to edit in place, so the value callback stays empty and the tap only
        // logs and asks for the dialog by name.
        ui.push_back({v, {}, [this, ev] {
                          ev.info(QStringLiteral("UiLanguageOpened"));
                          emit dialogRequested(QStringLiteral("uiLanguage"), {});
                      }});
    }
    ui.push_back(switchRow(QStringLiteral("touch-feedback-switch"), tx.settings.row.touchFeedback(), s.touchFeedbackEnabled,
                           [this, ev](bool v) {
                               ev.info(QStringLiteral("TouchFeedback=") + boolText(v));
                               settings(*c_).setTouchFeedbackEnabled(v);
                           }));
    // Turns a stored style key into its translated name; the fallback goes to labelStyleFromKey()
    // along with the key. The english case leaves the switch for the shared return at the end, so
    // every path gives a name. Capturing tx by reference is fine because the lambda is used only
    // within this call.
    auto styleName = [&tx](const QString& key, LanguageLabelStyle fallback) {
        switch (Language::labelStyleFromKey(key, fallback)) {
        case LanguageLabelStyle::uiNative: return tx.settings.labelStyle.uiNative();
        case LanguageLabelStyle::scriptNative: return tx.settings.labelStyle.scriptNative();
        case LanguageLabelStyle::englishPlusNative: return tx.settings.labelStyle.englishPlusNative();
        case LanguageLabelStyle::english: break;
        }
        return tx.settings.labelStyle.english();
    };
    // One pass for each label style setting: false makes the language-header row, true the
    // column-language-list row. The flag also travels with the dialog request as columnList, which
    // tells the shared dialog which of the two settings it is editing. Their fallbacks differ:
    // english for the headers, uiNative for the list.
    for (const bool list : {false, true}) {
        const QString key = list ? QStringLiteral("column-language-list") : QStringLiteral("language-header");
        QVariantMap v = rowView(QStringLiteral("chevron"), key,
                                list ? tx.settings.row.columnLanguageList() : tx.settings.row.languageLabels());
        v.insert(QStringLiteral("value"), list ? styleName(s.columnLanguageListStyle, LanguageLabelStyle::uiNative)
                                                 : styleName(s.languageLabelStyle, LanguageLabelStyle::english));
        ui.push_back({v, {}, [this, ev, list] {
                          ev.info(QStringLiteral("LanguageLabelStyleOpened"), {{QStringLiteral("columnList"), list}});
                          emit dialogRequested(QStringLiteral("languageLabelStyle"), {{QStringLiteral("columnList"), list}});
                      }});
    }
    {
        QVariantMap v = rowView(QStringLiteral("chevron"), QStringLiteral("menu-languages"), tx.settings.row.menuLanguages());
        v.insert(QStringLiteral("trailingOnly"), true);
        ui.push_back({v, {}, [this, ev] {
                          ev.info(QStringLiteral("MenuLanguagesOpened"));
                          emit dialogRequested(QStringLiteral("menuLanguages"), {});
                      }});
    }
    ui.push_back(switchRow(QStringLiteral("two-finger-gestures"), tx.settings.row.twoFingerGestures(), s.gesturesEnabled,
                           [this, ev](bool v) {
                               ev.info(QStringLiteral("GesturesEnabled=") + boolText(v));
                               settings(*c_).setGesturesEnabled(v);
                           }));
    {
        QVariantMap v = rowView(QStringLiteral("switch"), QStringLiteral("remember-open-sections"), tx.settings.row.rememberOpenSections());
        // The switch shows whether a remembered set exists at all, not what is in it, so a set
        // that is present but empty still counts as on.
        v.insert(QStringLiteral("value"), s.rememberedSections.has_value());
        v.insert(QStringLiteral("remember"), true);
        ui.push_back({v, [this](const QVariant& x) {
                          // Values that are not a real bool are ignored, since toBool() would
                          // convert them too: the string "x", for example, becomes true. The
                          // choice goes to menuExpansionProvider and not to a settings setter as
                          // with the other switches here.
                          if (x.typeId() == QMetaType::Bool) c_->read(menuExpansionProvider).remember(x.toBool());
                      }, {}});
    }

    // Speech & Vexa.
    Rows& speech = rows_[QStringLiteral("speechVexa")];
    speech.push_back(switchRow(QStringLiteral("vexa-mode-disabled"), tx.settings.row.disableVexaMode(), s.vexaModeDisabled,
                               [this, ev](bool v) {
                                   ev.info(QStringLiteral("VexaModeDisabled=") + boolText(v));
                                   // Checked before the setter runs, so the mode is seen as it
                                   // stood when the switch was thrown. The second event is written
                                   // only when disabling finds the mode on; enabling, or disabling
                                   // while the mode is off already, logs just the line above.
                                   if (v && settings(*c_).state().vexaMode)
                                       EventLog::named(appLog(*c_), QStringLiteral("AppMenu")).info(QStringLiteral("VModeDeactivated"));
                                   settings(*c_).setVexaModeDisabled(v);
                               }));
    {
        const auto& voices = c_->read(systemSpeechLanguagesProvider).state();
        // A missing value is treated like an empty list, and either one keeps the System method
        // out of the menu.
        const QStringList systemLanguages = voices.value_or(QStringList());
        // methods and labels run in parallel: entry i of one names entry i of the other. That is
        // why the System branch below adds to both.
        QStringList methods{QStringLiteral("OnlineMix"), QStringLiteral("OnlineMale"), QStringLiteral("OnlineFemale")};
        QStringList labels{tx.settings.value.speakMethodOnlineMix(), tx.settings.value.speakMethodOnlineMale(),
                           tx.settings.value.speakMethodOnlineFemale()};
        if (!systemLanguages.isEmpty()) {
            QStringList names;
            for (const auto& code : systemLanguages) names << localizedLanguageLabel(*c_, code);
            methods << QStringLiteral("System");
            labels << tx.settings.value.speakMethodSystem({.languages = names.join(QStringLiteral(", "))});
        }
        // A stored method that the menu does not offer shows as OnlineMix, for example System when
        // no system voice is available. Only the display falls back; the stored setting is not
        // touched, so System shows again once its voices are there.
        const QString shown = methods.contains(s.speakMethod) ? s.speakMethod : QStringLiteral("OnlineMix");
        speech.push_back(dropdownRow(QStringLiteral("speak-method"), tx.settings.row.speakMethod(), shown, methods, labels,
                                     [this, ev, shown](const QString& m) {
                                         ev.info(QStringLiteral("SpeakMethod=") + m);
                                         // Worked out before the setter runs and compared with
                                         // what the row displayed when it was built. The hint
                                         // comes with the first change to a different method, and
                                         // setSpeakMenuHintShown() then keeps it from coming back.
                                         // Picking the method already displayed stores it without
                                         // a hint.
                                         const bool hint = m != shown && !settings(*c_).state().speakMenuHintShown;
                                         settings(*c_).setSpeakMethod(m);
                                         if (!hint) return;
                                         emit hintRequested(QStringLiteral("speak-method"), uiTexts().settings.hint.speakMenu(), 6000);
                                         settings(*c_).setSpeakMenuHintShown();
                                     }, tx));
    }
    // The row exists for a single pairing, the uniMic microphone mode with "talk/mute" activation.
    // Both are read while building, so a change to either brings the row in or takes it out at the
    // next rebuild.
    if (s.microphoneMode == MicrophoneMode::uniMic && s.micActivationMode == QLatin1String("talk/mute")) {
        speech.push_back(switchRow(QStringLiteral("stop-vad-following-ptt"), tx.settings.row.stopVadFollowingPtt(),
                                   s.stopVadFollowingPtt, [this, ev](bool v) {
                                       ev.info(QStringLiteral("StopVadFollowingPtt=") + boolText(v));
                                       settings(*c_).setStopVadFollowingPtt(v);
                                   }));
    }
    // The assistant location row stays out: the feature is switched off in this system.
    if (c_->read(capabilitiesProvider).state().teach) {
        // The tap only raises the question; entering teach mode is left to confirmTellVexa().
        speech.push_back(actionRow(QStringLiteral("tell-vexa"), tx.settings.row.tellVexa(), [this, ev] {
            ev.info(QStringLiteral("TellVexaTapped"));
            emit confirmationRequested(QStringLiteral("tellVexa"));
        }));
    }

    // Presenter window.
    Rows& pres = rows_[QStringLiteral("presentation")];
    // These labels sit among the developer texts but are taken from tx, so here they follow the
    // interface language. The row-sync row of the developer tools shows the same two choices from
    // the English texts and stores them in a separate setting.
    pres.push_back(dropdownRow(QStringLiteral("external-row-sync"), tx.settings.row.externalRowSync(), s.externalRowSync,
                               {QStringLiteral("On"), QStringLiteral("OnScrollBack")},
                               {tx.settings.developer.rowSyncOn(), tx.settings.developer.rowSyncOnScrollBack()},
                               [this, ev](const QString& v) {
                                   ev.info(QStringLiteral("ExternalRowSync=") + v);
                                   settings(*c_).setExternalRowSync(v);
                               }, tx));
    pres.push_back(switchRow(QStringLiteral("external-scroll-sync"), tx.settings.row.externalScrollSync(), s.externalScrollSync,
                             [this, ev](bool v) {
                                 ev.info(QStringLiteral("ExternalScrollSync=") + boolText(v));
                                 settings(*c_).setExternalScrollSync(v);
                             }));
    // The null test has to stand before isUnplugged(), because audienceState() gives null when
    // there is no audience link. The two sync rows above are added regardless; the size, header
    // and immersive rows need a display that is plugged in.
    if (auto* audience = audienceState(); audience && !audience->isUnplugged()) {
        // Percent on the slider, factor in the settings, as with the sidebar size: the limits 50
        // and 500 stand for 0.5 and 5.
        pres.push_back(sliderRow(QStringLiteral("external-font-size"), tx.settings.row.externalFontSize(),
                                 s.externalUiSizeScaler * 100, 50, 500, QStringLiteral("%"), 1,
                                 [this](double v) { settings(*c_).setExternalUiSizeScaler(v / 100); }, tx));
        pres.push_back(sliderRow(QStringLiteral("header-scale"), tx.settings.row.headerScale(), s.externalHeaderScale * 100, 50,
                                 300, QStringLiteral("%"), 1,
                                 [this](double v) { settings(*c_).setExternalHeaderScale(v / 100); }, tx));
        pres.push_back(switchRow(QStringLiteral("external-immersive-mode"), tx.settings.row.externalImmersiveMode(),
                                 s.externalImmersiveMode, [this, ev](bool v) {
                                     ev.info(QStringLiteral("ExternalImmersive=") + boolText(v));
                                     settings(*c_).setExternalImmersiveMode(v);
                                 }));
    }

    // Device & maintenance.
    Rows& dev = rows_[QStringLiteral("deviceMaintenance")];
    {
        // The name is optional. While there is none the row shows an ellipsis, and it can still be
        // tapped to open the dialog.
        const auto& name = c_->read(deviceNameProvider).state();
        QVariantMap v = rowView(QStringLiteral("chevron"), QStringLiteral("device-name"), tx.settings.row.deviceName());
        v.insert(QStringLiteral("value"), name.value_or(QStringLiteral("…")));
        v.insert(QStringLiteral("noChevron"), true);
        dev.push_back({v, {}, [this] { emit dialogRequested(QStringLiteral("deviceName"), {}); }});
    }
    // Watching the gateway's health keeps its 30 s ping running while the panel is there.
    {
        // Starts with the unmeasured text and no colour, which is what unknown keeps; the three
        // measured states replace both. A new state would show as unmeasured until it gets a case
        // of its own.
        QString text = tx.settings.value.systemStatusUnmeasured();
        QString colour;
        switch (c_->read(gatewayHealthProvider).state()) {
        case GatewayHealth::unknown: break;
        case GatewayHealth::green: text = tx.settings.value.systemStatusGreen(); colour = QStringLiteral("#00C853"); break;
        case GatewayHealth::yellow: text = tx.settings.value.systemStatusYellow(); colour = QStringLiteral("#FFB300"); break;
        case GatewayHealth::red: text = tx.settings.value.systemStatusRed(); colour = QStringLiteral("#D50000"); break;
        }
        dev.push_back(viewOnlyRow(QStringLiteral("system-status"), tx.settings.row.systemStatus(), text, colour));
    }
    dev.push_back(actionRow(QStringLiteral("data-export-import"), tx.settings.row.dataExportImport(), [this, ev] {
        ev.info(QStringLiteral("DataExportImportOpened"));
        emit dialogRequested(QStringLiteral("dataExport"), {});
    }));
    // Nothing is reset by the tap itself. The work is in confirmResetConfiguration(), for when the
    // question has been answered.
    dev.push_back(actionRow(QStringLiteral("reset-configuration"), tx.settings.row.resetConfiguration(), [this, ev] {
        ev.info(QStringLiteral("ResetConfigurationTapped"));
        emit confirmationRequested(QStringLiteral("resetConfiguration"));
    }));
    dev.push_back(viewOnlyRow(QStringLiteral("engine-version"), tx.settings.row.engineVersion(),
                              tx.settings.value.engineVersion({.build = BuildConfig::buildNumber(), .version = BuildConfig::version()})));

    // The version label and the panel's fixed texts.
    const auto& cfg = c_->read(vexaBackendConfigProvider).state().config;
    QString pass;
    // The pass name wins over the username, and an empty string counts as missing for both: an
    // empty name with the username u1 gives u1. If neither is usable, pass stays empty and the
    // label carries only version and build.
    if (cfg && cfg->passName && !cfg->passName->isEmpty()) pass = *cfg->passName;
    else if (cfg && cfg->username && !cfg->username->isEmpty()) pass = *cfg->username;
    header_.insert(QStringLiteral("version"),
                   pass.isEmpty() ? tx.settings.value.version({.build = BuildConfig::buildNumber(), .version = BuildConfig::version()})
                                  : tx.settings.value.versionWithPass(
                                        {.build = BuildConfig::buildNumber(), .pass = pass, .version = BuildConfig::version()}));
}

// Asks the panel to close and starts a new chat within this call, while the settings are reset in
// a task that runs on its own. Does nothing while c_ is null.
void SettingsPanelModel::confirmResetConfiguration() {
    if (!c_) return;
    advancedEvents().info(QStringLiteral("ResetConfigurationConfirmed"));
    emit closeRequested();
    c_->read(sessionProvider).newChat(QStringLiteral("configuration_reset"));
    // The guides come back once the settings are back at their defaults.
    auto reset = [](std::shared_ptr<SettingProvider> settings, std::shared_ptr<FirstLaunchGuideController> tour,
                    std::shared_ptr<FeatureGuideController> guide) -> QCoro::Task<> {
        // Each step starts only when the one before has finished, and an exception in one skips
        // those after it.
        co_await settings->resetConfiguration();
        co_await tour->restoreForReset();
        co_await guide->restoreForReset();
    };
    spawn(c_->scheduler(), reset(c_->share(settingProvider), c_->share(firstLaunchGuideProvider), c_->share(featureGuideProvider)));
}

// What a yes to the tell-vexa question leads to: the panel is asked to close and the session goes
// into teach mode. It relies on buildAdvanced() offering the row only while the teach capability
// is on.
void SettingsPanelModel::confirmTellVexa() {
    if (!c_) return;
    emit closeRequested();
    c_->read(sessionProvider).enterTeachMode();
}

// Passes the tap on to taps_; while that is null the tap has no effect.
void SettingsPanelModel::tapVersion() {
    if (taps_) taps_->tap();
}

// Adds the developer folds, and only while developerVisible() holds. That check stands before
// watchGatewayLock(), so the holders behind the gateway lock are not read from here for a panel
// that never shows these tools. The texts are English whatever the interface language is. As in
// buildAdvanced(), rows are appended, so the folds must start empty.
void SettingsPanelModel::buildDeveloper() {
    if (!developerVisible()) return;
    watchGatewayLock();
    const Settings& s = settings(*c_).state();
    const Translations& en = englishTexts();
    EventLog ev = advancedEvents();
    // Wraps a setter so that choosing "60" first logs VideoBackdropFps=60 and then stores it. The
    // event log, name and setter are captured by value because the wrapper lives on in the row
    // after this call. An empty name leaves out the event.
    auto logged = [ev](const QString& name, auto fn) {
        return [ev, name, fn](const QString& v) {
            if (!name.isEmpty()) ev.info(name + QLatin1Char('=') + v);
            fn(v);
        };
    };
    // The same for switches. The value logged is the one the switch shows, so turning on
    // disable-frost logs FrostDisabled=true while the setting stored is frostEnabled=false.
    auto loggedBool = [ev](const QString& name, auto fn) {
        return [ev, name, fn](bool v) {
            ev.info(name + QLatin1Char('=') + boolText(v));
            fn(v);
        };
    };

    // Board & rendering.
    Rows& board = rows_[QStringLiteral("boardRendering")];
    {
        // 60 is used when there is no GUI application, no primary screen or a reported rate below
        // 1. Otherwise the rate is rounded, so 59.94 gives 60 and 143.9 gives 144. The number
        // appears only in the label of the native entry; what gets stored is the word "native".
        int hz = 60;
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()); app && app->primaryScreen()) {
            const double rate = app->primaryScreen()->refreshRate();
            hz = rate < 1 ? 60 : int(std::lround(rate));
        }
        QStringList values{QStringLiteral("native"), QStringLiteral("24"), QStringLiteral("60"), QStringLiteral("90"), QStringLiteral("120")};
        QStringList labels{en.settings.developer.videoBackdropFpsNative({.fps = QString::number(hz)})};
        // Starts at 1 because the label for "native" is in the list already. This keeps values and
        // labels the same length and in the same order.
        for (int i = 1; i < values.size(); ++i) labels << en.settings.developer.videoBackdropFpsTier({.fps = values[i]});
        board.push_back(dropdownRow(QStringLiteral("video-backdrop-fps"), en.settings.row.videoBackdropFps(), s.videoBackdropFps,
                                    values, labels, logged(QStringLiteral("VideoBackdropFps"), [this](const QString& v) {
                                        settings(*c_).setVideoBackdropFps(v);
                                    }), en));
    }
    board.push_back(dropdownRow(QStringLiteral("row-sync"), en.settings.row.rowSync(), s.rowSync,
                                {QStringLiteral("On"), QStringLiteral("OnScrollBack")},
                                {en.settings.developer.rowSyncOn(), en.settings.developer.rowSyncOnScrollBack()},
                                logged(QStringLiteral("RowSync"), [this](const QString& v) { settings(*c_).setRowSync(v); }), en));
    board.push_back(switchRow(QStringLiteral("transcription-animation"), en.settings.row.transcriptionAnimation(),
                              s.transcriptionAnimation, loggedBool(QStringLiteral("TranscriptionAnimation"), [this](bool v) {
                                  settings(*c_).setTranscriptionAnimation(v);
                              })));
    board.push_back(dropdownRow(QStringLiteral("transcription-animation-unit"), en.settings.row.transcriptionAnimationUnit(),
                                s.transcriptionAnimationUnit, {QStringLiteral("Letter"), QStringLiteral("Word")},
                                {en.settings.developer.inkUnitLetter(), en.settings.developer.inkUnitWord()},
                                logged(QStringLiteral("TranscriptionAnimationUnit"), [this](const QString& v) {
                                    settings(*c_).setTranscriptionAnimationUnit(v);
                                }), en));
    // This slider and the next hand the value through unscaled, unlike the percent sliders of the
    // advanced section. Line spacing may therefore be negative, down to -0.3 em.
    board.push_back(sliderRow(QStringLiteral("line-scroll-ms"), en.settings.row.lineScrollTime(), s.lineScrollMs, 50, 2000,
                              QStringLiteral("ms"), 1, [this](double v) { settings(*c_).setLineScrollMs(v); }, en));
    board.push_back(sliderRow(QStringLiteral("line-spacing-em"), en.settings.row.lineSpacing(), s.lineSpacingEm, -0.3, 0.3,
                              QStringLiteral("em"), 2, [this](double v) { settings(*c_).setLineSpacingEm(v); }, en));
    board.push_back(switchRow(QStringLiteral("line-spacing-per-column"), en.settings.row.lineSpacingPerColumn(),
                              s.lineSpacingPerColumn, loggedBool(QStringLiteral("LineSpacingPerColumn"), [this](bool v) {
                                  settings(*c_).setLineSpacingPerColumn(v);
                              })));
    // The setting says enabled and the switch says disabled, so the value is negated both when
    // shown and when stored. With only one of the two, the switch would fall back to its old
    // position after each tap. The graphic effects row below works the same way.
    board.push_back(switchRow(QStringLiteral("disable-frost"), en.settings.row.disableFrost(), !s.frostEnabled,
                              loggedBool(QStringLiteral("FrostDisabled"), [this](bool v) { settings(*c_).setFrostEnabled(!v); })));
    board.push_back(switchRow(QStringLiteral("disable-graphic-effects"), en.settings.row.disableGraphicEffects(),
                              !s.graphicEffectsEnabled, loggedBool(QStringLiteral("GraphicEffectsDisabled"), [this](bool v) {
                                  settings(*c_).setGraphicEffectsEnabled(!v);
                              })));

    // Speech & translation.
    Rows& st = rows_[QStringLiteral("speechTranslation")];
    // The first list holds the stored values and the second the texts on screen, paired by
    // position. Reordering one list alone would store a different mode from the one named in the
    // menu; this goes for the other dropdowns as well.
    st.push_back(dropdownRow(QStringLiteral("stt-mode"), en.settings.row.sttMode(), s.sttMode,
                             {QStringLiteral("RealtimeOpenAI"), QStringLiteral("RealtimeLive"), QStringLiteral("RealtimeAssemblyAI"),
                              QStringLiteral("FullSendLegacy"), QStringLiteral("IncrementalDelta")},
                             {en.settings.developer.sttModeRealtimeOpenAI(), en.settings.developer.sttModeRealtimeLive(),
                              en.settings.developer.sttModeRealtimeAssemblyAI(), en.settings.developer.sttModeFullSendLegacy(),
                              en.settings.developer.sttModeIncrementalDelta()},
                             [this](const QString& v) { settings(*c_).setSttMode(v); }, en));
    st.push_back(dropdownRow(QStringLiteral("translate-mode"), en.settings.row.translateMode(), s.translateMode,
                             {QStringLiteral("RealtimeTrOai"), QStringLiteral("TextIncrement")},
                             {en.settings.developer.translateModeRealtimeTrOai(), en.settings.developer.translateModeTextIncrement()},
                             logged(QStringLiteral("TranslateMode"), [this](const QString& v) { settings(*c_).setTranslateMode(v); }),
                             en));
    st.push_back(dropdownRow(QStringLiteral("finalise-mode"), en.settings.row.finaliseMode(), s.finaliseMode,
                             {QStringLiteral("NoThinking"), QStringLiteral("Thinking"), QStringLiteral("None")},
                             {en.settings.developer.finaliseModeNoThinking(), en.settings.developer.finaliseModeThinking(),
                              en.settings.developer.finaliseModeNone()},
                             logged(QStringLiteral("FinaliseMode"), [this](const QString& v) { settings(*c_).setFinaliseMode(v); }),
                             en));
    st.push_back(dropdownRow(QStringLiteral("speak-reading"), en.settings.row.speakReading(), s.speakReading,
                             {QStringLiteral("per_kanji_gloss"), QStringLiteral("kana_only")},
                             {en.settings.developer.speakReadingPerKanjiGloss(), en.settings.developer.speakReadingKanaOnly()},
                             logged(QStringLiteral("SpeakReading"), [this](const QString& v) { settings(*c_).setSpeakReading(v); }),
                             en));
    // The row is called the speech update cycle, but the setting behind it is whisperDuration,
    // stored as shown without conversion.
    st.push_back(sliderRow(QStringLiteral("speech-update-cycle"), en.settings.row.speechUpdateCycle(), s.whisperDuration, 2, 8,
                           QStringLiteral("s"), 1, [this](double v) { settings(*c_).setWhisperDuration(v); }, en));

    // Inputs & controllers: the dialogs open from the panel's own places.
    Rows& inputs = rows_[QStringLiteral("inputsControllers")];
    inputs.push_back(actionRow(QStringLiteral("media-engine-console"), en.settings.row.mediaEngineConsole(), [this, ev] {
        ev.info(QStringLiteral("MediaEngineConsoleOpened"));
        emit dialogRequested(QStringLiteral("mediaEngineConsole"), {});
    }));
    // Without any input device the row is left out altogether, so the view never gets an empty
    // list of inputs.
    if (!c_->read(audioInputDevicesProvider).state().isEmpty()) {
        QVariantMap v = rowView(QStringLiteral("selectableInputs"), QStringLiteral("selectable-inputs"), en.settings.row.selectableDevices());
        QVariantList items;
        for (const AudioDevice& d : c_->read(audioInputDevicesProvider).state()) {
            bool disabled = false;
            // Both ids are brought to the prefixed form first, so a disabled entry stored as "abc"
            // still matches a device reported as "coreaudio-uid:abc".
            for (const QString& id : s.disabledDeviceIds) disabled = disabled || toEngineIdOf(id) == toEngineIdOf(d.id);
            items << QVariantMap{{QStringLiteral("id"), d.id},
                                 {QStringLiteral("label"), QStringLiteral("%1 (%2 ch)").arg(d.name).arg(d.channels)},
                                 {QStringLiteral("enabled"), !disabled}};
        }
        v.insert(QStringLiteral("items"), items);
        // The value coming back here is a map with the item's id and its wanted state, not a plain
        // bool as for a switch row, because one row serves all the devices.
        inputs.push_back({v, [this, ev](const QVariant& x) {
                              const QVariantMap m = x.toMap();
                              const QString id = m.value(QStringLiteral("id")).toString();
                              const bool on = m.value(QStringLiteral("enabled")).toBool();
                              ev.info(QStringLiteral("DeviceEnabled=") + boolText(on), {{QStringLiteral("id"), id}});
                              // The toggle is a method of SettingAudio. If another implementation
                              // stands behind the port, the cast gives null and the choice is
                              // logged but changes nothing.
                              if (auto* audio = dynamic_cast<SettingAudio*>(&c_->read(settingAudioPortProvider)))
                                  spawn(c_->scheduler(), audio->toggleDeviceEnabled(id, on));
                          }, {}});
    }
    inputs.push_back(actionRow(QStringLiteral("cut-controls"), en.settings.cutControls.menu(),
                               [this] { emit dialogRequested(QStringLiteral("cutBindings"), {}); }));
    inputs.push_back(actionRow(QStringLiteral("keyboard-controller-monitor"), en.settings.row.keyboardControllerMonitor(), [this, ev] {
        ev.info(QStringLiteral("GamepadMonitorOpened"));
        emit dialogRequested(QStringLiteral("controllerMonitor"), {});
    }));

    // Gateway & diagnostics.
    Rows& gw = rows_[QStringLiteral("gatewayDiagnostics")];
    {
        // Read once, so the label and the enabled flag of this row always agree with each other.
        const bool locked = gatewaySwitchBlocked();
        const auto choices = gatewayEnvironmentChoices();
        QStringList values, labels, menu;
        for (const auto& ch : choices) {
            values << ch.baseUrl;
            // Keeps the part before the first spaced dash: "Test — host" becomes "Test", and a
            // label without the dash stays whole. The build's default environment is listed by its
            // base URL instead, while menu carries the full label for every choice.
            const QString name = ch.label.section(QStringLiteral(" — "), 0, 0);
            labels << (ch.isBuildDefault ? ch.baseUrl : name);
            menu << ch.label;
        }
        Row r = dropdownRow(QStringLiteral("gateway-environment"),
                            locked ? en.settings.developer.gatewayBusy() : en.settings.developer.gateway(),
                            c_->read(gatewayEnvironmentProvider).state(), values, labels,
                            [this, choices](const QString& url) {
                                auto& env = c_->read(gatewayEnvironmentProvider);
                                // Asks for the lock again, since work may have begun after the row
                                // was built. Picking the current environment also stops here,
                                // because going on would end a sign-in that is still the right
                                // one.
                                if (url == env.state() || gatewaySwitchBlocked()) return;
                                // Searches the copy of the choices that the menu was made from, so
                                // the URL leads back to the entry that was on screen. A URL that
                                // is not among them changes nothing.
                                for (const auto& ch : choices) {
                                    if (ch.baseUrl != url) continue;
                                    // The switch comes before the invalidation below, so that a
                                    // sign-in manager made afterwards finds the new environment
                                    // and not the one being left.
                                    chooseGateway(env, ch, false);
                                    // The old environment's sign-in ends here: its manager and AI
                                    // caller are dropped, and the new host only sees its own tokens.
                                    c_->read(authManagerProvider).invalidate();
                                    return;
                                }
                            }, en, std::nullopt, menu);
        // Has to come before push_back(), which stores a copy of the row; a later change to r
        // would not reach the fold. The same holds for the captions added further down.
        r.view.insert(QStringLiteral("enabled"), !locked);
        gw.push_back(r);
    }
    {
        const Net net = c_->read(netStatusProvider).state();
        // Online is the starting text, so any state not tested below, including one added later,
        // reads as online.
        QString text = en.ui.netStatus.stateOnline();
        if (std::holds_alternative<net::Offline>(net)) text = en.ui.netStatus.stateOffline();
        else if (std::holds_alternative<net::CaptivePortal>(net)) text = en.ui.netStatus.stateCaptivePortal();
        else if (std::holds_alternative<net::ServerDown>(net)) text = en.ui.netStatus.stateServerDown();
        else if (std::holds_alternative<net::Probing>(net)) text = en.ui.netStatus.stateProbing();
        gw.push_back(viewOnlyRow(QStringLiteral("network-status"), en.settings.row.networkStatus(), text));
    }
    {
        Row r = switchRow(QStringLiteral("ai-logging"), en.settings.row.aiLogging(), s.aiLogging,
                          loggedBool(QStringLiteral("AiLogging"), [this](bool v) { settings(*c_).setAiLogging(v); }));
        r.view.insert(QStringLiteral("caption"), en.settings.developer.aiLoggingSends());
        gw.push_back(r);
    }
    // Speech logging is offered only while AI logging is on. Leaving the row out does not itself
    // change the stored aiSpeechLogging.
    if (s.aiLogging) {
        Row r = switchRow(QStringLiteral("ai-speech-logging"), en.settings.row.aiSpeechLogging(), s.aiSpeechLogging,
                          loggedBool(QStringLiteral("AiSpeechLogging"), [this](bool v) { settings(*c_).setAiSpeechLogging(v); }));
        r.view.insert(QStringLiteral("caption"), en.settings.developer.aiSpeechLoggingSends());
        gw.push_back(r);
    }
    {
        // The levels run from the most detailed to the least, and "off" is stored as a value like
        // the others, not as an empty setting.
        Row r = dropdownRow(QStringLiteral("sentry-log-level"), en.settings.row.sentryLogLevel(), s.sentryLogLevel,
                            {QStringLiteral("trace"), QStringLiteral("debug"), QStringLiteral("info"), QStringLiteral("warn"),
                             QStringLiteral("error"), QStringLiteral("fatal"), QStringLiteral("off")},
                            {en.settings.developer.logLevelTrace(), en.settings.developer.logLevelDebug(),
                             en.settings.developer.logLevelInfo(), en.settings.developer.logLevelWarn(),
                             en.settings.developer.logLevelError(), en.settings.developer.logLevelFatal(),
                             en.settings.developer.logLevelOff()},
                            [this](const QString& v) { settings(*c_).setSentryLogLevel(v); }, en);
        r.view.insert(QStringLiteral("caption"), en.settings.developer.logLevelSends());
        gw.push_back(r);
    }
    {
        Row r = switchRow(QStringLiteral("log-upload"), en.settings.row.logUpload(), s.logUploadEnabled,
                          loggedBool(QStringLiteral("LogUploadEnabled"), [this](bool v) { settings(*c_).setLogUploadEnabled(v); }));
        r.view.insert(QStringLiteral("caption"), en.settings.developer.logUploadSends());
        gw.push_back(r);
    }
    gw.push_back(actionRow(QStringLiteral("event-log"), en.settings.row.eventLog(), [this, ev] {
        ev.info(QStringLiteral("EventLogOpened"));
        emit dialogRequested(QStringLiteral("eventLog"), {});
    }));

    // Maintenance.
    Rows& mt = rows_[QStringLiteral("maintenance")];
    mt.push_back(actionRow(QStringLiteral("trigger-test-error"), en.settings.row.triggerTestError(), [this, ev] {
        ev.info(QStringLiteral("TestErrorTriggered"));
        triggerTestError();
    }));
    mt.push_back(actionRow(QStringLiteral("trigger-refill-all"), en.settings.row.triggerRefillAll(), [this, ev] {
        ev.info(QStringLiteral("RefillAllTriggered"));
        // The task is started on the engine's scheduler and not waited for, so the tap returns at
        // once.
        spawn(c_->scheduler(), c_->read(sessionProvider).reconcile());
    }));
    // The key stays in place until the question is answered; confirmClearApiKey() does the
    // clearing.
    mt.push_back(actionRow(QStringLiteral("clear-api-key"), en.settings.row.clearApiKey(), [this, ev] {
        ev.info(QStringLiteral("ClearApiKeyTapped"));
        emit confirmationRequested(QStringLiteral("clearApiKey"));
    }, true));
}

// Brings a device id to its prefixed form: "abc" becomes "coreaudio-uid:abc", while an empty id or
// one that has a known prefix comes back unchanged. Applying it twice gives the same result as
// once, so buildDeveloper() can use it on both sides of a comparison without knowing which form
// either side has.
QString SettingsPanelModel::toEngineIdOf(const QString& id) {
    if (id.isEmpty() || id.startsWith(QLatin1String("coreaudio-uid:")) || id.startsWith(QLatin1String("appcap:")) ||
        id.startsWith(QLatin1String("android:")))
        return id;
    return QStringLiteral("coreaudio-uid:") + id;
}

// Sends one deliberate error along two routes, first the app log and then the error reporter. The
// log line is written even if the reporter is not running; in that case the user is told that
// nothing was sent and the function ends before the capture.
void SettingsPanelModel::triggerTestError() {
    const QString message = QStringLiteral("Sentry test error from Advanced Tools");
    appLog(*c_).get(QStringLiteral("ui.settings")).warn(QStringLiteral("triggered Sentry test error"),
                                                        LogError{QStringLiteral("StateError"), message});
    ErrorReporter& reporter = errorReporter(*c_);
    const Translations& en = englishTexts();
    if (!reporter.isRunning()) {
        emit messageRequested(en.settings.status.sentryTestNotSent(), 4000);
        return;
    }
    // The id is made here and not left to the client, so the message below can name the very event
    // that was handed over. Id128 gives 32 hex digits without braces or hyphens, the form Sentry
    // uses for event ids.
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    reporter.client().captureException(ReportException{QStringLiteral("StateError"), message, std::nullopt, {}},
                                       {{QStringLiteral("event_id"), id}}, c_->scheduler().wallUs());
    emit messageRequested(en.settings.status.sentryTestSent({.id = id}), 4000);
}

// Clears the sign-in in a spawned task once the question of the clear-api-key row has been
// answered. The panel is asked to close only at the end of that task, whereas
// confirmResetConfiguration() asks for it first.
void SettingsPanelModel::confirmClearApiKey() {
    if (!c_) return;
    // The task can outlast the panel, so it captures nothing and reaches the model only through
    // the weak token and the QPointer. The engine comes in by reference and must live until the
    // task ends.
    auto run = [](Container& c, std::weak_ptr<bool> alive, QPointer<SettingsPanelModel> self) -> QCoro::Task<> {
        // The two waits come first, so the holders refreshed after them start from stores that
        // have been cleared. If either wait throws, the rest is skipped, the close request
        // included.
        co_await c.read(envSetupProvider).clear();
        // A cleared device keeps no usable credential: the refresh token goes with the pass record
        // (which held the access token); the device id and pass id stay as traces of the enrolment.
        co_await c.read(gatewaySecretStoreProvider).remove(QStringLiteral("vexa_auth.refresh_jwt"));
        c.read(authManagerProvider).forgetSignIns();
        c.read(vexaBackendConfigProvider).reload();
        c.read(passHealthProvider).recompute();
        // The panel may have been destroyed during the waits, so it is tested only now, with no
        // further wait between test and signal. The clearing is complete either way; only the
        // close request depends on the panel.
        if (!alive.expired() && self) emit self->closeRequested();
    };
    spawn(c_->scheduler(), run(*c_, alive_, QPointer<SettingsPanelModel>(this)));
}

}  // namespace lintra
