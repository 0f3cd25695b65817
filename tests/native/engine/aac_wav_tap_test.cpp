// The AAC and WAV debug taps: what they write is read back (ADTS frames parsed and decoded, the WAV
// header against its data).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine_test_support.h"
#include "native/engine/aac_tap.h"
#include "native/engine/vexa_tap_api.h"
#include "native/engine/wav_debug_tap.h"
#include "tap_test_support.h"

namespace {

using lintra::AacTap;
using lintra::WavDebugTap;
using lintra::test::TempFile;
using lintra::test::waitUntil;

// Waits whenever more than 4096 samples are outstanding, because a full queue would drop input and
// fail the last check. The test follows each write, so blocks of 480 leave at most 4576 waiting.
// ASSERT needs a void function and returns only from feed, not from the calling test.
void feed(AacTap& tap, const std::vector<float>& signal, size_t block = 480) {
  for (size_t at = 0; at < signal.size(); at += block) {
    ASSERT_EQ(tap.write(signal.data() + at, static_cast<int>(std::min(block, signal.size() - at))), 0);
    if (tap.samplesReceived() - tap.samplesConsumed() > 4096) {
      ASSERT_TRUE(waitUntil([&] { return tap.samplesConsumed() == tap.samplesReceived(); }));
    }
  }
  ASSERT_TRUE(waitUntil([&] { return tap.samplesConsumed() == tap.samplesReceived(); }));
  EXPECT_EQ(tap.droppedInput(), 0u);
}

std::vector<uint8_t> recordAac(int rate, const std::vector<float>& signal) {
  TempFile file;
  {
    // The inner scope destroys the tap before the descriptor is checked: neither close nor the
    // destructor may close a descriptor that belongs to the caller.
    AacTap tap(file.fd(), rate, 1, 64000);
    EXPECT_EQ(tap.open(), 0);
    EXPECT_EQ(tap.frameLength(), 1024);
    feed(tap, signal);
    EXPECT_EQ(tap.close(), 0);
  }
  EXPECT_TRUE(lintra::test::descriptorIsOpen(file.fd()));
  return file.bytes();
}

TEST(AacTap, WritesAdtsFramesOfTheRateAndChannelCountThatDecode) {
  const auto input = lintra::test::sine(1000.0, 48000, 48000, 0.4);
  const auto bytes = recordAac(48000, input);
  const auto adts = lintra::test::parseAdts(bytes);
  ASSERT_TRUE(adts.ok);
  ASSERT_FALSE(adts.frames.empty());
  for (const auto& frame : adts.frames) {
    // ADTS stores the profile and the block count less one, so AAC-LC, object type 2, reads as 1
    // and a single block as 0.
    EXPECT_EQ(frame.profile, 1);    // AAC-LC
    EXPECT_EQ(frame.rateIndex, 3);  // 48000 Hz
    EXPECT_EQ(frame.channels, 1);
    EXPECT_EQ(frame.blocks, 0);  // one 1024-sample frame each
  }
  const auto decoded = lintra::test::decodeAdts(bytes);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.sampleRate, 48000);
  EXPECT_EQ(decoded.channels, 1);
  EXPECT_EQ(decoded.frameSize, 1024);
  EXPECT_EQ(static_cast<size_t>(decoded.frames), adts.frames.size());
  // Every input sample comes back: 47 frames (the last padded) plus the encoder's delay, drained at close.
  EXPECT_GE(decoded.samples.size(), 47u * 1024 + 1024);
  EXPECT_LE(decoded.samples.size(), 47u * 1024 + 4 * 1024);
  EXPECT_GT(lintra::test::toneFitSnrDb(decoded.samples, 4096, 40000, 1000.0, 48000), 40.0);  // measured: about 60 dB
}

// 1000 samples do not fill a frame of 1024, so there is nothing to encode until close pads the
// rest. Without that step a short recording would lose its audio.
TEST(AacTap, CloseEncodesThePartialFrameAndDrainsTheEncoder) {
  const auto bytes = recordAac(48000, lintra::test::sine(1000.0, 48000, 1000, 0.4));
  const auto adts = lintra::test::parseAdts(bytes);
  ASSERT_TRUE(adts.ok);
  EXPECT_GE(adts.frames.size(), 2u);  // the padded frame and at least one delayed one
  const auto decoded = lintra::test::decodeAdts(bytes);
  ASSERT_TRUE(decoded.ok);
  EXPECT_GE(decoded.samples.size(), 2048u);
}

// A refused tap stays in state 3, with -3 when the encoder refuses and -1 for a bad descriptor.
// Write and flush then return -1, close still succeeds, and not one byte reaches the file.
TEST(AacTap, RefusesAParameterTheEncoderCannotTake) {
  TempFile file;
  AacTap tap(file.fd(), 12345, 1, 64000);
  EXPECT_EQ(tap.open(), -3);
  EXPECT_EQ(tap.state.load(), 3);
  EXPECT_EQ(tap.write(std::vector<float>(480).data(), 480), -1);
  EXPECT_EQ(tap.flush(), -1);
  EXPECT_EQ(tap.close(), 0);
  EXPECT_TRUE(file.bytes().empty());

  AacTap noFile(-1, 48000, 1, 64000);
  EXPECT_EQ(noFile.open(), -1);
  EXPECT_EQ(noFile.state.load(), 3);
}

// The channel keeps both AAC taps in the order they were opened, and calls by type act on the
// first. The refused one therefore has to be closed before state, pause and flush reach the good
// one.
TEST(AacTap, TheEngineOpensItAtTheGivenRateAndLeavesARefusedOneInItsSlot) {
  lintra::test::EngineFixture f;
  ASSERT_EQ(f.engine.setMasterBusRate(48000), 0);
  ASSERT_GE(f.engine.registerDevice("mic", 48000, 1, 2), 0);
  ASSERT_EQ(f.engine.activateDevice("mic"), 0);
  ASSERT_EQ(f.engine.activateChannel("mic", 0), 0);
  TempFile refused, good;
  EXPECT_EQ(vexa_tap_open_aac(&f.engine, "mic", 0, refused.fd(), 12345, 64000), -3);
  EXPECT_EQ(vexa_tap_get_state(&f.engine, "mic", 0, VEXA_TAP_AAC), 3);
  EXPECT_EQ(vexa_tap_open_aac(&f.engine, "mic", 0, good.fd(), 48000, 64000), 0);
  EXPECT_EQ(vexa_tap_close_aac(&f.engine, "mic", 0), 0);  // the refused one
  EXPECT_EQ(vexa_tap_get_state(&f.engine, "mic", 0, VEXA_TAP_AAC), 1);
  const auto tone = lintra::test::sine(700.0, 48000, 480, 0.3);
  const auto tap = std::dynamic_pointer_cast<AacTap>(f.engine.getChannel("mic", 0)->taps.firstOfType(VEXA_TAP_AAC));
  ASSERT_TRUE(tap);
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(f.engine.ingestAudio("mic", tone.data(), 480, 1), 0);
    f.engine.pumpOnce("mic");
    ASSERT_TRUE(waitUntil([&] { return tap->samplesConsumed() == tap->samplesReceived(); }));
  }
  EXPECT_EQ(vexa_tap_pause(&f.engine, "mic", 0, VEXA_TAP_AAC), 0);
  EXPECT_EQ(vexa_tap_flush(&f.engine, "mic", 0, VEXA_TAP_AAC), -1);  // only a running AAC tap flushes
  EXPECT_EQ(vexa_tap_resume(&f.engine, "mic", 0, VEXA_TAP_AAC), 0);
  EXPECT_EQ(vexa_tap_flush(&f.engine, "mic", 0, VEXA_TAP_AAC), 0);
  // Compared between flush and close: the flush has written what was queued, while close can still
  // add the encoder's last frames.
  EXPECT_EQ(vexa_tap_get_bytes_written(&f.engine, "mic", 0, VEXA_TAP_AAC), static_cast<int64_t>(good.bytes().size()));
  EXPECT_EQ(vexa_tap_close_aac(&f.engine, "mic", 0), 0);
  const auto decoded = lintra::test::decodeAdts(good.bytes());
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.sampleRate, 48000);
  EXPECT_GE(decoded.samples.size(), 24000u);
}

// A snapshot of the file: later writes do not show, so a new one is taken after close. Offsets are
// not checked, so the size has to be asserted first.
struct WavFile {
  std::vector<uint8_t> bytes;
  uint32_t at(size_t offset) const { return lintra::test::le32(bytes.data() + offset); }
  int16_t sample(size_t i) const {
    return static_cast<int16_t>(lintra::test::le16(bytes.data() + WavDebugTap::kHeaderBytes + 2 * i));
  }
};

// Device and master bus both run at 16000 Hz, so no resampler sits between input and tap, and
// samples can be compared one to one.
TEST(WavDebugTap, HeaderMatchesItsDataOnceClosed) {
  lintra::test::EngineFixture f;
  ASSERT_EQ(f.engine.setMasterBusRate(16000), 0);
  ASSERT_GE(f.engine.registerDevice("mic", 16000, 1, 2), 0);
  ASSERT_EQ(f.engine.activateDevice("mic"), 0);
  ASSERT_EQ(f.engine.activateChannel("mic", 0), 0);
  TempFile file;
  ASSERT_EQ(vexa_tap_open_wav_debug(&f.engine, "mic", 0, file.fd()), 0);
  WavFile open{file.bytes()};
  ASSERT_EQ(open.bytes.size(), 44u);
  EXPECT_EQ(std::string(open.bytes.begin(), open.bytes.begin() + 4), "RIFF");
  // This length and the one at offset 40 stay zero while the tap is open, and are filled in at
  // close.
  EXPECT_EQ(open.at(4), 0u);
  EXPECT_EQ(std::string(open.bytes.begin() + 8, open.bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(open.at(16), 16u);
  EXPECT_EQ(lintra::test::le16(open.bytes.data() + 20), 1);
  EXPECT_EQ(lintra::test::le16(open.bytes.data() + 22), 1);
  EXPECT_EQ(open.at(24), 16000u);
  EXPECT_EQ(open.at(28), 32000u);
  EXPECT_EQ(lintra::test::le16(open.bytes.data() + 32), 2);
  EXPECT_EQ(lintra::test::le16(open.bytes.data() + 34), 16);
  EXPECT_EQ(std::string(open.bytes.begin() + 36, open.bytes.begin() + 40), "data");
  EXPECT_EQ(open.at(40), 0u);

  const auto tone = lintra::test::sine(440.0, 16000, 16000, 0.5);
  for (size_t at = 0; at < tone.size(); at += 160) {
    ASSERT_EQ(f.engine.ingestAudio("mic", tone.data() + at, 160, 1), 0);
    f.engine.pumpOnce("mic");
  }
  EXPECT_EQ(vexa_tap_close_wav_debug(&f.engine, "mic", 0), 0);
  WavFile closed{file.bytes()};
  // Close must write out what is still queued: all 16000 samples, 2 bytes each, have to be in the
  // file.
  ASSERT_EQ(closed.bytes.size(), 44u + 32000u);
  EXPECT_EQ(closed.at(40), 32000u);
  // The RIFF length leaves out the first 8 bytes of the file: 44 + 32000 - 8 = 32036.
  EXPECT_EQ(closed.at(4), 32036u);
  // The strip leaves a tone this quiet unchanged: the data is the input, truncated to 16 bits.
  for (size_t i : {0, 1, 100, 8000, 15999}) {
    EXPECT_EQ(closed.sample(i), static_cast<int16_t>(tone[i] * 32767.0f)) << i;
  }
  EXPECT_TRUE(lintra::test::descriptorIsOpen(file.fd()));
}

TEST(WavDebugTap, ClampsAndTruncatesTowardsZero) {
  TempFile file;
  WavDebugTap tap(file.fd(), 48000);
  ASSERT_EQ(tap.open(), 0);
  // Values are held to -1..1, scaled by 32767 and cut: 0.5 gives 16383.5 and so 16383, and -1.5
  // gives -32767, not -32768. NaN needs its own case, since converting it to an integer is
  // undefined in C++.
  const float samples[] = {1.5f, -1.5f, 0.5f, -0.5f, 1.0f, -1.0f, 0.00002f, std::numeric_limits<float>::quiet_NaN()};
  ASSERT_EQ(tap.write(samples, 8), 0);
  ASSERT_EQ(tap.close(), 0);
  WavFile wav{file.bytes()};
  ASSERT_EQ(wav.bytes.size(), 44u + 16u);
  const int16_t expected[] = {32767, -32767, 16383, -16383, 32767, -32767, 0, 0};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(wav.sample(i), expected[i]) << i;
  EXPECT_EQ(wav.at(40), 16u);
  EXPECT_EQ(tap.write(samples, 8), -1);  // closed
}

// Twice the rate but no less than 4096, and not rounded to a power of two: 16000 gives 32000,
// while 1000 would give only 2000.
TEST(WavDebugTap, RingHoldsTwoSecondsAndAtLeast4096Samples) {
  EXPECT_EQ(WavDebugTap::ringSizeFor(1000), 4096u);
  EXPECT_EQ(WavDebugTap::ringSizeFor(2048), 4096u);
  EXPECT_EQ(WavDebugTap::ringSizeFor(16000), 32000u);
  EXPECT_EQ(WavDebugTap::ringSizeFor(48000), 96000u);
}

// Unlike the AAC tap, which refuses a flush while paused, this one writes the queue out: 1600
// samples make 3200 bytes.
TEST(WavDebugTap, AFlushWhilePausedStillWritesWhatWasQueued) {
  TempFile file;
  WavDebugTap tap(file.fd(), 16000);
  ASSERT_EQ(tap.open(), 0);
  const auto tone = lintra::test::sine(440.0, 16000, 1600, 0.5);
  ASSERT_EQ(tap.write(tone.data(), 1600), 0);
  ASSERT_EQ(tap.pause(), 0);
  EXPECT_EQ(tap.flush(), 0);
  EXPECT_EQ(file.bytes().size(), 44u + 3200u);
  // Counts the bytes of the samples only, so it is 44 less than the file size.
  EXPECT_EQ(tap.bytesWritten.load(), 3200u);
  EXPECT_EQ(tap.close(), 0);
  EXPECT_EQ(WavFile{file.bytes()}.at(40), 3200u);
}

TEST(WavDebugTap, RefusesABadDescriptorAndAHeaderThatCannotBeWritten) {
  WavDebugTap none(-1, 16000);
  EXPECT_EQ(none.open(), -1);
  EXPECT_EQ(none.state.load(), 3);
  EXPECT_EQ(none.close(), 0);

  // Closing the read end first makes the header write itself fail, which has its own code, -2,
  // apart from the -1 of a bad descriptor.
  lintra::test::Pipe pipe;
  pipe.closeRead();
  WavDebugTap broken(pipe.writeEnd, 16000);
  EXPECT_EQ(broken.open(), -2);  // EPIPE, and the process goes on
  EXPECT_EQ(broken.state.load(), 3);
  EXPECT_EQ(broken.close(), 0);
  // A failed open is told by its return value and the state alone; no error is left pending.
  EXPECT_FALSE(broken.errorPending.load());
}

}  // namespace
