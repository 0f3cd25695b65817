// The Ogg/Opus tap on its own: the stream it writes (checked page by page and by decoding it with
// libopusfile), flush, growth of its page ring behind a blocked writer, and its serial numbers.

#include "native/engine/opus_tap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <opus.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "engine_test_support.h"
#include "tap_test_support.h"

namespace {

using lintra::OpusTap;
using lintra::test::OggPages;
using lintra::test::TempFile;
using lintra::test::waitUntil;

// Hands the signal over in processing-thread blocks, never faster than the encoder takes it, so nothing
// is dropped at the input FIFO.
void feed(OpusTap& tap, const std::vector<float>& signal, size_t block = 480) {
  uint64_t handed = tap.samplesConsumed();
  for (size_t at = 0; at < signal.size(); at += block) {
    const size_t n = std::min(block, signal.size() - at);
    ASSERT_EQ(tap.write(signal.data() + at, static_cast<int>(n)), 0);
    handed += n;
    if (handed - tap.samplesConsumed() > 4096) {
      ASSERT_TRUE(waitUntil([&] { return tap.samplesConsumed() == handed; }));
    }
  }
  ASSERT_TRUE(waitUntil([&] { return tap.samplesConsumed() == handed; }));
  EXPECT_EQ(tap.droppedInput(), 0u);
}

struct Take {
  std::vector<uint8_t> file;
  OggPages ogg;
  int preSkip = 0;
  uint64_t bytesWritten = 0;
};

Take record(int sourceRate, int targetRate, const std::vector<float>& signal) {
  TempFile file;
  Take take;
  {
    OpusTap tap(file.fd(), sourceRate, targetRate, 0);
    EXPECT_EQ(tap.open(), 0);
    feed(tap, signal);
    EXPECT_EQ(tap.close(), 0);
    EXPECT_EQ(tap.state.load(), 0);
    take.preSkip = tap.preSkip();
    take.bytesWritten = tap.bytesWritten.load();
  }
  EXPECT_TRUE(lintra::test::descriptorIsOpen(file.fd()));
  take.file = file.bytes();
  take.ogg = lintra::test::parseOggPages(take.file);
  return take;
}

int lookAheadAt(int rate) {
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(rate, 1, OPUS_APPLICATION_AUDIO, &error);
  opus_int32 lookAhead = -1;
  opus_encoder_ctl(encoder, OPUS_GET_LOOKAHEAD(&lookAhead));
  opus_encoder_destroy(encoder);
  return lookAhead;
}

void expectHeaderPages(const Take& take, int targetRate) {
  ASSERT_GE(take.ogg.pages.size(), 2u);
  const auto& head = take.ogg.pages[0];
  const auto& tags = take.ogg.pages[1];
  EXPECT_TRUE(head.bos());
  EXPECT_FALSE(tags.bos());
  EXPECT_EQ(head.granule, 0);
  EXPECT_EQ(tags.granule, 0);
  ASSERT_EQ(head.packets.size(), 1u);
  ASSERT_EQ(tags.packets.size(), 1u);
  const auto& id = head.packets[0];
  ASSERT_EQ(id.size(), 19u);
  EXPECT_EQ(std::string(id.begin(), id.begin() + 8), "OpusHead");
  EXPECT_EQ(id[8], 1);
  EXPECT_EQ(id[9], 1);
  EXPECT_EQ(lintra::test::le16(id.data() + 10), take.preSkip);
  EXPECT_EQ(static_cast<int>(lintra::test::le32(id.data() + 12)), targetRate);
  EXPECT_EQ(lintra::test::le16(id.data() + 16), 0);
  EXPECT_EQ(id[18], 0);
  const std::vector<uint8_t> expectedTags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 10,  0, 0, 0, 'V',
                                             'E', 'X', 'A', 'E', 'n', 'g', 'i', 'n', 'e', 0, 0, 0, 0};
  EXPECT_EQ(tags.packets[0], expectedTags);
}

TEST(OpusTap, PreSkipIsTheEncoderLookAheadAt48kHz) {
  for (int rate : {16000, 48000}) {
    const Take take = record(rate, rate, lintra::test::speechLike(rate, static_cast<size_t>(rate) / 5));
    EXPECT_EQ(take.preSkip, lookAheadAt(rate) * 48000 / rate) << rate;
    expectHeaderPages(take, rate);
  }
}

// Takes at 16 kHz without conversion: packets of 320 samples, four to a page, each adding 960 to the
// granule position. The take ends with silence that carries the encoder's look-ahead out, and the last
// page, marked end of stream, trims it away: the decoded take is exactly as long as its input.
TEST(OpusTap, PagesCarryFourPacketsAndTheLastPageTrimsToTheInput) {
  struct Case {
    size_t samples;
    std::vector<size_t> packetsPerAudioPage;
  };
  const Case cases[] = {
      {16000, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3}},  // 1 s: 50 packets and one to flush the look-ahead
      {3360, {4, 4, 3}},                                 // 210 ms: 10.5 frames, then padding
      {320 * 6, {4, 3}},
      {100, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    const Take take = record(16000, 16000, lintra::test::speechLike(16000, c.samples));
    ASSERT_TRUE(take.ogg.ok);
    expectHeaderPages(take, 16000);
    EXPECT_EQ(take.bytesWritten, take.file.size());
    std::vector<size_t> counts;
    int64_t packets = 0;
    for (size_t i = 2; i < take.ogg.pages.size(); ++i) {
      const auto& page = take.ogg.pages[i];
      const bool last = i + 1 == take.ogg.pages.size();
      counts.push_back(page.packets.size());
      packets += static_cast<int64_t>(page.packets.size());
      EXPECT_EQ(page.granule, last ? take.preSkip + static_cast<int64_t>(c.samples) * 3 : 960 * packets);
      EXPECT_EQ(page.eos(), last);
      EXPECT_FALSE(page.bos());
      EXPECT_FALSE(page.endsWithOpenPacket);
    }
    EXPECT_EQ(counts, c.packetsPerAudioPage);
    for (size_t i = 0; i < take.ogg.pages.size(); ++i) {
      EXPECT_EQ(take.ogg.pages[i].sequence, i);
      EXPECT_EQ(take.ogg.pages[i].serial, take.ogg.pages[0].serial);
    }
    const auto decoded = lintra::test::decodeOpus(take.file);
    ASSERT_TRUE(decoded.opened) << decoded.openError;
    EXPECT_EQ(decoded.pcmTotal, static_cast<int64_t>(c.samples) * 3);
    EXPECT_EQ(decoded.samples.size(), c.samples * 3);
  }
}

TEST(OpusTap, ATakeWithoutSamplesStillEndsItsStream) {
  const Take take = record(48000, 16000, {});
  ASSERT_TRUE(take.ogg.ok);
  expectHeaderPages(take, 16000);
  ASSERT_EQ(take.ogg.pages.size(), 3u);
  const auto& last = take.ogg.pages[2];
  EXPECT_TRUE(last.eos());
  EXPECT_EQ(last.packets.size(), 1u);
  EXPECT_EQ(last.granule, take.preSkip);  // the one silent packet is trimmed away entirely
  const auto decoded = lintra::test::decodeOpus(take.file);
  ASSERT_TRUE(decoded.opened) << decoded.openError;
  EXPECT_EQ(decoded.pcmTotal, 0);
  EXPECT_TRUE(decoded.samples.empty());
}

// At 48 kHz nothing is converted: once the pre-skip is dropped the decoded take lines up with the input
// sample for sample.
TEST(OpusTap, DecodesBackToTheInputAlignedByThePreSkip) {
  const auto input = lintra::test::speechLike(48000, 2 * 48000);
  const Take take = record(48000, 48000, input);
  const auto decoded = lintra::test::decodeOpus(take.file);
  ASSERT_TRUE(decoded.opened) << decoded.openError;
  EXPECT_EQ(decoded.preSkip, take.preSkip);
  ASSERT_EQ(decoded.pcmTotal, 2 * 48000);
  ASSERT_EQ(decoded.samples.size(), input.size());
  // The encoder settles within its first frames; measured over the rest.
  const double aligned = lintra::test::snrDb(input.data() + 960, decoded.samples.data() + 960, input.size() - 1920);
  EXPECT_GT(aligned, 15.0);  // measured: about 19.9 dB
  // A decode that ignored the pre-skip would be 6.5 ms late and far worse.
  const double shifted = lintra::test::snrDb(input.data() + 960, decoded.samples.data() + 960 + take.preSkip,
                                             input.size() - 1920 - take.preSkip);
  EXPECT_LT(shifted, 3.0);
}

// The application's configuration: a 48 kHz engine recording at 16 kHz through the tap's converter.
TEST(OpusTap, ConvertsToTheTargetRateWithoutLosingTheTone) {
  const auto input = lintra::test::sine(440.0, 48000, 48000, 0.4);
  const Take take = record(48000, 16000, input);
  expectHeaderPages(take, 16000);
  const auto decoded = lintra::test::decodeOpus(take.file);
  ASSERT_TRUE(decoded.opened) << decoded.openError;
  EXPECT_EQ(decoded.pcmTotal, 48000);
  EXPECT_GT(lintra::test::toneFitSnrDb(decoded.samples, 4800, 43200, 440.0, 48000), 35.0);  // measured: about 51 dB
}

TEST(OpusTap, FlushWritesEveryFinishedPageAndSyncs) {
  TempFile file;
  OpusTap tap(file.fd(), 16000, 16000, 0);
  ASSERT_EQ(tap.open(), 0);
  feed(tap, lintra::test::speechLike(16000, 16000));
  ASSERT_EQ(tap.flush(), 0);
  const auto bytes = file.bytes();
  EXPECT_EQ(tap.bytesWritten.load(), bytes.size());
  const OggPages ogg = lintra::test::parseOggPages(bytes);
  ASSERT_TRUE(ogg.ok);
  // The held-back packet and those not yet on a page stay behind: 2 to 5 of the 50.
  const size_t audio = ogg.packetCount() - 2;
  EXPECT_GE(audio, 45u);
  EXPECT_LE(audio, 48u);
  EXPECT_FALSE(ogg.pages.back().eos());
  ASSERT_EQ(tap.close(), 0);
  EXPECT_EQ(lintra::test::parseOggPages(file.bytes()).packetCount(), 2u + 51u);
}

TEST(OpusTap, TwoTakesGetDifferentSerials) {
  TempFile a, b;
  OpusTap first(a.fd(), 16000, 16000, 0), second(b.fd(), 16000, 16000, 0);
  ASSERT_EQ(first.open(), 0);
  ASSERT_EQ(second.open(), 0);
  EXPECT_NE(first.serial(), second.serial());
  EXPECT_GE(first.serial(), 1);
  first.close();
  second.close();
  EXPECT_EQ(lintra::test::parseOggPages(a.bytes()).pages[0].serial, static_cast<uint32_t>(first.serial()));
}

TEST(OpusTap, RefusesABadDescriptorARateItCannotEncodeAndASecondOpen) {
  OpusTap noFile(-1, 48000, 16000, 0);
  EXPECT_EQ(noFile.open(), -1);
  EXPECT_EQ(noFile.state.load(), 3);
  EXPECT_EQ(noFile.write(std::vector<float>(480).data(), 480), -1);
  EXPECT_EQ(noFile.close(), 0);

  TempFile file;
  OpusTap badRate(file.fd(), 48000, 44100, 0);
  EXPECT_EQ(badRate.open(), -2);
  EXPECT_EQ(badRate.state.load(), 3);
  badRate.close();
  EXPECT_TRUE(file.bytes().empty());

  TempFile other;
  OpusTap twice(other.fd(), 48000, 16000, 0);
  ASSERT_EQ(twice.open(), 0);
  EXPECT_EQ(twice.open(), -1);
  EXPECT_EQ(twice.state.load(), 1);
}

TEST(OpusTap, ReopensForASecondTakeOnAFreshStream) {
  TempFile first;
  OpusTap tap(first.fd(), 16000, 16000, 0);
  ASSERT_EQ(tap.open(), 0);
  feed(tap, lintra::test::speechLike(16000, 3200));
  tap.close();
  const int32_t serial = tap.serial();
  ASSERT_EQ(tap.open(), 0);
  feed(tap, lintra::test::speechLike(16000, 3200));
  tap.close();
  const OggPages ogg = lintra::test::parseOggPages(first.bytes());
  ASSERT_TRUE(ogg.ok);
  // Two chained streams: each begins at sequence 0 with its own serial.
  size_t starts = 0;
  for (const auto& page : ogg.pages) starts += page.bos() ? 1 : 0;
  EXPECT_EQ(starts, 2u);
  EXPECT_NE(serial, tap.serial());
}

// A writer stuck on a full pipe: pages pile up beyond the 256 preallocated slots, the ring grows instead
// of dropping them, and once the reader drains the pipe the whole take arrives intact.
TEST(OpusTap, APageRingBehindABlockedWriterGrowsAndLosesNothing) {
  lintra::test::Pipe pipe;
  ASSERT_GE(pipe.writeEnd, 0);
  ASSERT_GT(::fcntl(pipe.writeEnd, F_SETPIPE_SZ, 4096), 0);
  OpusTap tap(pipe.writeEnd, 16000, 16000, 0);
  ASSERT_EQ(tap.open(), 0);
  const size_t seconds = 25;  // about 312 pages
  feed(tap, lintra::test::speechLike(16000, seconds * 16000));
  EXPECT_GT(tap.pageSlots(), OpusTap::kPageSlots);
  EXPECT_EQ(tap.droppedPages(), 0u);

  std::vector<uint8_t> received;
  std::thread reader([&] {
    uint8_t buffer[8192];
    for (ssize_t n; (n = ::read(pipe.readEnd, buffer, sizeof buffer)) > 0;)
      received.insert(received.end(), buffer, buffer + n);
  });
  EXPECT_EQ(tap.close(), 0);
  pipe.closeWrite();
  reader.join();
  const OggPages ogg = lintra::test::parseOggPages(received);
  ASSERT_TRUE(ogg.ok);
  EXPECT_EQ(ogg.packetCount(), 2 + seconds * 50 + 1);
  for (size_t i = 0; i < ogg.pages.size(); ++i) ASSERT_EQ(ogg.pages[i].sequence, i);
  EXPECT_EQ(lintra::test::decodeOpus(received).pcmTotal, static_cast<int64_t>(seconds) * 48000);
}

}  // namespace
