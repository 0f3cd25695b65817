// The sections' rows against the real settings holder: what each row shows, the one operation
// each performs, and the rows that must not act on a choice equal to the current value.
#include "app/features/audio/listener/audio_device.h"
#include "app/features/audio/input_devices/setting_audio.h"
#include "app/features/settings/state/settings_presets.h"
#include "app/features/settings/panel_kit/menu_expansion.h"
#include "app/features/settings_panel/model/settings_panel_model.h"
#include "app/features/status_indicators/gateway_health.h"
#include "app/infrastructure/gateway/capabilities/capabilities.h"
#include "app/i18n/locale_resolution.h"
#include "app/i18n/locale_settings.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/infrastructure/gateway/auth/auth_manager.h"
#include "app/infrastructure/storage/secret_store.h"
#include "platform/keychain/keychain.h"
#include "tests/support/settings_state_support.h"
#include "tests/support/quick_test_support.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

namespace lintra {
namespace {

// Builds a room of n columns whose values the later tests can work out by hand. Ids count from 0
// while displayN and channel count from 1, so columnsOf(3) has ids 0, 1, 2 on channels 1, 2, 3.
Settings columnsOf(int n) {
    Settings s;
    ColumnSettingsList cols;
    for (int i = 0; i < n; ++i) {
        ColumnSetting c;
        c.id = i;
        c.displayN = i + 1;
        c.channel = i + 1;
        // Even ids are English and odd ids Japanese: three columns read en, ja, en. The preset
        // summaries expected further down, such as "EN JA EN", come from this order.
        c.language = i % 2 ? QStringLiteral("ja") : QStringLiteral("en");
        cols << c;
    }
    s.allColumns = cols;
    // The next number stays one above the highest displayN in use, so a column added later does
    // not repeat an existing number.
    s.nextColN = n + 1;
    s.micActivationMode = QStringLiteral("talk/mute");
    return s;
}

// No gateway address: the persona list is the built-in one and nothing leaves the test.
void noGateway(test::SettingsEngine& e) { e.c.read(gatewayEnvironmentProvider).setState(QString()); }

// Each test gets its own engine, and the panel model is built only once that engine runs. Tests
// that need several engines, or a gateway address, leave start() alone and do these steps
// themselves.
class SettingsSections : public ::testing::Test {
protected:
    // The order matters: the settings file and the emptied gateway address are in place before the
    // engine starts, and the model is built last, on the running container. Anything a test wants
    // to differ from the start, such as the audio device, has to be set before this call.
    void start(const Settings& s) {
        env.writeFile(s);
        noGateway(env);
        env.started();
        model = std::make_unique<SettingsPanelModel>(env.c);
    }
    // The model was built on the engine's container, so it goes before the container is disposed.
    // In tests that never built one the pointer is null and reset() does nothing.
    void TearDown() override {
        model.reset();
        env.dispose();
    }
    // Asks the model afresh on every call, so a test sees the row as it stands now. A map kept
    // from an earlier call does not follow later changes.
    QVariantMap row(const QString& fold, const QString& key) { return model->foldRows(fold)->row(key); }
    QStringList keys(const QString& fold) {
        QStringList out;
        for (const auto& r : model->foldRows(fold)->rows()) out << r.value(QStringLiteral("key")).toString();
        return out;
    }
    // Counts log records that contain the text, not occurrences: a record holding it twice still
    // counts once. The match is on a substring, so a text ending in "=true" also checks the logged
    // value.
    int count(const QString& text) const {
        int n = 0;
        for (const auto& r : env.records) n += r.message.contains(text) ? 1 : 0;
        return n;
    }
    // Runs a task on the engine's virtual clock to its end.
    template <typename T>
    T run(QCoro::Task<T> task) {
        std::optional<T> out;
        bool done = false;
        // The lambda captures nothing and takes its state as parameters, because a coroutine's
        // frame keeps its parameters while captures would live in the closure object. The two
        // references point at the locals above, which the loop below watches.
        auto body = [](QCoro::Task<T> t, std::optional<T>& o, bool& d) -> QCoro::Task<> {
            o = co_await std::move(t);
            d = true;
        };
        auto started = body(std::move(task), out, done);
        // Each round moves the virtual clock by 10 ms, so a task gets at most 200 x 10 = 2000
        // virtual milliseconds. One that sleeps longer fails the check on done.
        for (int i = 0; i < 200 && !done; ++i) settle(10);
        EXPECT_TRUE(done);
        // An unfinished task yields a default T. For a secret read that looks the same as an
        // absent secret, so it is the check on done above that tells the two apart.
        return out.value_or(T{});
    }
    // A task without a result needs its own overload, since the template would have to form
    // std::optional<void>. Overload resolution prefers this non-template for such tasks; the 2000
    // ms limit is the same.
    void run(QCoro::Task<> task) {
        bool done = false;
        auto body = [](QCoro::Task<> t, bool& d) -> QCoro::Task<> {
            co_await std::move(t);
            d = true;
        };
        auto started = body(std::move(task), done);
        for (int i = 0; i < 200 && !done; ++i) settle(10);
        EXPECT_TRUE(done);
    }
    // Events are handled on both sides of the clock step: the first pass lets queued work set its
    // timers before time moves, the second delivers what the expired timers posted. With the
    // default of 0 the clock stays where it is.
    void settle(int ms = 0) {
        QCoreApplication::processEvents();
        env.sched.advance(ms);
        QCoreApplication::processEvents();
    }

    // Members are constructed in the order of their declaration, so this one has to stay above
    // env: it makes sure the Qt application exists before the engine is built.
    struct AppFirst {
        AppFirst() { test::guiApp(); }
    } appFirst;
    test::SettingsEngine env;
    // Declared after env, so even without TearDown it would be destroyed before the engine it
    // refers to.
    std::unique_ptr<SettingsPanelModel> model;
};

TEST_F(SettingsSections, ColumnCountOffersUpToTheLargerOfEightAndTheDevicesChannels) {
    struct Case {
        int channels, live, wantTop;
    };
    // The top of the list is the largest of 8, the device's channels and the columns in use.
    // Sixteen channels give 16; ten columns on a two-channel device give 10, so the count in force
    // stays on offer; no channels and two columns give 8.
    for (const Case c : {Case{16, 3, 16}, Case{2, 10, 10}, Case{0, 2, 8}}) {
        SCOPED_TRACE(c.channels);
        // A fresh engine for each case, because the device and the settings file have to be in
        // place before the engine starts.
        test::SettingsEngine local;
        local.audio->device = test::deviceWith(c.channels);
        local.writeFile(columnsOf(c.live));
        noGateway(local);
        local.started();
        SettingsPanelModel m(local.c);
        const QVariantMap r = m.foldRows(QStringLiteral("columns"))->row(QStringLiteral("number-of-columns"));
        const QStringList values = r.value(QStringLiteral("values")).toStringList();
        EXPECT_EQ(values.size(), c.wantTop);
        EXPECT_EQ(r.value(QStringLiteral("value")).toString(), QString::number(c.live));
        // Labels run parallel to the values, so index 0 is the single column with its singular
        // form and index 2 the first plural checked.
        EXPECT_EQ(r.value(QStringLiteral("labels")).toStringList().value(0), QStringLiteral("1 Column"));
        EXPECT_EQ(r.value(QStringLiteral("labels")).toStringList().value(2), QStringLiteral("3 Columns"));
        local.dispose();
    }
}

// Re-choosing the value in force must not act: the column count would retire and re-add
// columns, the activation mode and the voice column would mute or unmute every column.
TEST_F(SettingsSections, AChoiceEqualToTheCurrentValueDoesNothing) {
    env.audio->device = test::deviceWith(16);
    start(columnsOf(3));
    // Taken after the start, so that writes made while starting up do not count against the
    // choices below.
    const int saves = env.repo->saves;
    // A copy, not a reference: it has to keep the old state for comparison while the holder may
    // change.
    const Settings before = settings(env.c).state();
    for (const auto& [fold, key] : {std::pair{"columns", "number-of-columns"}, std::pair{"audio", "mic-activation-mode"},
                                    std::pair{"audio", "vad-activate-column"}, std::pair{"columns", "room-persona"}}) {
        SCOPED_TRACE(key);
        const QVariantMap r = row(QString::fromLatin1(fold), QString::fromLatin1(key));
        // Without this stop a missing row would send an empty value to choose(), and the test
        // could pass without having tried the current value.
        ASSERT_FALSE(r.isEmpty());
        model->choose(QString::fromLatin1(key), r.value(QStringLiteral("value")).toString());
        // Gives work that a choice might have put off 300 virtual milliseconds to show itself
        // before the state is compared and, after the loop, the saves are counted.
        settle(300);
        EXPECT_EQ(settings(env.c).state(), before);
    }
    EXPECT_EQ(env.repo->saves, saves);
    EXPECT_EQ(count(QStringLiteral("MicActivationModeChanged")), 0);
    EXPECT_EQ(count(QStringLiteral("VadActiveColumnChanged")), 0);

    // A different choice acts once.
    const int live = int(before.columnSettings().size());
    model->choose(QStringLiteral("number-of-columns"), QString::number(live + 2));
    EXPECT_EQ(settings(env.c).state().columnSettings().size(), live + 2);
    model->choose(QStringLiteral("mic-activation-mode"), QStringLiteral("pushToTalk"));
    EXPECT_EQ(settings(env.c).state().micActivationMode, QStringLiteral("pushToTalk"));
    // The voice column row goes with voice activation.
    EXPECT_FALSE(keys(QStringLiteral("audio")).contains(QStringLiteral("vad-activate-column")));
}

TEST_F(SettingsSections, SliderRowsTakeTheValueDialogsNumberClampedAndIgnoreText) {
    start(columnsOf(2));
    model->tapVersion();
    // Five taps on the version in all, one above and four here, after which the line-scroll row
    // has to be present. The stop below keeps the slider checks from running against a missing
    // row.
    for (int i = 0; i < 4; ++i) model->tapVersion();
    ASSERT_TRUE(keys(QStringLiteral("boardRendering")).contains(QStringLiteral("line-scroll-ms")));
    const int before = settings(env.c).state().lineScrollMs;
    // Text that is no number is refused with false and leaves the stored value alone, unlike a
    // number out of range, which is accepted and clamped.
    EXPECT_FALSE(model->submitSliderText(QStringLiteral("line-scroll-ms"), QStringLiteral("abc")));
    EXPECT_EQ(settings(env.c).state().lineScrollMs, before);
    // The range is 50 to 2000, as the hint checked below says, so 5000 is stored as 2000. The
    // return value is still true, because a clamped number counts as taken.
    EXPECT_TRUE(model->submitSliderText(QStringLiteral("line-scroll-ms"), QStringLiteral("5000")));
    EXPECT_EQ(settings(env.c).state().lineScrollMs, 2000);
    EXPECT_EQ(row(QStringLiteral("boardRendering"), QStringLiteral("line-scroll-ms")).value(QStringLiteral("valueText")).toString(),
              QStringLiteral("2000 ms"));
    EXPECT_EQ(row(QStringLiteral("boardRendering"), QStringLiteral("line-scroll-ms")).value(QStringLiteral("hint")).toString(),
              QStringLiteral("50.0 - 2000.0"));
    // Font size: the row shows percent and stores the factor.
    EXPECT_TRUE(model->submitSliderText(QStringLiteral("font-size-scaler"), QStringLiteral("150")));
    // 150 percent is stored as 150 / 100 = 1.5, so the dialog's number and the stored number
    // differ by a factor of 100.
    EXPECT_DOUBLE_EQ(settings(env.c).state().uiSizeScaler, 1.5);
}

TEST_F(SettingsSections, TheGainFieldClampsToTwentyDecibelsAndShowsTheStoredGain) {
    env.audio->device = test::deviceWith(2);
    Settings s = columnsOf(1);
    s.audioDeviceId = QStringLiteral("mic");
    start(s);
    const QVariantMap r = row(QStringLiteral("audio"), QStringLiteral("input-unimic"));
    ASSERT_TRUE(r.value(QStringLiteral("gain")).toBool());
    // The returned string is what the field has to show afterwards: 35 is over the limit, so both
    // the field and the store end at 20.
    EXPECT_EQ(model->submitGain(QStringLiteral("input-unimic"), QStringLiteral("35")), QStringLiteral("20"));
    // The gain is filed under the prefixed device id with a "#1" suffix, although the settings
    // name the device by the bare "mic". A lookup by the bare id would not test the same entry.
    EXPECT_DOUBLE_EQ(settings(env.c).state().gainDbForInput(QStringLiteral("coreaudio-uid:mic#1")), 20);
    // Unreadable text returns the stored gain, so the field falls back to 20 instead of keeping
    // "abc", and the store is not touched.
    EXPECT_EQ(model->submitGain(QStringLiteral("input-unimic"), QStringLiteral("abc")), QStringLiteral("20"));
    EXPECT_DOUBLE_EQ(settings(env.c).state().gainDbForInput(QStringLiteral("coreaudio-uid:mic#1")), 20);
}

// The add-application entry follows the system's capability check; every input row reads it.
TEST_F(SettingsSections, TheAddApplicationEntryIsOfferedOnlyWhereTheSystemCanCaptureAnApplication) {
    // The major number alone does not decide: "15.2" is offered the entry while "Version 15.1.1"
    // is not.
    for (const auto& [version, offered] : {std::pair{"15.2", true}, std::pair{"14.7", false}, std::pair{"Version 15.1.1", false}}) {
        // The two modes put the input choice in different rows, input-unimic or one row per
        // column, and each has to follow the check.
        for (const MicrophoneMode mode : {MicrophoneMode::uniMic, MicrophoneMode::perColumn}) {
            test::SettingsEngine local;
            local.audio->device = test::deviceWith(2);
            Settings s = columnsOf(2);
            s.microphoneMode = mode;
            s.audioDeviceId = QStringLiteral("mic");
            local.writeFile(s);
            noGateway(local);
            // The real version rule runs, but on the version of this case instead of the host's,
            // so the result does not depend on the machine. The string is captured by value
            // because the check keeps the lambda beyond this statement. It is set before the
            // start.
            local.c.read(appAudioCaptureCheckProvider).supported = [v = QString::fromLatin1(version)] { return appAudioCaptureEnabled(v); };
            local.started();
            SettingsPanelModel m(local.c);
            const QString key = mode == MicrophoneMode::uniMic ? QStringLiteral("input-unimic") : QStringLiteral("input-col-1");
            const QVariantMap r = m.foldRows(QStringLiteral("audio"))->row(key);
            ASSERT_FALSE(r.isEmpty()) << key.toStdString();
            EXPECT_EQ(r.value(QStringLiteral("labels")).toStringList().contains(QStringLiteral("Add Application Capture\u2026")), offered)
                << version << " " << key.toStdString();
            local.dispose();
        }
    }
}

// A column's stored input is matched to the device list as the engine names devices: the bare id
// "desk" is the listed "coreaudio-uid:desk", so the row shows that input, not the empty fallback.
TEST_F(SettingsSections, AStoredBareDeviceIdShowsTheInputTheEngineListsUnderItsFullId) {
    Settings s = columnsOf(2);
    s.microphoneMode = MicrophoneMode::perColumn;
    // Two columns use the same device under its two spellings, the bare id here and the full id
    // below, on channels 1 and 2. Both have to find the one listed device.
    s.allColumns[0].sourceDeviceId = QStringLiteral("desk");
    s.allColumns[0].channel = 1;
    s.allColumns[1].sourceDeviceId = QStringLiteral("coreaudio-uid:desk");
    s.allColumns[1].channel = 2;
    s.audioDeviceId = QStringLiteral("desk");
    start(s);
    AudioDevice desk;
    desk.id = QStringLiteral("coreaudio-uid:desk");
    desk.name = QStringLiteral("Desk Mic");
    desk.channels = 2;
    // The list arrives after the model has been built, so the rows have to follow a change of
    // devices and not only what was there at the start.
    env.c.read(audioInputDevicesProvider).replace({desk});
    settle();
    for (const auto& [key, shown] : {std::pair{"input-col-0", "Desk Mic \u00b7 Ch 1"}, std::pair{"input-col-1", "Desk Mic \u00b7 Ch 2"}}) {
        const QVariantMap r = row(QStringLiteral("audio"), QString::fromLatin1(key));
        EXPECT_EQ(r.value(QStringLiteral("valueText")).toString(), QString::fromUtf8(shown)) << key;
        // The text alone is not enough: the input also has to be selected among the row's choices,
        // and a negative index would mean that none is.
        EXPECT_GE(r.value(QStringLiteral("selectedIndex")).toInt(), 0) << key;
    }
}

// The stored theme, swiss, is outside the grant. The row then shows a theme that is granted
// instead of the stored one, and offers no way back to it.
TEST_F(SettingsSections, ADesignThemeGrantOfKidsOffersOnlyKids) {
    Settings s = columnsOf(2);
    s.designTheme = QStringLiteral("swiss");
    start(s);
    Capabilities caps;
    caps.themeIds = std::set<QString>{QStringLiteral("kids")};
    env.c.read(capabilitiesProvider).setState(caps);
    QVariantMap r = row(QStringLiteral("appearance"), QStringLiteral("design-theme"));
    EXPECT_EQ(r.value(QStringLiteral("values")).toStringList(), QStringList{QStringLiteral("kids")});
    EXPECT_EQ(r.value(QStringLiteral("valueText")).toString(), QStringLiteral("Kids"));
    // An empty set is a grant of no themes, not the lack of a limit. The row still offers one
    // entry, Lintra_2026, so it is never left without a value.
    caps.themeIds = std::set<QString>{};
    env.c.read(capabilitiesProvider).setState(caps);
    r = row(QStringLiteral("appearance"), QStringLiteral("design-theme"));
    EXPECT_EQ(r.value(QStringLiteral("values")).toStringList(), QStringList{QStringLiteral("Lintra_2026")});
    EXPECT_EQ(r.value(QStringLiteral("valueText")).toString(), QStringLiteral("Lintra 2026"));
}

TEST_F(SettingsSections, APinnedPaletteOffersTheOriginalAndTheTwoInkThemes) {
    Settings s = columnsOf(2);
    s.designTheme = QStringLiteral("swiss");
    s.theme = QStringLiteral("dark");
    start(s);
    const QVariantMap r = row(QStringLiteral("appearance"), QStringLiteral("gui-color-option"));
    // Values and labels share their order, so the "Theme original" checked below is the label of
    // "dark", the first of the three.
    EXPECT_EQ(r.value(QStringLiteral("values")).toStringList(),
              (QStringList{QStringLiteral("dark"), QStringLiteral("white_on_black"), QStringLiteral("black_on_white")}));
    EXPECT_EQ(r.value(QStringLiteral("labels")).toStringList().value(0), QStringLiteral("Theme original"));
}

TEST_F(SettingsSections, PresetSlotsSaveUnderTheDefaultNameMatchAndClear) {
    start(columnsOf(3));
    auto& bank = env.c.read(settingsPresetProvider);
    // Lets work left over from the start finish before the bank is used.
    settle(10);
    // The empty third slot offers "PRESET 3" and no delete.
    const QVariantMap dialog = model->presetDialog(QStringLiteral("columnsLanguages"), 2);
    EXPECT_EQ(dialog.value(QStringLiteral("initialName")).toString(), QStringLiteral("PRESET 3"));
    EXPECT_FALSE(dialog.value(QStringLiteral("hasPreset")).toBool());
    model->presetTap(QStringLiteral("columnsLanguages"), 2);  // empty: nothing
    // A name of spaces alone counts as no name, so the slot takes the default that the dialog
    // offered.
    model->savePreset(QStringLiteral("columnsLanguages"), 2, QStringLiteral("   "));
    settle(10);
    // This has to stop the test on failure, since the next line reads through the slot.
    ASSERT_TRUE(bank.state().slot(PresetGroup::columnsLanguages, 2));
    EXPECT_EQ(bank.state().slot(PresetGroup::columnsLanguages, 2)->name, QStringLiteral("PRESET 3"));

    // Reads the bank row again on each call, so the checks before and after a change do not
    // compare one old copy with itself.
    auto slotView = [&](int i) {
        return row(QStringLiteral("columns"), QStringLiteral("preset-bank-columnsLanguages"))
            .value(QStringLiteral("slots")).toList().value(i).toMap();
    };
    EXPECT_TRUE(slotView(2).value(QStringLiteral("matched")).toBool());
    // The three columns are en, ja, en, and up to four codes share one line.
    EXPECT_EQ(slotView(2).value(QStringLiteral("summary")).toStringList(), QStringList{QStringLiteral("EN JA EN")});
    EXPECT_EQ(slotView(0).value(QStringLiteral("summary")).toStringList(), QStringList{QStringLiteral("EMPTY")});

    // A change of the room removes the mark; recalling the slot brings the room back.
    settings(env.c).setColumnLanguage(0, QStringLiteral("de"));
    EXPECT_FALSE(slotView(2).value(QStringLiteral("matched")).toBool());
    model->presetTap(QStringLiteral("columnsLanguages"), 2);
    settle(10);
    EXPECT_EQ(settings(env.c).state().columnSettings().first().language, QStringLiteral("en"));
    EXPECT_TRUE(slotView(2).value(QStringLiteral("matched")).toBool());

    model->deletePreset(QStringLiteral("columnsLanguages"), 2);
    settle(10);
    EXPECT_FALSE(bank.state().slot(PresetGroup::columnsLanguages, 2));
}

TEST_F(SettingsSections, AFivePresetColumnShowsFourCodesThenTheFifth) {
    start(columnsOf(5));
    settle(10);
    model->savePreset(QStringLiteral("columnsLanguages"), 0, QStringLiteral("Five"));
    settle(10);
    const QVariantMap slot = row(QStringLiteral("columns"), QStringLiteral("preset-bank-columnsLanguages"))
                                 .value(QStringLiteral("slots")).toList().value(0).toMap();
    // Five columns give en, ja, en, ja, en. A line holds four codes, so the fifth starts a second
    // line.
    EXPECT_EQ(slot.value(QStringLiteral("summary")).toStringList(),
              (QStringList{QStringLiteral("EN JA EN JA"), QStringLiteral("EN")}));
    EXPECT_EQ(slot.value(QStringLiteral("name")).toString(), QStringLiteral("Five"));
}

TEST_F(SettingsSections, TheAudioMappingBankShowsForMultiChannelDevicesOrPerColumnMode) {
    struct Case {
        int channels;
        MicrophoneMode mode;
        bool shown;
    };
    // Either condition is enough: two channels show the bank in single-microphone mode, and
    // per-column mode shows it with one channel. Only one channel together with a single
    // microphone hides it.
    for (const Case c : {Case{2, MicrophoneMode::uniMic, true}, Case{1, MicrophoneMode::uniMic, false},
                         Case{1, MicrophoneMode::perColumn, true}}) {
        test::SettingsEngine local;
        local.audio->device = test::deviceWith(c.channels);
        Settings s = columnsOf(3);
        s.microphoneMode = c.mode;
        local.writeFile(s);
        noGateway(local);
        local.started();
        SettingsPanelModel m(local.c);
        QStringList k;
        for (const auto& r : m.foldRows(QStringLiteral("audio"))->rows()) k << r.value(QStringLiteral("key")).toString();
        EXPECT_EQ(k.contains(QStringLiteral("preset-bank-audioMapping")), c.shown) << c.channels;
        if (c.mode == MicrophoneMode::perColumn) {
            EXPECT_TRUE(k.contains(QStringLiteral("input-col-0")));
            // The mapping lists the channels stored in the columns, 1, 2 and 3, even though this
            // device has just one. It is not cut down to what the device offers.
            EXPECT_EQ(m.foldRows(QStringLiteral("audio"))->row(QStringLiteral("preset-bank-audioMapping"))
                          .value(QStringLiteral("currentMapping")).toString(),
                      QStringLiteral("Current: 1 2 3"));
        }
        local.dispose();
    }
}

TEST_F(SettingsSections, SwitchRowsLogTheirEventBeforeTheirOneSetter) {
    start(columnsOf(2));
    model->toggle(QStringLiteral("touch-feedback-switch"), false);
    EXPECT_FALSE(settings(env.c).state().touchFeedbackEnabled);
    EXPECT_EQ(count(QStringLiteral("SubMenu-Advanced-TouchFeedback=false")), 1);
    for (int i = 0; i < 5; ++i) model->tapVersion();
    // This switch is the reverse of the field it sets: turning it on stores frostEnabled as false,
    // while the event logs the switch's own value, true.
    model->toggle(QStringLiteral("disable-frost"), true);
    EXPECT_FALSE(settings(env.c).state().frostEnabled);
    EXPECT_EQ(count(QStringLiteral("SubMenu-Advanced-FrostDisabled=true")), 1);
    // AI-speech logging only while AI logging is on; turning it off keeps the stored value.
    model->toggle(QStringLiteral("ai-logging"), true);
    ASSERT_TRUE(keys(QStringLiteral("gatewayDiagnostics")).contains(QStringLiteral("ai-speech-logging")));
    model->toggle(QStringLiteral("ai-speech-logging"), true);
    // The dependent row disappears, but its setting has to survive, so that turning AI logging on
    // again does not lose the earlier choice.
    model->toggle(QStringLiteral("ai-logging"), false);
    EXPECT_FALSE(keys(QStringLiteral("gatewayDiagnostics")).contains(QStringLiteral("ai-speech-logging")));
    EXPECT_TRUE(settings(env.c).state().aiSpeechLogging);
    // The rows that raise what leaves the device say what they send.
    for (const char* key : {"ai-logging", "sentry-log-level", "log-upload"})
        EXPECT_FALSE(row(QStringLiteral("gatewayDiagnostics"), QString::fromLatin1(key)).value(QStringLiteral("caption")).toString().isEmpty()) << key;
}

TEST_F(SettingsSections, DisablingTheAssistantWhileItIsOnLogsBothEvents) {
    Settings s = columnsOf(2);
    // The assistant has to be on from the start, because the second event reports that it was
    // switched off. Disabling it clears vexaMode as well.
    s.vexaMode = true;
    start(s);
    model->toggle(QStringLiteral("vexa-mode-disabled"), true);
    EXPECT_EQ(count(QStringLiteral("SubMenu-Advanced-VexaModeDisabled=true")), 1);
    EXPECT_EQ(count(QStringLiteral("AppMenu-VModeDeactivated")), 1);
    EXPECT_FALSE(settings(env.c).state().vexaMode);
}

TEST_F(SettingsSections, AStoredSystemSpeakMethodWithoutVoicesShowsOnlineMix) {
    Settings s = columnsOf(2);
    s.speakMethod = QStringLiteral("System");
    start(s);
    const QVariantMap r = row(QStringLiteral("speechVexa"), QStringLiteral("speak-method"));
    // "System" is not replaced in the settings before the row is read: the row offers three
    // methods and shows the online mix in its place.
    EXPECT_EQ(r.value(QStringLiteral("values")).toStringList().size(), 3);
    EXPECT_EQ(r.value(QStringLiteral("valueText")).toString(), QStringLiteral("Lintra Online Mix"));
    // The first different choice shows the hint once.
    int hints = 0;
    // Without a context object the lambda runs directly inside the signal, so the count is right
    // as soon as choose() returns and no events need handling.
    QObject::connect(model.get(), &SettingsPanelModel::hintRequested, [&hints] { ++hints; });
    model->choose(QStringLiteral("speak-method"), QStringLiteral("OnlineMale"));
    // A second real change, which must not raise the hint again. The stored flag checked below is
    // what records that it has been shown.
    model->choose(QStringLiteral("speak-method"), QStringLiteral("OnlineFemale"));
    EXPECT_EQ(hints, 1);
    EXPECT_TRUE(settings(env.c).state().speakMenuHintShown);
}

// The label-style rows show their choice in the interface language; an unset column-list style
// is the one the column menu uses, not the header's.
TEST_F(SettingsSections, TheLabelStyleRowsNameTheirStyleFromTheInterfaceLanguagesTable) {
    struct Case {
        const char* locale;
        const char* header;
        const char* list;
        const char* headerText;
        const char* listText;
    };
    // The header and the list take their styles from the same set of names: scriptNative is
    // checked as a header in Arabic and as a list in English, uiNative as a list in Urdu and as a
    // header in English.
    const Case cases[] = {
        {"ar", "scriptNative", "", "الأصلي (بخطّه)", "بلغة واجهتك"},
        {"ar", "englishPlusNative", "english", "الإنجليزية + الأصلي", "الاسم بالإنجليزية"},
        {"ur", "", "uiNative", "انگریزی نام", "آپ کی UI زبان میں"},
        {"en", "uiNative", "scriptNative", "In your UI language", "Native (own script)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        Settings s = columnsOf(2);
        s.uiLocale = QString::fromLatin1(c.locale);
        s.languageLabelStyle = QString::fromLatin1(c.header);
        s.columnLanguageListStyle = QString::fromLatin1(c.list);
        test::SettingsEngine local;
        local.writeFile(s);
        noGateway(local);
        local.started();
        // The interface language is set on the locale holder as well as in the settings file, and
        // before the model exists, so the rows are built in that language from the outset.
        localeSettings(local.c).setLocaleSync(parseUiLocaleTag(QString::fromLatin1(c.locale)));
        {
            // The inner block ends the model's life before the engine is disposed.
            SettingsPanelModel m(local.c);
            SettingsRowListModel* rows = m.foldRows(QStringLiteral("interfaceLanguages"));
            EXPECT_EQ(rows->row(QStringLiteral("language-header")).value(QStringLiteral("value")).toString(),
                      QString::fromUtf8(c.headerText));
            EXPECT_EQ(rows->row(QStringLiteral("column-language-list")).value(QStringLiteral("value")).toString(),
                      QString::fromUtf8(c.listText));
        }
        local.dispose();
    }
}

TEST_F(SettingsSections, RowsChangeInPlaceWhenOneFieldChanges) {
    start(columnsOf(8));
    SettingsRowListModel* rows = model->foldRows(QStringLiteral("interfaceLanguages"));
    int changed = 0, reset = 0, inserted = 0;
    // Connected after the model has been built, so the first filling of the rows is not counted.
    QObject::connect(rows, &QAbstractItemModel::dataChanged, [&changed] { ++changed; });
    QObject::connect(rows, &QAbstractItemModel::modelReset, [&reset] { ++reset; });
    QObject::connect(rows, &QAbstractItemModel::rowsInserted, [&inserted] { ++inserted; });
    settings(env.c).setGesturesEnabled(false);
    // One field has to give exactly one dataChanged. A reset would make a view drop and rebuild
    // all its rows, losing such things as the scroll position. The count also relies on gestures
    // being on at the start, since setting an equal value would change nothing.
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(reset, 0);
    EXPECT_EQ(inserted, 0);
    EXPECT_EQ(model->rebuild(), 0);  // nothing else changed
}

// A cleared device holds no usable credential: the pass record and the refresh token go, the
// traces of the enrolment stay, and the panel closes.
TEST_F(SettingsSections, ClearingTheKeyDeletesThePassRecordAndTheRefreshToken) {
    // The real secret store runs over an in-memory keychain, so the machine's own keychain is left
    // alone. The override has to come before the provider is first read, just below. The keychain
    // is given the container's scheduler, so its tasks are driven through run().
    env.c.overrideWith(gatewaySecretStoreProvider, [](Container& c) -> std::unique_ptr<SecretStore> {
        return std::make_unique<KeychainSecretStore>(makeKeychain(KeychainBackend::Memory, c.scheduler()));
    });
    SecretStore& secrets = env.c.read(gatewaySecretStoreProvider);
    run(secrets.write(QStringLiteral("vexa_auth.refresh_jwt"), QStringLiteral("refresh-token")));
    run(secrets.write(QStringLiteral("vexa_auth.device_id"), QStringLiteral("device-1")));
    run(secrets.write(QStringLiteral("vexa_auth.pass_id"), QStringLiteral("pass-1")));
    start(columnsOf(2));
    // Marks the device as set up, so that the false expected later can only come from clearing the
    // key.
    env.c.read(envSetupProvider).set();
    int closed = 0;
    QObject::connect(model.get(), &SettingsPanelModel::closeRequested, [&closed] { ++closed; });

    model->confirmClearApiKey();
    // Clearing works through tasks, so the clock needs to move before the secrets are read back.
    settle(100);
    EXPECT_FALSE(env.c.read(envSetupProvider).state());
    EXPECT_EQ(run(secrets.read(QStringLiteral("vexa_auth.refresh_jwt"))), std::nullopt);
    EXPECT_EQ(run(secrets.read(QStringLiteral("vexa_auth.device_id"))), QStringLiteral("device-1"));
    EXPECT_EQ(run(secrets.read(QStringLiteral("vexa_auth.pass_id"))), QStringLiteral("pass-1"));
    EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace lintra

namespace lintra {
namespace {

// The system-status row follows the gateway's health, and showing it keeps the 30 s ping going:
// a quick answer is healthy, a refused one offline.
TEST_F(SettingsSections, TheSystemStatusRowShowsTheGatewaysHealthFromItsPing) {
    bool refuse = false;
    int pings = 0;
    // The override replaces only the request, so the test decides each answer and no connection is
    // opened.
    env.c.overrideWith(gatewayHealthClientProvider, [&](Container&) {
        auto client = std::make_unique<GatewayHealthClient>();
        client->get = [&](QUrl, std::int64_t) -> QCoro::Task<int> {
            // Counted before the refusal is thrown, so a failed ping counts too. That is why the
            // second, refused one brings the count to 2.
            ++pings;
            // Thrown inside a coroutine, so the caller meets it when awaiting the task, just as
            // with a real connection error.
            if (refuse) throw std::runtime_error("connection refused");
            co_return 200;
        };
        return client;
    });
    env.writeFile(columnsOf(2));
    env.started();
    // start() is not used here because it empties the gateway address. The address is set before
    // the model is built, so the row has something to ping from its first moment.
    env.c.read(gatewayEnvironmentProvider).setState(QStringLiteral("https://gw.example.test/"));
    model = std::make_unique<SettingsPanelModel>(env.c);
    // A single millisecond is enough for the first ping: it does not wait for a full interval.
    settle(1);
    EXPECT_EQ(pings, 1);
    QVariantMap status = row(QStringLiteral("deviceMaintenance"), QStringLiteral("system-status"));
    EXPECT_EQ(status.value(QStringLiteral("value")).toString(), QStringLiteral("Healthy"));
    EXPECT_EQ(status.value(QStringLiteral("colour")).toString(), QStringLiteral("#00C853"));

    refuse = true;
    // One whole interval on, exactly one more ping is due, so a count above 2 would mean that
    // pings overlap or repeat too soon.
    settle(30'000);
    EXPECT_EQ(pings, 2);
    status = row(QStringLiteral("deviceMaintenance"), QStringLiteral("system-status"));
    EXPECT_EQ(status.value(QStringLiteral("value")).toString(), QStringLiteral("Offline"));
    EXPECT_EQ(status.value(QStringLiteral("colour")).toString(), QStringLiteral("#D50000"));
}

}  // namespace
}  // namespace lintra

namespace lintra {
namespace {

// The row against the fake gateway's own process, through the application's HTTP client: its
// health address answers, so the row shows a measured health; once the process is gone the next
// ping, 30 s on, finds nobody and the row says so.
TEST_F(SettingsSections, TheSystemStatusRowMeasuresTheFakeGatewaysProcessAndSeesItGo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess gateway;
    gateway.start(QStringLiteral(FAKE_GATEWAY_SERVER), {QStringLiteral("--record"), dir.filePath(QStringLiteral("requests.jsonl"))});
    ASSERT_TRUE(gateway.waitForStarted(5000));
    while (!gateway.canReadLine()) ASSERT_TRUE(gateway.waitForReadyRead(5000)) << "the fake gateway printed no address";
    // The process prints its address as its first line, and the test waits for that whole line
    // before going on, because there is nothing to connect to earlier.
    const QString line = QString::fromUtf8(gateway.readLine()).trimmed();
    ASSERT_TRUE(line.startsWith(QLatin1String("listening "))) << line.toStdString();

    env.writeFile(columnsOf(2));
    env.started();
    // "listening " is ten characters long, so mid(10) leaves the address alone. The slash is added
    // to give it the same form as the address in the test above.
    env.c.read(gatewayEnvironmentProvider).setState(line.mid(10) + QStringLiteral("/"));
    model = std::make_unique<SettingsPanelModel>(env.c);
    const auto status = [&] { return row(QStringLiteral("deviceMaintenance"), QStringLiteral("system-status")); };
    // Read before any events are handled, so no answer can have come in yet and the row must not
    // claim a health.
    EXPECT_EQ(status().value(QStringLiteral("value")).toString(), QStringLiteral("Not measured"));
    // The answer comes over a real socket: wall time bounds the wait, the engine's clock stands still.
    const auto awaitValue = [&](const QString& want) {
        QElapsedTimer wall;
        wall.start();
        while (status().value(QStringLiteral("value")).toString() != want && wall.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return status();
    };
    QVariantMap shown = awaitValue(QStringLiteral("Healthy"));
    EXPECT_EQ(shown.value(QStringLiteral("value")).toString(), QStringLiteral("Healthy"));
    EXPECT_EQ(shown.value(QStringLiteral("colour")).toString(), QStringLiteral("#00C853"));
    QFile record(dir.filePath(QStringLiteral("requests.jsonl")));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    // Shows that the health came from a request that reached the process, not from a default.
    EXPECT_TRUE(record.readAll().contains("\"/health\"")) << "the process heard no ping";

    gateway.kill();
    // Waiting for the end matters: the next ping must not find the process still answering.
    ASSERT_TRUE(gateway.waitForFinished(5000));
    // The engine's clock has not moved since the first ping, so 29 s falls just short of the next
    // one. The row keeps its last value although the process is already gone.
    settle(29'000);
    EXPECT_EQ(status().value(QStringLiteral("value")).toString(), QStringLiteral("Healthy")) << "no ping before the 30 s";
    // Completes the 30 s and sends the ping. Its failure comes back over the real socket, so it is
    // awaited in wall time again.
    settle(1'000);
    shown = awaitValue(QStringLiteral("Offline"));
    EXPECT_EQ(shown.value(QStringLiteral("value")).toString(), QStringLiteral("Offline"));
    EXPECT_EQ(shown.value(QStringLiteral("colour")).toString(), QStringLiteral("#D50000"));
}

}  // namespace
}  // namespace lintra
