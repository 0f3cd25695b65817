#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "fake_tap.h"

namespace {

using lintra::test::EngineFixture;

struct Errors {
  std::vector<int> codes;
  std::vector<int> osCodes;
  std::vector<std::string> origins;
  static void record(void* ctx, const char*, int code, int osCode, const char*, const char* origin, const char*,
                     const char*) {
    auto* self = static_cast<Errors*>(ctx);
    self->codes.push_back(code);
    self->osCodes.push_back(osCode);
    self->origins.push_back(origin);
  }
};

// A synchronously driven device: the test ingests, then runs the block chain itself.
struct Device {
  Device(EngineFixture& f, const char* id, int rate, int channels) : f(f), id(id), channels(channels) {
    EXPECT_GE(f.engine.registerDevice(id, rate, channels, 2), 0);
    EXPECT_EQ(f.engine.activateDevice(id), 0);
    for (int c = 0; c < channels; ++c) EXPECT_EQ(f.engine.activateChannel(id, c), 0);
  }
  // Interleaves per-channel signals and ingests them.
  int ingest(const std::vector<std::vector<float>>& planes, size_t from, size_t frames) {
    std::vector<float> interleaved(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
      for (int c = 0; c < channels; ++c) interleaved[i * channels + c] = planes[c][from + i];
    }
    return f.engine.ingestAudio(id, interleaved.data(), static_cast<int>(frames), 1);
  }
  int ingestSame(const std::vector<float>& signal, size_t from, size_t frames) {
    return ingest(std::vector<std::vector<float>>(channels, signal), from, frames);
  }
  size_t pumpAll() {
    size_t total = 0;
    while (size_t n = f.engine.pumpOnce(id)) total += n;
    return total;
  }
  lintra::VexaDeviceContext& ctx() { return *f.engine.device(id); }

  EngineFixture& f;
  const char* id;
  int channels;
};

TEST(EngineProcessing, BlockSizeFollowsTheDeviceRate) {
  EngineFixture f;
  const std::pair<int, size_t> cases[] = {{48000, 480}, {8000, 80}, {4000, 64}, {0, 480}, {44100, 441}};
  int n = 0;
  for (auto [rate, frames] : cases) {
    const std::string id = "d" + std::to_string(n++);
    f.engine.registerDevice(id.c_str(), rate, 1, 2);
    f.engine.activateDevice(id.c_str());  // rate 0 fails for want of a resampler but still sizes nothing
    if (rate != 0) {
      EXPECT_EQ(f.engine.device(id.c_str())->blockFrames, frames) << rate;
    }
  }
  // Rate 0 with a master rate of its own: the block size comes from the master rate.
  lintra::VexaDeviceContext& zero = *f.engine.device("d3");
  zero.state.store(3);
  f.engine.startProcessingThread(zero);
  EXPECT_EQ(zero.blockFrames, 480u);
}

TEST(EngineProcessing, ConvertsA44kDeviceToTheMasterRateOnEveryChannel) {
  EngineFixture f;
  Device dev(f, "cd", 44100, 2);
  const auto tone = lintra::test::sine(440, 44100, 441 * 100);
  int64_t produced = 0;
  for (int block = 0; block < 100; ++block) {
    ASSERT_EQ(dev.ingestSame(tone, block * 441, 441), 0);
    ASSERT_EQ(f.engine.pumpOnce("cd"), 441u);
    const int64_t now = vexa_get_total_samples(&f.engine, "cd", 1);
    if (block > 0) {
      EXPECT_NEAR(now - produced, 480, 1);
    }
    produced = now;
  }
  EXPECT_EQ(vexa_get_total_samples(&f.engine, "cd", 0), produced);
  EXPECT_NEAR(produced, 48000 - 32 * 48000 / 44100, 2);
}

TEST(EngineProcessing, QuarantinesABlockWithNaNOnItsChannelOnly) {
  EngineFixture f;
  Device dev(f, "mic", 48000, 2);
  auto left = lintra::test::sine(1000, 48000, 480);
  auto right = left;
  left[123] = std::numeric_limits<float>::quiet_NaN();
  auto tapLeft = std::make_shared<lintra::test::RecordingTap>();
  auto tapRight = std::make_shared<lintra::test::RecordingTap>();
  tapLeft->open();
  tapRight->open();
  f.engine.getChannel("mic", 0)->taps.exchange(0, tapLeft);
  f.engine.getChannel("mic", 1)->taps.exchange(2, tapRight);
  ASSERT_EQ(dev.ingest({left, right}, 0, 480), 0);
  ASSERT_EQ(f.engine.pumpOnce("mic"), 480u);
  ASSERT_EQ(tapLeft->received.size(), 480u);
  for (float v : tapLeft->received) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(tapRight->received, right);
  EXPECT_EQ(vexa_get_loudness(&f.engine, "mic", 0), -60.0f);
  EXPECT_NEAR(vexa_get_loudness(&f.engine, "mic", 1), -9.03f, 0.05f);
  // Infinities are caught the same way; the count is reported when the device stops.
  left.assign(480, 0.1f);
  left[7] = std::numeric_limits<float>::infinity();
  left[8] = -std::numeric_limits<float>::infinity();
  dev.ingest({left, right}, 0, 480);
  f.engine.pumpOnce("mic");
  ASSERT_EQ(tapLeft->received.size(), 960u);
  EXPECT_EQ(tapLeft->received[487], 0.0f);  // silenced, not clamped to a full-scale click
  EXPECT_EQ(tapLeft->received[959], 0.0f);
  f.engine.deactivateDevice("mic");
  EXPECT_TRUE(f.logged("[VEXAEngine WARN] Device mic ch0: 2 block(s) contained NaN/Inf samples and were zeroed by "
                       "the quarantine (corrupt capture input)"));
  EXPECT_FALSE(f.logged("Device mic ch1:"));
}

// A tap opened with a pre-roll first gets that many of the channel's latest samples (as its other taps
// got them), oldest first and across the ring's wrap, then the live blocks; a channel that goes live
// again starts with no history.
TEST(EngineProcessing, ATapStartsWithItsPreRollFromTheChannelHistory) {
  EngineFixture f;
  Device dev(f, "mic", 48000, 1);
  auto witness = std::make_shared<lintra::test::RecordingTap>();
  witness->open();
  f.engine.getChannel("mic", 0)->taps.exchange(0, witness);
  // Whole blocks, so the last one read lies inside the ramp.
  std::vector<float> ramp((lintra::kInputHistorySize + 4800 + 479) / 480 * 480);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 20000) / 40000.0f;
  for (size_t at = 0; at < ramp.size(); at += 480) {
    dev.ingestSame(ramp, at, 480);
    dev.pumpAll();
  }
  struct Case {
    int preRoll;
    size_t expected;
  };
  const auto tone = lintra::test::sine(1000, 48000, 480, 0.25);
  for (const Case c : {Case{14400, 14400}, Case{0, 0},
                       Case{lintra::kInputHistorySize + 100, size_t(lintra::kInputHistorySize)}}) {
    SCOPED_TRACE(c.preRoll);
    const std::vector<float> before = witness->received;
    auto tap = std::make_shared<lintra::test::RecordingTap>();
    tap->preRollSamples = c.preRoll;
    tap->open();
    f.engine.getChannel("mic", 0)->taps.exchange(1, tap);
    dev.ingestSame(tone, 0, 480);
    dev.pumpAll();
    f.engine.getChannel("mic", 0)->taps.exchange(1, nullptr);
    ASSERT_EQ(tap->received.size(), c.expected + 480);
    const std::vector<float> expected(before.end() - static_cast<std::ptrdiff_t>(c.expected), before.end());
    EXPECT_EQ(std::vector<float>(tap->received.begin(), tap->received.begin() + static_cast<std::ptrdiff_t>(c.expected)),
              expected);
    EXPECT_EQ(std::vector<float>(tap->received.end() - 480, tap->received.end()),
              std::vector<float>(witness->received.end() - 480, witness->received.end()));
  }
  // Re-activation forgets the history.
  EXPECT_EQ(f.engine.deactivateChannel("mic", 0), 0);
  EXPECT_EQ(f.engine.activateChannel("mic", 0), 0);
  auto fresh = std::make_shared<lintra::test::RecordingTap>();
  fresh->preRollSamples = 14400;
  fresh->open();
  f.engine.getChannel("mic", 0)->taps.exchange(1, fresh);
  dev.ingestSame(tone, 0, 480);
  dev.pumpAll();
  f.engine.getChannel("mic", 0)->taps.exchange(1, nullptr);
  EXPECT_EQ(fresh->received.size(), 480u);
}

TEST(EngineProcessing, PausedAndFailedTapsGetNothing) {
  EngineFixture f;
  Device dev(f, "mic", 48000, 1);
  auto tap = std::make_shared<lintra::test::RecordingTap>();
  tap->open();
  f.engine.getChannel("mic", 0)->taps.exchange(1, tap);
  const auto tone = lintra::test::sine(1000, 48000, 480);
  dev.ingestSame(tone, 0, 480);
  f.engine.pumpOnce("mic");
  ASSERT_EQ(tap->pause(), 0);
  dev.ingestSame(tone, 0, 480);
  f.engine.pumpOnce("mic");
  tap->state = 3;
  dev.ingestSame(tone, 0, 480);
  f.engine.pumpOnce("mic");
  EXPECT_EQ(tap->received.size(), 480u);
}

TEST(EngineProcessing, TurnsTapWriteFailuresIntoOneEngineErrorEach) {
  EngineFixture f;
  Errors errors;
  f.engine.setErrorCallback(&Errors::record, &errors);
  Device dev(f, "mic", 48000, 1);
  auto full = std::make_shared<lintra::test::RecordingTap>();
  auto broken = std::make_shared<lintra::test::RecordingTap>();
  f.engine.getChannel("mic", 0)->taps.exchange(0, full);
  f.engine.getChannel("mic", 0)->taps.exchange(3, broken);
  full->failWrite(28);
  broken->failWrite(5);
  const auto tone = lintra::test::sine(1000, 48000, 480);
  for (int i = 0; i < 3; ++i) {
    dev.ingestSame(tone, 0, 480);
    f.engine.pumpOnce("mic");
  }
  full->failWrite(69);
  dev.ingestSame(tone, 0, 480);
  f.engine.pumpOnce("mic");
  EXPECT_EQ(errors.codes, (std::vector<int>{-502, -504, -502}));
  EXPECT_EQ(errors.osCodes, (std::vector<int>{28, 5, 69}));
  EXPECT_EQ(errors.origins.front(), "VEXAMediaEngine#processDeviceAudio");
  EXPECT_EQ(f.engine.deviceState("mic"), 3);
}

TEST(EngineProcessing, TheWatchdogRaisesOncePerSilenceAndReArmsOnResume) {
  EngineFixture f;
  Errors errors;
  f.engine.setErrorCallback(&Errors::record, &errors);
  Device dev(f, "mic", 48000, 1);
  const auto tone = lintra::test::sine(1000, 48000, 48000);
  for (int block = 0; block < 100; ++block) {
    dev.ingestSame(tone, block * 480, 480);
    f.engine.pumpOnce("mic");
    f.clock.advanceMs(10);
  }
  f.clock.advanceMs(2980);  // 2990 ms after the last block
  f.engine.pumpOnce("mic");
  EXPECT_TRUE(errors.codes.empty());
  f.clock.advanceMs(20);
  f.engine.pumpOnce("mic");
  f.clock.advanceMs(5000);
  f.engine.pumpOnce("mic");
  EXPECT_EQ(errors.codes, std::vector<int>{-601});
  EXPECT_EQ(errors.origins[0], "VEXAMediaEngine#captureWatchdog");
  EXPECT_EQ(f.engine.deviceState("mic"), 3);
  EXPECT_TRUE(f.logged("[VEXAEngine WARN] Device mic: capture callback silent for >3s \u2014 raising "
                       "err_stream_interrupted (watchdog)"));

  dev.ingestSame(tone, 0, 480);
  f.engine.pumpOnce("mic");
  EXPECT_TRUE(f.logged("[VEXAEngine] Device mic: capture callback resumed after stall"));
  f.clock.advanceMs(3000);
  f.engine.pumpOnce("mic");
  EXPECT_EQ(errors.codes, (std::vector<int>{-601, -601}));

  vexa_device_set_stall_watchdog(&f.engine, "mic", 0);
  dev.ingestSame(tone, 0, 480);
  f.engine.pumpOnce("mic");
  f.clock.advanceMs(60000);
  f.engine.pumpOnce("mic");
  EXPECT_EQ(errors.codes.size(), 2u);
}

// A backlog the reserve can hold (400 ms handed over at once, as a sound server does after a hiccup)
// arrives whole; only what exceeds the reserve is lost, and that loss reaches App as an engine error
// with its frame count: at once, then gathered for a second at a time, the rest when the device stops.
TEST(EngineProcessing, UsesTheWholeReserveAndReportsARealLossToApp) {
  EngineFixture f;
  Errors errors;
  f.engine.setErrorCallback(&Errors::record, &errors);
  ASSERT_EQ(f.engine.setInputRing(2048, 32768), 0);
  Device dev(f, "mic", 48000, 1);
  lintra::InputRingBuffer& ring = *dev.ctx().ring.load();
  EXPECT_EQ(ring.capacity(), 32768u);

  const auto speech = lintra::test::sine(440, 48000, 19200, 0.3);
  ASSERT_EQ(dev.ingestSame(speech, 0, 19200), 0);
  EXPECT_EQ(dev.pumpAll(), 19200u);
  EXPECT_EQ(ring.droppedFrames(), 0u);
  EXPECT_EQ(dev.ctx().channel(0)->totalSamples.load(), 19200);
  EXPECT_TRUE(errors.codes.empty());

  const std::vector<float> burst(40000, 0.1f);
  f.clock.advanceMs(830);  // the reader away while the burst came
  dev.ingestSame(burst, 0, 40000);  // 7232 frames beyond the reserve
  f.engine.pumpOnce("mic");
  ASSERT_EQ(errors.codes.size(), 1u);
  EXPECT_TRUE(f.logged("[VEXAEngine WARN] Device mic: 7232 frames lost at the input ring; its reader last took "
                       "frames 830 ms before"));
  EXPECT_EQ(errors.codes[0], -603);
  EXPECT_EQ(errors.osCodes[0], 7232);
  EXPECT_EQ(errors.origins[0], "VEXAMediaEngine#inputRing");

  dev.pumpAll();
  dev.ingestSame(burst, 0, 33000);  // 232 more, within the same second
  f.engine.pumpOnce("mic");
  EXPECT_EQ(errors.codes.size(), 1u);
  f.clock.advanceMs(1000);
  f.engine.pumpOnce("mic");
  ASSERT_EQ(errors.codes.size(), 2u);
  EXPECT_EQ(errors.osCodes[1], 232);

  dev.pumpAll();
  dev.ingestSame(burst, 0, 32800);  // 32 more, left for the stop to report
  dev.pumpAll();
  EXPECT_EQ(errors.codes.size(), 2u);
  f.engine.deactivateDevice("mic");
  ASSERT_EQ(errors.codes.size(), 3u);
  EXPECT_EQ(errors.osCodes[2], 32);
  EXPECT_EQ(f.loggedCount("[VEXAEngine WARN] Device mic: input ring saturated at 32768 frames \u2014 consumer cannot "
                          "keep up; dropping frames (summary on stop)"),
            1);
  EXPECT_TRUE(f.logged("[VEXAEngine WARN] Device mic: 7496 frames dropped during capture \u2014 ring reached max "
                       "capacity (discontinuities likely; needs a larger ring or lighter processing)"));
}

TEST(EngineProcessing, FindsTheFirstSignalFrame) {
  EngineFixture f;
  Device dev(f, "mic", 48000, 2);
  std::vector<float> left(9600, 0.0f), right(9600, 0.0f);
  left[4803] = 0.25f;
  right[4800] = -0.01f;
  for (size_t at = 0; at < 9600; at += 480) {
    dev.ingest({left, right}, at, 480);
    f.engine.pumpOnce("mic");
  }
  EXPECT_EQ(dev.ctx().firstSignalFrame.load(), 4800);
  EXPECT_EQ(f.engine.deviceReport("mic"), "{\"frames\":9600,\"first_signal_ms\":100,\"host\":null}");
}

TEST(EngineProcessing, MeasuresClockDriftAgainstTheNominalRate) {
  for (double speed : {1.0, 1.001}) {
    EngineFixture f;
    Device dev(f, "mic", 48000, 1);
    const std::vector<float> silence(480 * 2, 0.0f);
    // Every 10 ms of clock time the device delivers 480 frames, 0.1 % more when it runs fast.
    double owed = 0.0;
    std::vector<int64_t> driftAtSecond;
    for (int tick = 0; tick < 300; ++tick) {
      owed += 480.0 * speed;
      const size_t frames = static_cast<size_t>(owed);
      owed -= frames;
      dev.ingestSame(silence, 0, frames);
      dev.pumpAll();
      if (tick % 100 == 99) driftAtSecond.push_back(vexa_get_drift_frames(&f.engine, "mic"));
      f.clock.advanceMs(10);
    }
    const int64_t perSecond = driftAtSecond[2] - driftAtSecond[1];
    if (speed == 1.0) {
      EXPECT_EQ(perSecond, 0);
      EXPECT_LE(std::llabs(driftAtSecond[2]), 480);  // the first block counts as early by its own length
    } else {
      EXPECT_NEAR(perSecond, 48, 1);
    }
  }
}

TEST(EngineProcessing, AppliesInputGainBeforeTheWaveformAndTheStripAfter) {
  EngineFixture f;
  f.engine.registerDevice("mic", 48000, 1, 2);
  vexa_channel_set_gain(&f.engine, "mic", 0, 6.0f);  // set before the channel goes live: no glide
  f.engine.activateDevice("mic");
  f.engine.activateChannel("mic", 0);
  Device dev{f, "mic", 48000, 1};
  auto tap = std::make_shared<lintra::test::RecordingTap>();
  tap->open();
  f.engine.getChannel("mic", 0)->taps.exchange(0, tap);
  const std::vector<float> quarter(480, 0.25f);
  dev.ingestSame(quarter, 0, 480);
  f.engine.pumpOnce("mic");
  const float gained = 0.25f * std::pow(10.0f, 6.0f / 20.0f);
  EXPECT_FLOAT_EQ(tap->received[0], gained);
  EXPECT_FLOAT_EQ(vexaLoadSharedSample(vexa_get_waveform_max_buffer(&f.engine, "mic", 0), 0), gained);
  // Muting fades what the taps and meters get, while the waveform keeps the gained input.
  vexa_channel_set_mute(&f.engine, "mic", 0, 1);
  EXPECT_EQ(vexa_channel_get_state(&f.engine, "mic", 0), 2);
  for (int i = 0; i < 3; ++i) {
    dev.ingestSame(quarter, 0, 480);
    f.engine.pumpOnce("mic");
  }
  EXPECT_EQ(tap->received.back(), 0.0f);
  EXPECT_FLOAT_EQ(vexaLoadSharedSample(vexa_get_waveform_max_buffer(&f.engine, "mic", 0), 3), gained);
  EXPECT_EQ(vexa_get_peak_level(&f.engine, "mic", 0) < gained, true);
}

TEST(EngineProcessing, RunsTheFullStripOnEngineChannels) {
  EngineFixture f;
  Device dev(f, "mic", 48000, 1);
  ASSERT_EQ(vexa_channel_set_autogain_enabled(&f.engine, "mic", 0, 1), 0);
  ASSERT_EQ(vexa_channel_set_compressor_enabled(&f.engine, "mic", 0, 1), 0);
  const double quiet = std::pow(10.0, -38.0 / 20.0) * std::sqrt(2.0);
  const auto tone = lintra::test::sine(480, 48000, 48000, quiet);
  for (size_t at = 0; at < 48000; at += 480) {
    dev.ingestSame(tone, at, 480);
    f.engine.pumpOnce("mic");
  }
  // Ten 100 ms windows of a -38 dB tone raise the auto gain by 20 dB x (1 - 0.9512^10).
  const auto& agc = f.engine.getChannel("mic", 0)->strip.autoGain;
  EXPECT_NEAR(agc.gainDb, 20.0 * (1.0 - std::pow(1.0 - agc.upCoef, 10)), 0.05);
  EXPECT_GT(vexa_get_loudness(&f.engine, "mic", 0), -38.0f + 7.0f);
}

}  // namespace

namespace lintra_level_log {

using lintra::test::EngineFixture;

// A tap whose encoder takes at most `room` samples at a time, as a real one behind on its input does.
class NarrowTap : public lintra::test::RecordingTap {
 public:
  explicit NarrowTap(size_t room) : room_(room) {}
  size_t writable() const override { return room_; }

 private:
  size_t room_;
};

// Every block's loudness comes back once, oldest first, with the channel frame it began at; a reader
// further back than the log reaches gets its newest part, and one whose cursor is past the log (the
// engine was replaced) starts again at its end.
TEST(EngineProcessing, TheLevelLogGivesEachBlocksLoudnessAtItsFrameFromTheReadersCursor) {
  EngineFixture f;
  Device dev(f, "mic", 48000, 1);
  const auto tone = lintra::test::sine(1000, 48000, 480, 0.25);
  const std::vector<float> quiet(480, 0.0f);
  for (int b = 0; b < 6; ++b) {
    dev.ingestSame(b % 3 == 2 ? tone : quiet, 0, 480);
    dev.pumpAll();
  }
  std::vector<uint64_t> frames(2048);
  std::vector<float> db(2048);
  uint64_t cursor = 0;
  uint64_t now = 0;
  ASSERT_EQ(f.engine.readLevels("mic", 0, &cursor, frames.data(), db.data(), 2048, &now), 6);
  EXPECT_EQ(cursor, 6u);
  EXPECT_EQ(now, 6u * 480);
  for (int b = 0; b < 6; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(frames[size_t(b)], uint64_t(b) * 480);
    if (b % 3 == 2)
      EXPECT_NEAR(db[size_t(b)], 20 * std::log10(0.25 / std::sqrt(2.0)), 1.0);
    else
      EXPECT_EQ(db[size_t(b)], -60.0f);
  }
  EXPECT_EQ(f.engine.readLevels("mic", 0, &cursor, frames.data(), db.data(), 2048, &now), 0);
  EXPECT_EQ(cursor, 6u);

  for (int b = 0; b < lintra::kLevelLogSize + 10; ++b) {
    dev.ingestSame(quiet, 0, 480);
    dev.pumpAll();
  }
  const int total = 6 + lintra::kLevelLogSize + 10;
  const int n = f.engine.readLevels("mic", 0, &cursor, frames.data(), db.data(), 2048, &now);
  ASSERT_GT(n, lintra::kLevelLogSize - 16);
  ASSERT_LE(n, lintra::kLevelLogSize);
  EXPECT_EQ(cursor, uint64_t(total));
  EXPECT_EQ(frames[size_t(n - 1)], uint64_t(total - 1) * 480);
  EXPECT_EQ(now, uint64_t(total) * 480);

  uint64_t stale = uint64_t(total) + 5000;
  EXPECT_EQ(f.engine.readLevels("mic", 0, &stale, frames.data(), db.data(), 2048, &now), 0);
  EXPECT_EQ(stale, uint64_t(total));
  EXPECT_EQ(f.engine.readLevels("nope", 0, &stale, frames.data(), db.data(), 2048, &now), -1);
}

// A tap given its onset's frame starts at that frame less its pre-roll however long after it opens,
// every sample from there on in order, also when its encoder takes only a little at a time; a start
// further back than the history holds loses only what the history no longer has, and says so.
TEST(EngineProcessing, ATakeStartsAtItsOnsetLessThePreRollHoweverLateItOpens) {
  struct Case {
    const char* name;
    int64_t onsetSecondsBack100;  // hundredths of a second before the open
    size_t room;
    bool lost;
  };
  const int64_t history = lintra::kInputHistorySize;
  for (const Case c : {Case{"two seconds late", 200, size_t(-1), false}, Case{"narrow encoder", 300, 4096, false},
                       Case{"older than the history", 600, size_t(-1), true}}) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    Device dev(f, "mic", 48000, 1);
    auto witness = std::make_shared<lintra::test::RecordingTap>();
    witness->open();
    f.engine.getChannel("mic", 0)->taps.exchange(0, witness);
    std::vector<float> ramp(480);
    uint64_t fed = 0;
    auto feed = [&](int blocks) {
      for (int b = 0; b < blocks; ++b) {
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float((fed + i) % 24000) / 48000.0f;
        dev.ingestSame(ramp, 0, 480);
        dev.pumpAll();
        fed += 480;
      }
    };
    feed(700);  // 7 s
    const int64_t onset = int64_t(fed) - c.onsetSecondsBack100 * 480;
    const int64_t lostAtSet = f.engine.setTakeStart("mic", 0, onset);
    EXPECT_EQ(lostAtSet > 0, c.lost) << lostAtSet;
    if (c.lost) EXPECT_EQ(lostAtSet, int64_t(fed) - history - onset);
    auto tap = std::make_shared<NarrowTap>(c.room);
    tap->startFrame = onset;
    tap->preRollSamples = 14400;
    tap->open();
    f.engine.getChannel("mic", 0)->taps.exchange(1, tap);
    feed(100);
    f.engine.getChannel("mic", 0)->taps.exchange(1, nullptr);
    const std::vector<float>& all = witness->received;
    ASSERT_EQ(all.size(), fed);
    const int64_t first = c.lost ? int64_t(fed) - 100 * 480 - history : onset - 14400;
    ASSERT_EQ(tap->received.size(), size_t(int64_t(fed) - first));
    EXPECT_TRUE(std::equal(tap->received.begin(), tap->received.end(), all.begin() + first));
    EXPECT_EQ(f.logged("further back than the channel's history"), c.lost);
    EXPECT_EQ(tap->lostSamples.load(), 0u);
  }
}

}  // namespace lintra_level_log

namespace lintra_opening_backlog {

using lintra::test::EngineFixture;

// A sound server that hands over more than the ring holds as its stream opens (its backlog, in 32
// callbacks at once, before the processing thread took anything): the ring takes what it holds, the
// rest is dropped as audio from before the capture began, said once, and App hears of no loss. The
// same burst once the reader has taken frames is a loss, as ever.
TEST(EngineProcessing, AStreamsOpeningBacklogLargerThanTheRingIsDroppedOnPurposeNotLost) {
  struct Case {
    const char* name;
    bool readerBegan;
  };
  for (const Case c : {Case{"at the stream's open", false}, Case{"once the reader took frames", true}}) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    Errors errors;
    f.engine.setErrorCallback(&Errors::record, &errors);
    ASSERT_EQ(f.engine.setInputRing(2048, 65536), 0);
    Device dev(f, "mic", 48000, 1);
    lintra::InputRingBuffer& ring = *dev.ctx().ring.load();
    ASSERT_EQ(ring.capacity(), 65536u);
    if (c.readerBegan) {
      const std::vector<float> first(480, 0.1f);
      dev.ingestSame(first, 0, 480);
      ASSERT_EQ(dev.pumpAll(), 480u);
    }
    const std::vector<float> part(3125, 0.1f);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(dev.ingestSame(part, 0, 3125), 0);  // 100 000 frames
    const size_t taken = dev.pumpAll();
    EXPECT_EQ(taken, 65536u);
    f.clock.advanceMs(1000);
    f.engine.pumpOnce("mic");
    if (c.readerBegan) {
      EXPECT_EQ(ring.droppedFrames(), 100000u - 65536u);
      ASSERT_EQ(errors.codes.size(), 1u);
      EXPECT_EQ(errors.codes[0], -603);
      EXPECT_FALSE(f.logged("from before the capture began"));
    } else {
      EXPECT_EQ(ring.droppedFrames(), 0u);
      EXPECT_TRUE(errors.codes.empty()) << errors.codes.size() << " errors";
      EXPECT_TRUE(f.logged("Device mic: 34464 frames of audio from before the capture began dropped at its open"));
      EXPECT_FALSE(f.logged("lost at the input ring"));
      EXPECT_FALSE(f.logged("input ring saturated"));
    }
  }
}

}  // namespace lintra_opening_backlog
