// Capture errors: engine errors as App receives them, the stop before an interrupted stream is
// reported, the watchdog after a stall, and the codes of failed starts.

#include "tests/native/host/support/host_test_support.h"

#include "native/host/handler/capture_errors.h"
#include "native/host/handler/app_log_console.h"
#include "native/host/messages/native_log_channel.h"

#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace lintra::test {
namespace {

using hal::SimDeviceSpec;

// Adds a single one-channel microphone with uid "m", the same uid the tests give to deviceIdOf and
// to the simulation's fault calls. The pointer is shared, so a test can keep its own copy and go
// on steering the device after the fixture has taken the system.
std::shared_ptr<hal::SimAudioHal> micHal() {
    auto h = std::make_shared<hal::SimAudioHal>();
    h->addDevice(SimDeviceSpec::microphone("m", "Mic", 1));
    return h;
}

// The errors are fired by hand through the callback that the host registered, so each field's
// mapping can be checked without provoking a real engine fault.
TEST(CaptureErrors, EngineErrorsReachAppWithTheirFieldsAndOneLogLine) {
    HostFixture f;
    f.handler()->startWaveformDrain();
    f.pump();
    // Goes through the function pointer and context held by the ffi double, the same route by
    // which an engine would report. The code and the OS status are adjacent ints, so swapping them
    // would compile silently.
    const auto fire = [&](const char* device, int code, int os, const char* osText, const char* origin,
                          const char* capture, const char* session) {
        f.ffi->errorFn()(f.ffi->callbackContext(), device, code, os, osText, origin, capture, session);
    };
    // Three shapes of input follow: empty strings with status 0, a filled text without an origin,
    // and null for every string. Each must give one event and one log line.
    fire("coreaudio-uid:m", -306, 0, "", "VEXAMediaEngine#activateDevice", "", "");
    fire("coreaudio-uid:m", -502, -5, "tap writer ::write failed", "", "0a1b", "92cd");
    fire(nullptr, -306, 7, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(f.waitForEvent("onCaptureError", 3));
    const auto events = f.app.events("onCaptureError");

    const auto& first = events[0].message[0].asCustom<AudioError>();
    EXPECT_EQ(first.code, "-306");
    // With no OS text the message is built from the code, as here "VEXA-ME error -306". The second
    // event shows that a given text is used unchanged.
    EXPECT_EQ(first.message, "VEXA-ME error -306");
    // Details repeats the origin here. In the second event the origin is empty, and then both
    // fields stay unset.
    EXPECT_EQ(first.details, "VEXAMediaEngine#activateDevice");
    EXPECT_EQ(first.origin, "VEXAMediaEngine#activateDevice");
    EXPECT_EQ(first.resultCode, -306);
    // Status 0 and empty strings reach App as unset optionals, not as 0 or "". The joined test
    // fails if even one of the four is set.
    EXPECT_FALSE(first.osCode || first.osText || first.captureId || first.sessionId);
    EXPECT_EQ(first.deviceId, "coreaudio-uid:m");

    const auto& second = events[1].message[0].asCustom<AudioError>();
    EXPECT_EQ(second.message, "tap writer ::write failed");
    EXPECT_EQ(second.osCode, -5);
    EXPECT_EQ(second.captureId, "0a1b");
    EXPECT_EQ(second.sessionId, "92cd");
    EXPECT_FALSE(second.details || second.origin);

    // A null string must be read like an empty one: the device id is unset, while the status 7
    // next to it still arrives.
    const auto& third = events[2].message[0].asCustom<AudioError>();
    EXPECT_EQ(third.osCode, 7);
    EXPECT_FALSE(third.deviceId);

    const auto lines = f.console.matching("[vexa.err]");
    ASSERT_EQ(lines.size(), 3u);
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(lines[0].rfind("[vexa.err] id=", 0), 0u);
    // The log line keeps the key of an empty field, as in "session= capture=", and writes status 0
    // as "os=(0)" although App sees no osCode. Text searches in the log can rely on this layout.
    EXPECT_NE(lines[0].find(" code=-306 session= capture= device=coreaudio-uid:m state= os=(0) "
                            "at=VEXAMediaEngine#activateDevice "),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("msg=\"\""), std::string::npos);
    // Escaping the finished line again changes nothing, so it holds no raw line break or other
    // control character.
    EXPECT_EQ(consoleLine(lines[0]), lines[0]);
}

// For -601 with a device id the order matters: the graph and the input unit must be gone before
// App is told, so that App's reaction to the error meets a stopped device.
TEST(CaptureErrors, AnInterruptedStreamStopsTheDeviceBeforeAppHears) {
    HostFixture f(micHal());
    const std::string id = deviceIdOf("m");
    ASSERT_TRUE(f.startCapture(id).ok);
    bool stoppedFirst = false;
    // The state is sampled inside the event callback. Looking at it after waitForEvent would also
    // pass if the stop came later than the message.
    f.app.onEvent = [&](const CallbackEvent& e) {
        if (e.method == "onCaptureError") stoppedFirst = !f.handler()->graphsContains(id) && f.runningUnits() == 0;
    };
    f.ffi->errorFn()(f.ffi->callbackContext(), id.c_str(), -601, 0, "stalled", "VEXAMediaEngine#captureWatchdog",
                     "", "");
    ASSERT_TRUE(f.waitForEvent("onCaptureError"));
    EXPECT_TRUE(stoppedFirst);
    EXPECT_TRUE(f.console.has("MediaEngineHandler: stream interrupted on " + id + " \u2014 stopping before emit"));
    // The callback writes to stoppedFirst by reference, and that local is destroyed before the
    // fixture, so a late event must not find the callback still set.
    f.app.onEvent = nullptr;

    // Without a device id nothing is stopped and the message goes at once.
    ASSERT_TRUE(f.startCapture(id).ok);
    f.ffi->errorFn()(f.ffi->callbackContext(), "", -601, 0, "", "", "", "");
    // Waits for two events because the first one is still recorded; a count of one would be met at
    // once.
    ASSERT_TRUE(f.waitForEvent("onCaptureError", 2));
    EXPECT_TRUE(f.handler()->graphsContains(id));
}

// Here the error comes from the engine's own watchdog, not from a call made by the test, so the
// whole path from stalled device to App is exercised.
TEST(CaptureErrors, AStallGivesTheWatchdogErrorAfterTheStop) {
    auto sim = micHal();
    HostFixture f(sim);
    const std::string id = deviceIdOf("m");
    ASSERT_TRUE(f.startCapture(id).ok);
    void* engine = engineHandlePointer(f.engineHandle());
    // Audio must have reached the engine before the stall, so that a running stream is interrupted
    // and not one that has yet to begin.
    ASSERT_TRUE(f.pumpUntil([&] { return vexa_get_total_samples(engine, id.c_str(), 0) > 0; }));
    // Read now because the graph is removed before the error arrives; afterwards there would be
    // nothing to compare the event's captureId with.
    const std::string captureId = f.handler()->graph(id)->captureId;
    bool stoppedFirst = false;
    f.app.onEvent = [&](const CallbackEvent& e) {
        if (e.method == "onCaptureError") stoppedFirst = !f.handler()->graphsContains(id) && f.runningUnits() == 0;
    };
    sim->stall("m", 60'000);
    // Once the engine has taken the last delivered block, its watchdog waits 3 s of its own clock.
    std::int64_t samples = -1;
    // Two equal readings 30 ms apart count as settled. The start value of -1 matches no sample
    // count, so at least two readings are taken. If the clock jumped earlier, a block still under
    // way could restart the watchdog's wait.
    ASSERT_TRUE(f.pumpUntil([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const std::int64_t now = vexa_get_total_samples(engine, id.c_str(), 0);
        const bool still = now == samples;
        samples = now;
        return still;
    }));
    // Moves the engine's clock on by 3.5 s, past the 3 s limit, so the test need not sleep that
    // long.
    f.ffi->clockOffsetNs += 3'500'000'000LL;
    ASSERT_TRUE(f.waitForEvent("onCaptureError", 1, 5000));
    const auto e = f.app.events("onCaptureError")[0].message[0].asCustom<AudioError>();
    EXPECT_EQ(e.code, "-601");
    EXPECT_EQ(e.resultCode, -601);
    EXPECT_EQ(e.message, "capture callback stopped delivering frames");
    EXPECT_EQ(e.origin, "VEXAMediaEngine#captureWatchdog");
    EXPECT_EQ(e.deviceId, id);
    EXPECT_EQ(e.captureId, captureId);
    EXPECT_TRUE(stoppedFirst);
    EXPECT_EQ(f.call("isCaptureActive").value, CodecValue(false));
    f.app.onEvent = nullptr;
}

// The handler is destroyed while a start is held inside device registration. The caller must still
// get its one answer, with -999 in place of the code a living handler would choose.
TEST(CaptureErrors, AStartWhoseHandlerVanishedAnswersMinus999) {
    // A handler made without the plug-in, so the test owns its only reference.
    HostFixture f(micHal(), HostFixture::Options{false, false});
    // The handler is built from the fixture's own messenger, scheduler, queue and doubles, so
    // calls sent by the fixture's App reach it.
    VexaMediaEnginePlugin::Registrar r = f.registrar();
    MediaEngineHandler::Context c;
    c.messenger = r.messenger;
    c.scheduler = r.scheduler;
    c.mainQueue = r.mainQueue;
    c.hal = r.hal;
    c.ffi = r.ffi;
    c.console = r.console;
    auto handler = MediaEngineHandler::create(std::move(c));
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    // Holds the start inside registration until the test sets the flag. The 5 s limit lets the
    // start go on if the test never gets that far, instead of blocking for good.
    f.ffi->onRegister = [&](const std::string&) {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return released; });
    };
    // Prepared before the start is sent, so that the start fails at its last step once it is let
    // go, by which time the handler no longer exists.
    f.hal->failUnitStep(hal::SimUnitStep::start, -1);
    auto reply = f.app.send("startCapture", captureConfig(deviceIdOf("m")));
    // The handler may be dropped once registration has been reached; dropping it sooner would test
    // a start that had not got under way.
    ASSERT_TRUE(f.pumpUntil([&] { return !f.ffi->calls("deviceRegister").empty(); }));
    // Takes the handler off the channels before the test gives up its reference.
    AudioPlatformApiSetup::setUp(f.hub.host(), nullptr);
    handler.reset();
    {
        // The flag changes under the same mutex that the waiting predicate reads it with, so the
        // wake-up cannot be lost between its check and its wait.
        std::lock_guard lock(m);
        released = true;
    }
    cv.notify_all();
    ASSERT_TRUE(f.pumpUntil([&] { return reply->answered; }));
    // The hook refers to the mutex, condition variable and flag of this test, which are destroyed
    // before the fixture.
    f.ffi->onRegister = nullptr;
    EXPECT_EQ(reply->code, "-999");
    // The text of the real failure survives. Only the code differs: the same OsStatusError maps to
    // -306 in the table of the next test.
    EXPECT_EQ(reply->message, "input unit start failed (-1)");
}

TEST(CaptureErrors, ResultCodesOfEveryErrorFamily) {
    // Taking the error by value with its own static type lets make_exception_ptr keep that type,
    // which the mapping needs in order to tell the families apart.
    const auto code = [](auto e) { return vexaResultCode(std::make_exception_ptr(e)); };
    // The two facts differ in a single flag. A device that is gone gives -301, the same code as
    // deviceNotFound, while one that is still present gives -306.
    InputFailureFacts gone{"Mic", "uid"};
    InputFailureFacts present = gone;
    present.selectedStillAvailable = true;
    EXPECT_EQ(code(AudioValidationError::invalidSampleRate(0)), -402);
    EXPECT_EQ(code(AudioValidationError::noInputChannels(std::nullopt)), -304);
    EXPECT_EQ(code(AudioValidationError::engineNotReady("x")), -306);
    EXPECT_EQ(code(AudioValidationError::deviceNotFound("d")), -301);
    EXPECT_EQ(code(AudioValidationError::permissionDenied()), -201);
    EXPECT_EQ(code(AudioValidationError::permissionNotDetermined()), -202);
    EXPECT_EQ(code(AudioValidationError::noInputDevices()), -304);
    EXPECT_EQ(code(AudioEngineError::alreadyCapturing()), -103);
    EXPECT_EQ(code(AudioEngineError::engineCreationFailed()), -306);
    EXPECT_EQ(code(AudioEngineError::invalidDeviceId()), -902);
    EXPECT_EQ(code(AudioEngineError::deviceSelectionFailed()), -306);
    EXPECT_EQ(code(AudioEngineError::captureStartAborted()), -306);
    EXPECT_EQ(code(AudioEngineError::inputUnavailable(present)), -306);
    EXPECT_EQ(code(AudioEngineError::inputUnavailable(gone)), -301);
    // The OS status does not become the result code: -1 is reported as -306, as is an exception of
    // an unrelated type.
    EXPECT_EQ(code(OsStatusError("start", -1)), -306);
    EXPECT_EQ(code(std::runtime_error("other")), -306);
    EXPECT_EQ(AudioValidationError::permissionDenied().description(),
              "Microphone permission denied. Please grant access in System Settings.");
    EXPECT_EQ(AudioEngineError::deviceSelectionFailed().description(), "Failed to select audio device");
}

// Whole rates gain ".0", and others keep their short form, so 0.1 stays "0.1" without binary
// rounding digits. The refusal texts for bad sample rates show the same form, such as "0.0 Hz".
TEST(CaptureErrors, RatesAreWrittenWithAFractionalPart) {
    EXPECT_EQ(rateText(0), "0.0");
    EXPECT_EQ(rateText(44100), "44100.0");
    EXPECT_EQ(rateText(44100.5), "44100.5");
    EXPECT_EQ(rateText(-5), "-5.0");
    EXPECT_EQ(rateText(0.1), "0.1");
}

// The summary is chosen in order: first whether the selected input is still there, then whether
// the route's name differs from it, and last whether the other input is USB.
TEST(CaptureErrors, InputFailureFactsSummaryAndDetails) {
    InputFailureFacts f{"Desk Mic", "uid-1"};
    f.routedName = "Other";
    f.routedIsUsb = true;
    // The route already names another USB input, yet the text speaks of a disconnection: while the
    // selected input is missing, the route is not mentioned.
    EXPECT_EQ(f.summary(), "Input 'Desk Mic' is no longer available (disconnected).");
    f.selectedStillAvailable = true;
    EXPECT_EQ(f.summary(), "Input route stayed on 'Other' instead of 'Desk Mic' (another USB input held the route).");
    f.routedIsUsb = false;
    EXPECT_EQ(f.summary(), "Input route stayed on 'Other' instead of 'Desk Mic'.");
    // When the routed name equals the selected one, "stayed on" would make no sense, so the text
    // says that the route was refused.
    f.routedName = "Desk Mic";
    EXPECT_EQ(f.summary(), "iOS did not route to 'Desk Mic'.");

    InputFailureFacts bare{"Desk Mic", "uid-1"};
    auto j = nlohmann::json::parse(*bare.detailsJSON());
    // Facts that are unset are left out of the object and not written as null: six keys here, and
    // eight once the routed name and uid are known.
    EXPECT_EQ(j.size(), 6u);
    EXPECT_EQ(j["kind"], "input_route_refused");
    bare.routedName = "Other";
    bare.routedUid = "uid-2";
    j = nlohmann::json::parse(*bare.detailsJSON());
    EXPECT_EQ(j.size(), 8u);
    EXPECT_EQ(AudioEngineError::inputUnavailable(bare).details(), bare.detailsJSON());
    EXPECT_FALSE(AudioEngineError::alreadyCapturing().details());
    // These bytes are not valid UTF-8, which nlohmann's writer rejects by default with an
    // exception. The caller must get an empty optional, so that reporting one failure does not
    // raise another.
    bare.selectedName = std::string("\xff\xfe");
    EXPECT_FALSE(bare.detailsJSON()) << "text that cannot be written gives no details";
}

}  // namespace
}  // namespace lintra::test

namespace lintra::test {

TEST(HostConsole, LinesArePlainTextAndNoTextCanSplitOrForgeALine) {
    // Control characters become visible escapes, while quotes and backslashes pass unchanged. The
    // nul case gives its length of 5 because a plain C string would end at the nul and never test
    // it.
    const std::pair<std::string, std::string> cases[] = {
        {"VEXA-ME: device \"Desk\" it's ready", "VEXA-ME: device \"Desk\" it's ready"},
        {"a\nVEXA-ME: forged", "a\\nVEXA-ME: forged"},
        {"tab\there\r", "tab\\there\\r"},
        {std::string("nul\0x", 5), "nul\\0x"},
        {"\x1b[31mred", "\\u{1b}[31mred"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& [text, line] : cases) EXPECT_EQ(consoleLine(text), line) << text;
}

// The host's and the engine's lines go to App's log channel, not the console: those written before
// App takes them arrive once it says so, in order and each once, and a line from another thread
// crosses to the UI thread first.
TEST(NativeLogLines, LinesReachAppInOrderOnceItTakesThem) {
    FakeScheduler scheduler;
    ChannelHub hub{scheduler};
    // Work posted from other threads stays here until drain is called, which lets the test look at
    // the moment before the crossing.
    auto mainQueue = std::make_shared<ManualMainQueue>();
    HostConsole console = appLogConsole(hub.host(), mainQueue);
    console("VEXAEngine created (session=ab12)");
    console("two\nlines");  // escaped: stays one line
    scheduler.runPending();  // nobody listens yet

    std::vector<std::string> got;
    // One message may carry several lines, so the receiver cuts at line breaks and counts lines,
    // not messages. A last line without a break is taken to the end of the text.
    hub.app().setHandler(std::string(kNativeLogChannel), [&](const Bytes& b, ChannelReply reply) {
        std::string text(b.begin(), b.end());
        std::size_t from = 0;
        while (from < text.size()) {
            const std::size_t nl = text.find('\n', from);
            got.push_back(text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
            from = nl == std::string::npos ? text.size() : nl + 1;
        }
        reply(Bytes{});
    });
    scheduler.runPending();
    EXPECT_TRUE(got.empty()) << "App has not said it takes them";
    hub.app().send(std::string(kNativeLogChannel), Bytes{});  // App is ready
    scheduler.runPending();
    EXPECT_EQ(got.size(), 2u);
    // Joining at once means the line has been written before the next check; if it is missing from
    // the results, it is waiting in the main queue.
    std::thread([&] { console("from the capture thread"); }).join();
    scheduler.runPending();
    EXPECT_EQ(got.size(), 2u) << "sent before it crossed to the UI thread";
    // Two hops are needed: the drain brings the line to the UI thread, and the scheduler then
    // carries it over the channel.
    mainQueue->drain();
    scheduler.runPending();
    console("after");
    scheduler.runPending();
    // The second entry is still one element although the receiver splits at real line breaks, so
    // the break was escaped before sending.
    EXPECT_EQ(got, (std::vector<std::string>{"VEXAEngine created (session=ab12)", "two\\nlines", "from the capture thread",
                                             "after"}));
}

}  // namespace lintra::test
