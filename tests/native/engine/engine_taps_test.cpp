// Encoder taps inside the engine: slots, the exported tap functions, the page-ready callback, pause, and
// write failures turned into engine errors.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine_test_support.h"
#include "native/engine/aac_tap.h"
#include "native/engine/opus_tap.h"
#include "native/engine/vexa_tap_api.h"
#include "tap_test_support.h"

namespace {

using lintra::test::EngineFixture;
using lintra::test::TempFile;
using lintra::test::waitUntil;

struct Errors {
  struct Entry {
    int code;
    int osCode;
    std::string origin;
    std::string device;
  };
  static void record(void* ctx, const char* deviceId, int code, int osCode, const char*, const char* origin,
                     const char*, const char*) {
    auto* self = static_cast<Errors*>(ctx);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->entries.push_back({code, osCode, origin, deviceId});
  }
  std::vector<Entry> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return entries;
  }
  std::mutex mutex;
  std::vector<Entry> entries;
};

// A device driven by the test: each block is ingested, then run through the chain on this thread. The
// taps' own threads run for real.
struct Device {
  Device(EngineFixture& f, const char* id, int rate) : f(f), id(id), rate(rate) {
    EXPECT_EQ(f.engine.setMasterBusRate(rate), 0);
    EXPECT_GE(f.engine.registerDevice(id, rate, 1, 2), 0);
    EXPECT_EQ(f.engine.activateDevice(id), 0);
    EXPECT_EQ(f.engine.activateChannel(id, 0), 0);
  }
  void block(const float* samples, int frames) {
    ASSERT_EQ(f.engine.ingestAudio(id, samples, frames, 1), 0);
    while (f.engine.pumpOnce(id) > 0) {
    }
  }
  // Runs the signal through in 10 ms blocks; with a tap type, never faster than that tap's encoder takes
  // the samples, so none is dropped at its input.
  void play(const std::vector<float>& signal, int tapType = 0) {
    const int frames = rate / 100;
    for (size_t at = 0; at + frames <= signal.size(); at += frames) {
      block(signal.data() + at, frames);
      keepUp(tapType, 4096);
    }
    keepUp(tapType, 0);
  }
  void silence(size_t samples, int tapType = 0) { play(std::vector<float>(samples, 0.0f), tapType); }
  void keepUp(int tapType, uint64_t slack) {
    if (tapType == 0) return;
    auto tap = f.engine.getChannel(id, 0)->taps.firstOfType(tapType);
    if (auto opus = std::dynamic_pointer_cast<lintra::OpusTap>(tap)) waitFor(*opus, slack);
    if (auto aac = std::dynamic_pointer_cast<lintra::AacTap>(tap)) waitFor(*aac, slack);
  }
  template <typename T>
  void waitFor(T& tap, uint64_t slack) {
    if (tap.samplesReceived() - tap.samplesConsumed() <= slack) return;
    ASSERT_TRUE(waitUntil([&] { return tap.samplesConsumed() == tap.samplesReceived(); }));
  }
  lintra::VexaChannelContext& channel() { return *f.engine.getChannel(id, 0); }

  EngineFixture& f;
  const char* id;
  int rate;
};

int stateOf(EngineFixture& f, int type) { return vexa_tap_get_state(&f.engine, "mic", 0, type); }

std::shared_ptr<lintra::Tap> tapOf(EngineFixture& f, int type) {
  return f.engine.getChannel("mic", 0)->taps.firstOfType(type);
}

// Every tap fails with a failed write.
bool writeFailed(EngineFixture& f, int type) { return stateOf(f, type) == 3; }

TEST(EngineTaps, FailedOpensStayInTheirSlotsUntilClosedFirst) {
  EngineFixture f;
  Device dev(f, "mic", 48000);
  TempFile file;
  void* e = &f.engine;
  EXPECT_EQ(vexa_tap_open_opus(e, "mic", 0, -1, 16000), -1);
  EXPECT_EQ(stateOf(f, VEXA_TAP_OPUS), 3);
  EXPECT_EQ(vexa_tap_open_opus(e, "mic", 0, file.fd(), 16000), 0);
  EXPECT_EQ(dev.channel().taps.get(1)->state.load(), 1);  // the next slot
  EXPECT_EQ(stateOf(f, VEXA_TAP_OPUS), 3);                // the generic functions see the first one
  EXPECT_EQ(dev.channel().openTaps.load(), 1);
  EXPECT_EQ(vexa_tap_close_opus(e, "mic", 0), 0);  // removes the failed tap first
  EXPECT_EQ(stateOf(f, VEXA_TAP_OPUS), 1);
  EXPECT_EQ(dev.channel().openTaps.load(), 1);
  EXPECT_EQ(vexa_tap_close_opus(e, "mic", 0), 0);
  EXPECT_EQ(stateOf(f, VEXA_TAP_OPUS), 0);
  EXPECT_EQ(dev.channel().openTaps.load(), 0);
  EXPECT_EQ(vexa_tap_close_opus(e, "mic", 0), -2);
  EXPECT_TRUE(lintra::test::descriptorIsOpen(file.fd()));
}

TEST(EngineTaps, AFifthTapFindsNoSlot) {
  EngineFixture f;
  Device dev(f, "mic", 48000);
  TempFile a, b, c, d, extra;
  void* e = &f.engine;
  EXPECT_EQ(vexa_tap_open_opus(e, "mic", 0, a.fd(), 16000), 0);
  EXPECT_EQ(vexa_tap_open_wav_debug(e, "mic", 0, b.fd()), 0);
  EXPECT_EQ(vexa_tap_open_aac(e, "mic", 0, c.fd(), 48000, 64000), 0);
  EXPECT_EQ(vexa_tap_open_opus(e, "mic", 0, d.fd(), 16000), 0);
  EXPECT_EQ(dev.channel().openTaps.load(), 4);
  EXPECT_EQ(vexa_tap_open_opus(e, "mic", 0, extra.fd(), 16000), -2);
  EXPECT_EQ(vexa_tap_open_wav_debug(e, "mic", 0, extra.fd()), -2);
  EXPECT_EQ(vexa_tap_open_aac(e, "mic", 0, extra.fd(), 48000, 64000), -2);
  EXPECT_TRUE(extra.bytes().empty());
  EXPECT_EQ(vexa_tap_close_wav_debug(e, "mic", 0), 0);
  EXPECT_EQ(vexa_tap_close_aac(e, "mic", 0), 0);
  EXPECT_EQ(vexa_tap_close_opus(e, "mic", 0), 0);
  EXPECT_EQ(vexa_tap_close_opus(e, "mic", 0), 0);
  EXPECT_EQ(dev.channel().openTaps.load(), 0);
  EXPECT_TRUE(dev.channel().taps.empty());
}

TEST(EngineTaps, ExportedFunctionsRefuseWhatTheyCannotResolve) {
  EngineFixture f;
  Device dev(f, "mic", 48000);
  void* e = &f.engine;
  TempFile file;
  // Null handle.
  EXPECT_EQ(vexa_tap_open_opus(nullptr, "mic", 0, file.fd(), 16000), -1);
  EXPECT_EQ(vexa_tap_close_opus(nullptr, "mic", 0), -1);
  EXPECT_EQ(vexa_tap_open_wav_debug(nullptr, "mic", 0, file.fd()), -1);
  EXPECT_EQ(vexa_tap_close_wav_debug(nullptr, "mic", 0), -1);
  EXPECT_EQ(vexa_tap_open_aac(nullptr, "mic", 0, file.fd(), 48000, 64000), -1);
  EXPECT_EQ(vexa_tap_close_aac(nullptr, "mic", 0), -1);
  for (int type : {VEXA_TAP_OPUS, VEXA_TAP_WAV_DEBUG, VEXA_TAP_AAC}) {
    EXPECT_EQ(vexa_tap_get_state(nullptr, "mic", 0, type), -1);
    EXPECT_EQ(vexa_tap_get_bytes_written(nullptr, "mic", 0, type), -1);
    EXPECT_EQ(vexa_tap_pause(nullptr, "mic", 0, type), -1);
    EXPECT_EQ(vexa_tap_resume(nullptr, "mic", 0, type), -1);
    EXPECT_EQ(vexa_tap_flush(nullptr, "mic", 0, type), -1);
  }
  // Null id: -2 for the AAC pair and the generic functions, -1 (unresolved) for the other opens and closes.
  EXPECT_EQ(vexa_tap_open_aac(e, nullptr, 0, file.fd(), 48000, 64000), -2);
  EXPECT_EQ(vexa_tap_close_aac(e, nullptr, 0), -2);
  EXPECT_EQ(vexa_tap_open_opus(e, nullptr, 0, file.fd(), 16000), -1);
  EXPECT_EQ(vexa_tap_close_opus(e, nullptr, 0), -1);
  EXPECT_EQ(vexa_tap_open_wav_debug(e, nullptr, 0, file.fd()), -1);
  EXPECT_EQ(vexa_tap_close_wav_debug(e, nullptr, 0), -1);
  EXPECT_TRUE(f.logged("openOpusTap CALLED: device=null ch=0"));
  EXPECT_TRUE(f.logged("openOpusTap FAILED: channel not found for device=null ch=0"));
  // Unresolved channel.
  EXPECT_EQ(vexa_tap_open_opus(e, "mic", 1, file.fd(), 16000), -1);
  EXPECT_EQ(vexa_tap_open_aac(e, "other", 0, file.fd(), 48000, 64000), -1);
  EXPECT_EQ(vexa_tap_close_aac(e, "mic", 7), -1);
  EXPECT_EQ(vexa_tap_get_state(e, nullptr, 0, VEXA_TAP_OPUS), -2);
  EXPECT_EQ(vexa_tap_get_state(e, "mic", 3, VEXA_TAP_OPUS), -4);
  EXPECT_EQ(vexa_tap_flush(e, "mic", 3, VEXA_TAP_OPUS), -4);
  // No tap of the type.
  EXPECT_EQ(vexa_tap_get_state(e, "mic", 0, VEXA_TAP_OPUS), 0);
  EXPECT_EQ(vexa_tap_get_bytes_written(e, "mic", 0, VEXA_TAP_OPUS), -6);
  EXPECT_EQ(vexa_tap_pause(e, "mic", 0, VEXA_TAP_WAV_DEBUG), -6);
  EXPECT_EQ(vexa_tap_resume(e, "mic", 0, VEXA_TAP_AAC), -6);
  EXPECT_EQ(vexa_tap_flush(e, "mic", 0, VEXA_TAP_OPUS), -6);
  EXPECT_EQ(vexa_tap_close_wav_debug(e, "mic", 0), -2);
  EXPECT_EQ(vexa_tap_close_aac(e, "mic", 0), -2);
  EXPECT_TRUE(file.bytes().empty());
}

// Pausing leaves the paused audio out; encoding and granule positions go on with the next samples.
TEST(EngineTaps, APausedOpusTapRecordsNothingAndResumesSeamlessly) {
  EngineFixture f;
  Device dev(f, "mic", 16000);
  TempFile file;
  void* e = &f.engine;
  ASSERT_EQ(vexa_tap_open_opus(e, "mic", 0, file.fd(), 16000), 0);
  const auto speech = lintra::test::speechLike(16000, 16000);
  dev.play(speech, VEXA_TAP_OPUS);
  EXPECT_EQ(vexa_tap_resume(e, "mic", 0, VEXA_TAP_OPUS), -1);
  ASSERT_EQ(vexa_tap_pause(e, "mic", 0, VEXA_TAP_OPUS), 0);
  EXPECT_EQ(vexa_tap_pause(e, "mic", 0, VEXA_TAP_OPUS), -1);
  EXPECT_EQ(stateOf(f, VEXA_TAP_OPUS), 2);
  dev.play(lintra::test::speechLike(16000, 32000));
  EXPECT_EQ(vexa_tap_flush(e, "mic", 0, VEXA_TAP_OPUS), 0);  // works while paused
  ASSERT_EQ(vexa_tap_resume(e, "mic", 0, VEXA_TAP_OPUS), 0);
  dev.play(speech, VEXA_TAP_OPUS);
  ASSERT_EQ(vexa_tap_close_opus(e, "mic", 0), 0);

  const auto bytes = file.bytes();
  const auto ogg = lintra::test::parseOggPages(bytes);
  ASSERT_TRUE(ogg.ok);
  const int preSkip = lintra::test::le16(ogg.pages[0].packets[0].data() + 10);
  int64_t packets = 0;
  for (size_t i = 2; i + 1 < ogg.pages.size(); ++i) {
    packets += static_cast<int64_t>(ogg.pages[i].packets.size());
    EXPECT_EQ(ogg.pages[i].granule, 960 * packets);
  }
  packets += static_cast<int64_t>(ogg.pages.back().packets.size());
  EXPECT_EQ(packets, 101);
  EXPECT_EQ(ogg.pages.back().granule, preSkip + 2 * 48000);
  EXPECT_EQ(lintra::test::decodeOpus(bytes).pcmTotal, 2 * 48000);
}

// The application's recorder with the engine's own threads: fed from an audio thread, pages reach the
// page-ready callback in file order, and every page, the last included, has arrived when close returns.
TEST(EngineTaps, PagesHandedBackAreTheFileByteForByte) {
  EngineFixture f(true);
  lintra::test::PageCollector pages;
  f.engine.setPageReadyCallback(&lintra::test::PageCollector::onPage, &pages);
  ASSERT_EQ(f.engine.setMasterBusRate(48000), 0);
  ASSERT_GE(f.engine.registerDevice("mic", 48000, 2, 2), 0);
  ASSERT_EQ(f.engine.activateDevice("mic"), 0);
  ASSERT_EQ(f.engine.activateChannel("mic", 0), 0);
  ASSERT_EQ(f.engine.activateChannel("mic", 1), 0);
  TempFile file;
  ASSERT_EQ(vexa_tap_open_opus(&f.engine, "mic", 1, file.fd(), 16000), 0);
  const auto tap =
      std::dynamic_pointer_cast<lintra::OpusTap>(f.engine.getChannel("mic", 1)->taps.firstOfType(VEXA_TAP_OPUS));
  ASSERT_TRUE(tap);

  const auto left = lintra::test::sine(300, 48000, 48000, 0.3);
  const auto right = lintra::test::speechLike(48000, 48000);
  std::thread audio([&] {
    for (size_t at = 0; at + 480 <= right.size(); at += 480) {
      const float* planes[2] = {left.data() + at, right.data() + at};
      while (vexa_ingest_audio(&f.engine, "mic", planes, 480, VEXA_LAYOUT_FLOAT_PLANAR) != 0) std::this_thread::yield();
      // Paced as a device clock would: never more in flight (in the input ring, the block chain and the tap)
      // than the tap's input holds.
      waitUntil([&] { return at + 480 - tap->samplesConsumed() < 6000; });
    }
  });
  audio.join();
  ASSERT_TRUE(waitUntil([&] { return vexa_get_total_samples(&f.engine, "mic", 1) == 48000; }));
  ASSERT_EQ(vexa_tap_flush(&f.engine, "mic", 1, VEXA_TAP_OPUS), 0);
  EXPECT_EQ(vexa_tap_get_bytes_written(&f.engine, "mic", 1, VEXA_TAP_OPUS), static_cast<int64_t>(file.bytes().size()));
  ASSERT_EQ(vexa_tap_close_opus(&f.engine, "mic", 1), 0);

  const auto collected = pages.snapshot();
  const auto bytes = file.bytes();
  EXPECT_EQ(collected, bytes);
  EXPECT_EQ(pages.deviceId, "mic");
  EXPECT_EQ(pages.channel, 1);
  const auto ogg = lintra::test::parseOggPages(collected);
  ASSERT_TRUE(ogg.ok);
  EXPECT_EQ(static_cast<size_t>(pages.pageCount()), ogg.pages.size());
  EXPECT_TRUE(ogg.pages.back().eos());
  const auto decoded = lintra::test::decodeOpus(bytes);
  EXPECT_EQ(decoded.pcmTotal, 48000);
  EXPECT_TRUE(lintra::test::descriptorIsOpen(file.fd()));
  f.engine.deactivateDevice("mic");
}

// A descriptor that refuses writes: the processing thread reports one engine error for it, the take's
// close still succeeds, and the descriptor is left open for its owner.
TEST(EngineTaps, AFailedWriteBecomesOneEngineErrorAndTheDescriptorStaysOpen) {
  struct Target {
    const char* name;
    int code;
    int err;
  };
  const Target targets[] = {
      {"full device", -502, ENOSPC}, {"pipe without reader", -504, EPIPE}, {"read-only file", -504, EBADF}};
  for (int type : {VEXA_TAP_OPUS, VEXA_TAP_AAC, VEXA_TAP_WAV_DEBUG}) {
    for (const Target& target : targets) {
      SCOPED_TRACE(std::string(target.name) + " / tap type " + std::to_string(type));
      EngineFixture f;
      Errors errors;
      f.engine.setErrorCallback(&Errors::record, &errors);
      Device dev(f, "mic", 48000);
      TempFile file;
      lintra::test::Pipe pipe;
      int fd = -1;
      switch (target.err) {
        case ENOSPC:
          fd = ::open("/dev/full", O_WRONLY);
          break;
        case EPIPE:
          fd = pipe.writeEnd;
          break;
        default:
          fd = ::open(file.path().c_str(), O_RDONLY);
          break;
      }
      ASSERT_GE(fd, 0);
      if (type == VEXA_TAP_WAV_DEBUG && target.err != EPIPE) {
        // The header is written at open: refused there.
        EXPECT_EQ(vexa_tap_open_wav_debug(&f.engine, "mic", 0, fd), -2);
        EXPECT_EQ(stateOf(f, type), 3);
      } else {
        int opened = -9;
        if (type == VEXA_TAP_OPUS) opened = vexa_tap_open_opus(&f.engine, "mic", 0, fd, 16000);
        if (type == VEXA_TAP_AAC) opened = vexa_tap_open_aac(&f.engine, "mic", 0, fd, 48000, 64000);
        if (type == VEXA_TAP_WAV_DEBUG) opened = vexa_tap_open_wav_debug(&f.engine, "mic", 0, fd);
        ASSERT_EQ(opened, 0);
        if (target.err == EPIPE) pipe.closeRead();
        dev.silence(4800, type);
        dev.play(lintra::test::sine(440, 48000, 9600, 0.3), type);
        ASSERT_TRUE(waitUntil([&] { return writeFailed(f, type); }));
        dev.silence(1920);
        // An encoded tap fails with its file, so App can tell the take holds no whole recording.
        if (type != VEXA_TAP_WAV_DEBUG) { EXPECT_EQ(stateOf(f, type), 3); }
        const auto reported = errors.snapshot();
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].code, target.code);
        EXPECT_EQ(reported[0].osCode, target.err);
        EXPECT_EQ(reported[0].origin, "VEXAMediaEngine#processDeviceAudio");
        EXPECT_EQ(reported[0].device, "mic");
      }
      int closed = -9;
      if (type == VEXA_TAP_OPUS) closed = vexa_tap_close_opus(&f.engine, "mic", 0);
      if (type == VEXA_TAP_AAC) closed = vexa_tap_close_aac(&f.engine, "mic", 0);
      if (type == VEXA_TAP_WAV_DEBUG) closed = vexa_tap_close_wav_debug(&f.engine, "mic", 0);
      EXPECT_EQ(closed, 0);
      EXPECT_LE(errors.snapshot().size(), 1u);
      EXPECT_TRUE(lintra::test::descriptorIsOpen(fd));
      if (fd != pipe.writeEnd) ::close(fd);
    }
  }
}

// A write that fails when no block is processed any more (the end of a take) is reported by the close.
TEST(EngineTaps, AFailureTheProcessingThreadNeverSawIsReportedByClose) {
  EngineFixture f;
  Errors errors;
  f.engine.setErrorCallback(&Errors::record, &errors);
  Device dev(f, "mic", 48000);
  const int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(vexa_tap_open_opus(&f.engine, "mic", 0, fd, 16000), 0);
  ASSERT_TRUE(waitUntil([&] { return writeFailed(f, VEXA_TAP_OPUS); }));
  EXPECT_TRUE(errors.snapshot().empty());
  ASSERT_EQ(vexa_tap_close_opus(&f.engine, "mic", 0), 0);
  const auto reported = errors.snapshot();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].code, -502);
  EXPECT_EQ(reported[0].osCode, ENOSPC);
  EXPECT_EQ(reported[0].origin, "VEXAMediaEngine#closeOpusTap");
  EXPECT_TRUE(lintra::test::descriptorIsOpen(fd));
  ::close(fd);
}

// The disk is full from the first page: the tap fails, the failure is reported once, and no page goes
// back to App, which would otherwise stream and submit a take its file does not hold.
TEST(EngineTaps, NoPageIsHandedBackWhenTheFileWriteFails) {
  EngineFixture f;
  Errors errors;
  f.engine.setErrorCallback(&Errors::record, &errors);
  lintra::test::PageCollector pages;
  f.engine.setPageReadyCallback(&lintra::test::PageCollector::onPage, &pages);
  Device dev(f, "mic", 48000);
  const int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(vexa_tap_open_opus(&f.engine, "mic", 0, fd, 16000), 0);
  ASSERT_TRUE(waitUntil([&] { return stateOf(f, VEXA_TAP_OPUS) == 3; }));
  dev.play(lintra::test::speechLike(48000, 48000));
  EXPECT_EQ(stateOf(f, VEXA_TAP_OPUS), 3);
  EXPECT_EQ(vexa_tap_get_bytes_written(&f.engine, "mic", 0, VEXA_TAP_OPUS), 0);
  ASSERT_EQ(vexa_tap_close_opus(&f.engine, "mic", 0), 0);
  const auto reported = errors.snapshot();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].code, -502);
  EXPECT_EQ(reported[0].osCode, ENOSPC);
  EXPECT_EQ(pages.pageCount(), 0);
  ::close(fd);
}

// The file stops taking writes mid-take: every page handed back before that reached the file, none after
// it is handed back, and the failure is reported once however many pages follow.
TEST(EngineTaps, PagesHandedBackAreThoseTheFileHolds) {
  EngineFixture f;
  Errors errors;
  f.engine.setErrorCallback(&Errors::record, &errors);
  lintra::test::PageCollector pages;
  f.engine.setPageReadyCallback(&lintra::test::PageCollector::onPage, &pages);
  Device dev(f, "mic", 48000);
  lintra::test::Pipe pipe;
  ASSERT_GE(pipe.writeEnd, 0);
  ASSERT_EQ(vexa_tap_open_opus(&f.engine, "mic", 0, pipe.writeEnd, 16000), 0);
  dev.play(lintra::test::speechLike(48000, 24000), VEXA_TAP_OPUS);
  ASSERT_TRUE(waitUntil([&] {
    return pages.pageCount() >= 4 &&
           static_cast<int64_t>(pages.snapshot().size()) ==
               vexa_tap_get_bytes_written(&f.engine, "mic", 0, VEXA_TAP_OPUS);
  }));
  std::vector<uint8_t> reached;
  ::fcntl(pipe.readEnd, F_SETFL, ::fcntl(pipe.readEnd, F_GETFL) | O_NONBLOCK);
  uint8_t buf[4096];
  for (ssize_t n; (n = ::read(pipe.readEnd, buf, sizeof buf)) > 0;) reached.insert(reached.end(), buf, buf + n);
  pipe.closeRead();

  dev.play(lintra::test::speechLike(48000, 48000));
  ASSERT_TRUE(waitUntil([&] { return stateOf(f, VEXA_TAP_OPUS) == 3; }));
  const int handedAtFailure = pages.pageCount();
  dev.play(lintra::test::speechLike(48000, 48000));
  ASSERT_EQ(vexa_tap_close_opus(&f.engine, "mic", 0), 0);
  EXPECT_EQ(pages.pageCount(), handedAtFailure) << "no page after the failure";
  const auto handed = pages.snapshot();
  EXPECT_EQ(handed, reached) << "what went back is what the file received";
  const auto ogg = lintra::test::parseOggPages(handed);
  ASSERT_TRUE(ogg.ok);
  EXPECT_FALSE(ogg.pages.back().eos());
  const auto reported = errors.snapshot();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].code, -504);
  EXPECT_EQ(reported[0].osCode, EPIPE);
}

// An encoder starved for a second loses nothing; one starved longer loses samples, and App hears of it.
template <typename T>
void starvedEncoderReportsItsLoss(int type, int opened) {
  EngineFixture f;
  Errors errors;
  f.engine.setErrorCallback(&Errors::record, &errors);
  Device dev(f, "mic", 48000);
  TempFile file;
  if (type == VEXA_TAP_OPUS) { ASSERT_EQ(vexa_tap_open_opus(&f.engine, "mic", 0, file.fd(), 16000), opened); }
  if (type == VEXA_TAP_AAC) { ASSERT_EQ(vexa_tap_open_aac(&f.engine, "mic", 0, file.fd(), 48000, 64000), opened); }
  const auto tap = std::dynamic_pointer_cast<T>(tapOf(f, type));
  ASSERT_TRUE(tap);
  // A starved encoder: its thread is stopped while the tap keeps taking input from the chain.
  tap->close();
  tap->state.store(1);
  const std::vector<float> block(480, 0.2f);
  size_t handed = 0;
  for (; handed < 48000; handed += 480) ASSERT_EQ(tap->write(block.data(), 480), 0);
  EXPECT_EQ(tap->droppedInput(), 0u);
  dev.silence(480);  // one block through the chain: nothing to report yet
  EXPECT_TRUE(errors.snapshot().empty());
  for (int i = 0; i < 100; ++i) tap->write(block.data(), 480);
  const uint64_t lost = tap->droppedInput();
  EXPECT_GT(lost, 0u);
  dev.silence(480);
  const auto reported = errors.snapshot();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].code, -603);
  EXPECT_EQ(static_cast<uint64_t>(reported[0].osCode), tap->droppedInput());
  EXPECT_EQ(reported[0].origin, "VEXAMediaEngine#tapInput");
  tap->state.store(0);
}

TEST(EngineTaps, AStarvedEncoderLosesNothingForASecondAndReportsWhatItLosesAfter) {
  {
    SCOPED_TRACE("opus");
    starvedEncoderReportsItsLoss<lintra::OpusTap>(VEXA_TAP_OPUS, 0);
  }
  {
    SCOPED_TRACE("aac");
    starvedEncoderReportsItsLoss<lintra::AacTap>(VEXA_TAP_AAC, 0);
  }
}

// Amplitude of the sine at `frequency` in x[from, to) (a least-squares fit).
double toneAmplitude(const std::vector<float>& x, double rate, double frequency, size_t from, size_t to) {
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  for (size_t i = from; i < to; ++i) {
    const double w = 2.0 * M_PI * frequency * static_cast<double>(i) / rate;
    const double sn = std::sin(w), cs = std::cos(w);
    ss += sn * sn; cc += cs * cs; sc += sn * cs; ys += x[i] * sn; yc += x[i] * cs;
  }
  const double det = ss * cc - sc * sc;
  return std::hypot((ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det);
}

// A sibilant's energy above 8 kHz must not come back folded into a 16 kHz take: a 9 kHz tone beside a
// 1 kHz one is recorded from the 48 kHz bus, the file decoded, and the 7 kHz alias looked for.
TEST(EngineTaps, ATakeAt16kHzCarriesNoAliasOfA9kHzTone) {
  EngineFixture f;
  Device dev(f, "mic", 48000);
  TempFile file;
  ASSERT_EQ(vexa_tap_open_opus(&f.engine, "mic", 0, file.fd(), 16000), 0);
  const auto speech = lintra::test::sine(1000, 48000, 96000, 0.1);
  const auto hiss = lintra::test::sine(9000, 48000, 96000, 0.3);
  std::vector<float> signal(96000);
  for (size_t i = 0; i < signal.size(); ++i) signal[i] = speech[i] + hiss[i];
  dev.play(signal, VEXA_TAP_OPUS);
  ASSERT_EQ(vexa_tap_close_opus(&f.engine, "mic", 0), 0);
  const auto decoded = lintra::test::decodeOpus(file.bytes());
  ASSERT_TRUE(decoded.opened);
  ASSERT_GE(decoded.samples.size(), 90000u);
  const size_t from = 24000, to = decoded.samples.size() - 4800;
  EXPECT_NEAR(20.0 * std::log10(toneAmplitude(decoded.samples, 48000, 1000, from, to) / 0.1), 0.0, 1.0);
  const double aliasDb = 20.0 * std::log10(toneAmplitude(decoded.samples, 48000, 7000, from, to) / 0.3);
  EXPECT_LT(aliasDb, -60.0);
}

TEST(EngineTaps, TheEngineClosesTapsLeftOpenWhenItGoes) {
  TempFile file;
  {
    EngineFixture f;
    Device dev(f, "mic", 48000);
    ASSERT_EQ(vexa_tap_open_opus(&f.engine, "mic", 0, file.fd(), 16000), 0);
    dev.play(lintra::test::speechLike(48000, 9600), VEXA_TAP_OPUS);
  }
  const auto ogg = lintra::test::parseOggPages(file.bytes());
  ASSERT_TRUE(ogg.ok);
  EXPECT_TRUE(ogg.pages.back().eos());
  EXPECT_TRUE(lintra::test::descriptorIsOpen(file.fd()));
}

}  // namespace
