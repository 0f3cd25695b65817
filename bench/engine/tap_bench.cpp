// Cost and delay of the Ogg/Opus recorder, in one run:
//  - the tap's encoding speed as a multiple of real time per channel (resampling, encoding, paging and
//    writing to /dev/null on the tap's own threads), for one tap and for four running at once, beside a
//    direct libopus encode of the same audio with the same settings;
//  - the delay from ingest to the page-ready callback, with the engine's own threads fed in real time.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <opus_multistream.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "native/engine/opus_tap.h"
#include "platform/signal/resampler.h"
#include "native/engine/vexa_engine.h"
#include "native/engine/vexa_tap_api.h"
#include "bench/benchmark_runs.h"

namespace {

// Ogg Opus granule positions count at 48 kHz whatever the encoder's rate, so with this source rate
// Latency can read a granule as an input sample index without scaling. The 480-sample blocks below
// are 10 ms for the same reason; another rate would upset both.
constexpr int kSourceRate = 48000;
// Length of the shared audio and the numerator of the speed counters. It also has to cover the 4
// seconds that BM_IngestToPageCallback plays out of source().
constexpr double kSeconds = 10.0;

// Sums eight harmonics of a pitch that swings between 110 and 170 Hz, under an envelope that moves
// between 0.1 and 1.0 four times a second. The harmonic weights 1/h add up to about 2.72, so the
// peak stays below 0.18 x 2.72 = 0.49 and cannot clip.
std::vector<float> speechLike(double rate, size_t count) {
  std::vector<float> out(count);
  double phase = 0.0;
  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate;
    // The phase is accumulated sample by sample because the pitch varies; multiplying the current
    // pitch by t would make the frequency swing grow with time.
    phase += 2 * M_PI * (140.0 + 30.0 * std::sin(2 * M_PI * 3.0 * t)) / rate;
    double v = 0.0;
    for (int h = 1; h <= 8; ++h) v += std::sin(h * phase) / h;
    out[i] = static_cast<float>(0.18 * (0.55 + 0.45 * std::sin(2 * M_PI * 4.0 * t)) * v);
  }
  return out;
}

// Built on the first call and shared after that. Callers fetch it before their timing matters, so
// the synthesis does not count as encoding time or delay the paced feed.
const std::vector<float>& source() {
  static const std::vector<float> audio = speechLike(kSourceRate, static_cast<size_t>(kSeconds * kSourceRate));
  return audio;
}

// The same audio at the target rate, through the engine's converter, for the direct encode.
std::vector<float> atRate(int rate) {
  if (rate == kSourceRate) return source();
  lintra::ResamplerPtr converter(resampler_create(kSourceRate, rate));
  // Room for the expected output plus slack: at 16 kHz, 480000 x 16000 / 48000 + 4096 = 164096
  // samples. The final resize cuts it to what the converter really produced.
  std::vector<float> out(source().size() * rate / kSourceRate + 4096);
  size_t written = 0;
  for (size_t at = 0; at < source().size(); at += 1024) {
    int produced = 0;
    const int n = static_cast<int>(std::min<size_t>(1024, source().size() - at));
    resampler_process(converter.get(), source().data() + at, n, out.data() + written,
                      static_cast<int>(out.size() - written), &produced);
    written += static_cast<size_t>(produced);
  }
  out.resize(written);
  return out;
}

// Whole takes through running taps, as the processing thread hands them over (480-sample blocks), never
// faster than each tap's encoder takes them.
void BM_OpusTap(benchmark::State& state) {
  const int targetRate = static_cast<int>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  const int devNull = ::open("/dev/null", O_WRONLY);
  const auto& audio = source();
  for (auto _ : state) {
    std::vector<std::unique_ptr<lintra::OpusTap>> taps;
    for (int c = 0; c < channels; ++c) {
      taps.push_back(std::make_unique<lintra::OpusTap>(devNull, kSourceRate, targetRate, c));
      taps.back()->open();
    }
    for (size_t at = 0; at < audio.size(); at += 480) {
      const int n = static_cast<int>(std::min<size_t>(480, audio.size() - at));
      // The backlog is at most 7712 samples before a write and so at most 8192 after it. Taps are
      // fed in step, so the slowest one holds back the others and sets the pace of the run.
      for (auto& tap : taps) {
        while (tap->samplesReceived() - tap->samplesConsumed() > 8192 - 480) std::this_thread::yield();
        tap->write(audio.data() + at, n);
      }
    }
    // Closing is inside the timed loop, so whatever work it does counts. The taps are also
    // destroyed at the end of each iteration, before the descriptor they share is closed.
    for (auto& tap : taps) tap->close();
  }
  ::close(devNull);
  // kIsRate divides by the elapsed time: 20 iterations of 10 s audio in 2 s give 100 x real time.
  // The channel count is left out on purpose of the name: this is the speed of each channel while
  // all run, and printSummary multiplies it for the total.
  state.counters["x_realtime_per_channel"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// UseRealTime matters here because the taps work on their own threads, which the CPU time of the
// benchmark thread would miss. It also adds "/real_time" to the name, which the keys in
// printSummary include.
BENCHMARK(BM_OpusTap)
    ->ArgNames({"target", "channels"})
    ->Args({16000, 1})
    ->Args({16000, 4})
    ->Args({48000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The reference: libopus alone on the same audio at the target rate, with the tap's settings.
void BM_DirectLibopus(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const auto audio = atRate(rate);
  // One 20 ms frame: 320 samples at 16 kHz, 960 at 48 kHz.
  const int frame = rate / 50;
  std::vector<unsigned char> packet(4096);
  for (auto _ : state) {
    // A new encoder for each iteration, so no state carries over and its creation is timed, as the
    // taps' creation is in BM_OpusTap.
    int error = 0;
    const unsigned char mapping[1] = {0};
    OpusMSEncoder* encoder = opus_multistream_encoder_create(rate, 1, 1, 0, mapping, OPUS_APPLICATION_AUDIO, &error);
    opus_multistream_encoder_ctl(encoder, OPUS_SET_BITRATE(64000));
    opus_multistream_encoder_ctl(encoder, OPUS_SET_VBR(1));
    // Encodes whole frames only; a remainder shorter than 20 ms is left out.
    for (size_t at = 0; at + static_cast<size_t>(frame) <= audio.size(); at += static_cast<size_t>(frame)) {
      benchmark::DoNotOptimize(opus_multistream_encode_float(encoder, audio.data() + at, frame, packet.data(), 4096));
    }
    opus_multistream_encoder_destroy(encoder);
  }
  state.counters["x_realtime_per_channel"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DirectLibopus)->ArgName("rate")->Arg(16000)->Arg(48000)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- ingest to page callback ------------------------------------------------------------------------------

struct Latency {
  using Clock = std::chrono::steady_clock;
  std::mutex mutex;
  std::vector<Clock::time_point> blockTimes;  // ingest time of each 480-frame block
  std::vector<double> pageDelaysMs;           // from the ingest of the page's newest sample
  std::vector<double> oldestSampleDelaysMs;   // from the ingest of its oldest sample
  int preSkip = 0;
  int blockFrames = 480;

  // Byte 26 of an Ogg page is the number of lacing values, which start at byte 27. A value below
  // 255 ends a packet: 255, 40, 160 is two packets, of 295 and 160 bytes. A packet that runs on
  // into the next page is not counted.
  static int countPackets(const uint8_t* page) {
    int packets = 0;
    for (int s = 0; s < page[26]; ++s) packets += page[27 + s] < 255 ? 1 : 0;
    return packets;
  }

  static void onPage(void* context, const char*, int, const uint8_t* page, size_t length) {
    auto* self = static_cast<Latency*>(context);
    // Taken before the lock, so waiting for the feeding thread does not add to the delay.
    const auto now = Clock::now();
    if (length < 27 || (page[5] & 4) != 0) return;  // the end of the take comes from close, not from audio
    // The granule position is eight little-endian bytes from offset 6, hence the loop from the
    // highest byte down. A page on which no packet ends carries -1 and is dropped by the same test
    // as the header pages.
    int64_t granule = 0;
    for (int i = 7; i >= 0; --i) granule = (granule << 8) | page[6 + i];
    if (granule <= 0) return;  // header pages
    // The page's newest audio: its granule position less the encoder's delay, in 48 kHz input samples.
    const int64_t sample = granule - self->preSkip;
    std::lock_guard<std::mutex> lock(self->mutex);
    const int packets = countPackets(page);
    // With a pre-skip of 312, a page of 50 packets at granule 48000 ends at sample 47688: its
    // newest sample, 47687, lies in block 99. Going back 50 x 960 samples gives -312, which is
    // clamped to block 0.
    const size_t newest = static_cast<size_t>(std::max<int64_t>(sample - 1, 0)) / self->blockFrames;
    const size_t oldest = static_cast<size_t>(std::max<int64_t>(sample - 960 * packets, 0)) / self->blockFrames;
    // One check covers both lookups, since a page that completes a packet has its oldest block no
    // later than its newest.
    if (newest >= self->blockTimes.size()) return;
    self->pageDelaysMs.push_back(std::chrono::duration<double, std::milli>(now - self->blockTimes[newest]).count());
    self->oldestSampleDelaysMs.push_back(
        std::chrono::duration<double, std::milli>(now - self->blockTimes[oldest]).count());
  }
};

void BM_IngestToPageCallback(benchmark::State& state) {
  constexpr double kPlaySeconds = 4.0;
  // Declared outside the loop, and so before the engine, because the engine holds a pointer to it
  // for the callback and must be gone first.
  Latency latency;
  double mean = 0.0, worst = 0.0, p95 = 0.0, oldestMean = 0.0;
  for (auto _ : state) {
    lintra::EngineOptions options;
    options.console = [](lintra::ConsoleLevel, std::string_view) {};
    lintra::VEXAEngine engine(options);
    engine.setWaveformCallback([](void*, const char*, int, int, int64_t) {}, nullptr);
    engine.setPageReadyCallback(&Latency::onPage, &latency);
    engine.setMasterBusRate(kSourceRate);
    engine.registerDevice("bench", kSourceRate, 1, 2);
    engine.activateDevice("bench");
    engine.activateChannel("bench", 0);
    const int devNull = ::open("/dev/null", O_WRONLY);
    vexa_tap_open_opus(&engine, "bench", 0, devNull, 16000);
    {
      // The pre-skip has to be in place before any audio is fed, as onPage subtracts it from each
      // granule. The inner scope drops this reference to the tap before the feed starts.
      auto tap = std::dynamic_pointer_cast<lintra::OpusTap>(engine.getChannel("bench", 0)->taps.firstOfType(1));
      latency.preSkip = tap->preSkip();
    }
    const auto& audio = source();
    const size_t blocks = static_cast<size_t>(kPlaySeconds * kSourceRate) / 480;
    latency.blockTimes.reserve(blocks);
    auto next = Latency::Clock::now();
    for (size_t b = 0; b < blocks; ++b) {
      // Sleeping until an absolute time keeps the average pace at one block per 10 ms; a late
      // wake-up does not push back the blocks after it.
      std::this_thread::sleep_until(next);
      {
        // The time is stored before the block is ingested, so it is there when a page holding that
        // block arrives. The lock is released before ingestAudio, leaving it free for the
        // callback.
        std::lock_guard<std::mutex> lock(latency.mutex);
        latency.blockTimes.push_back(Latency::Clock::now());
      }
      engine.ingestAudio("bench", audio.data() + b * 480, 480, VEXA_LAYOUT_FLOAT_INTERLEAVED);
      next += std::chrono::microseconds(10000);
    }
    vexa_tap_close_opus(&engine, "bench", 0);
    engine.deactivateDevice("bench");
    ::close(devNull);
    std::vector<double> delays;
    {
      std::lock_guard<std::mutex> lock(latency.mutex);
      delays = latency.pageDelaysMs;
      // Both delay lists grow together in onPage, so one size serves both means. With no pages the
      // loop does not run and nothing is divided by zero.
      for (double d : latency.oldestSampleDelaysMs) oldestMean += d / static_cast<double>(delays.size());
    }
    if (!delays.empty()) {
      std::sort(delays.begin(), delays.end());
      for (double d : delays) mean += d / static_cast<double>(delays.size());
      worst = delays.back();
      // Index rounded down in the sorted delays: for 200 pages, 0.95 x 199 = 189.05 picks element
      // 189.
      p95 = delays[static_cast<size_t>(0.95 * static_cast<double>(delays.size() - 1))];
    }
    state.counters["pages"] = static_cast<double>(delays.size());
  }
  state.counters["latency_mean_ms"] = mean;
  state.counters["latency_p95_ms"] = p95;
  state.counters["latency_max_ms"] = worst;
  state.counters["oldest_sample_mean_ms"] = oldestMean;
}
// Exactly one iteration: the sums and blockTimes live outside the loop, while a second take would
// count its granules from zero again. The setting also puts "/iterations:1" in the name that
// printSummary looks up.
BENCHMARK(BM_IngestToPageCallback)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Skips aggregates such as the mean over repetitions. With repetitions the last run of a
      // name replaces the earlier ones.
      if (run.run_type != Run::RT_Iteration) continue;
      std::map<std::string, double> values;
      for (const auto& [name, counter] : run.counters) values[name] = counter.value;
      counters[run.benchmark_name()] = values;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Returns 0 for a benchmark or counter that was not recorded, for instance one filtered out on
  // the command line; printSummary relies on that to skip rows.
  double get(const std::string& benchmark, const std::string& counter) const {
    const auto it = counters.find(benchmark);
    if (it == counters.end()) return 0.0;
    const auto c = it->second.find(counter);
    return c == it->second.end() ? 0.0 : c->second;
  }
  std::map<std::string, std::map<std::string, double>> counters;
};

void printSummary(const CollectingReporter& r) {
  std::printf(
      "\nOpus recorder encoding speed, multiple of real time per channel (%.0f s of speech-like audio at "
      "%d Hz):\n",
      kSeconds, kSourceRate);
  for (int target : {16000, 48000}) {
    const double direct =
        r.get("BM_DirectLibopus/rate:" + std::to_string(target) + "/real_time", "x_realtime_per_channel");
    for (int channels : {1, 4}) {
      const std::string key =
          "BM_OpusTap/target:" + std::to_string(target) + "/channels:" + std::to_string(channels) + "/real_time";
      const double tap = r.get(key, "x_realtime_per_channel");
      // Drops combinations without a result, such as 48000 Hz with 4 channels, which BM_OpusTap
      // does not register.
      if (tap <= 0.0) continue;
      std::printf(
          "  tap %5d Hz, %d channel(s) at once: %8.1f x real time per channel (%8.1f for all)   direct "
          "libopus on the same audio: %8.1f x   tap/direct %.2f\n",
          target, channels, tap, tap * channels, direct, direct > 0.0 ? tap / direct : 0.0);
    }
  }
  const std::string latency = "BM_IngestToPageCallback/iterations:1/real_time";
  // Printed even if the latency benchmark did not run, in which case the figures are all zero.
  std::printf(
      "\nIngest to page-ready callback, engine threads fed in real time (48 kHz in, 16 kHz Opus):\n"
      "  from the ingest of a page's newest sample: mean %.1f ms, 95th percentile %.1f ms, worst %.1f ms "
      "over %.0f pages\n"
      "  from the ingest of its oldest sample: mean %.1f ms\n"
      "  (after its newest sample a page waits for two more 20 ms frames, the packet held back and the one "
      "that releases it, for the encoder's 6.5 ms look-ahead and for the 10 ms processing block)\n",
      r.get(latency, "latency_mean_ms"), r.get(latency, "latency_p95_ms"), r.get(latency, "latency_max_ms"),
      r.get(latency, "pages"), r.get(latency, "oldest_sample_mean_ms"));
}

}  // namespace

int main(int argc, char** argv) {
  return lintra::bench::runBenchmarks<CollectingReporter>(argc, argv, printSummary);
}
