/*
 * Drives the input-device policy of SettingAudio against a scripted listener in virtual time:
 * which device is opened, what happens when it vanishes or fails, and how lost inputs come back.
 * Tests put settings and a device list in place, run a task to its end, and then read the settings
 * record, the state kept for a device and the calls the listener received. The listener can also
 * be told to fail, refuse or take time, which lets retry delays be checked to the millisecond.
 * Recovery tests extend the same fixture with a second device already open.
 */
#include "app/features/audio_error_notice/audio_error_notice.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/features/audio/input_devices/setting_audio.h"
#include "tests/app/features/audio/listener/scripted_audio_listener.h"
#include "tests/support/settings_state_support.h"

#include <gtest/gtest.h>

namespace lintra::test {
namespace {

::testing::Environment* const qtEnv = ::testing::AddGlobalTestEnvironment(new QtApp);

// Runs a task to its end in virtual time; its failure is rethrown.
template <typename T>
T drive(FakeScheduler& s, QCoro::Task<T> task) {
    // The results are shared with the spawned coroutine, so they stay valid even if the loop below
    // gives up while the task is still suspended.
    auto out = std::make_shared<std::optional<T>>();
    auto err = std::make_shared<std::exception_ptr>();
    auto done = std::make_shared<bool>(false);
    spawn(
        [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o, std::shared_ptr<bool> d) -> QCoro::Task<> {
            o->emplace(co_await std::move(t));
            *d = true;
        }(std::move(task), out, done),
        [err, done](std::exception_ptr e) {
            *err = e;
            *done = true;
        });
    // Gives the task up to 1,000,000 ms of virtual time in steps of 10. A task that is done at
    // once moves the clock not at all, while others may run the clock a few milliseconds past
    // their end.
    for (int i = 0; i < 100000 && !*done; ++i) s.advance(10);
    // Checked before the value is used, because a failed task sets done but leaves the value
    // empty.
    if (*err) std::rethrow_exception(*err);
    EXPECT_TRUE(*done);
    return std::move(**out);
}

inline void drive(FakeScheduler& s, QCoro::Task<> task) {
    // A void task has no value to store, so it is wrapped in one that returns true and goes
    // through the same loop and error handling.
    drive(s, [](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task)));
}

// States are kept under these full keys, while settings and calls often use the bare id, such as
// mic. Tests that mix the two also check that both forms meet.
const QString kMic = QStringLiteral("coreaudio-uid:mic");
const QString kUsb = QStringLiteral("coreaudio-uid:usb");
const QString kApp = QStringLiteral("appcap:com.example.music");

class SettingAudioTest : public ::testing::Test {
protected:
    SettingAudioTest() : e(AppRuntimeRole::primary, true, [](Container& c) { return makeSettingAudio(c); }) {
        // The override must be in place before the provider is first read, or the container would
        // build its regular listener.
        e.c.overrideWith(audioListenerProvider, [this](Container&) -> std::unique_ptr<AudioListenerNotifier> {
            auto l = std::make_unique<ScriptedAudioListener>(e.sched);
            listener = l.get();
            return l;
        });
        // Reading the provider once builds the scripted listener and so fills the pointer that the
        // tests use.
        e.c.read(audioListenerProvider);
        e.c.read(provisioningStatusProvider).set(ProvisioningStatus::ready);
    }

    // Loads the settings first and then reads the holder, so the holder already exists when a test
    // starts to act.
    void start(const Settings& s) {
        e.startWith(s);
        e.holder();
    }
    // The cast relies on the factory given to the engine in the constructor.
    SettingAudio& audio() { return static_cast<SettingAudio&>(e.c.read(settingAudioPortProvider)); }
    const Settings& record() { return e.holder().state(); }
    AudioDeviceState stateOf(const QString& key) {
        // A device without an entry reads as initializing, so a missing state never passes for a
        // ready or waiting one.
        return e.c.read(audioDeviceStatesProvider).state().value(key, AudioInitializing{});
    }
    template <typename T>
    std::optional<T> stateAs(const QString& key) {
        // Kept in a local because get_if returns a pointer into it.
        const AudioDeviceState s = stateOf(key);
        if (const T* p = std::get_if<T>(&s)) return *p;
        return std::nullopt;
    }
    // The pointers refer to entries of e.records, so ask again after more has been logged instead
    // of keeping them.
    std::vector<const LogRecord*> events(const QString& name) const {
        std::vector<const LogRecord*> out;
        for (const auto& r : e.records) {
            if (r.event && r.event->eventName == name) out.push_back(&r);
        }
        return out;
    }
    static LogValue dataOf(const LogRecord* r, const QString& key) {
        for (const auto& [k, v] : r->event->data) {
            if (k == key) return v;
        }
        // A key that is absent gives a null value, which makes a comparison with the expected
        // value fail instead of reading past the data.
        return nullptr;
    }
    std::optional<AudioErrorNotice> notice() { return e.c.read(audioErrorNoticeProvider).state(); }

    SettingsEngine e;
    // The container owns the listener; this pointer is valid as long as e is.
    ScriptedAudioListener* listener = nullptr;
};

TEST(InputRetry, DelaysAndLadder) {
    // The delay doubles from 2000 ms with each attempt. The sixth would be 64000 and is capped at
    // 60000.
    EXPECT_EQ(inputRetryDelay(1), 2000);
    EXPECT_EQ(inputRetryDelay(5), 32000);
    EXPECT_EQ(inputRetryDelay(6), 60000);
    EXPECT_EQ(inputRetryDelay(7), 60000);
    // Doubling this far would give more than 10^12 ms, so the cap has to hold well beyond the
    // range of 32 bits.
    EXPECT_EQ(inputRetryDelay(30), 60000);
    // Attempts count from 1, and 0 is refused instead of being treated as the first.
    EXPECT_THROW(inputRetryDelay(0), std::invalid_argument);

    InputRetryLadder ladder;
    const std::int64_t expected[] = {2000, 4000, 8000, 16000, 32000, 60000};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ladder.next(kUsb, i * 1000), expected[i]) << i;
    // The refused request at 6000 counts as activity too. Measured from the last granted one at
    // 5000, the request at 125,999 would come 120,999 ms later and would start a new burst.
    EXPECT_EQ(ladder.next(kUsb, 6000), std::nullopt);
    // Quiet for 119 999 ms is still the same burst; 120 000 ms starts again.
    EXPECT_EQ(ladder.next(kUsb, 6000 + 119'999), std::nullopt);
    EXPECT_EQ(ladder.next(kUsb, 6000 + 119'999 + 120'000), 2000);
    EXPECT_EQ(ladder.next(kMic, 0), 2000);  // per device
}

TEST_F(SettingAudioTest, RefreshDuringARefreshIsSkippedAndTheFlagClearsAfterAFailure) {
    start(withLiveColumns(2));
    listener->devices = {audioDevice(QStringLiteral("mic"), 2)};
    // The enumeration takes 100 ms, so the second call surely lands while the first is still
    // running.
    listener->enumerateMs = 100;
    audio().refreshAudioDevices();
    audio().refreshAudioDevices();
    e.sched.advance(1000);
    EXPECT_EQ(listener->count("getDevices"), 1);
    EXPECT_EQ(e.count(QStringLiteral("skip audio device refresh: previous run still in flight"), LogLevel::debug), 1);

    listener->enumerateThrows = true;
    EXPECT_THROW(drive(e.sched, audio().refreshAudioDevicesAndWait()), std::runtime_error);
    drive(e.sched, audio().refreshAudioDevicesAndWait());
    // One run from the first half, one that failed and one after it. The third could not have
    // started if the failure had left the in-flight flag set.
    EXPECT_EQ(listener->count("getDevices"), 3);
}

TEST_F(SettingAudioTest, AnUnchangedEnumerationPublishesNoNewList) {
    start(withLiveColumns(1));
    listener->devices = {audioDevice(QStringLiteral("mic"), 2)};
    int published = 0;
    // The subscription is kept in a variable so that it lasts through all three enumerations.
    auto sub = e.c.read(audioInputDevicesProvider).listen([&](const auto&, const auto&) { ++published; });
    drive(e.sched, audio().checkAudioDevice());
    drive(e.sched, audio().checkAudioDevice());
    EXPECT_EQ(published, 1);
    // A change in one property of a listed device is enough to publish, although its id is the
    // same.
    listener->devices[0].currentBufferFrameSize = 512;
    drive(e.sched, audio().checkAudioDevice());
    EXPECT_EQ(published, 2);
}

TEST_F(SettingAudioTest, FirstStartPicksTheFirstEnabledDeviceAndResetsTheChannelMap) {
    Settings s = withLiveColumns(3);
    s.micActivationMode = QStringLiteral("talk/mute");
    // The disabled device is listed first, so taking simply the first entry would pick the wrong
    // one.
    s.disabledDeviceIds = {QStringLiteral("off")};
    start(s);
    listener->devices = {audioDevice(QStringLiteral("off"), 4), audioDevice(QStringLiteral("mic"), 2)};
    drive(e.sched, audio().checkAudioDevice());

    EXPECT_EQ(record().audioDeviceId, QStringLiteral("mic"));
    QList<int> channels;
    for (const auto& c : record().columnSettings()) channels << c.channel;
    // Columns get the channels in order until the device has no more: two channels serve two
    // columns, and the third is left at -1, without input.
    EXPECT_EQ(channels, (QList<int>{1, 2, -1}));
    // The primary is opened, then reconciled with the columns (the same channels change nothing).
    const std::string open = "ensure:" + kMic.toStdString() + ":0,1";
    // The engine is reset before the first open, and listening starts after both. Channels 1 and 2
    // of the columns appear here as 0 and 1.
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"getDevices", "reset:keep", open, open, "start"}));
    const auto ready = stateAs<AudioReady>(kMic);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->activeChannels, (QSet<int>{0, 1}));
    ASSERT_EQ(events(QStringLiteral("Settings-AudioDeviceChanged")).size(), 1u);
    EXPECT_EQ(dataOf(events(QStringLiteral("Settings-AudioDeviceChanged"))[0], QStringLiteral("outcome")),
              LogValue(QStringLiteral("ok")));
}

TEST_F(SettingAudioTest, PrimaryStatesForEmptyVanishedAndUnboundInputs) {
    Settings s = withLiveColumns(1);
    s.audioDeviceId = QStringLiteral("mic");
    start(s);
    listener->devices = {audioDevice(QStringLiteral("mic"), 1)};
    drive(e.sched, audio().checkAudioDevice());
    ASSERT_TRUE(std::holds_alternative<AudioReady>(stateOf(kMic)));
    ASSERT_TRUE(listener->listening());

    // The selected device vanished while another is still listed: stop and hold, Waiting on it.
    listener->devices = {audioDevice(QStringLiteral("other"), 2)};
    drive(e.sched, audio().checkAudioDevice());
    EXPECT_FALSE(listener->listening());
    EXPECT_EQ(e.count(QStringLiteral("selected device no longer found - stop and hold"), LogLevel::warn), 1);
    const auto waiting = stateAs<AudioWaiting>(kMic);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->device.id, QStringLiteral("mic"));
    // Waiting is never replaced by the automatic resolution.
    drive(e.sched, audio().activateDefaultAudioDevice());
    EXPECT_EQ(record().audioDeviceId, QStringLiteral("mic"));

    // Nothing listed with nothing selected: no hardware under the unbound key.
    Settings none = record();
    none.audioDeviceId.clear();
    // Publishes the record with its selection cleared, so the next check has no device to wait
    // for.
    e.holder().publishDirect(none);
    listener->devices = {};
    drive(e.sched, audio().checkAudioDevice());
    // Without a selected device there is no id to file the state under, so it goes under a fixed
    // key.
    const auto noHw = stateAs<AudioNoHardware>(kUnboundPrimaryKey);
    ASSERT_TRUE(noHw);
    EXPECT_EQ(noHw->reason, NoHardwareReason::emptyList);
}

// The user's device not listed yet while others are (a sound server coming up lists its monitor
// first): it is waited for by its name, nothing else is opened, and the choice is kept; once it is
// listed it is opened.
TEST_F(SettingAudioTest, AChosenDeviceNotListedYetIsWaitedForAndKept) {
    Settings s = withLiveColumns(1);
    s.audioDeviceId = QStringLiteral("mic");
    ColumnSettingsList columns = s.columnSettings();
    columns[0].sourceDeviceId = QStringLiteral("mic");
    // The device is not in the list, so the name stored with the column is the one source for a
    // readable label.
    columns[0].sourceDisplayName = QStringLiteral("Desk Mic");
    s = s.withVisibleColumns(columns);
    start(s);
    AudioDevice monitor = audioDevice(QStringLiteral("speakers.monitor"), 2);
    monitor.transportType = QStringLiteral("Virtual");
    // Two lists are tried: the monitor alone, and the monitor with an ordinary microphone. Neither
    // may be opened in place of the chosen device.
    for (const AudioDeviceList& listed : {AudioDeviceList{monitor}, AudioDeviceList{monitor, audioDevice(QStringLiteral("other"), 1)}}) {
        listener->devices = listed;
        drive(e.sched, audio().checkAudioDevice());
        drive(e.sched, audio().activateDefaultAudioDevice());
        EXPECT_EQ(record().audioDeviceId, QStringLiteral("mic"));
        EXPECT_FALSE(listener->listening());
        const auto waiting = stateAs<AudioWaiting>(kMic);
        ASSERT_TRUE(waiting);
        EXPECT_EQ(waiting->device.label(), QStringLiteral("Desk Mic"));
    }
    // No change was logged in either round, so the selection was kept and not dropped and
    // restored.
    EXPECT_TRUE(events(QStringLiteral("Settings-AudioDeviceChanged")).empty());

    listener->devices = {monitor, audioDevice(QStringLiteral("mic"), 1)};
    drive(e.sched, audio().checkAudioDevice());
    EXPECT_TRUE(std::holds_alternative<AudioReady>(stateOf(kMic)));
    EXPECT_TRUE(listener->listening());
    EXPECT_EQ(record().audioDeviceId, QStringLiteral("mic"));
}

// A stopped sound server is the cause named where no device is known; a device in use is still
// waited for, and the server's return brings it back.
TEST_F(SettingAudioTest, AStoppedSoundServerIsTheCauseOfNoHardware) {
    start(withLiveColumns(1));
    listener->devices = {audioDevice(QStringLiteral("mic"), 1)};
    // The stop is reported separately from the device list, which lets the state name the server
    // as the cause instead of an empty list.
    listener->soundServerStopped = true;
    drive(e.sched, audio().checkAudioDevice());
    const auto noHw = stateAs<AudioNoHardware>(kUnboundPrimaryKey);
    ASSERT_TRUE(noHw);
    EXPECT_EQ(noHw->reason, NoHardwareReason::soundServerDown);

    listener->soundServerStopped = false;
    // Nothing is selected yet, so the server's return leads to a normal first start, which selects
    // mic.
    drive(e.sched, audio().checkAudioDevice());
    ASSERT_TRUE(std::holds_alternative<AudioReady>(stateOf(kMic)));
    ASSERT_TRUE(listener->listening());

    listener->soundServerStopped = true;
    // Now a device is selected, so the same stop gives a waiting state for that device and not the
    // missing hardware seen above.
    drive(e.sched, audio().checkAudioDevice());
    EXPECT_FALSE(listener->listening());
    const auto waiting = stateAs<AudioWaiting>(kMic);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->device.id, QStringLiteral("mic"));

    listener->soundServerStopped = false;
    drive(e.sched, audio().checkAudioDevice());
    EXPECT_TRUE(std::holds_alternative<AudioReady>(stateOf(kMic)));
    EXPECT_TRUE(listener->listening());
}

TEST_F(SettingAudioTest, AFailingAutomaticStartWaitsForItsCooldownAndAManualOneDoesNot) {
    Settings s = withLiveColumns(1);
    s.audioDeviceId = QStringLiteral("mic");
    start(s);
    listener->devices = {audioDevice(QStringLiteral("mic"), 1)};
    // Each open fails from here on, unless a test scripts another result.
    listener->ensureDefault = VexaAddResult::failure;
    drive(e.sched, audio().checkAudioDevice());
    EXPECT_EQ(e.count(QStringLiteral("ensureSource VexaAddResult.failure in checkAudioDevice"), LogLevel::warn), 1);
    ASSERT_TRUE(notice());
    EXPECT_EQ(notice()->text,
              QStringLiteral("Could not restart audio from Mic. Resetting audio and waiting for it to recover."));
    EXPECT_TRUE(std::holds_alternative<AudioWaiting>(stateOf(kMic)));

    // Two steps for the failed attempt: 2 s, then 4 s from the failure.
    e.sched.advance(3000);
    // 3000 ms is past the first delay of 2000 but short of the second of 4000, so the automatic
    // start is skipped.
    drive(e.sched, audio().checkAudioDevice());
    EXPECT_EQ(e.count(QStringLiteral("start recording skipped: retry cooldown active")), 1);
    // Counted before the manual attempt, so the check below sees just what that attempt adds.
    const int opens = listener->count("ensure:" + kMic.toStdString() + ":0");
    AudioDeviceChange manual = drive(e.sched, audio().changeAudioDevice(QStringLiteral("mic"), false));
    // The manual attempt is not held back by the cooldown. It reaches the device, and its failure
    // is the device's own.
    EXPECT_EQ(manual.failureReason, QStringLiteral("ensure_source_failed"));
    EXPECT_EQ(listener->count("ensure:" + kMic.toStdString() + ":0"), opens + 1);
}

TEST_F(SettingAudioTest, ManualSelectionOfUnlistedOrBarredDevices) {
    Settings s = withLiveColumns(3);
    start(s);
    listener->devices = {audioDevice(QStringLiteral("mic"), 2)};
    drive(e.sched, audio().checkAudioDevice());

    AudioDeviceChange gone = drive(e.sched, audio().changeAudioDevice(QStringLiteral("nowhere"), false));
    // Choosing an unlisted device is answered with a reason, and the user gets a notice as well.
    EXPECT_EQ(gone, (AudioDeviceChange{QStringLiteral("device_not_found"), false}));
    EXPECT_EQ(notice()->text,
              QStringLiteral("Selected audio device is not available. Reconnect it or choose another microphone."));

    listener->devices << audioDevice(QStringLiteral("usb"), 4);
    drive(e.sched, audio().checkAudioDevice());
    // The listener now refuses to open anything, although the device itself is listed and enabled.
    listener->barred = true;
    AudioDeviceChange barred = drive(e.sched, audio().changeAudioDevice(QStringLiteral("usb"), false));
    EXPECT_EQ(barred.failureReason, QStringLiteral("activation_deferred"));
    // The choice is recorded and the columns are mapped even though the opening is put off, so the
    // device can be opened later without asking the user again.
    EXPECT_EQ(record().audioDeviceId, QStringLiteral("usb"));
    QList<int> channels;
    for (const auto& c : record().columnSettings()) channels << c.channel;
    // Four channels are enough for three columns, so none is left without input.
    EXPECT_EQ(channels, (QList<int>{1, 2, 3}));
    EXPECT_TRUE(std::holds_alternative<AudioWaiting>(stateOf(kUsb)));
}

TEST_F(SettingAudioTest, AFailedEngineResetIsReportedAndTheSwitchGoesOn) {
    start(withLiveColumns(1));
    listener->devices = {audioDevice(QStringLiteral("mic"), 1)};
    // The reset fails but the open that follows does not, so the failure is worth a warning and a
    // notice and is no reason to stop.
    listener->resetThrows = true;
    drive(e.sched, audio().checkAudioDevice());
    EXPECT_EQ(e.count(QStringLiteral("audio engine reset failed before activation (manual_select id=mic)"), LogLevel::warn),
              1);
    EXPECT_EQ(notice()->text,
              QStringLiteral("Audio reset failed before opening Mic. Reselect the microphone or reconnect the USB device."));
    EXPECT_TRUE(std::holds_alternative<AudioReady>(stateOf(kMic)));
}

TEST_F(SettingAudioTest, ReconcileOpensWhatColumnsNeedAndNeverReleasesThePrimary) {
    Settings s = withLiveColumns(4);
    s.audioDeviceId = QStringLiteral("mic");
    start(s);
    listener->devices = {audioDevice(QStringLiteral("mic"), 1), audioDevice(QStringLiteral("usb"), 4)};
    drive(e.sched, audio().checkAudioDevice());

    // Bound after the activation, which resets every column to the primary's default map.
    Settings bound = record();
    bound.disabledDeviceIds = {QStringLiteral("off")};
    // The gain is stored under channel 2 counted from 1; channel 3 gets none, to show what is sent
    // in its absence.
    bound.channelGainDb.insert(inputKey(kUsb, 2), 6.5);
    ColumnSettingsList cols = bound.columnSettings();
    cols[0].channel = -1;  // nobody listens to the primary
    cols[1].sourceDeviceId = QStringLiteral("usb");
    cols[1].channel = 2;
    cols[2].sourceDeviceId = QStringLiteral("usb");
    cols[2].channel = 3;
    cols[3].sourceDeviceId = QStringLiteral("off");
    cols[3].channel = 1;
    e.holder().publishDirect(bound.withVisibleColumns(cols));
    // Two sources are made to look held by the engine: one that no column names, and one that a
    // column names but the settings disable.
    listener->held.insert(QStringLiteral("coreaudio-uid:stale"));
    listener->held.insert(QStringLiteral("coreaudio-uid:off"));
    // Drops what the activation did, so that the counts below belong to the reconcile alone.
    listener->calls.clear();
    listener->port.gains.clear();

    drive(e.sched, audio().reconcileInputSources());
    // Both columns on the device are merged into a single open, with channels 2 and 3 sent as 1
    // and 2.
    EXPECT_EQ(listener->count("ensure:" + kUsb.toStdString() + ":1,2"), 1);
    EXPECT_EQ(listener->count("release:coreaudio-uid:stale"), 1);
    EXPECT_EQ(listener->count("release:coreaudio-uid:off"), 1);
    // The primary stays open even though column 0, at -1, no longer listens to it.
    EXPECT_EQ(listener->count("release:" + kMic.toStdString()), 0);
    // A gain is sent for each open channel, with 0.0 where none is stored. Leaving it out would
    // keep whatever gain the engine had before.
    EXPECT_EQ(listener->port.gains,
              (std::vector<ScriptedEnginePort::Gain>{{kUsb, 1, 6.5}, {kUsb, 2, 0.0}}));
    EXPECT_EQ(events(QStringLiteral("Audio-SourceDisabled")).size(), 1u);
    EXPECT_TRUE(std::holds_alternative<AudioReady>(stateOf(kUsb)));
}

TEST_F(SettingAudioTest, AnUnlistedApplicationSourceIsAskedBackAndReported) {
    Settings s = withLiveColumns(2);
    s.audioDeviceId = QStringLiteral("mic");
    ColumnSettingsList cols = s.columnSettings();
    cols[1].sourceDeviceId = kApp;
    cols[1].channel = 1;
    start(s.withVisibleColumns(cols));
    listener->devices = {audioDevice(QStringLiteral("mic"), 1)};
    drive(e.sched, audio().checkAudioDevice());
    // The application is asked for by its id without the appcap: prefix. This happens because the
    // source is wanted by a column but missing from the list.
    EXPECT_EQ(listener->port.calls, (std::vector<std::string>{"reactivate:com.example.music"}));
    EXPECT_EQ(events(QStringLiteral("Audio-SourceNotEnumerated")).size(), 1u);

    // Listed now: it opens, and 5 s later its report shows frames without any signal.
    listener->devices << audioDevice(kApp, 2, QStringLiteral("Music"));
    // Frames are counted but no signal is mentioned, which is what turns the report into a
    // warning.
    listener->port.reports.insert(kApp, QVariantMap{{QStringLiteral("frames"), 4800},
                                                    {QStringLiteral("host"),
                                                     QVariantMap{{QStringLiteral("family"), QStringLiteral("pulse")},
                                                                 {QStringLiteral("processes"),
                                                                  QStringList{QStringLiteral("a"), QStringLiteral("b")}}}}});
    drive(e.sched, audio().checkAudioDevice());
    drive(e.sched, audio().reconcileInputSources());
    // Stops just short of 5 s and then passes it. The 100 ms on either side leave room for the 10
    // ms steps that drive takes.
    e.sched.advance(4900);
    EXPECT_TRUE(events(QStringLiteral("Audio-AppCaptureReport")).empty());
    e.sched.advance(200);
    const auto reports = events(QStringLiteral("Audio-AppCaptureReport"));
    // The source was reconciled twice, and still just one report is made.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]->level, LogLevel::warn);
    // A list inside the report is flattened into one text, joined by commas.
    EXPECT_EQ(dataOf(reports[0], QStringLiteral("processes")), LogValue(QStringLiteral("a,b")));
}

// Starts every test with the primary and a second device open, so a loss of the second can be
// studied while the primary goes on.
class InputRecoveryTest : public SettingAudioTest {
protected:
    void SetUp() override {
        Settings s = withLiveColumns(2);
        s.audioDeviceId = QStringLiteral("mic");
        ColumnSettingsList cols = s.columnSettings();
        cols[1].sourceDeviceId = QStringLiteral("usb");
        // Channel 1 is the one channel wanted of usb, so its opens are logged with the mask 0.
        // This set-up accounts for the first of them.
        cols[1].channel = 1;
        start(s.withVisibleColumns(cols));
        listener->devices = {audioDevice(QStringLiteral("mic"), 1), audioDevice(QStringLiteral("usb"), 2)};
        drive(e.sched, audio().checkAudioDevice());
        // A fatal failure in SetUp keeps the test body from running, so no recovery is tested on a
        // device that was never open.
        ASSERT_TRUE(std::holds_alternative<AudioReady>(stateOf(kUsb)));
    }
    std::vector<std::int64_t> scheduledDelays() const {
        std::vector<std::int64_t> out;
        // The delays are read from the logged events, in the order in which the attempts were
        // scheduled.
        for (const auto* r : events(QStringLiteral("Audio-InputRecoveryScheduled")))
            out.push_back(std::get<std::int64_t>(dataOf(r, QStringLiteral("delay_ms"))));
        return out;
    }
};

TEST_F(InputRecoveryTest, ALostInputIsReopenedOnTheLadderAndThenGivenUp) {
    listener->ensureDefault = VexaAddResult::failure;
    // The bare id is accepted. The device is released at once, so that the later reopen starts
    // from a closed one.
    audio().recoverLostInput(QStringLiteral("usb"));
    EXPECT_TRUE(std::holds_alternative<AudioWaiting>(stateOf(kUsb)));
    EXPECT_EQ(listener->count("release:" + kUsb.toStdString()), 1);
    // A second report while the reopen is armed changes nothing.
    audio().recoverLostInput(kUsb);
    EXPECT_EQ(scheduledDelays(), (std::vector<std::int64_t>{2000}));

    // One millisecond before the delay ends nothing may happen yet; the next step reaches it
    // exactly.
    e.sched.advance(1999);
    EXPECT_EQ(events(QStringLiteral("Audio-InputRecoveryAttempted")).size(), 0u);
    e.sched.advance(1);
    EXPECT_EQ(events(QStringLiteral("Audio-InputRecoveryAttempted")).size(), 1u);
    // The remaining five delays, 120 s in all. Every reopen fails and arms the next, until the
    // sixth has failed too.
    e.sched.advance(4000 + 8000 + 16000 + 32000 + 60000);
    EXPECT_EQ(scheduledDelays(), (std::vector<std::int64_t>{2000, 4000, 8000, 16000, 32000, 60000}));
    EXPECT_EQ(events(QStringLiteral("Audio-InputRecoveryGaveUp")).size(), 1u);
    // Given up: a later loss changes nothing until the input is opened or released again.
    e.sched.advance(300000);
    // More than 120 s have passed, which would restart the ladder, but giving up is remembered
    // apart from it and does not expire with time.
    audio().recoverLostInput(kUsb);
    EXPECT_EQ(scheduledDelays().size(), 6u);

    listener->ensureDefault = VexaAddResult::ok;
    // A successful open clears the memory of having given up, so the next loss is handled again.
    drive(e.sched, audio().reconcileInputSources());
    audio().recoverLostInput(kUsb);
    EXPECT_EQ(scheduledDelays().size(), 7u);
    EXPECT_EQ(scheduledDelays().back(), 2000);  // quiet for more than 120 s
}

TEST_F(InputRecoveryTest, AReopenWhileBarredWaitsAMinuteWithoutUsingARung) {
    audio().recoverLostInput(kUsb);
    // Refused after the loss was reported, so the reopen is already armed when it finds that it
    // may not run.
    listener->barred = true;
    e.sched.advance(2000);
    EXPECT_EQ(events(QStringLiteral("Audio-InputRecoveryDeferred")).size(), 1u);
    listener->barred = false;
    // The wait is a full minute from the deferral. That the bar has been lifted meanwhile does not
    // bring the attempt forward.
    e.sched.advance(59999);
    EXPECT_EQ(events(QStringLiteral("Audio-InputRecoveryAttempted")).size(), 0u);
    e.sched.advance(1);
    ASSERT_EQ(events(QStringLiteral("Audio-InputRecoveryAttempted")).size(), 1u);
    EXPECT_EQ(dataOf(events(QStringLiteral("Audio-InputRecoveryAttempted"))[0], QStringLiteral("ok")), LogValue(true));
    // The deferral scheduled nothing on the ladder: the first delay is still the single one used.
    EXPECT_EQ(scheduledDelays(), (std::vector<std::int64_t>{2000}));
    EXPECT_TRUE(std::holds_alternative<AudioReady>(stateOf(kUsb)));
}

TEST_F(InputRecoveryTest, AReopenWaitsForTheReleaseBeforeIt) {
    // The release takes longer than the first retry delay, so the two overlap. Opening the device
    // during its release could have the release close the new session.
    listener->releaseMs = 5000;
    audio().recoverLostInput(kUsb);
    e.sched.advance(2000);
    // The reopen is due but the release still runs: no open yet.
    EXPECT_EQ(listener->count("ensure:" + kUsb.toStdString() + ":0"), 1);
    // At 5000 ms the release ends, and the waiting reopen follows without another delay.
    e.sched.advance(3000);
    EXPECT_EQ(listener->count("ensure:" + kUsb.toStdString() + ":0"), 2);
}

TEST_F(InputRecoveryTest, SwitchingAFurtherDeviceOffReleasesItAtOnce) {
    const int saves = e.repo->saves;
    drive(e.sched, audio().toggleDeviceEnabled(QStringLiteral("usb"), true));  // already on
    // Gives a delayed save time to run, so the unchanged count shows that none was queued.
    e.sched.advance(1000);
    EXPECT_EQ(e.repo->saves, saves);
    drive(e.sched, audio().toggleDeviceEnabled(QStringLiteral("usb"), false));
    // The release has been made by the time the task ends, with no separate reconcile in the test.
    EXPECT_EQ(listener->count("release:" + kUsb.toStdString()), 1);
    EXPECT_EQ(record().disabledDeviceIds, QStringList{QStringLiteral("usb")});
}

TEST_F(SettingAudioTest, BackgroundReleaseAndReconnectNotices) {
    Settings s = withLiveColumns(1);
    s.audioDeviceId = QStringLiteral("mic");
    start(s);
    listener->devices = {audioDevice(QStringLiteral("mic"), 1)};
    drive(e.sched, audio().checkAudioDevice());
    // A multiple of the 10 ms step in drive, so the time measured and logged below is exact.
    listener->drainMs = 1500;
    listener->calls.clear();
    drive(e.sched, audio().finaliseTakesForBackground());
    drive(e.sched, audio().releaseAudioForBackground());
    // The running takes are split before the device is let go, and the engine is reset after that.
    // The drain comes last, so the takes still being finalised are waited for.
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"split", "letGo", "reset:keep", "drain"}));
    EXPECT_TRUE(std::holds_alternative<AudioWaiting>(stateOf(kMic)));
    EXPECT_EQ(e.count(QStringLiteral("audio released for background — device deactivated, finalize drained in 1500ms"),
                      LogLevel::info),
              1);

    // A known device that is not ready is a passing state, so the notice is informative. An id
    // that matches no device gets another text, which asks the user to act.
    audio().reportEngineNotReady(QStringLiteral("mic"), EngineNotReadyReason::captureRefused);
    EXPECT_EQ(notice()->text, QStringLiteral("Reconnecting microphone…"));
    EXPECT_EQ(notice()->tone, AudioNoticeTone::info);
    audio().reportEngineNotReady(QStringLiteral("ghost"), EngineNotReadyReason::captureRefused);
    EXPECT_EQ(notice()->text, QStringLiteral("That microphone is no longer available. Reconnect it, or pick another one."));
}

TEST_F(SettingAudioTest, PickingAnApplicationSourceForAllColumnsSelectsItAndPushesGains) {
    Settings s = withLiveColumns(2);
    s.audioDeviceId = QStringLiteral("mic");
    start(s);
    listener->devices = {audioDevice(QStringLiteral("mic"), 1)};
    drive(e.sched, audio().checkAudioDevice());
    const AudioDevice music = audioDevice(kApp, 2, QStringLiteral("Music"));
    listener->port.picked = music;
    // The picked source must be in the list as well, because the device selected next is looked up
    // there.
    listener->devices << music;

    drive(e.sched, e.holder().pickAndBindAppAudioSource());
    EXPECT_EQ(record().audioDeviceId, kApp);
    for (const auto& c : record().columnSettings()) {
        EXPECT_EQ(c.sourceDeviceId, kApp);
        // The source has two channels, yet every column is put on the first instead of one on
        // each.
        EXPECT_EQ(c.channel, 1);
    }
    EXPECT_TRUE(std::holds_alternative<AudioReady>(stateOf(kApp)));

    // The holder's gain setter reaches the running engine through the facet, clamped.
    listener->port.gains.clear();
    e.holder().setChannelGain(kApp, 1, 30);
    // The requested gain of 30 is cut to 24, and channel 1 reaches the engine as 0.
    EXPECT_EQ(listener->port.gains, (std::vector<ScriptedEnginePort::Gain>{{kApp, 0, 24.0}}));
}

TEST_F(SettingAudioTest, AMonoDeviceUnderPushToTalkPutsEveryColumnOnItsChannel) {
    Settings s = withLiveColumns(3);
    s.audioDeviceId = QStringLiteral("mic");
    s.micActivationMode = QStringLiteral("pushToTalk");
    ColumnSettingsList cols = s.columnSettings();
    // Two columns start without input, so it is the activation that has to put them on the
    // channel.
    cols[1].channel = -1;
    cols[2].channel = -1;
    start(s.withVisibleColumns(cols));
    listener->devices = {audioDevice(QStringLiteral("mic"), 1)};
    drive(e.sched, audio().checkAudioDevice());
    // Under push-to-talk columns may share a channel, as just one of them can hold it at a time.
    // In the talk/mute case above, columns beyond the device's channels got -1 instead.
    for (const auto& c : record().columnSettings()) EXPECT_EQ(c.channel, 1) << c.id;
    EXPECT_EQ(listener->count("ensure:" + kMic.toStdString() + ":0"), 2);  // opened, then reconciled
}

TEST_F(SettingAudioTest, AFailedForceSplitIsLoggedAndSwallowed) {
    start(withLiveColumns(1));
    // Set by hand, without opening a device, so that there is a running session to split.
    listener->setListening(true);
    listener->splitThrows = true;
    // drive rethrows a task's failure, so getting past this line shows that the error was kept
    // inside.
    drive(e.sched, audio().finaliseTakesForBackground());
    EXPECT_EQ(e.count(QStringLiteral("background force split failed"), LogLevel::error), 1);
}

}  // namespace
}  // namespace lintra::test
