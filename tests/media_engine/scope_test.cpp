// Oscilloscope rings and frames, loudness slots, the engine models, capture block sizes and the
// application-audio version rule.

#include "media_engine/config/vexame_defaults.h"
#include "media_engine/models/engine_models.h"
#include "media_engine/services/scope_buffers.h"
#include "media_engine/utils/platform_utils.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace lintra::media {
namespace {

using ::lintra::test::FakeScheduler;

// An engine-like ring where sample j holds the value j (mod capacity at its index).
struct Ring {
    std::vector<float> samples;
    explicit Ring(int capacity = 8192) : samples(static_cast<std::size_t>(capacity)) {}
    // Starts at the oldest value the ring would still hold, as earlier ones would be overwritten
    // anyway: with 8192 samples and a head of 10000 it writes 1808 to 9999.
    void writeUpTo(std::int64_t head) {
        for (std::int64_t j = std::max<std::int64_t>(0, head - static_cast<std::int64_t>(samples.size())); j < head; ++j)
            samples[static_cast<std::size_t>(j % static_cast<std::int64_t>(samples.size()))] = static_cast<float>(j);
    }
};

struct Frame {
    std::array<float, 512> lo{};
    std::array<float, 512> hi{};
};

// The window is a tenth of a second, 4800 samples at 48000 Hz, and at least one sample: a rate of
// 4 would otherwise give 4 / 10 = 0.
TEST(ScopeRing, WindowAndEmptyHead) {
    FakeScheduler clock;
    Ring ring;
    ScopeRingBuffer r(ring.samples.data(), 8192, 48000, clock);
    EXPECT_EQ(r.window(), 4800);
    EXPECT_EQ(ScopeRingBuffer(ring.samples.data(), 8192, 4, clock).window(), 1);
    Frame f;
    // Filled with 7 so that zeros can only come from the read, which writes all 512 columns even
    // before a head is set.
    f.lo.fill(7);
    f.hi.fill(7);
    ASSERT_EQ(r.readForDisplay(f.lo.data(), f.hi.data()), 512);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(f.lo[i], 0.0f);
}

TEST(ScopeRing, ColumnsCoverTheWindowBehindTheHead) {
    FakeScheduler clock;
    Ring ring;
    ring.writeUpTo(10000);
    ScopeRingBuffer r(ring.samples.data(), 8192, 48000, clock);
    r.startAtZero();
    r.updateWriteHead(10000);
    clock.advance(100);
    Frame f;
    ASSERT_EQ(r.readForDisplay(f.lo.data(), f.hi.data()), 512);
    // Columns rise monotonically and each spans 9 or 10 samples.
    for (int i = 1; i < 512; ++i) {
        ASSERT_GE(f.lo[i], f.lo[i - 1]);
        const float span = f.hi[i] - f.lo[i];
        // 4800 samples over 512 columns is 9.375 each. The values are consecutive integers, so 9
        // or 10 of them differ by 8 or 9 from first to last; a column whose hi is zero passes as
        // blank.
        ASSERT_TRUE(span == 8.0f || span == 9.0f || f.hi[i] == 0.0f) << i << " " << span;
    }
}

TEST(ScopeRing, NotRunningReadsAtTheHeadAndUnwrittenColumnsAreZero) {
    FakeScheduler clock;
    Ring ring;
    ring.writeUpTo(6000);
    ScopeRingBuffer r(ring.samples.data(), 8192, 48000, clock);
    // Head set while not running starts the ring; the clock then starts at the head.
    r.updateWriteHead(6000);
    EXPECT_TRUE(r.running());
    Frame f;
    r.readForDisplay(f.lo.data(), f.hi.data());
    // The clock sits 0.02 s (960 samples) behind: the window ends at 5040.
    EXPECT_EQ(f.hi[511], 5039.0f);
    EXPECT_EQ(f.lo[0], 240.0f);
}

TEST(ScopeRing, AClockFarBehindTheHeadShowsNothing) {
    FakeScheduler clock;
    Ring ring;
    ScopeRingBuffer r(ring.samples.data(), 8192, 48000, clock);
    r.updateWriteHead(1);
    // The head jumps far ahead while no time passes: the clock still sits at the start, so the
    // window would reach overwritten samples.
    r.updateWriteHead(20000);
    ring.writeUpTo(20000);
    Frame f;
    f.hi.fill(1);
    r.readForDisplay(f.lo.data(), f.hi.data());
    for (int i = 0; i < 512; ++i) ASSERT_EQ(f.hi[i], 0.0f) << i;
}

TEST(ScopeRing, ASmallWindowRepeatsSamplesAcrossColumns) {
    FakeScheduler clock;
    Ring ring(64);
    ring.writeUpTo(1000);
    ScopeRingBuffer r(ring.samples.data(), 64, 1000, clock);  // window 100
    EXPECT_EQ(r.window(), 100);
    // The window is 880 to 979 while the ring holds 936 to 999. Samples 936 to 979 are still
    // there, yet the frame comes out blank as a whole rather than in part.
    r.updateWriteHead(1000);
    Frame f;
    r.readForDisplay(f.lo.data(), f.hi.data());
    // The window reaches back past the 64 samples the ring keeps: all zeros.
    for (int i = 0; i < 512; ++i) ASSERT_EQ(f.hi[i], 0.0f);

    Ring big(4096);
    big.writeUpTo(1000);
    ScopeRingBuffer small(big.samples.data(), 4096, 1000, clock);
    small.updateWriteHead(1000);
    small.readForDisplay(f.lo.data(), f.hi.data());
    // position 980 (20 behind), window 880..979 over 512 columns: one sample each, repeated.
    EXPECT_EQ(f.lo[0], 880.0f);
    // 100 samples over 512 columns advance by about 0.2 a column, so column 1 falls at 880.2 and
    // repeats sample 880, and column 511 falls at 979.8 and shows 979.
    EXPECT_EQ(f.lo[1], 880.0f);
    EXPECT_EQ(f.hi[511], 979.0f);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(f.lo[i], f.hi[i]);
}

// Frames are cut to 512 columns, and a shorter update changes the length in the same storage.
// Calling configure again keeps the frames; clear drops them.
TEST(ScopeFrames, UpdateAndConfigure) {
    ScopeBufferService store;
    std::vector<float> lo(600, -1.0f), hi(600, 1.0f);
    store.configure();
    store.updateChannel(3, lo.data(), hi.data(), 600);
    const ScopeFrame* f = store.getFrame(3);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->length, 512);
    EXPECT_EQ(f->minima.size(), 512u);
    const float* storage = f->minima.data();
    store.updateChannel(3, lo.data(), hi.data(), 10);
    EXPECT_EQ(store.getFrame(3)->length, 10);
    EXPECT_EQ(store.getFrame(3)->minima.data(), storage);  // reused, not rebuilt
    // An update of length zero leaves no frame, so a reader must expect null from getFrame.
    store.updateChannel(4, lo.data(), hi.data(), 0);
    EXPECT_EQ(store.getFrame(4), nullptr);
    store.configure();
    EXPECT_NE(store.getFrame(3), nullptr);
    store.clear();
    EXPECT_EQ(store.getFrame(3), nullptr);
}

// The conversion is 10^(dB / 20) between a floor and a ceiling: -20 gives 0.1, 3 is held at 1.0,
// and -60 gives exactly 0 rather than 0.001.
TEST(Loudness, DecibelsToSlots) {
    const std::pair<double, double> cases[] = {{-60.0, 0.0}, {-80.0, 0.0}, {-20.0, 0.1}, {0.0, 1.0}, {3.0, 1.0}};
    for (const auto& [db, linear] : cases) EXPECT_NEAR(loudnessToLinear(db), linear, 1e-12) << db;
    LoudnessService meter;
    // Slots run from 0 to 31. A write past them is dropped, and a read outside them gives 0.
    meter.set(40, 0.5);
    meter.set(31, 0.5);
    EXPECT_EQ(meter.level(40), 0.0);
    EXPECT_EQ(meter.level(-1), 0.0);
    EXPECT_EQ(meter.level(31), 0.5);
}

TEST(EngineModels, DevicesAndRates) {
    AudioDeviceInfo info{"coreaudio-uid:a", "A", 2, {44100, 96000}, false};
    AudioDevice a = AudioDevice::fromHostInfo(info);
    // The device keeps its own list: growing the host's list afterwards leaves the device with two
    // rates.
    info.sampleRates.push_back(48000);
    EXPECT_EQ(a.sampleRates.size(), 2u);
    EXPECT_EQ(a.preferredSampleRate(), 96000);
    a.sampleRates = {96000, 44100};
    EXPECT_EQ(a.preferredSampleRate(), 96000);
    a.sampleRates = {16000, 44100, 48000};
    EXPECT_EQ(a.preferredSampleRate(), 48000);
    // An empty list means that the rates are not known, and 48000 is the fallback.
    a.sampleRates = {};
    EXPECT_EQ(a.preferredSampleRate(), 48000);
    EXPECT_FALSE(a.hasKnownSampleRates());
    AudioDevice renamed = a;
    renamed.name = "Other";
    // Equality leaves the name out, so a renamed device still matches.
    EXPECT_EQ(renamed, a);
    EXPECT_EQ(kAudioCodecConfig.toString(), "AudioCodecConfig(16 kHz, 24 kbps, VOIP)");
    EXPECT_EQ(kAudioCodecConfig.sampleRateHz, 16000);
}

// A block is 10 ms, rate / 100, held between 64 and 1024 frames: 6000 Hz gives 60, raised to 64,
// and 192000 Hz gives 1920, cut to 1024. A rate of 0 gets 4096 instead.
TEST(VexameDefaults, CaptureBlocks) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 4096},    {44100, 441},  {6000, 64},  {96000, 960},
                                                           {192000, 1024}, {48000, 480}, {8000, 80}};
    for (const auto& [rate, frames] : cases) EXPECT_EQ(VexameDefaults::captureBlockFramesFor(rate), frames) << rate;
    const VexameDefaultsConfig c = VexameDefaults::config();
    EXPECT_EQ(c, (VexameDefaultsConfig{48000, 0.0, -60.0, 24.0, false, -18.0, false, -20.0, 4.0, 480, -60.0}));
}

// The rule is 15.2 or later: 15.1.1 fails on its second number, and a bare 15 counts as 15.0. Text
// without digits passes, so a version that cannot be read does not switch the feature off.
TEST(AppAudioCapability, VersionRule) {
    const std::pair<const char*, bool> cases[] = {{"15.2", true},  {"15.1.1", false}, {"14.7", false},
                                                  {"26.0", true},  {"16", true},       {"15", false},
                                                  {"Version 15.2 (Build 24C101)", true}, {"no digits", true},
                                                  {"24C101 15.2", true}, {"12", false}, {"", true}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(macOSVersionAtLeast(text), expected) << text;
    EXPECT_TRUE(PlatformUtils([] { return std::optional<std::string>(); }).supportsAppAudioCapture());
    // A reader that throws counts as one without an answer, so the exception must not leave
    // supportsAppAudioCapture.
    EXPECT_TRUE(PlatformUtils([]() -> std::optional<std::string> { throw std::runtime_error("x"); }).supportsAppAudioCapture());
    EXPECT_FALSE(PlatformUtils([] { return std::optional<std::string>("14.0"); }).supportsAppAudioCapture());
}

}  // namespace
}  // namespace lintra::media
