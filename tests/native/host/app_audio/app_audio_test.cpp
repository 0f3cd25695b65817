// Application-audio sources end to end through the message API, on the simulated tap layer:
// picking, the permission, capture into the engine, every failing set-up step, loss and removal.

#include "tests/native/host/support/host_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace lintra::test {
namespace {

using ::testing::HasSubstr;

constexpr const char* kPlayer = "org.example.player";
// A source id is the prefix "appcap:" followed by the application's bundle id; device calls take
// this form, while reactivation takes the bare bundle id.
constexpr const char* kPlayerId = "appcap:org.example.player";

// Starts with one running application and a picker scripted to choose it, so a plain pick()
// succeeds. Tests change the simulated taps, picker or permission before the step they want to
// influence.
struct AppAudioFixture : HostFixture {
    AppAudioFixture() {
        taps->launch({kPlayer, "Player", 4100});
        chooser->choice = picker::PickedApplication{kPlayer, "Player", 4100};
    }

    ApiReply pick() { return call("pickAppAudioSource"); }

    // Finds the aggregate device that a started capture runs on, which is the object tests must
    // deliver buffers to. Gives kNoObject when nothing is running, so callers can assert on it
    // first.
    hal::ObjectId runningAggregate() const {
        for (const auto& a : taps->aggregates()) {
            if (a.exists && a.running) return a.id;
        }
        return hal::kNoObject;
    }
    // Destroyed taps and aggregates stay in the simulated lists with exists cleared, so the flag
    // has to be counted rather than the list size. Zero means that a capture was fully torn down.
    std::size_t liveObjects() const {
        std::size_t n = 0;
        for (const auto& t : taps->taps()) n += t.exists ? 1 : 0;
        for (const auto& a : taps->aggregates()) n += a.exists ? 1 : 0;
        return n;
    }
    // Parses the newest host report for the player; earlier reports stay in the list. Without a
    // report the result is a null JSON value instead of a parse error.
    nlohmann::json lastFacts() const {
        const auto all = ffi->hostInfo(kPlayerId);
        return all.empty() ? nlohmann::json() : nlohmann::json::parse(all.back());
    }
};

// Interleaved or planar float buffers of `frames` frames with a constant value.
struct Buffers {
    // One buffer with two channels is interleaved stereo, two buffers with one channel each are
    // planar. For (1, 2, 512) the single buffer holds 1024 floats, which is 4096 bytes.
    Buffers(std::uint32_t buffers, std::uint32_t channelsPerBuffer, std::uint32_t frames, float value = 0.5f) {
        data.assign(buffers, std::vector<float>(channelsPerBuffer * frames, value));
        // The sample vectors have their final number and size before their addresses are taken. In
        // the same way list.data() is read only after the last push_back, since growth could move
        // the entries.
        for (auto& d : data) {
            list.push_back(hal::AudioBuffer{channelsPerBuffer, static_cast<std::uint32_t>(d.size() * 4), d.data()});
        }
        abl.numberBuffers = buffers;
        abl.buffers = list.data();
    }
    // The three members form a chain: abl points into list, and list points into data. The object
    // must therefore outlive each delivery, and a copy would still point at the original's
    // storage.
    std::vector<std::vector<float>> data;
    std::vector<hal::AudioBuffer> list;
    hal::AudioBufferList abl;
};

// Follows a pick from the reply to the device list, then repeats it. The id is derived from the
// application, so a second pick must return an equal description and not add an entry.
TEST(AppAudioSources, PickGivesAnAppDeviceListedNextToTheDevices) {
    AppAudioFixture f;
    ApiReply first = f.pick();
    ASSERT_TRUE(first.ok) << first.code << " " << first.message;
    const auto info = first.value.asCustom<AudioDeviceInfo>();
    EXPECT_EQ(info.deviceId, kPlayerId);
    EXPECT_EQ(info.name, "Player");
    EXPECT_EQ(info.transportType, "AppAudio");
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(f.chooser->candidates(0).size(), 1u);
    EXPECT_EQ(f.app.events("onDeviceListChanged").size(), 1u);

    // The same application again: the same source, one registry entry.
    ApiReply second = f.pick();
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.value.asCustom<AudioDeviceInfo>(), info);
    int listed = 0;
    for (const auto& d : f.inputDevices()) listed += d.deviceId == kPlayerId ? 1 : 0;
    EXPECT_EQ(listed, 1);
}

// Separates two kinds of empty outcome: a cancelled or blank choice is a successful reply with a
// null value, while a picker that cannot start or absent tap support is an error with a code.
TEST(AppAudioSources, PickOutcomesThatGiveNoSource) {
    struct Case {
        const char* name;
        std::function<void(AppAudioFixture&)> script;
        bool ok;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"cancelled", [](AppAudioFixture& f) { f.chooser->choice.reset(); }, true, ""},
        {"no application in the choice",
         [](AppAudioFixture& f) { f.chooser->choice = picker::PickedApplication{"", "", 0}; }, true, ""},
        {"picker cannot start", [](AppAudioFixture& f) { f.chooser->startError = "display busy"; }, false,
         "app_picker_failed"},
        {"no tap support", [](AppAudioFixture& f) { f.taps->setSupported(false); }, false, "app_capture_unsupported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case keeps one script's changes from reaching the next, and the
        // script must run before the pick that it is meant to influence.
        AppAudioFixture f;
        c.script(f);
        ApiReply r = f.pick();
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.code, c.code);
        if (r.ok) {
            EXPECT_TRUE(r.value.isNull());
        }
        for (const auto& d : f.inputDevices()) EXPECT_NE(d.deviceId, kPlayerId);
    }
}

TEST(AppAudioSources, ANewerPickAnswersTheShownPickerWithNone) {
    AppAudioFixture f;
    // With hold set, a showing stays open until the test answers it by index, which lets two picks
    // overlap.
    f.chooser->hold = true;
    auto first = f.app.send("pickAppAudioSource");
    // Waiting for the first showing fixes the order: the second request then meets a picker that
    // is already open, and showing 0 belongs to the first request.
    ASSERT_TRUE(f.pumpUntil([&] { return f.chooser->showings() == 1; }));
    auto second = f.app.send("pickAppAudioSource");
    // The first request is answered before any choice is made, so the null comes from being
    // superseded and not from the picker.
    ASSERT_TRUE(f.pumpUntil([&] { return first->answered && f.chooser->showings() == 2; }));
    EXPECT_TRUE(first->ok);
    EXPECT_TRUE(first->value.isNull());
    // A late answer of the superseded showing is dropped; the new one counts.
    f.chooser->answer(0, picker::PickedApplication{"org.example.other", "Other", 1});
    f.chooser->answer(1, picker::PickedApplication{kPlayer, "Player", 4100});
    ASSERT_TRUE(f.pumpUntil([&] { return second->answered; }));
    ASSERT_TRUE(second->ok);
    EXPECT_EQ(second->value.asCustom<AudioDeviceInfo>().deviceId, kPlayerId);
}

// A missing permission does not block anything: the pick gives its source and the start reports
// success. The denial arrives separately as an onCaptureError event, and the graph stays in place.
TEST(AppAudioSources, WithoutThePermissionThePickStillGivesTheSourceAndCaptureWarns) {
    AppAudioFixture f;
    f.permission->raw = 1;
    // Takes away the means to prompt, so the pick can only log that and carry on.
    f.permission->hasRequest = false;
    ApiReply r = f.pick();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value.asCustom<AudioDeviceInfo>().deviceId, kPlayerId);
    EXPECT_TRUE(f.console.has("request SPI unavailable \u2192 cannot prompt"));

    ApiReply start = f.startCapture(kPlayerId);
    EXPECT_TRUE(start.ok) << start.message;
    ASSERT_TRUE(f.waitForEvent("onCaptureError"));
    const auto error = f.app.events("onCaptureError").front().message.asList().at(0).asCustom<AudioError>();
    EXPECT_EQ(error.code, "AUDIO_CAPTURE_DENIED");
    EXPECT_EQ(error.resultCode, -203);
    EXPECT_EQ(error.origin, "AppAudioCapture");
    EXPECT_EQ(error.deviceId, kPlayerId);
    EXPECT_TRUE(f.handler()->graphsContains(kPlayerId));
}

// The prompt belongs to the pick, not to the first capture: exactly one request is counted before
// any start. Even the refusal scripted here leaves the source usable.
TEST(AppAudioSources, AnUndecidedPermissionIsRequestedAtPick) {
    AppAudioFixture f;
    f.permission->raw = 2;
    f.permission->grants = false;
    ApiReply r = f.pick();
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.value.isNull());
    EXPECT_EQ(f.permission->requests.load(), 1);
    EXPECT_TRUE(f.console.has("audio-capture permission granted=false"));
}

// Follows one capture from start to stop: buffers of several shapes, the facts reported to the
// engine, the start-up log and the teardown. The log checks further down depend on the order of
// the deliveries.
TEST(AppAudioCapture, SoundOfThePickedAppReachesTheEngineInEveryBufferShape) {
    AppAudioFixture f;
    ASSERT_TRUE(f.pick().ok);
    ApiReply start = f.startCapture(kPlayerId);
    ASSERT_TRUE(start.ok) << start.message;
    ASSERT_TRUE(f.handler()->graphsContains(kPlayerId));
    const hal::ObjectId agg = f.runningAggregate();
    ASSERT_NE(agg, hal::kNoObject);

    // One interleaved stereo buffer of 4096 bytes: 512 frames in layout 1.
    Buffers interleaved(1, 2, 512);
    ASSERT_TRUE(f.taps->deliver(agg, interleaved.abl));
    // ingestedFrames is indexed by layout number, 1 for interleaved and 2 for planar, so the index
    // proves the detected shape and the value proves the frame count.
    EXPECT_EQ(f.ffi->ingestedFrames[1].load(), 512);
    // Two planar buffers of 2048 bytes each: 512 frames in layout 2.
    Buffers planar(2, 1, 512);
    f.taps->deliver(agg, planar.abl);
    EXPECT_EQ(f.ffi->ingestedFrames[2].load(), 512);
    // No buffers, or fewer planar buffers than channels: nothing.
    hal::AudioBufferList empty;
    f.taps->deliver(agg, empty);
    // Still the two calls from the stereo deliveries: the empty list reached the callback but was
    // not passed on to the engine.
    EXPECT_EQ(f.ffi->ingestCalls.load(), 2);

    const auto watchdog = f.ffi->calls("deviceSetStallWatchdog");
    ASSERT_EQ(watchdog.size(), 1u);
    EXPECT_EQ(watchdog[0].values, std::vector<double>{0.0});
    const auto facts = f.lastFacts();
    EXPECT_EQ(facts["picked"], kPlayer);
    EXPECT_EQ(facts["family"], kPlayer);
    EXPECT_EQ(facts["processes"], nlohmann::json::array({kPlayer}));
    EXPECT_EQ(facts["permission"], "authorized");
    EXPECT_EQ(facts["rate"], 48000);
    EXPECT_EQ(facts["clock"], "sim-speakers");

    // The start-up check reports what the first cycles saw, in virtual time.
    f.advance(300);
    ASSERT_TRUE(f.waitForLine("VEXA-ME AppAudio IOProc #1 appcap:org.example.player: buffers=1 frames=512 peak=0.5"));
    ASSERT_TRUE(f.waitForLine("IOProc #3 appcap:org.example.player: buffers=0 frames=0 peak=0 ingestRC=0"));

    ASSERT_TRUE(f.call("stopCaptureDevice", CodecList{kPlayerId}).ok);
    // Stopping must release the tap, the aggregate and the property listeners, not just halt the
    // callbacks.
    EXPECT_EQ(f.liveObjects(), 0u);
    EXPECT_EQ(f.taps->listenerCount(), 0u);
}

TEST(AppAudioCapture, AMonoTapIsIngestedAsPlanar) {
    AppAudioFixture f;
    // Describes 32-bit float mono at 44100 Hz, 4 bytes per frame, and must be set before the start
    // that reads it. One channel in one buffer could pass for either layout; the test pins it to
    // layout 2.
    f.taps->setTapFormat({44100.0, hal::kFormatLinearPcm, hal::kFormatFlagIsFloat, 4, 1, 4, 1, 32, 0});
    ASSERT_TRUE(f.pick().ok);
    ASSERT_TRUE(f.startCapture(kPlayerId).ok);
    Buffers mono(1, 1, 256);
    f.taps->deliver(f.runningAggregate(), mono.abl);
    EXPECT_EQ(f.ffi->ingestedFrames[2].load(), 256);
    const auto reg = f.ffi->calls("deviceRegister");
    ASSERT_FALSE(reg.empty());
    // The engine is registered with the rate of the tap's own format, here 44100 and not the 48000
    // seen in the stereo test.
    EXPECT_EQ(reg.back().values.at(0), 44100.0);
}

TEST(AppAudioCapture, ATapThatNeverRunsSaysSoOnce) {
    AppAudioFixture f;
    ASSERT_TRUE(f.pick().ok);
    ASSERT_TRUE(f.startCapture(kPlayerId).ok);
    // Runs for four times the 250 ms window, so a check that repeated itself would show up as a
    // count above one.
    f.advance(1000);
    ASSERT_TRUE(f.waitForLine("NO callbacks in the first 250ms"));
    EXPECT_EQ(f.console.count("NO callbacks in the first 250ms"), 1);
    EXPECT_EQ(f.console.count("VEXA-ME AppAudio IOProc #"), 0);
}

// Breaks one set-up step at a time and expects the step's own error, no graph, no objects and no
// listeners. A failing startDevice is the longest unwind, as the tap, the aggregate and the
// callback exist by then.
TEST(AppAudioCapture, EveryFailingSetUpStepGivesItsErrorAndLeavesNothingBehind) {
    struct Case {
        hal::SimTapStep step;
        hal::Status status;
        // Marks a call that reports status 0 but hands back no object. Capture must treat this as
        // a failure too, which is why some messages end in "failed (0)".
        bool zeroResult;
        const char* code;
        const char* message;
    };
    const std::vector<Case> cases = {
        {hal::SimTapStep::createTap, -4, false, "-306", "AudioHardwareCreateProcessTap failed (-4)"},
        {hal::SimTapStep::createTap, 0, true, "-306", "AudioHardwareCreateProcessTap failed (0)"},
        {hal::SimTapStep::tapFormat, -5, false, "-401", "kAudioTapPropertyFormat unavailable"},
        {hal::SimTapStep::createAggregate, -6, false, "-306", "AudioHardwareCreateAggregateDevice failed (-6)"},
        {hal::SimTapStep::createAggregate, 0, true, "-306", "AudioHardwareCreateAggregateDevice failed (0)"},
        {hal::SimTapStep::createIOProc, -7, false, "-306", "AudioDeviceCreateIOProcIDWithBlock failed (-7)"},
        {hal::SimTapStep::createIOProc, 0, true, "-306", "AudioDeviceCreateIOProcIDWithBlock failed (0)"},
        {hal::SimTapStep::startDevice, -8, false, "-306", "AudioDeviceStart failed (-8)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        AppAudioFixture f;
        ASSERT_TRUE(f.pick().ok);
        // Armed after the pick, so that only the capture start meets the failure. It applies once,
        // which lets the second start below succeed on the same fixture.
        f.taps->failStep(c.step, c.status, 1, c.zeroResult);
        ApiReply r = f.startCapture(kPlayerId);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.message, c.message);
        EXPECT_FALSE(f.handler()->graphsContains(kPlayerId));
        EXPECT_EQ(f.liveObjects(), 0u);
        EXPECT_EQ(f.taps->listenerCount(), 0u);
        // The next start works.
        EXPECT_TRUE(f.startCapture(kPlayerId).ok);
    }
}

// An id that was never picked and a system that loses tap support after the pick are refused with
// different codes, so the caller can tell an unknown source from an impossible capture.
TEST(AppAudioCapture, StartRefusals) {
    {
        AppAudioFixture f;
        ApiReply r = f.startCapture("appcap:org.example.never-picked");
        EXPECT_EQ(r.code, "-301");
    }
    {
        AppAudioFixture f;
        ASSERT_TRUE(f.pick().ok);
        f.taps->setSupported(false);
        EXPECT_EQ(f.startCapture(kPlayerId).code, "-102");
    }
}

TEST(AppAudioCapture, TheCapturedAppEndingIsADeviceLossAndOtherAppsAreIgnored) {
    AppAudioFixture f;
    f.taps->launch({"org.example.other", "Other", 4200});
    ASSERT_TRUE(f.pick().ok);
    ASSERT_TRUE(f.startCapture(kPlayerId).ok);
    f.taps->terminate("org.example.other");
    // Lets any pending notification be handled; without it the graph check could pass simply
    // because the ending had not been processed yet.
    f.pump();
    EXPECT_TRUE(f.handler()->graphsContains(kPlayerId));

    f.taps->terminate(kPlayer);
    ASSERT_TRUE(f.waitForEvent("onDeviceDisconnected"));
    EXPECT_EQ(f.app.events("onDeviceDisconnected").front().message.asList().at(0).asString(), kPlayerId);
    EXPECT_TRUE(f.console.has("captured app org.example.player terminated \u2192 device loss"));
    // Teardown is waited for and not checked at once, because the disconnect event may arrive
    // before the graph and the simulated objects are gone.
    EXPECT_TRUE(f.pumpUntil([&] { return !f.handler()->graphsContains(kPlayerId) && f.liveObjects() == 0; }));
    // The source stays known for a later start.
    bool listed = false;
    for (const auto& d : f.inputDevices()) listed |= d.deviceId == kPlayerId;
    EXPECT_TRUE(listed);
}

TEST(AppAudioCapture, AServiceRestartIsReportedOnceAndALaterAggregateDeathNotAgain) {
    AppAudioFixture f;
    ASSERT_TRUE(f.pick().ok);
    ASSERT_TRUE(f.startCapture(kPlayerId).ok);
    const hal::ObjectId agg = f.runningAggregate();
    f.taps->restartService();
    // The aggregate dies right after the restart, before the test pumps, so two causes of loss
    // compete for one capture. The first one is reported and the second must stay silent.
    f.taps->killAggregate(agg);
    ASSERT_TRUE(f.waitForEvent("onDeviceDisconnected"));
    // Gives a second disconnect the chance to arrive before the counts are taken.
    f.pump();
    EXPECT_EQ(f.console.count("appcap:org.example.player lost \u2014 coreaudiod restarted"), 1);
    EXPECT_EQ(f.console.count("private aggregate device died"), 0);
    EXPECT_EQ(f.app.events("onDeviceDisconnected").size(), 1u);
}

TEST(AppAudioCapture, HelperProcessesJoinTheTapUnderTheDeclaredFamily) {
    AppAudioFixture f;
    // The second argument declares a family that differs from the application's own bundle id.
    // Processes are then matched against org.example.engine, so the browser's own id is not in the
    // expected list.
    f.taps->launch({"org.example.browser", "Browser", 5000}, std::string("org.example.engine"));
    f.taps->launch({"org.example.engine", "Engine", 5001});
    // The last field is the parent process id. It is 0 here, so this helper can only join through
    // its bundle id, which extends the family name.
    f.taps->addProcess({5002, std::string("org.example.engine.renderer"), 0});
    f.chooser->choice = picker::PickedApplication{"org.example.browser", "Browser", 5000};
    ASSERT_TRUE(f.pick().ok);
    ASSERT_TRUE(f.startCapture("appcap:org.example.browser").ok);
    auto facts = nlohmann::json::parse(f.ffi->hostInfo("appcap:org.example.browser").back());
    EXPECT_EQ(facts["picked"], "org.example.browser");
    EXPECT_EQ(facts["family"], "org.example.engine");
    EXPECT_EQ(facts["processes"], nlohmann::json::array({"org.example.engine", "org.example.engine.renderer"}));

    // A helper started later (a child of the main process) joins through the refresh.
    f.taps->addProcess({5003, std::string("org.example.gpu-helper"), 5001});
    // A second host report is the sign that the refresh has run, so the newest facts are read only
    // after it appears.
    ASSERT_TRUE(f.pumpUntil([&] { return f.ffi->hostInfo("appcap:org.example.browser").size() == 2; }));
    facts = nlohmann::json::parse(f.ffi->hostInfo("appcap:org.example.browser").back());
    EXPECT_EQ(facts["processes"].size(), 3u);
    EXPECT_TRUE(f.console.has("org.example.engine processes 2 \u2192 3, tap updated status=0"));
    bool updated = false;
    // Looks at the live tap itself, since the reported facts alone would not prove that its
    // process list had grown to three.
    for (const auto& t : f.taps->taps()) updated |= t.exists && t.description.processes.size() == 3;
    EXPECT_TRUE(updated);
}

// A missing output device is no reason to refuse: the aggregate is built with neither a master nor
// subdevices, and the clock is reported as null.
TEST(AppAudioCapture, WithoutADefaultOutputTheTapHasNoClock) {
    AppAudioFixture f;
    f.taps->setDefaultOutput(std::nullopt);
    ASSERT_TRUE(f.pick().ok);
    ASSERT_TRUE(f.startCapture(kPlayerId).ok);
    EXPECT_TRUE(f.lastFacts()["clock"].is_null());
    EXPECT_TRUE(f.console.has("no default output device; aggregate has no clock master"));
    bool noMaster = false;
    for (const auto& a : f.taps->aggregates()) noMaster |= a.exists && !a.description.master && a.description.subdevices.empty();
    EXPECT_TRUE(noMaster);
}

TEST(AppAudioSources, RemovingACapturingSourceStopsItFirst) {
    AppAudioFixture f;
    ASSERT_TRUE(f.pick().ok);
    ASSERT_TRUE(f.startCapture(kPlayerId).ok);
    // Drops the list change caused by the pick, so the single event counted below belongs to the
    // removal.
    f.app.clearEvents();
    ASSERT_TRUE(f.call("removeAppAudioSource", CodecList{kPlayerId}).ok);
    EXPECT_FALSE(f.handler()->graphsContains(kPlayerId));
    EXPECT_EQ(f.liveObjects(), 0u);
    EXPECT_EQ(f.app.events("onDeviceListChanged").size(), 1u);
    for (const auto& d : f.inputDevices()) EXPECT_NE(d.deviceId, kPlayerId);
    // The removed id is now refused with the same code as one that was never picked.
    EXPECT_EQ(f.startCapture(kPlayerId).code, "-301");
    // An id that was never there is removed all the same.
    EXPECT_TRUE(f.call("removeAppAudioSource", CodecList{"appcap:nothing"}).ok);
}

// Brings a source back from its bare bundle id without user interaction, so both the permission
// requests and the picker showings must stay at zero. An application that is not running gives a
// successful null reply and a log line, not an error.
TEST(AppAudioSources, ReactivationNeedsTheAppRunningAndNoPrompt) {
    AppAudioFixture f;
    f.permission->raw = 1;
    ApiReply r = f.call("tryReactivateAppAudioSource", CodecList{kPlayer});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value.asCustom<AudioDeviceInfo>().name, "Player");
    EXPECT_EQ(f.permission->requests.load(), 0);
    EXPECT_EQ(f.chooser->showings(), 0u);

    ApiReply gone = f.call("tryReactivateAppAudioSource", CodecList{"org.example.absent"});
    ASSERT_TRUE(gone.ok);
    EXPECT_TRUE(gone.value.isNull());
    EXPECT_TRUE(f.console.has("reactivate skipped \u2014 org.example.absent not running"));
}

}  // namespace
}  // namespace lintra::test
