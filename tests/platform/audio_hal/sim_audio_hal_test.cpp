// The simulated audio system: descriptions, property failures, listeners, scripted events and the
// real-time IO thread of its input units.

#include "platform/audio_hal/sim_audio_hal.h"
#include "platform/audio_hal/wav_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace lintra::hal {
namespace {

using namespace std::chrono_literals;

// Polls every 2 ms on the calling thread, so f runs many times and has to take its own locks for
// data shared with the IO thread. It returns as soon as f holds, which lets tests give a generous
// limit without becoming slow.
template <typename F>
bool waitUntil(F&& f, std::chrono::milliseconds max = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + max;
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(2ms);
    }
    // One last look after the deadline, for a condition that came true during the final sleep.
    return f();
}

// Collects what the IO thread renders.
struct Capture {
    // Not owned. setUp() fills it in before the unit starts, because the callback renders through
    // it.
    InputUnit* unit = nullptr;
    std::uint32_t channels = 1;
    // One buffer of 65536 frames for each channel, allocated up front so that rendering needs no
    // allocation on the IO thread. The callback is the one user of buffers and list, so they need
    // no lock.
    std::vector<std::vector<float>> buffers;
    std::vector<AudioBuffer> list;
    // Guards ch0, frameCounts and statuses, which the IO thread appends to while a test may be
    // reading them.
    std::mutex mutex;
    // The samples of channel 0 from the successful renders, joined into one run. Blocks whose
    // render failed leave no gap here, but they do appear in frameCounts and statuses.
    std::vector<float> ch0;
    std::vector<std::uint32_t> frameCounts;
    std::vector<Status> statuses;
    // Raised after the lists have been filled, so a test that sees six calls also finds six
    // entries in frameCounts and statuses.
    std::atomic<int> calls{0};

    explicit Capture(std::uint32_t c) : channels(c), buffers(c, std::vector<float>(65536)), list(c) {}

    static Status callback(void* ctx, std::uint32_t* flags, const TimeStamp* ts, std::uint32_t bus, std::uint32_t n) {
        auto* self = static_cast<Capture*>(ctx);
        for (std::uint32_t c = 0; c < self->channels; ++c) {
            // The entries are filled anew on each call because the block size can change. For 480
            // frames each buffer gets 480 * 4 = 1920 bytes for its single channel.
            self->list[c] = AudioBuffer{1, n * 4, self->buffers[c].data()};
        }
        AudioBufferList l{self->channels, self->list.data()};
        // A block larger than the buffers is not rendered, since it would be written past their
        // end. It is recorded with kStatusParameter instead.
        const Status s = n <= 65536 ? self->unit->render(flags, ts, bus, n, l) : kStatusParameter;
        {
            std::lock_guard lock(self->mutex);
            self->frameCounts.push_back(n);
            self->statuses.push_back(s);
            if (s == kOk) self->ch0.insert(self->ch0.end(), self->buffers[0].begin(), self->buffers[0].begin() + n);
        }
        self->calls.fetch_add(1);
        // The unit gets kOk even if the render failed. The failure is kept in statuses, where the
        // tests look for it.
        return kOk;
    }
};

// The sizes 4, 1 and 4 do not depend on the channel count: in non-interleaved data each buffer
// holds one channel, so a frame in it is one 32-bit float.
StreamDescription floatFormat(double rate, std::uint32_t channels) {
    return {rate, kFormatLinearPcm, kFormatFlagIsFloat | kFormatFlagIsPacked | kFormatFlagIsNonInterleaved, 4, 1, 4,
            channels, 32, 0};
}

// Opens a unit for capture and returns the first status that is not kOk, leaving the later steps
// undone. Bus 1 is the input side and bus 0 the output side. The device is chosen before the
// format because the format is checked against its channels, and the callback is in place before
// the start.
Status setUp(InputUnit& u, ObjectId device, double rate, std::uint32_t channels, Capture& cap) {
    cap.unit = &u;
    if (Status s = u.setEnableIO(Scope::input, 1, 1)) return s;
    if (Status s = u.setEnableIO(Scope::output, 0, 0)) return s;
    if (Status s = u.setCurrentDevice(device)) return s;
    // The format goes on the output scope of bus 1, where the unit hands the captured samples to
    // its client.
    if (Status s = u.setStreamFormat(Scope::output, 1, floatFormat(rate, channels))) return s;
    if (Status s = u.setInputCallback(&Capture::callback, &cap)) return s;
    if (Status s = u.initialize()) return s;
    return u.start();
}

TEST(SimAudioHal, DescriptionGivesDevicesWithEveryProperty) {
    auto hal = SimAudioHal::fromJson(nlohmann::json::parse(R"({
      "defaultInput": "usb",
      "devices": [
        {"uid": "usb", "name": "USB Mic", "manufacturer": "Maker", "modelUID": "Mic:1209:0002", "transport": "usb",
         "nominalRate": 44100, "availableRates": [[44100, 48000]], "inputChannels": [1, 1], "bitDepth": 24,
         "bufferFrameSizeRange": [32, 2048], "bufferFrameSize": 256, "latency": 12, "safetyOffset": 3},
        {"uid": "out", "name": "Speakers", "inputChannels": 0, "outputChannels": 2},
        {"uid": "mute", "name": null}
      ]})"));
    std::vector<ObjectId> ids;
    ASSERT_EQ(hal->getDeviceList(ids), kOk);
    ASSERT_EQ(ids.size(), 3u);
    ObjectId def = 0;
    EXPECT_EQ(hal->getDefaultInputDevice(def), kOk);
    // defaultInput names a device by its uid. The list keeps the order of the description, so
    // "usb" is ids[0] and the device with the null name is ids[2].
    EXPECT_EQ(def, ids[0]);

    std::optional<std::string> s;
    EXPECT_EQ(hal->getStringProperty(ids[0], property::kManufacturer, Scope::global, s), kOk);
    EXPECT_EQ(s, "Maker");
    std::uint32_t u = 0;
    EXPECT_EQ(hal->getUInt32Property(ids[0], property::kTransportType, Scope::global, u), kOk);
    EXPECT_EQ(u, transport::kUsb);
    std::vector<std::uint32_t> streams;
    EXPECT_EQ(hal->getStreamConfiguration(ids[0], Scope::input, streams), kOk);
    // Two input streams with one channel each, not one stream with two channels.
    EXPECT_EQ(streams, (std::vector<std::uint32_t>{1, 1}));
    StreamDescription f;
    EXPECT_EQ(hal->getStreamFormat(ids[0], Scope::input, f), kOk);
    EXPECT_EQ(f.bitsPerChannel, 24u);
    std::vector<ValueRange> rates;
    EXPECT_EQ(hal->getValueRanges(ids[0], property::kAvailableNominalSampleRates, Scope::input, rates), kOk);
    EXPECT_EQ(rates, (std::vector<ValueRange>{{44100, 48000}}));
    // A null name makes the read fail, which lets a description stand for a device whose name
    // cannot be read.
    EXPECT_NE(hal->getStringProperty(ids[2], property::kName, Scope::global, s), kOk);

    // The buffer size is writable inside its range only.
    EXPECT_EQ(hal->setUInt32Property(ids[0], property::kBufferFrameSize, Scope::global, 64), kOk);
    // 4096 lies outside the range 32 to 2048. The refused write changes nothing, so the read below
    // still gives 64.
    EXPECT_NE(hal->setUInt32Property(ids[0], property::kBufferFrameSize, Scope::global, 4096), kOk);
    EXPECT_EQ(hal->getUInt32Property(ids[0], property::kBufferFrameSize, Scope::global, u), kOk);
    EXPECT_EQ(u, 64u);
}

TEST(SimAudioHal, BadDescriptionsAreRefusedWithTheReason) {
    struct Case {
        const char* json;
        const char* reason;
    };
    const Case cases[] = {
        {R"([])", "must be a JSON object"},
        {R"({"devices": {}})", "\"devices\" must be a list"},
        {R"({"devices": [{"manufacturer": "x"}]})", "needs a \"uid\" or a \"name\""},
        {R"({"devices": [{"uid": "a", "nominalRate": "fast"}]})", "\"nominalRate\" has the wrong type"},
        {R"({"devices": [{"uid": "a", "signal": {"kind": "chirp"}}]})", "unknown signal kind"},
        {R"({"devices": [{"uid": "a", "signal": {"kind": "wav", "path": "/nonexistent.wav"}}]})", "cannot open"},
        {R"({"defaultInput": "b", "devices": [{"uid": "a"}]})", "names no device"},
        {R"({"script": [{"atMs": 1, "action": "explode"}]})", "unknown script action"},
        {R"({"script": [{"action": "unplug", "uid": "a"}]})", "needs \"atMs\", \"afterStartMs\" or \"whenFile\""},
        {R"({"script": [{"whenFile": 3, "action": "unplug", "uid": "a"}]})", "\"whenFile\" must be a path"},
        {R"({"failures": {"unitSteps": {"warp": -1}}})", "unknown unit step"},
    };
    // The message is checked as well as the exception, so that a description refused for some
    // other reason does not pass. The reason needs to be just a part of the text. ADD_FAILURE lets
    // the remaining cases run.
    for (const auto& c : cases) {
        try {
            SimAudioHal::fromJson(nlohmann::json::parse(c.json));
            ADD_FAILURE() << c.json << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.json << ": " << e.what();
        }
    }
    EXPECT_THROW(SimAudioHal::fromFile("/nonexistent/sim.json"), std::runtime_error);
}

TEST(SimAudioHal, ListenersHearPlugAndUnplugThroughTheirDispatcher) {
    SimAudioHal hal;
    std::atomic<int> dispatched{0}, heard{0};
    // The first function is the dispatcher, which receives the notification as a block and decides
    // where it runs. This one runs it on the spot, so the counts can be read right after each
    // change.
    const ListenerId id = hal.addDeviceListListener(
        [&](std::function<void()> block) {
            ++dispatched;
            block();
        },
        [&] { ++heard; });
    ASSERT_NE(id, 0u);
    const ObjectId mic = hal.addDevice(SimDeviceSpec::microphone("m", "Mic"));
    EXPECT_TRUE(hal.removeDevice(mic));
    // Removing the same device again reports false and notifies nobody, so one plug and one unplug
    // make the two notifications expected below.
    EXPECT_FALSE(hal.removeDevice(mic));
    EXPECT_EQ(heard.load(), 2);
    EXPECT_EQ(dispatched.load(), 2);
    std::uint32_t size = 0;
    // The id of a removed device is dead: asking for its properties gives kStatusBadObject.
    EXPECT_EQ(hal.getPropertyDataSize(mic, property::kName, Scope::global, size), kStatusBadObject);
    EXPECT_EQ(hal.removeDeviceListListener(id), kOk);
    hal.addDevice(SimDeviceSpec::microphone("n", "Mic 2"));
    EXPECT_EQ(heard.load(), 2);
}

TEST(SimAudioHal, UnitDeliversPacedBlocksOfTheSignal) {
    SimAudioHal hal;
    auto mic = SimDeviceSpec::microphone("m", "Mic", 2, 48000, 480);
    mic.signal = SimSignal{SimSignal::Kind::sine, 1000.0, 0.5, {}};
    const ObjectId id = hal.addDevice(mic);
    std::unique_ptr<InputUnit> unit;
    ASSERT_EQ(hal.newInputUnit(unit), kOk);
    Capture cap(2);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(setUp(*unit, id, 48000, 2, cap), kOk);
    ASSERT_TRUE(waitUntil([&] { return cap.calls.load() >= 10; }));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    unit->stop();
    // Read after stop() has returned. The 30 ms that follow would hold three blocks, so a thread
    // still running would raise the count.
    const int calls = cap.calls.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(cap.calls.load(), calls) << "no callback after stop";
    // Ten blocks of 10 ms cannot arrive much faster than real time.
    EXPECT_GE(elapsed, 85ms);
    std::lock_guard lock(cap.mutex);
    for (auto n : cap.frameCounts) EXPECT_EQ(n, 480u);
    float peak = 0;
    for (float v : cap.ch0) peak = std::max(peak, std::fabs(v));
    // A 1000 Hz cycle has 48 samples at this rate. Even when its crest falls midway between two
    // samples, the larger one reaches about 0.499, so 0.01 is tolerance enough.
    EXPECT_NEAR(peak, 0.5f, 0.01f);
}

TEST(SimAudioHal, ScriptedFaultsReachTheUnit) {
    SimAudioHal hal;
    const ObjectId id = hal.addDevice(SimDeviceSpec::microphone("m", "Mic", 1, 48000, 256));
    std::unique_ptr<InputUnit> unit;
    ASSERT_EQ(hal.newInputUnit(unit), kOk);
    Capture cap(1);
    ASSERT_EQ(setUp(*unit, id, 48000, 1, cap), kOk);
    // 30000 frames still fit into the buffers of Capture, so these two blocks are rendered and not
    // turned away by its own size check.
    hal.oversizeBlocks("m", 30000, 2);
    hal.failRenders("m", -42, 1);
    ASSERT_TRUE(waitUntil([&] { return cap.calls.load() >= 6; }));
    hal.stall("m", 200);
    // Read after the stall was set. A callback already under way may still finish, hence the
    // allowance of one.
    const int before = cap.calls.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_LE(cap.calls.load(), before + 1) << "a stalled device stops calling back";
    ASSERT_TRUE(hal.removeDevice("m"));
    // About 100 ms of the 200 ms stall are left at this point. Waiting 250 ms outlasts it, so the
    // silence measured next comes from the removal and not from the stall.
    std::this_thread::sleep_for(250ms);
    const int afterRemoval = cap.calls.load();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(cap.calls.load(), afterRemoval) << "a removed device never calls back";
    unit->stop();
    // The exact counts show that each fault was used up: two oversized blocks, one failed render,
    // and normal blocks around them.
    std::lock_guard lock(cap.mutex);
    EXPECT_EQ(std::count(cap.frameCounts.begin(), cap.frameCounts.end(), 30000u), 2);
    EXPECT_EQ(std::count(cap.statuses.begin(), cap.statuses.end(), -42), 1);
}

TEST(SimAudioHal, UnitStepsFailAsScriptedAndCheckTheirInputs) {
    SimAudioHal hal;
    const ObjectId id = hal.addDevice(SimDeviceSpec::microphone("m", "Mic", 2));
    hal.failUnitStep(SimUnitStep::initialize, -10875);
    std::unique_ptr<InputUnit> unit;
    ASSERT_EQ(hal.newInputUnit(unit), kOk);
    Capture cap(2);
    // setUp() passes the scripted status on from initialize() and does not reach start(), so this
    // unit needs no stop.
    EXPECT_EQ(setUp(*unit, id, 48000, 2, cap), -10875);
    // Only once: the next unit sets up.
    std::unique_ptr<InputUnit> again;
    ASSERT_EQ(hal.newInputUnit(again), kOk);
    Capture cap2(2);
    EXPECT_EQ(setUp(*again, id, 48000, 2, cap2), kOk);
    again->stop();
    // More channels than the device has, or an interleaved format, are refused.
    std::unique_ptr<InputUnit> wide;
    ASSERT_EQ(hal.newInputUnit(wide), kOk);
    EXPECT_EQ(wide->setCurrentDevice(id), kOk);
    // The microphone was made with two channels and the format asks for three.
    EXPECT_EQ(wide->setStreamFormat(Scope::output, 1, floatFormat(48000, 3)), kStatusUnitFormatNotSupported);
    auto interleaved = floatFormat(48000, 2);
    // Leaving out the non-interleaved flag is what turns this into an interleaved format. The
    // channel count of two would be fine.
    interleaved.formatFlags = kFormatFlagIsFloat | kFormatFlagIsPacked;
    EXPECT_EQ(wide->setStreamFormat(Scope::output, 1, interleaved), kStatusUnitFormatNotSupported);
    // An id that belongs to no device is refused when it is chosen, before any initialize().
    EXPECT_EQ(wide->setCurrentDevice(999), kStatusBadObject);
    hal.setInputUnitComponentPresent(false);
    EXPECT_FALSE(hal.hasInputUnitComponent());
}

TEST(SimAudioHal, ScriptUnplugsADeviceAfterItsCaptureStarted) {
    auto hal = SimAudioHal::fromJson(nlohmann::json::parse(R"({
      "devices": [{"uid": "m", "name": "Mic"}],
      "script": [{"afterStartMs": 50, "action": "unplug", "uid": "m"},
                 {"atMs": 0, "action": "plug", "device": {"uid": "late", "name": "Late Mic"}}]})"));
    // The late device shows that the script is running. deviceId() gives kNoObject for a uid that
    // is not plugged in.
    ASSERT_TRUE(waitUntil([&] { return hal->deviceId("late") != kNoObject; }));
    // Twice the 50 ms of the unplug event. The microphone is still there because afterStartMs
    // counts from the start of a capture and none has started.
    std::this_thread::sleep_for(100ms);
    EXPECT_NE(hal->deviceId("m"), kNoObject) << "not before a capture started";
    std::unique_ptr<InputUnit> unit;
    ASSERT_EQ(hal->newInputUnit(unit), kOk);
    Capture cap(1);
    ASSERT_EQ(setUp(*unit, hal->deviceId("m"), 48000, 1, cap), kOk);
    EXPECT_TRUE(waitUntil([&] { return hal->deviceId("m") == kNoObject; }, 2000ms));
    unit->stop();
}

// A test outside the process decides when: the event waits for its file, however long that takes.
TEST(SimAudioHal, ScriptWaitsForItsTriggerFile) {
    // The process id keeps test runs at the same time from triggering each other. A file left by
    // an earlier process with the same id is removed first, since it would fire the event at once.
    const auto trigger = std::filesystem::temp_directory_path() / ("sim_trigger_" + std::to_string(::getpid()));
    std::filesystem::remove(trigger);
    // In these initializer lists the inner pairs form an object, and one more pair of braces
    // around them makes the list that "devices" and "script" need.
    auto hal = SimAudioHal::fromJson(nlohmann::json{
        {"devices", {{{"uid", "m"}, {"name", "Mic"}}}},
        {"script", {{{"whenFile", trigger.string()}, {"action", "unplug"}, {"uid", "m"}}}}});
    std::this_thread::sleep_for(300ms);
    EXPECT_NE(hal->deviceId("m"), kNoObject) << "not before the file is there";
    { std::ofstream touch(trigger); }
    EXPECT_TRUE(waitUntil([&] { return hal->deviceId("m") == kNoObject; }, 2000ms));
    std::filesystem::remove(trigger);
}

TEST(SimAudioHal, ScriptPlugsADeviceBackAfterItsOwnUnplug) {
    auto hal = SimAudioHal::fromJson(nlohmann::json::parse(R"({
      "devices": [{"uid": "m", "name": "Mic"}],
      "script": [{"afterStartMs": 20, "action": "unplug", "uid": "m"},
                 {"afterStartMs": 200, "action": "plug", "uid": "m", "device": {"uid": "m", "name": "Mic"}}]})"));
    std::unique_ptr<InputUnit> unit;
    ASSERT_EQ(hal->newInputUnit(unit), kOk);
    Capture cap(1);
    // Remembered before the unplug, because a device that comes back gets a new id even under the
    // same uid. Code that holds on to the old id would not find it again.
    const ObjectId first = hal->deviceId("m");
    ASSERT_EQ(setUp(*unit, first, 48000, 1, cap), kOk);
    // Both events count from the same capture start, so the device is away from about 20 ms to 200
    // ms. Polling every 2 ms does not miss that gap.
    ASSERT_TRUE(waitUntil([&] { return hal->deviceId("m") == kNoObject; }, 2000ms));
    ASSERT_TRUE(waitUntil([&] { return hal->deviceId("m") != kNoObject; }, 2000ms)) << "the plug after the unplug never ran";
    EXPECT_NE(hal->deviceId("m"), first);
    unit->stop();
}

TEST(SimAudioHal, WavSignalPlaysTheFileInALoop) {
    const auto path = std::filesystem::temp_directory_path() / ("sim_wav_" + std::to_string(::getpid()) + ".wav");
    WavData w;
    w.sampleRate = 48000;
    w.channels = 1;
    // A rising ramp gives each of the 100 frames its own value, so a skipped or repeated frame
    // shows up. Divided by 128 the values are exact in a float.
    for (int i = 0; i < 100; ++i) w.samples.push_back(static_cast<float>(i) / 128.0f);
    writeWavFile(path.string(), w, WavSampleFormat::float32);

    SimAudioHal hal;
    // Blocks of 64 do not divide the 100 frames of the file, so the loop has to wrap inside a
    // block: frame 100 is at index 36 of the second one.
    auto mic = SimDeviceSpec::microphone("m", "Mic", 1, 48000, 64);
    mic.signal = SimSignal{SimSignal::Kind::wav, 0, 0, path.string()};
    const ObjectId id = hal.addDevice(mic);
    std::unique_ptr<InputUnit> unit;
    ASSERT_EQ(hal.newInputUnit(unit), kOk);
    Capture cap(1);
    ASSERT_EQ(setUp(*unit, id, 48000, 1, cap), kOk);
    // Four blocks give 256 frames, enough for the 200 compared below, which cover the file twice.
    ASSERT_TRUE(waitUntil([&] { return cap.calls.load() >= 4; }));
    unit->stop();
    std::filesystem::remove(path);
    std::lock_guard lock(cap.mutex);
    ASSERT_GE(cap.ch0.size(), 200u);
    for (std::size_t i = 0; i < 200; ++i) EXPECT_FLOAT_EQ(cap.ch0[i], static_cast<float>(i % 100) / 128.0f) << i;
}

TEST(SimAudioHal, AWavSwitchedInLatePlaysFromItsStart) {
    const auto path = std::filesystem::temp_directory_path() / ("sim_late_wav_" + std::to_string(::getpid()) + ".wav");
    WavData w;
    w.sampleRate = 48000;
    w.channels = 1;
    // The ramp begins at 0.25 and holds no zero, so the first sample that is not zero marks where
    // the file begins after the silence. At 4800 frames it does not wrap within the 200 that are
    // compared.
    for (int i = 0; i < 4800; ++i) w.samples.push_back(0.25f + static_cast<float>(i) / 19200.0f);
    writeWavFile(path.string(), w, WavSampleFormat::float32);

    SimAudioHal hal;
    auto mic = SimDeviceSpec::microphone("m", "Mic", 1, 48000, 64);
    mic.signal = SimSignal{SimSignal::Kind::silence, 0, 0, {}};
    const ObjectId id = hal.addDevice(mic);
    std::unique_ptr<InputUnit> unit;
    ASSERT_EQ(hal.newInputUnit(unit), kOk);
    Capture cap(1);
    ASSERT_EQ(setUp(*unit, id, 48000, 1, cap), kOk);
    // A stretch of silence first: the unit's own count of frames runs on meanwhile.
    ASSERT_TRUE(waitUntil([&] { return cap.calls.load() >= 5; }));
    // At least five blocks, or 320 frames, have passed by now. If the file were read at the unit's
    // own frame count, it would begin around sample 320 instead of 0.
    hal.setSignal("m", SimSignal{SimSignal::Kind::wav, 0, 0, path.string()});
    ASSERT_TRUE(waitUntil([&] {
        // The lock is taken anew for each poll and released between them, so the IO thread can go
        // on appending to ch0.
        std::lock_guard lock(cap.mutex);
        return std::count_if(cap.ch0.begin(), cap.ch0.end(), [](float v) { return v != 0.0f; }) >= 200;
    }));
    unit->stop();
    std::filesystem::remove(path);
    std::lock_guard lock(cap.mutex);
    const auto first = std::find_if(cap.ch0.begin(), cap.ch0.end(), [](float v) { return v != 0.0f; });
    ASSERT_NE(first, cap.ch0.end());
    EXPECT_EQ(std::distance(cap.ch0.begin(), first) % 64, 0) << "the file begins with a block";
    for (int i = 0; i < 200; ++i) EXPECT_FLOAT_EQ(*(first + i), w.samples[std::size_t(i)]) << i;
}

TEST(WavFile, RoundTripsAndRefusesBrokenFiles) {
    WavData w;
    w.sampleRate = 16000;
    w.channels = 2;
    // Six samples in two channels are three frames. The values include both ends of the range,
    // where a conversion to int16 could overflow.
    w.samples = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 0.25f};
    const auto path = std::filesystem::temp_directory_path() / ("wav_rt_" + std::to_string(::getpid()) + ".wav");
    for (auto format : {WavSampleFormat::int16, WavSampleFormat::float32}) {
        writeWavFile(path.string(), w, format);
        const WavData r = readWavFile(path.string());
        EXPECT_EQ(r.sampleRate, 16000);
        EXPECT_EQ(r.channels, 2);
        ASSERT_EQ(r.samples.size(), w.samples.size());
        // 1/16384 is two steps of a 16-bit sample, which covers rounding and a full-scale 1.0 that
        // is stored as 32767.
        for (std::size_t i = 0; i < w.samples.size(); ++i) EXPECT_NEAR(r.samples[i], w.samples[i], 1.0 / 16384);
    }
    std::ifstream in(path, std::ios::binary);
    // The loop ended with float32, so these are the bytes of the float file that the cases below
    // damage.
    std::vector<std::uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);

    auto broken = [&](std::size_t at, std::uint8_t value) {
        auto b = good;
        b[at] = value;
        return b;
    };
    // Each case changes one thing in a valid file. In the standard header byte 20 holds the format
    // code, 22 the channel count and 34 the bits per sample, each with its low byte first. Twenty
    // bytes end the file before the format code.
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
        {"empty", {}},
        {"not RIFF", broken(0, 'X')},
        {"truncated header", std::vector<std::uint8_t>(good.begin(), good.begin() + 20)},
        {"no channels", broken(22, 0)},
        {"unknown format", broken(20, 9)},
        {"odd bit depth", broken(34, 12)},
    };
    for (const auto& [name, bytes] : cases) EXPECT_THROW(parseWav(bytes), std::runtime_error) << name;
    // A data chunk whose size runs past the file is read as far as it goes.
    auto longer = good;
    // Byte 40 is the low byte of the data size. It goes from 24 (three frames of two 4-byte
    // samples) to 255, but 24 bytes are all that follow, so three frames come back.
    longer[40] = 0xff;
    EXPECT_EQ(parseWav(longer).frames(), 3u);
}

}  // namespace
}  // namespace lintra::hal
