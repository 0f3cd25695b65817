/*
 * Drives one SettingProvider in virtual time and checks four things after each change: the record
 * in memory, the settings file, the log and the calls made to the audio port. A SettingsEngine
 * supplies all of these around a container. Whatever must count as stored or already true, such as
 * a file, a pass, a device, a provider override or a load delay, is put in place before started(),
 * because the start-up sequence reads it. Setters commit at once, while the file follows only when
 * the scheduler is advanced or a flush runs. Save and log counts add up over a test, so many
 * checks compare against a baseline taken just before the step.
 */
#include "tests/support/settings_state_support.h"

#include "app/features/provisioning/status/provisioning_status.h"
#include "app/design/controls/anchored_toast.h"
#include "app/i18n/locale_settings.h"
#include "app/infrastructure/observability/error_report_sink.h"
#include "tests/support/full_tmpfs.h"

using namespace lintra;
using namespace lintra::test;

namespace {

// Registered during static initialisation, so it is in place before any test runs. GoogleTest owns
// the environment from then on and deletes it, so it must not be deleted here. The variable exists
// only to make the call happen, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const qtApp = ::testing::AddGlobalTestEnvironment(new QtApp);

TEST(SettingHolder, ABurstIsWrittenOnce250msAfterItsLastChangeAndFlushWritesAtOnce) {
    SettingsEngine e;
    SettingProvider& h = e.started();
    // Start-up has already written once, so the later checks count from here and not from zero.
    const int afterStart = e.repo->saves;
    ASSERT_EQ(afterStart, 1) << "the start-up sequence writes the file once";

    h.setSttMode(QStringLiteral("FullSendLegacy"));
    e.sched.advance(100);
    // The second change restarts the wait. The burst opens at 0 ms and this change comes at 100
    // ms, so the write is due at 350 ms: after the next step the clock reads 349 and nothing is
    // written, and one more millisecond brings the single save that holds both values.
    h.setFrostEnabled(false);
    e.sched.advance(249);
    EXPECT_EQ(e.repo->saves, afterStart);
    e.sched.advance(1);
    EXPECT_EQ(e.repo->saves, afterStart + 1);
    ASSERT_TRUE(e.fileRecord());
    EXPECT_EQ(e.fileRecord()->sttMode, "FullSendLegacy");
    EXPECT_FALSE(e.fileRecord()->frostEnabled);

    h.setRowSync(QStringLiteral("OnScrollBack"));
    e.sched.advance(50);
    // Flushed 50 ms into the 250 ms wait, without moving the clock again. The 1000 ms that follow
    // run far past the old deadline, so a pending write that the flush had left standing would
    // show up as a third save.
    spawn(e.sched, h.flush());
    e.sched.runPending();
    EXPECT_EQ(e.repo->saves, afterStart + 2);
    e.sched.advance(1000);
    EXPECT_EQ(e.repo->saves, afterStart + 2) << "the flushed record is not written a second time";
    EXPECT_EQ(e.fileRecord()->rowSync, "OnScrollBack");
}

TEST(SettingHolder, CommitsLogTheirTagAndDropEqualRecords) {
    SettingsEngine e;
    SettingProvider& h = e.started();
    const int saves = e.repo->saves;
    h.setSttMode(QStringLiteral("RealtimeLive"));  // the default: an equal record
    h.setTheme(QStringLiteral("light"));
    // Long enough for a debounced write to fall due, so the unchanged save count means that none
    // was scheduled, not that it was still waiting.
    e.sched.advance(1000);
    EXPECT_EQ(e.count(QStringLiteral("Settings-Saved")), 0);
    EXPECT_EQ(e.count(QStringLiteral("Settings-ThemeChanged")), 0);
    EXPECT_EQ(e.repo->saves, saves);

    h.setSttMode(QStringLiteral("IncrementalDelta"));
    // Looked up without advancing the clock: the log line belongs to the commit itself, not to the
    // later write of the file.
    const LogRecord* saved = e.find(QStringLiteral("Settings-Saved"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->message, "Settings-Saved tag=stt_mode");
    EXPECT_EQ(saved->level, LogLevel::debug);
    h.setWhisperDuration(3.0);  // committed without a tag
    EXPECT_EQ(e.count(QStringLiteral("Settings-Saved")), 1);
}

TEST(SettingHolder, LoadStampsTheInstallTimeAndNeverLeavesTheAssistantOnWhileDisabled) {
    SettingsEngine e;
    Settings onDisk;
    // Zero stands for a file that has no install time yet. The next two fields contradict each
    // other on purpose, so that the load has to resolve them in favour of the disabled flag.
    onDisk.installedAtMillis = 0;
    onDisk.vexaMode = true;
    onDisk.vexaModeDisabled = true;
    e.writeFile(onDisk);
    SettingProvider& h = e.started();
    // wallUs() counts microseconds, so it is divided by 1000 before comparing. The stamp lies
    // exactly one second before the virtual wall clock, not at the current moment.
    EXPECT_EQ(h.state().installedAtMillis, e.sched.wallUs() / 1000 - 1000);
    EXPECT_FALSE(h.state().vexaMode);
    // The repaired values must reach the disk too. If they stayed in memory, the next start would
    // meet the same contradiction and stamp a different install time.
    ASSERT_TRUE(e.fileRecord());
    EXPECT_FALSE(e.fileRecord()->vexaMode);
    EXPECT_EQ(e.fileRecord()->installedAtMillis, h.state().installedAtMillis);

    SettingsEngine kept;
    Settings stamped;
    // Only zero asks for a stamp. A negative time is odd but present, and must come through the
    // load untouched.
    stamped.installedAtMillis = -5;
    kept.writeFile(stamped);
    EXPECT_EQ(kept.started().state().installedAtMillis, -5);
}

TEST(SettingHolder, AChangeMadeWhileTheFileLoadsIsKept) {
    SettingsEngine e;
    Settings onDisk;
    onDisk.theme = QStringLiteral("dark");
    onDisk.sttMode = QStringLiteral("FullSendLegacy");
    e.writeFile(onDisk);
    e.repo->loadDelayMs = 200;
    // holder() is used in place of started() so that the test can act while the load is still
    // under way.
    SettingProvider& h = e.holder();
    e.sched.advance(50);
    EXPECT_FALSE(h.isLoaded());
    // Comes 50 ms into a 200 ms load, while the record still holds defaults. Replacing the whole
    // record on load would bring the stored true back; keeping the whole early record would lose
    // the dark theme. The merge therefore has to go field by field.
    h.setFrostEnabled(false);
    e.sched.advance(1000);
    ASSERT_TRUE(h.isReady());
    EXPECT_FALSE(h.state().frostEnabled) << "the user's change survives the load";
    EXPECT_EQ(h.state().theme, "dark") << "and the file's values arrive";
    EXPECT_EQ(h.state().sttMode, "FullSendLegacy");
    EXPECT_FALSE(e.fileRecord()->frostEnabled);
}

TEST(SettingHolder, SaveBeforeReadyOnlyTraces) {
    SettingsEngine e;
    e.repo->loadDelayMs = 500;
    SettingProvider& h = e.holder();
    h.save();
    const LogRecord* r = e.find(QStringLiteral("save called but not ready\n ↳ "));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->level, LogLevel::trace);
    // Past the 250 ms debounce but short of the 500 ms load. A save that had been postponed by the
    // debounce instead of dropped would already have been counted here.
    e.sched.advance(300);
    EXPECT_EQ(e.repo->saves, 0);
}

TEST(SettingHolder, SpeechLogRuleFollowsTheGrantOncePerPass) {
    struct Case {
        const char* name;
        std::optional<SpeechLogGrant> grant;
        std::optional<bool> storedChoice;
        bool devBuild;
        bool expected;
    };
    // The rule reads the grant first. With defaultOn the logging is on unless the pass has a
    // stored false; with allowed it ends up off even though true is stored; without a grant a
    // development build turns it on. An absent choice therefore differs from a stored false.
    const Case cases[] = {
        {"defaultOn, nothing stored", SpeechLogGrant::defaultOn, std::nullopt, false, true},
        {"defaultOn, stored off", SpeechLogGrant::defaultOn, false, false, false},
        {"allowed", SpeechLogGrant::allowed, true, false, false},
        {"no grant on a dev build", std::nullopt, std::nullopt, true, true},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        SettingsEngine e;
        Settings onDisk;
        // The file starts with the opposite of the expected value, so the rule has to change the
        // record in each case. Had they been equal, the commit would be dropped and the count of
        // saved lines below would be 0.
        onDisk.aiSpeechLogging = !cs.expected;
        if (cs.storedChoice) onDisk.speechLogChoice.insert(QStringLiteral("P"), *cs.storedChoice);
        e.writeFile(onDisk);
        e.c.overrideWith(devBuildProvider, [&](Container&) { return std::make_unique<DevBuildFlag>(DevBuildFlag{cs.devBuild}); });
        // Signed in before the start, so the rule finds the grant as soon as the settings are
        // loaded.
        e.signIn(QStringLiteral("P"), cs.grant);
        SettingProvider& h = e.started();
        EXPECT_EQ(h.state().aiSpeechLogging, cs.expected);
        EXPECT_EQ(e.count(QStringLiteral("Settings-SpeechLogRuleApplied")), 1);
        EXPECT_EQ(e.count(QStringLiteral("Settings-Saved tag=ai_speech_logging")), 1);
        // The same pass and grant again: nothing.
        e.signIn(QStringLiteral("P"), cs.grant, std::set<QString>{QStringLiteral("*")});
        // The repeated sign-in differs only in its set of themes. The rule is tied to the pass and
        // its grant, so a changed pass with the same pair must not run it again; otherwise it
        // could overwrite a choice the user has made since.
        EXPECT_EQ(e.count(QStringLiteral("Settings-SpeechLogRuleApplied")), 1);
    }

    // A grant without a pass id is not enough: even defaultOn leaves the rule unapplied.
    SettingsEngine anonymous;
    anonymous.signIn(std::nullopt, SpeechLogGrant::defaultOn);
    anonymous.started();
    EXPECT_EQ(anonymous.count(QStringLiteral("Settings-SpeechLogRuleApplied")), 0);
}

TEST(SettingHolder, StartUpDefersAudioUntilWelcomedOrProvisioned) {
    SettingsEngine deferred;
    SettingProvider& h = deferred.started();
    // Deferring the audio does not hold up the rest. The holder still becomes ready and writes its
    // file once, with no call to the audio port, not even for the permission.
    EXPECT_TRUE(h.isReady());
    EXPECT_TRUE(deferred.find(QStringLiteral("+0ms audio activation deferred (await welcome ack)")));
    EXPECT_EQ(deferred.repo->saves, 1);
    EXPECT_TRUE(deferred.audio->calls.empty());

    SettingsEngine provisioned;
    // Set before started(), since the start-up sequence looks at it to decide whether to activate
    // audio.
    provisioned.c.read(provisioningStatusProvider).set(ProvisioningStatus::ready);
    provisioned.started();
    // The order is part of the check: permission is asked before the device is checked, and
    // activation comes before the refresh. The elapsed times in the log lines are exactly 0 ms
    // because the virtual clock stands still meanwhile.
    EXPECT_EQ(provisioned.audio->calls, (std::vector<std::string>{"permission", "check", "activate", "refresh"}));
    EXPECT_TRUE(provisioned.find(QStringLiteral("+0ms startRecorderIfNeeded triggered")));
    EXPECT_TRUE(provisioned.find(QStringLiteral("initialize done in 0ms")));
}

// Two changes made by one listener of the record both stand, in the record, in the file and in
// the error-report level, which follows the committed record rather than the one announced.
TEST(SettingHolder, ChangesMadeByAListenerBuildOnTheLatestRecord) {
    SettingsEngine e;
    SettingProvider& h = e.started();
    auto sub = h.listen([&](const Settings&, const Settings& next) {
        // The setters below announce a record to this same listener again, so it needs a way to
        // stop. In the nested call sentryLogLevel is already "error" and the listener returns.
        // Without that second condition the first setter would call back into the listener before
        // it had finished.
        if (next.sttMode != QStringLiteral("IncrementalDelta") || next.sentryLogLevel == QStringLiteral("error")) return;
        h.setSentryLogLevel(QStringLiteral("error"));
        // next is out of date by now, as it was announced before the level changed. The setter has
        // to start from the current record; building on next would put the old sentryLogLevel
        // back.
        h.setAiLogging(true);
    });
    h.setSttMode(QStringLiteral("IncrementalDelta"));
    EXPECT_EQ(h.state().sentryLogLevel, "error");
    EXPECT_TRUE(h.state().aiLogging);
    EXPECT_EQ(h.state().sttMode, "IncrementalDelta");
    EXPECT_EQ(errorReportSink(e.c).minLevel(), LogLevel::error);
    e.sched.advance(1000);
    ASSERT_TRUE(e.fileRecord());
    EXPECT_EQ(e.fileRecord()->sentryLogLevel, "error");
    EXPECT_TRUE(e.fileRecord()->aiLogging);
}

TEST(SettingHolder, AudienceHolderFollowsSnapshotsAndNeverWrites) {
    // In this role the record comes in through applyExternalSettings, and even start-up writes
    // nothing, unlike the single start-up save of the primary role.
    SettingsEngine e(AppRuntimeRole::externalDisplay);
    SettingProvider& h = e.started();
    e.signIn(QStringLiteral("P"), std::nullopt, std::set<QString>{QStringLiteral("Lintra_2026")});
    Settings snapshot = h.state();
    snapshot.theme = QStringLiteral("dark");
    // The pass grants only Lintra_2026. The selection below therefore falls back to that theme,
    // while the record and the log line keep the id that was sent.
    snapshot.designTheme = QStringLiteral("NotGranted");
    h.applyExternalSettings(snapshot);
    e.sched.advance(1000);
    EXPECT_EQ(h.state().theme, "dark");
    EXPECT_EQ(e.c.read(themeSelectionProvider).state(), (ThemeSelection{QStringLiteral("dark"), QStringLiteral("Lintra_2026")}));
    EXPECT_EQ(e.count(QStringLiteral("Settings-ThemeChanged value=dark prev=light design=NotGranted")), 1);
    h.setSentryLogLevel(QStringLiteral("error"));
    // An explicit flush is the strongest request to write. Together with the setter above and a
    // full second of waiting, it must still leave the save count at zero and create no file.
    spawn(e.sched, h.flush());
    e.sched.advance(1000);
    EXPECT_EQ(e.repo->saves, 0);
    EXPECT_FALSE(QFile::exists(e.settingsPath()));
    EXPECT_EQ(errorReportSink(e.c).minLevel(), LogLevel::error) << "the error-report level still follows";
}

TEST(SettingHolder, ResetWritesTheFileBeforeTouchingTheAudioDevice) {
    SettingsEngine e;
    // Acknowledged before the start so that audio is active and the reset has a device to check.
    // Without it the start would defer audio, as an earlier test shows.
    e.c.read(welcomeAckProvider).acknowledge();
    e.signIn(QStringLiteral("P"), SpeechLogGrant::defaultOn);
    SettingProvider& h = e.started();
    h.setFrostEnabled(false);
    // Drops the calls made by the start-up, so that the list compared below holds those of the
    // reset alone.
    e.audio->calls.clear();
    bool fileFreshAtCheck = false;
    // Runs at the moment the device check is made and samples the file right then. frostEnabled
    // was just set to false, so it reads true only if the default record is already on disk.
    // Looking at the file after the reset could not tell which came first.
    e.audio->onCheck = [&] { fileFreshAtCheck = e.fileRecord() && e.fileRecord()->frostEnabled; };
    spawn(e.sched, h.resetConfiguration());
    e.sched.advance(1000);
    EXPECT_TRUE(h.state().frostEnabled);
    EXPECT_TRUE(fileFreshAtCheck);
    EXPECT_EQ(e.audio->calls, (std::vector<std::string>{"check", "activate"}));
    EXPECT_EQ(e.count(QStringLiteral("Settings-ConfigurationReset")), 1);
    EXPECT_EQ(e.count(QStringLiteral("Settings-Saved tag=reset_configuration")), 1);
    EXPECT_EQ(e.count(QStringLiteral("Settings-SpeechLogRuleApplied")), 2) << "the rule runs again after a reset";
}

TEST(SettingHolder, DisposingWithAPendingWriteLeavesTheFileAsItWas) {
    SettingsEngine e;
    SettingProvider& h = e.started();
    h.setFrostEnabled(false);
    e.sched.advance(100);
    const int saves = e.repo->saves;
    // Disposed 100 ms into the 250 ms wait, with the false value only in memory. The clock then
    // runs on past the deadline, so a timer that outlived the holder would still fire here.
    e.dispose();
    e.sched.advance(1000);
    QFile f(e.settingsPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file keeps the true written at start-up. False would mean that disposal, or a leftover
    // timer, had written the pending change.
    EXPECT_TRUE(Settings::fromJson(nlohmann::ordered_json::parse(f.readAll().toStdString())).frostEnabled);
    EXPECT_GT(saves, 0);
}

TEST(SettingHolder, NormalisingSetters) {
    SettingsEngine e;
    SettingProvider& h = e.started();
    struct Case {
        std::function<void()> set;
        std::function<QString()> got;
        const char* expected;
    };
    // Each helper returns a getter that reads the field when it is called, after the row's setter
    // has run. The member pointer is captured by value because it is a parameter and would be gone
    // by then; the holder is captured by reference and outlives the table. The number helper is
    // generic so that it serves integer and floating fields alike.
    auto text = [&](QString Settings::*f) { return [&h, f] { return h.state().*f; }; };
    auto number = [&](auto Settings::*f) { return [&h, f] { return QString::number(h.state().*f); }; };
    // The rows run in order on one holder, so a row can rest on the one before. TextIncrement is
    // accepted, and the next unknown value then goes to RealtimeTrOai instead of leaving it. For
    // the scroll time 734 becomes 730, and the limits are 50 and 2000; the NaN row finds 2000 and
    // must give 730, so it does not keep the previous value. In labels a run of spaces and tabs
    // becomes one space, the ideographic space stays, and 70 characters are cut to 60.
    const Case cases[] = {
        {[&] { h.setSttMode(QStringLiteral("Bogus")); }, text(&Settings::sttMode), "RealtimeLive"},
        {[&] { h.setTranslateMode(QStringLiteral("TextIncrement")); }, text(&Settings::translateMode), "TextIncrement"},
        {[&] { h.setTranslateMode(QStringLiteral("x")); }, text(&Settings::translateMode), "RealtimeTrOai"},
        {[&] { h.setFinaliseMode(QStringLiteral("x")); }, text(&Settings::finaliseMode), "NoThinking"},
        {[&] { h.setSpeakMethod(QStringLiteral("x")); }, text(&Settings::speakMethod), "OnlineMix"},
        {[&] { h.setSpeakReading(QStringLiteral("x")); }, text(&Settings::speakReading), "kana_only"},
        {[&] { h.setLineScrollMs(734); }, number(&Settings::lineScrollMs), "730"},
        {[&] { h.setLineScrollMs(10); }, number(&Settings::lineScrollMs), "50"},
        {[&] { h.setLineScrollMs(5000); }, number(&Settings::lineScrollMs), "2000"},
        {[&] { h.setLineScrollMs(std::numeric_limits<double>::quiet_NaN()); }, number(&Settings::lineScrollMs), "730"},
        {[&] { h.setLineSpacingEm(-0.5); }, number(&Settings::lineSpacingEm), "-0.3"},
        {[&] { h.setRowSync(QStringLiteral("x")); }, text(&Settings::rowSync), "On"},
        {[&] { h.setExternalRowSync(QStringLiteral("x")); }, text(&Settings::externalRowSync), "OnScrollBack"},
        {[&] { h.setTranscriptionAnimationUnit(QStringLiteral("x")); }, text(&Settings::transcriptionAnimationUnit), "Letter"},
        {[&] { h.setTheme(QStringLiteral("neon")); }, text(&Settings::theme), "light"},
        {[&] { h.setDeviceLabel(QStringLiteral("  \t\n ")); }, text(&Settings::deviceLabel), ""},
        {[&] { h.setDeviceLabel(QStringLiteral("Front\u3000 desk  \t PC")); }, text(&Settings::deviceLabel), "Front\u3000 desk PC"},
        {[&] { h.setDeviceLabel(QString(70, u'x')); }, [&] { return QString::number(h.state().deviceLabel.size()); }, "60"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        cases[i].set();
        EXPECT_EQ(cases[i].got(), QString::fromUtf8(cases[i].expected));
    }
    EXPECT_EQ(e.count(QStringLiteral("Settings-Saved tag=line_spacing_em")), 1);
}

TEST(SettingHolder, RecentListsPutTheNewestFirstWithoutRepeatsAndKeepTen) {
    SettingsEngine e;
    SettingProvider& h = e.started();
    // The second "a" moves the existing entry to the front instead of adding another, so a, b, a
    // ends as a, b.
    for (const char* tag : {"a", "b", "a"}) h.setUiLocale(QString::fromLatin1(tag));
    EXPECT_EQ(h.state().recentUiLocales, (QStringList{"a", "b"}));
    // The empty tag clears the chosen locale but is not a language to offer again, so it stays out
    // of the recent list.
    h.setUiLocale(QString());
    EXPECT_EQ(h.state().uiLocale, "");
    EXPECT_EQ(h.state().recentUiLocales, (QStringList{"a", "b"}));
    const int saved = e.count(QStringLiteral("Settings-Saved tag=ui_locale"));
    // This call goes from the empty locale to "a" and commits, although the recent list stays as
    // it was. The same call again finds nothing to change, which gives one new log line for the
    // two.
    h.setUiLocale(QStringLiteral("a"));
    h.setUiLocale(QStringLiteral("a"));
    EXPECT_EQ(e.count(QStringLiteral("Settings-Saved tag=ui_locale")), saved + 1) << "an equal record is dropped";

    const int first = h.state().columnSettings().first().id;
    // Eleven codes for ten places: the first one in, "de", is pushed out, and the last one in,
    // "pl", leads the list.
    const QStringList codes{"de", "fr", "es", "it", "ko", "ar", "ru", "pt", "nl", "sv", "pl"};
    for (const QString& code : codes) h.setColumnLanguage(first, code);
    EXPECT_EQ(h.state().recentLanguages.size(), 10);
    EXPECT_EQ(h.state().recentLanguages.first(), "pl");
    EXPECT_FALSE(h.state().recentLanguages.contains("de"));
    const QStringList before = h.state().recentLanguages;
    h.setColumnLanguage(first, QStringLiteral("pl"));
    EXPECT_EQ(h.state().recentLanguages, before) << "the column's own language changes nothing";
}

TEST(SettingHolder, MicrophoneActivationRemapsOneChannelDevices) {
    SettingsEngine e;
    Settings s = withLiveColumns(4);
    // Column 3 is the one that should keep the microphone when the single channel can serve only
    // one column.
    s.vadActiveColumn = 3;
    s.micActivationMode = QStringLiteral("pushToTalk");
    e.writeFile(s);
    e.audio->device = deviceWith(1);
    SettingProvider& h = e.started();

    // With one channel and this mode, only the active column may listen: column 3 gets channel 1
    // and the other three get -1. The change is logged under its own event, so no generic saved
    // line appears.
    h.changeMicActivationMode(QStringLiteral("talk/mute"));
    QList<int> channels;
    for (const auto& c : h.state().columnSettings()) channels << c.channel;
    EXPECT_EQ(channels, (QList<int>{-1, -1, 1, -1}));
    EXPECT_EQ(e.count(QStringLiteral("Settings-MicActivationModeChanged value=talk/mute prev=pushToTalk")), 1);
    EXPECT_EQ(e.count(QStringLiteral("Settings-Saved")), 0);

    // The way back shares the one channel among the four columns again and mutes each of them, so
    // none is live until it is opened.
    h.changeMicActivationMode(QStringLiteral("pushToTalk"));
    for (const auto& c : h.state().columnSettings()) {
        EXPECT_EQ(c.channel, 1);
        EXPECT_TRUE(c.mute);
    }

    // With two channels there is nothing to share out, so the same change of mode must leave the
    // mapping alone.
    e.audio->device = deviceWith(2);
    const ColumnSettingsList before = h.state().columnSettings();
    h.changeMicActivationMode(QStringLiteral("talk/mute"));
    for (int i = 0; i < before.size(); ++i) EXPECT_EQ(h.state().columnSettings()[i].channel, before[i].channel);

    // A retired column's number changes nothing and logs nothing.
    h.setColumnCount(3);
    // Column 4 has just been retired by the smaller count. Naming it must have no effect, while
    // column 2 is still live and is accepted; remapped is false because the device has two
    // channels.
    const int events = e.count(QStringLiteral("Settings-VadActiveColumnChanged"));
    h.setVadActiveColumn(4);
    EXPECT_EQ(e.count(QStringLiteral("Settings-VadActiveColumnChanged")), events);
    h.setVadActiveColumn(2);
    EXPECT_EQ(e.count(QStringLiteral("Settings-VadActiveColumnChanged value=2 remapped=false")), 1);
}

TEST(SettingHolder, ChannelGainIsClampedKeyedByEngineIdAndPushed) {
    SettingsEngine e;
    SettingProvider& h = e.started();
    // 30 dB is cut to the upper limit of 24. The record keys the gain by the prefixed device id
    // and the channel counted from one (#2), while the port receives the bare id and the index
    // counted from zero (1). Mixing up the two countings would move the gain to the neighbouring
    // channel.
    h.setChannelGain(QStringLiteral("abc"), 2, 30);
    EXPECT_EQ(h.state().channelGainDb.value(QStringLiteral("coreaudio-uid:abc#2")), 24.0);
    EXPECT_EQ(e.audio->gains, (std::vector<RecordingAudioPort::Gain>{{QStringLiteral("abc"), 1, 24.0}}));
    h.setChannelGain(QStringLiteral("abc"), 2, -100);
    EXPECT_EQ(h.state().channelGainDb.value(QStringLiteral("coreaudio-uid:abc#2")), -60.0);
    // The second gain overwrote the first under the same key, so the map does not grow with
    // repeated changes.
    EXPECT_EQ(h.state().channelGainDb.size(), 1u);
    const Settings before = h.state();
    // Channels count from one, so 0 is not a channel, and an empty device id names no device. Both
    // calls must leave the whole record equal, not merely the gain map.
    h.setChannelGain(QStringLiteral("abc"), 0, 3);
    h.setChannelGain(QString(), 1, 3);
    EXPECT_EQ(h.state(), before);
}

TEST(SettingHolder, AssistantBindingsAndConsent) {
    SettingsEngine e;
    SettingProvider& h = e.started();
    const QString id = QStringLiteral("key:55,120");
    // Added twice, stored once and logged once. Removing an id that is not in the list below is
    // just as silent.
    h.addCutBinding(id);
    h.addCutBinding(id);
    EXPECT_EQ(h.state().cutBindings.count(id), 1);
    EXPECT_EQ(e.count(QStringLiteral("Settings-Saved tag=cut_binding")), 1);
    h.removeCutBinding(QStringLiteral("key:1"));
    EXPECT_EQ(e.count(QStringLiteral("Settings-Saved tag=cut_binding")), 1);

    h.setVexaMode(true);
    // Disabling also switches the mode off in the same commit. From then on switching it on
    // throws, while switching it off stays allowed, so callers can turn it off without asking
    // first.
    h.setVexaModeDisabled(true);
    EXPECT_FALSE(h.state().vexaMode);
    EXPECT_EQ(e.count(QStringLiteral("Settings-Saved tag=vexa_mode_disabled")), 1);
    EXPECT_THROW(h.setVexaMode(true), SettingsStateError);
    EXPECT_NO_THROW(h.setVexaMode(false));

    ColumnSetting c = h.state().columnSettings().first();
    // The column gets a persona of its own first, so that the room's choice has something to
    // clear. Afterwards the column's persona is empty and the room's value stands in
    // translatePromptId.
    h.setColumnPersona(c.id, QStringLiteral("doctor"));
    h.setRoomPersona(QStringLiteral("teacher"));
    EXPECT_EQ(h.state().translatePromptId, "teacher");
    EXPECT_EQ(h.state().getColumnSetting(c.id).persona, "");

    e.signIn(QStringLiteral("P"), SpeechLogGrant::defaultOn);
    // Under defaultOn the user's choice is remembered under the pass id, which lets the rule find
    // a stored false at a later start. Under allowed, as with Q below, no choice is stored.
    h.setAiSpeechLogging(false);
    EXPECT_EQ(h.state().speechLogChoice.value(QStringLiteral("P")), std::optional<bool>(false));
    e.signIn(QStringLiteral("Q"), SpeechLogGrant::allowed);
    h.setAiSpeechLogging(true);
    EXPECT_FALSE(h.state().speechLogChoice.contains(QStringLiteral("Q")));

    h.recordVexaLocationConsent(QStringLiteral("P"));
    // Lets the write of the consent itself fall due before the baseline is taken. The withdrawal
    // that follows is checked with runPending() alone, so a save that waited for the debounce
    // would be missed.
    e.sched.advance(1000);
    const int saves = e.repo->saves;
    h.deleteVexaLocationConsent();
    e.sched.runPending();
    EXPECT_EQ(e.repo->saves, saves + 1) << "a withdrawal is written without waiting";
    EXPECT_EQ(e.fileRecord()->vexaLocationConsent, 0);
    EXPECT_EQ(e.fileRecord()->vexaLocationConsentPass, "");
}

TEST(SettingHolder, ColumnSettersAndTheColumnCount) {
    SettingsEngine e;
    e.writeFile(withLiveColumns(4));
    SettingProvider& h = e.started();
    // Too large a spacing is cut to 0.3, and 0.123 is rounded to 0.12. Passing nullopt removes the
    // column's own value instead of storing a zero. The threshold further down is kept as given,
    // even when it is negative.
    h.setColumnLineSpacingEm(2, 0.456);
    EXPECT_EQ(h.state().getColumnSetting(2).lineSpacingEm, std::optional<double>(0.3));
    h.setColumnLineSpacingEm(2, 0.123);
    EXPECT_EQ(h.state().getColumnSetting(2).lineSpacingEm, std::optional<double>(0.12));
    h.setColumnLineSpacingEm(2, std::nullopt);
    EXPECT_FALSE(h.state().getColumnSetting(2).lineSpacingEm);
    h.setColumnSpeechDetectThreshold(2, -5);
    EXPECT_EQ(h.state().getColumnSetting(2).speechDetectThreshold, -5);

    h.setColumnGapDetection(2, 3.0);
    EXPECT_EQ(h.state().getColumnSetting(1).gapDetection, 1.5) << "several channels: only that column";
    e.audio->device = deviceWith(1);
    h.setColumnGapDetection(2, 2.5);
    for (const auto& c : h.state().columnSettings()) EXPECT_EQ(c.gapDetection, 2.5) << "one microphone: every column";

    // The column is not on automatic language yet, so this is an equal record and logs nothing;
    // only the next call commits.
    h.setColumnLanguageAuto(1, false);
    EXPECT_EQ(e.count(QStringLiteral("Settings-Saved tag=column_language_auto")), 0);
    h.setColumnLanguageAuto(1, true);
    EXPECT_EQ(e.count(QStringLiteral("Settings-Saved tag=column_language_auto")), 1);

    // Shrinking from 4 to 2 retires columns 3 and 4 and keeps their data, as the stored language
    // of column 3 shows.
    h.setColumnCount(2);
    ASSERT_EQ(h.state().columnSettings().size(), 2);
    const ColumnSettingsList retired = h.state().hiddenColumns();
    ASSERT_EQ(retired.size(), 2);
    EXPECT_EQ(retired[0].id, 3);
    EXPECT_EQ(retired[0].language, "de");
    const Settings before = h.state();
    h.setColumnName(3, QStringLiteral("retired"));
    EXPECT_EQ(h.state(), before) << "a retired column is not addressed";
    h.setColumnCount(3);
    EXPECT_EQ(h.state().columnSettings().last().id, 3) << "growing revives a retired column";
    // Ids 1 to 4 are taken, so the next one is 5. It stays 5 because the revived column brought
    // its old id back and used up no new one.
    EXPECT_EQ(h.state().nextColN, 5);

    // At least one column stays, whatever is asked. At the other end the limit is 8 without a
    // device and rises to 12 with a device of twelve channels, so the same request for 20 gives
    // two different results.
    h.setColumnCount(0);
    EXPECT_EQ(h.state().columnSettings().size(), 1);
    e.audio->device.reset();
    h.setColumnCount(20);
    EXPECT_EQ(h.state().columnSettings().size(), 8);
    e.audio->device = deviceWith(12);
    h.setColumnCount(20);
    EXPECT_EQ(h.state().columnSettings().size(), 12);
}

TEST(SettingHolder, ColumnManagement) {
    SettingsEngine e;
    Settings s = withLiveColumns(2);
    s.allColumns[0].channel = 1;
    s.allColumns[1].channel = 3;
    s.micActivationMode = QStringLiteral("talk/mute");
    e.writeFile(s);
    e.audio->device = deviceWith(4);
    SettingProvider& h = e.started();

    QList<int> added;
    for (int i = 0; i < 3; ++i) {
        h.addColumn();
        added << h.state().columnSettings().last().channel;
    }
    // Channels 1 and 3 of the four are taken, so the new columns fill the gaps with 2 and 4. The
    // third finds none free and gets -1.
    EXPECT_EQ(added, (QList<int>{2, 4, -1}));
    const ColumnSetting fresh = h.state().columnSettings()[2];
    EXPECT_EQ(fresh.id, 3);
    EXPECT_EQ(fresh.displayN, 3);
    EXPECT_TRUE(fresh.audioOnly);
    EXPECT_EQ(fresh.speechDetectThreshold, 700);
    EXPECT_EQ(fresh.colUuid.size(), 36);
    EXPECT_EQ(h.state().nextColN, 6);

    // Closing column 3 frees channel 2, while 1, 3 and 4 remain in use. Adding a column then
    // revives it under the same id and uuid, and nextColN stays at 6 because no new column is
    // made.
    h.closeColumn(fresh);
    EXPECT_EQ(h.state().hiddenColumns().last().id, 3);
    h.addColumn();
    const ColumnSetting back = h.state().columnSettings().last();
    EXPECT_EQ(back.id, 3);
    EXPECT_EQ(back.colUuid, fresh.colUuid);
    EXPECT_EQ(back.channel, 2) << "a revived column takes a freshly chosen channel";
    EXPECT_EQ(h.state().nextColN, 6);

    const Settings before = h.state();
    // Moving a column onto itself and moving from an index beyond the five columns both leave the
    // record equal.
    h.reorderColumns(2, 2);
    h.reorderColumns(9, 0);
    EXPECT_EQ(h.state(), before);

    Settings numbered = h.state();
    numbered.allColumns[0].displayN = 3;
    numbered.allColumns[1].displayN = 1;
    numbered.allColumns[2].displayN = 7;
    // Brings in numbers that are out of order and have gaps. The reset then renumbers by position,
    // so 3, 1, 7 at the front become 1, 2, 3.
    h.applyExternalSettings(numbered);
    h.resetDisplayNumbering();
    QList<int> numbers;
    for (const auto& c : h.state().allColumns) numbers << c.displayN;
    EXPECT_EQ(numbers, (QList<int>{1, 2, 3, 4, 5}));

    ColumnSettingsList live = h.state().columnSettings();
    // live is a copy taken beforehand, so its entries stay valid while the columns close one after
    // another. The call after the loop tries the one that is left and must be refused.
    for (int i = int(live.size()) - 1; i > 0; --i) h.closeColumn(live[i]);
    h.closeColumn(live[0]);
    EXPECT_EQ(h.state().columnSettings().size(), 1) << "the last column cannot be closed";

    h.setAllMenuLanguagesVisible(false);
    // The empty code stays selectable even with each language hidden, so the menu is not left
    // without an entry.
    EXPECT_EQ(h.selectableLanguages(), QStringList{QString()});
    h.setMenuLanguageVisible(QStringLiteral("de"), true);
    EXPECT_EQ(h.selectableLanguages(), (QStringList{QString(), QStringLiteral("de")}));
}

TEST(SettingHolder, ColumnLimitFollowsTheSelectedDevice) {
    SettingsEngine e;
    e.writeFile(withLiveColumns(8));
    e.audio->device = deviceWith(2);
    SettingProvider& h = e.started();
    // A device with two channels does not lower the limit below 8, but it does not raise it
    // either, so this ninth column is refused. With sixteen channels, eight of the ten further
    // calls succeed.
    h.addColumn();
    EXPECT_EQ(h.state().columnSettings().size(), 8);
    e.audio->device = deviceWith(16);
    for (int i = 0; i < 10; ++i) h.addColumn();
    EXPECT_EQ(h.state().columnSettings().size(), 16);
}

TEST(SettingHolder, BindingAnApplicationsSound) {
    SettingsEngine e;
    e.writeFile(withLiveColumns(2));
    SettingProvider& h = e.started();
    e.audio->picked = InputDevice{QStringLiteral("appcap:music"), QStringLiteral("Music"), QString(), 2};
    const ColumnSetting column = h.state().columnSettings().first();
    // Given a column, the picked source is bound to it alone. The selected device stays as it is,
    // so the port sees no change call between the pick and the reconcile.
    spawn(e.sched, h.pickAndBindAppAudioSource(column));
    e.sched.runPending();
    const ColumnSetting bound = h.state().getColumnSetting(column.id);
    EXPECT_EQ(bound.channel, 1);
    EXPECT_EQ(bound.sourceDeviceId, "appcap:music");
    EXPECT_EQ(bound.sourceDisplayName, "Music · Ch 1");
    EXPECT_EQ(e.audio->calls, (std::vector<std::string>{"pick", "reconcile"}));

    e.audio->calls.clear();
    // Without a column the source goes to every live column and becomes the selected device as
    // well, which adds the change call. That call has to come before the reconcile.
    spawn(e.sched, h.pickAndBindAppAudioSource());
    e.sched.runPending();
    for (const auto& c : h.state().columnSettings()) EXPECT_EQ(c.sourceDeviceId, "appcap:music");
    EXPECT_EQ(e.audio->calls, (std::vector<std::string>{"pick", "change:appcap:music", "reconcile"}));

    e.audio->calls.clear();
    // An empty device id clears the columns' own source and sets just the channel, so the audio
    // port is not called at all.
    spawn(e.sched, h.applyUniMicInput(QString(), 2));
    e.sched.runPending();
    for (const auto& c : h.state().columnSettings()) {
        EXPECT_EQ(c.channel, 2);
        EXPECT_EQ(c.sourceDeviceId, "");
    }
    EXPECT_TRUE(e.audio->calls.empty());
}

TEST(SettingHolder, DesignThemeResolvesAgainstThePass) {
    SettingsEngine e;
    SettingProvider& h = e.started();
    // Reads the selection afresh at each call, since the checks compare it before and after the
    // pass changes.
    auto design = [&] { return e.c.read(themeSelectionProvider).state().design; };
    e.signIn(QStringLiteral("P"), std::nullopt, std::set<QString>{QStringLiteral("Lintra_2026")}, QStringLiteral("Lintra_2026"));
    h.setDesignTheme(QStringLiteral("NotGranted"));
    EXPECT_EQ(h.state().designTheme, "NotGranted") << "the stored id is never rewritten";
    EXPECT_EQ(design(), "Lintra_2026");
    EXPECT_EQ(e.count(QStringLiteral("Settings-ThemeChanged")), 1);
    e.signIn(QStringLiteral("P"), std::nullopt, std::set<QString>{QStringLiteral("*")});
    EXPECT_EQ(design(), "NotGranted") << "a pass that gains the theme moves it without a record change";
    EXPECT_EQ(e.count(QStringLiteral("Settings-ThemeChanged")), 1);
    // The selection follows a colour change too, and the log line names the stored design id
    // alongside the old and the new colour.
    h.setTheme(QStringLiteral("dark"));
    EXPECT_EQ(e.c.read(themeSelectionProvider).state().colour, "dark");
    EXPECT_EQ(e.count(QStringLiteral("Settings-ThemeChanged value=dark prev=light design=NotGranted")), 1);
}

}  // namespace

namespace {

// A full disk at start: the start-up goes on, the failed save is tried again in virtual time with
// a growing wait, the user is told once, and the changes of the run reach the file once there is
// room. The quit's flush that fails says so and throws nothing.
TEST(SettingHolder, ASaveThatFailsOnAFullDiskIsToldOnceAndRetriedUntilItLands) {
    LINTRA_FULL_TMPFS_OR_SKIP(disk);
    SettingsEngine e(AppRuntimeRole::primary, false, {}, false, disk.path());
    int uncaught = 0;
    // Counts exceptions that escape from spawned tasks. The test needs this to tell a failure that
    // was handled from one that was only logged and then thrown on.
    e.sched.setUncaughtHandler([&](std::exception_ptr) { ++uncaught; });
    Settings before = Settings(SettingsArgs{.allColumns = Settings::defaultColumns(QStringLiteral("en-US"), 0)});
    before.frostEnabled = true;
    e.writeFile(before);
    // The bytes are taken while the disk still has room, to be compared after many failed saves.
    // This shows that a failing save does not truncate or half-replace the file.
    const QByteArray good = [&] {
        QFile f(e.settingsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    AnchoredToast& toasts = e.c.read(anchoredToastProvider);
    AnchoredToast::Overlay overlay(toasts);
    ASSERT_TRUE(disk.fill());

    SettingProvider& h = e.started();
    EXPECT_EQ(uncaught, 0) << "the failed first save cut the start short";
    EXPECT_EQ(e.count(QStringLiteral("initialize done")), 1);
    EXPECT_GE(e.count(QStringLiteral("settings not saved"), LogLevel::error), 1);
    ASSERT_TRUE(toasts.state());
    EXPECT_EQ(toasts.state()->text, t(e.c).settings.status.saveFailed());

    // Tried again after 1 s, 2 s, 4 s, 8 s, ... at most a minute apart.
    e.sched.advance(1000 + 2000 + 4000 + 8000 + 16000 + 32000 + 60000 + 60000);
    // Nine stamps are needed for the eight gaps: the failed save of the start-up and eight
    // retries. The steps add up to 183 seconds, and the gap doubles from 1 to 32 seconds before it
    // stops growing at 60.
    std::vector<std::int64_t> at;
    for (const auto& r : e.records)
        if (r.level == LogLevel::error && r.message.startsWith(QStringLiteral("settings not saved"))) at.push_back(r.monoMs);
    ASSERT_GE(at.size(), 9u);
    const std::int64_t gaps[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (std::size_t i = 0; i < std::size(gaps); ++i) EXPECT_EQ(at[i + 1] - at[i], gaps[i]) << "retry " << i + 1;
    EXPECT_EQ(QByteArray([&] {
                  QFile f(e.settingsPath());
                  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
              }()),
              good)
        << "the good file stays whole";
    // Told once for the whole run of failures: the toast has gone and was never shown again.
    EXPECT_FALSE(toasts.state());

    // A change made while the disk is full goes with the retry that lands.
    h.setFrostEnabled(false);
    // Lets the new change come due while the disk is still full. The attempt fails within the same
    // run of failures, so no second toast may appear.
    e.sched.advance(kSaveDebounceMs);
    EXPECT_FALSE(toasts.state());
    disk.drain();
    // The retries are at most this far apart, so one full interval after the disk is drained is
    // sure to contain an attempt, wherever the wait stood.
    e.sched.advance(kSaveRetryMaxMs);
    ASSERT_TRUE(e.fileRecord());
    EXPECT_FALSE(e.fileRecord()->frostEnabled) << "the change made while the disk was full was lost";
    EXPECT_EQ(e.count(QStringLiteral("settings saved again")), 1);
    const int settled = e.repo->saves;
    // Two full retry intervals without a further save show that the success stopped the retry
    // timer.
    e.sched.advance(kSaveRetryMaxMs * 2);
    EXPECT_EQ(e.repo->saves, settled) << "a save that landed is not tried again";

    // The quit's flush on a disk full again: logged, and handed to the quit, which must answer
    // that the save failed; a save nobody answers for throws nothing.
    ASSERT_TRUE(disk.fill());
    h.setFrostEnabled(true);
    const int failuresBefore = e.count(QStringLiteral("settings not saved"), LogLevel::error);
    bool quitHeard = false;
    // The lambda captures nothing and takes what it needs as parameters. A coroutine's captures
    // live in the lambda object, a temporary that is gone once the statement ends, while its
    // parameters are kept in the coroutine frame. The two references point at locals that outlive
    // the task.
    spawn(e.sched, [](SettingProvider& h, bool& heard) -> QCoro::Task<> {
        try {
            co_await h.flush();
        } catch (...) {
            heard = true;
        }
    }(h, quitHeard));
    e.sched.runPending();
    EXPECT_TRUE(quitHeard) << "the quit was told the failed save was a saved one";
    spawn(e.sched, h.saveNow());
    e.sched.runPending();
    // One failure comes from the flush and one from saveNow(). The clock does not move in between,
    // so the debounced write of the last change cannot add a third. Only the flush hands its
    // failure to the caller.
    EXPECT_EQ(e.count(QStringLiteral("settings not saved"), LogLevel::error), failuresBefore + 2);
    EXPECT_EQ(uncaught, 0);
}

// The folder of the settings can be read but not written (a read-only mount): the start goes on with
// the settings it read, and the user is told the folder cannot be written, not to free up space.
TEST(SettingHolder, ASaveAReadOnlyFolderRefusesNamesTheFolderNotTheSpace) {
    LINTRA_FULL_TMPFS_OR_SKIP(disk);
    SettingsEngine e(AppRuntimeRole::primary, false, {}, false, disk.path());
    int uncaught = 0;
    e.sched.setUncaughtHandler([&](std::exception_ptr) { ++uncaught; });
    Settings before = Settings(SettingsArgs{.allColumns = Settings::defaultColumns(QStringLiteral("en-US"), 0)});
    before.frostEnabled = true;
    e.writeFile(before);
    AnchoredToast& toasts = e.c.read(anchoredToastProvider);
    AnchoredToast::Overlay overlay(toasts);
    // Remounted only after the settings are written, as the same folder could not take them later.
    // For a remount the kernel ignores the source and the file system type, so both may be null.
    ASSERT_EQ(::mount(nullptr, QFile::encodeName(disk.path()).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);

    SettingProvider& h = e.started();
    EXPECT_EQ(uncaught, 0);
    EXPECT_TRUE(h.state().frostEnabled) << "the settings on the read-only folder were not read";
    h.setFrostEnabled(false);
    e.sched.advance(kSaveDebounceMs);
    EXPECT_GE(e.count(QStringLiteral("settings not saved"), LogLevel::error), 1);
    ASSERT_TRUE(toasts.state());
    EXPECT_EQ(toasts.state()->text, t(e.c).settings.status.saveFailedUnwritable());
    EXPECT_NE(toasts.state()->text, t(e.c).settings.status.saveFailed());
    // Pins the wording itself, since the comparisons above would still hold if the two texts were
    // swapped in the catalogue.
    EXPECT_EQ(toasts.state()->text,
              QStringLiteral("Your settings could not be saved. Their folder cannot be written to; saving is tried again."));
}

}  // namespace
