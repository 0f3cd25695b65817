// Cost of the engine's audio path, in one run:
//  - one 10 ms block through the whole chain at 48 kHz (and from a 44.1 kHz device) for 1, 8 and 32
//    channels, with gain, auto gain, compressor, limiter, waveform, scope and raw collection on, as a
//    fraction of the block's real-time budget;
//  - the polyphase resampler beside libsamplerate, speexdsp and soxr on the same input: steady-state
//    throughput, passband flatness and rejection beyond the lower Nyquist frequency, each measured here on
//    every converter. The mark to beat: faster than speexdsp quality 5 at equal or better rejection, and
//    a block at most 1.5 x soxr HQ's;
//  - the time to create a converter for every rate pair the engine meets, the first one of a pair (its
//    filter bank built) and the later ones (the bank shared); the mark: under 0.2 ms.

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/signal/resampler.h"
#include "native/engine/vexa_engine.h"
#include "bench/benchmark_runs.h"

namespace {

std::vector<float> tone(double frequency, double rate, size_t count, double amplitude = 0.5) {
  std::vector<float> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * i / rate));
  return out;
}

// --- block chain -------------------------------------------------------------------------------------------

void noWaveform(void*, const char*, int, int, int64_t) {}

void BM_DeviceBlock(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const int rate = static_cast<int>(state.range(1));
  lintra::EngineOptions options;
  options.processingThreads = false;
  options.console = [](lintra::ConsoleLevel, std::string_view) {};
  lintra::VEXAEngine engine(options);
  engine.setWaveformCallback(&noWaveform, nullptr);
  engine.registerDevice("bench", rate, channels, 2);
  engine.activateDevice("bench");
  float sink[16];
  for (int c = 0; c < channels; ++c) {
    engine.activateChannel("bench", c);
    vexa_channel_set_gain(&engine, "bench", c, 3.0f);
    vexa_channel_set_autogain_enabled(&engine, "bench", c, 1);
    vexa_channel_set_compressor_enabled(&engine, "bench", c, 1);
    engine.pollRawSamples("bench", c, sink, 16);  // starts raw collection
  }
  const int frames = rate / 100;
  std::vector<std::vector<float>> planes;
  std::vector<const float*> pointers;
  for (int c = 0; c < channels; ++c) planes.push_back(tone(300.0 + 50 * c, rate, static_cast<size_t>(frames), 0.3));
  for (auto& p : planes) pointers.push_back(p.data());
  std::vector<float> drain(static_cast<size_t>(frames) * 4);
  for (auto _ : state) {
    engine.ingestAudio("bench", pointers.data(), frames, 2);
    benchmark::DoNotOptimize(engine.pumpOnce("bench"));
    // The application's raw-sample poll, so the ring keeps collecting (counted in the cost).
    for (int c = 0; c < channels; ++c) engine.pollRawSamples("bench", c, drain.data(), static_cast<int>(drain.size()));
  }
}
BENCHMARK(BM_DeviceBlock)
    ->ArgNames({"channels", "rate"})
    ->Args({1, 48000})->Args({8, 48000})->Args({32, 48000})
    ->Args({1, 44100})->Args({8, 44100})->Args({32, 44100})
    ->Unit(benchmark::kMicrosecond);

// --- resamplers --------------------------------------------------------------------------------------------

// A converter's stream: takes a chunk of input and writes what it produces; the count written.
using Feed = std::function<size_t(const float* in, int count, float* out, size_t capacity)>;
// Builds a converter's state for a rate pair (once, outside any timed loop) and returns its stream.
using Opener = std::function<Feed(int inRate, int outRate)>;

Feed openVexa(int inRate, int outRate) {
  std::shared_ptr<ResamplerContext> ctx(resampler_create(inRate, outRate), lintra::ResamplerDeleter{});
  return [ctx](const float* in, int count, float* out, size_t capacity) {
    int produced = 0;
    resampler_process(ctx.get(), in, count, out, static_cast<int>(capacity), &produced);
    return static_cast<size_t>(produced);
  };
}

Opener libsamplerate(int type) {
  return [type](int inRate, int outRate) -> Feed {
    int error = 0;
    std::shared_ptr<SRC_STATE> src(src_new(type, 1, &error), &src_delete);
    const double ratio = static_cast<double>(outRate) / inRate;
    return [src, ratio](const float* in, int count, float* out, size_t capacity) {
      SRC_DATA data{};
      data.data_in = in;
      data.input_frames = count;
      data.data_out = out;
      data.output_frames = static_cast<long>(capacity);
      data.src_ratio = ratio;
      src_process(src.get(), &data);
      return static_cast<size_t>(data.output_frames_gen);
    };
  };
}

Opener speexdsp(int quality) {
  return [quality](int inRate, int outRate) -> Feed {
    int error = 0;
    std::shared_ptr<SpeexResamplerState> st(
        speex_resampler_init(1, static_cast<spx_uint32_t>(inRate), static_cast<spx_uint32_t>(outRate), quality, &error),
        &speex_resampler_destroy);
    return [st](const float* in, int count, float* out, size_t capacity) {
      auto inLength = static_cast<spx_uint32_t>(count);
      auto outLength = static_cast<spx_uint32_t>(capacity);
      speex_resampler_process_float(st.get(), 0, in, &inLength, out, &outLength);
      return static_cast<size_t>(outLength);
    };
  };
}

Opener soxrHq() {
  return [](int inRate, int outRate) -> Feed {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    std::shared_ptr<soxr> st(soxr_create(inRate, outRate, 1, &error, &io, &quality, nullptr), &soxr_delete);
    return [st](const float* in, int count, float* out, size_t capacity) {
      size_t used = 0, produced = 0;
      soxr_process(st.get(), in, static_cast<size_t>(count), &used, out, capacity, &produced);
      return produced;
    };
  };
}

// The whole signal through a stream in 480-sample chunks, as the engine feeds it.
size_t feedAll(const Feed& feed, const std::vector<float>& in, std::vector<float>& out) {
  size_t written = 0;
  for (size_t at = 0; at < in.size(); at += 480) {
    const int n = static_cast<int>(std::min<size_t>(480, in.size() - at));
    written += feed(in.data() + at, n, out.data() + written, out.size() - written);
  }
  return written;
}

struct Candidate {
  const char* name;
  Opener open;
};

// A fresh converter's output for a whole signal (for the quality measurements).
std::vector<float> convert(const Candidate& c, const std::vector<float>& in, int inRate, int outRate) {
  std::vector<float> out(in.size() * static_cast<size_t>(outRate) / static_cast<size_t>(inRate) + 4096);
  out.resize(feedAll(c.open(inRate, outRate), in, out));
  return out;
}

const std::vector<Candidate>& candidates() {
  static const std::vector<Candidate> all = {
      {"vexa-polyphase", &openVexa},
      {"src-sinc-fastest", libsamplerate(SRC_SINC_FASTEST)},
      {"src-sinc-medium", libsamplerate(SRC_SINC_MEDIUM_QUALITY)},
      {"speexdsp-q3", speexdsp(3)},
      {"speexdsp-q5", speexdsp(5)},
      {"soxr-hq", soxrHq()},
  };
  return all;
}

void BM_Resampler(benchmark::State& state) {
  const Candidate& candidate = candidates()[static_cast<size_t>(state.range(0))];
  const int inRate = static_cast<int>(state.range(1));
  const int outRate = static_cast<int>(state.range(2));
  const auto input = tone(997, inRate, static_cast<size_t>(inRate));  // one second, the same for everyone
  // Steady state: the converter is built once, as the engine builds it at activation.
  const Feed feed = candidate.open(inRate, outRate);
  std::vector<float> out(input.size() * static_cast<size_t>(outRate) / static_cast<size_t>(inRate) + 4096);
  for (auto _ : state) benchmark::DoNotOptimize(feedAll(feed, input, out));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(input.size()));
  state.SetLabel(candidate.name);
}
BENCHMARK(BM_Resampler)
    ->ArgNames({"impl", "in", "out"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {48000}, {16000}})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {44100}, {48000}})
    ->Unit(benchmark::kMillisecond);

// Level in dB of a converter's output for a tone of the given frequency, relative to the input level.
double toneGainDb(const Candidate& c, int inRate, int outRate, double frequency) {
  const auto input = tone(frequency, inRate, static_cast<size_t>(inRate) / 2, 0.5);
  const auto out = convert(c, input, inRate, outRate);
  const size_t skip = out.size() / 4;
  double sum = 0.0;
  for (size_t i = skip; i < out.size(); ++i) sum += static_cast<double>(out[i]) * out[i];
  const double rms = std::sqrt(sum / static_cast<double>(out.size() - skip));
  return 20.0 * std::log10(std::max(rms, 1e-12) / (0.5 / std::sqrt(2.0)));
}

// Level in dB, relative to the input tone, of the output's content at one frequency (Hann-windowed
// Goertzel over the settled part).
double levelAtDb(const std::vector<float>& out, int rate, double frequency) {
  const size_t skip = out.size() / 4;
  const size_t n = out.size() - skip;
  const double w = 2 * M_PI * frequency / rate;
  double s1 = 0.0, s2 = 0.0, windowSum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1));
    windowSum += hann;
    const double s0 = out[skip + i] * hann + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
  const double amplitude = 2.0 * std::sqrt(std::max(power, 0.0)) / windowSum;
  return 20.0 * std::log10(std::max(amplitude, 1e-12) / 0.5);
}

struct Quality {
  double passbandRippleDb;        // worst deviation from 0 dB up to 0.9 of the lower Nyquist frequency
  double stopbandFromNyquistDb;   // worst alias (down) or image (up) from the lower Nyquist frequency on
  double stopbandFromHalfRateDb;  // the same past the transition band (from 0.75 x the output rate down;
                                  // for tones up to 0.45 x the input rate up)
  double alias9kDb;               // down only: what a 9 kHz tone leaves in the output
};

// Downward: tones above the output's Nyquist rate must not fold back in (all output is alias).
// Upward: tones near the input's Nyquist rate must not leave an image at inRate - f in the output.
Quality measure(const Candidate& run, int inRate, int outRate) {
  Quality q{0.0, -400.0, -400.0, -400.0};
  const double nyquist = std::min(inRate, outRate) / 2.0;
  for (double f = 100; f <= 0.9 * nyquist; f += 100) {
    q.passbandRippleDb = std::max(q.passbandRippleDb, std::fabs(toneGainDb(run, inRate, outRate, f)));
  }
  if (outRate < inRate) {
    for (double f = nyquist + 25; f < inRate / 2.0 - 100; f += 125) {
      const double level = toneGainDb(run, inRate, outRate, f);
      q.stopbandFromNyquistDb = std::max(q.stopbandFromNyquistDb, level);
      if (f >= 0.75 * outRate) q.stopbandFromHalfRateDb = std::max(q.stopbandFromHalfRateDb, level);
    }
    if (inRate / 2.0 > 9000 && outRate / 2.0 < 9000) q.alias9kDb = toneGainDb(run, inRate, outRate, 9000);
  } else {
    for (double f = inRate - outRate / 2.0 + 100; f < inRate / 2.0 - 50; f += 100) {
      const auto out = convert(run, tone(f, inRate, static_cast<size_t>(inRate) / 2, 0.5), inRate, outRate);
      const double level = levelAtDb(out, outRate, inRate - f);
      q.stopbandFromNyquistDb = std::max(q.stopbandFromNyquistDb, level);
      if (f <= 0.45 * inRate) q.stopbandFromHalfRateDb = std::max(q.stopbandFromHalfRateDb, level);
    }
  }
  return q;
}

// Median time of creating and destroying one converter, in ms: with its bank built afresh each time
// (`first`), or shared with the converters before it.
double creationMs(int inRate, int outRate, bool first) {
  std::vector<double> times;
  for (int i = 0; i < 31; ++i) {
    if (first) lintra::resamplerForgetBanks();
    const auto t = std::chrono::steady_clock::now();
    lintra::ResamplerPtr ctx(resampler_create(inRate, outRate));
    benchmark::DoNotOptimize(ctx.get());
    ctx.reset();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double soxrCreationMs(int inRate, int outRate) {
  std::vector<double> times;
  for (int i = 0; i < 31; ++i) {
    const auto t = std::chrono::steady_clock::now();
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_t st = soxr_create(inRate, outRate, 1, nullptr, &io, &quality, nullptr);
    benchmark::DoNotOptimize(st);
    soxr_delete(st);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.benchmark_name();
      seconds[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      labels[name] = run.report_label;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
  std::map<std::string, std::string> labels;
};

void printSummary(const CollectingReporter& reporter) {
  std::printf("\nPer-block cost of the channel chain (all stages on), as a fraction of the 10 ms budget:\n");
  for (int rate : {48000, 44100}) {
    for (int channels : {1, 8, 32}) {
      const std::string key =
          "BM_DeviceBlock/channels:" + std::to_string(channels) + "/rate:" + std::to_string(rate);
      const auto it = reporter.seconds.find(key);
      if (it == reporter.seconds.end()) continue;
      std::printf("  %5d Hz device, %2d channel(s): %8.2f us per block = %.4f of real time (%.5f per channel)\n",
                  rate, channels, it->second * 1e6, it->second / 0.010, it->second / 0.010 / channels);
    }
  }
  std::printf("\nCreating a converter (median of 31; mark: under 0.2 ms):\n");
  for (auto [inRate, outRate] : {std::pair{44100, 48000}, std::pair{48000, 44100}, std::pair{48000, 16000},
                                 std::pair{44100, 16000}}) {
    std::printf("  %5d -> %5d Hz: %.4f ms (first of its pair, bank built: %.3f ms; soxr HQ %.3f ms)\n", inRate,
                outRate, creationMs(inRate, outRate, false), creationMs(inRate, outRate, true),
                soxrCreationMs(inRate, outRate));
  }
  std::printf("\nResamplers on the same one-second 997 Hz input, in 480-sample chunks:\n");
  for (auto [inRate, outRate] : {std::pair{48000, 16000}, std::pair{44100, 48000}}) {
    std::printf("  %d -> %d Hz\n", inRate, outRate);
    std::vector<Quality> qualities;
    for (const Candidate& c : candidates()) qualities.push_back(measure(c, inRate, outRate));
    double ours = 0.0;
    const std::string soxrKey = "BM_Resampler/impl:" + std::to_string(candidates().size() - 1) + "/in:" +
                                std::to_string(inRate) + "/out:" + std::to_string(outRate);
    for (size_t i = 0; i < candidates().size(); ++i) {
      const std::string key = "BM_Resampler/impl:" + std::to_string(i) + "/in:" + std::to_string(inRate) +
                              "/out:" + std::to_string(outRate);
      const auto it = reporter.seconds.find(key);
      if (it == reporter.seconds.end()) continue;
      if (i == 0) ours = it->second;
      const double msps = inRate / it->second / 1e6;
      char past[32], alias[32];
      if (qualities[i].stopbandFromHalfRateDb > -399.0) {
        std::snprintf(past, sizeof past, "%7.1f dB", qualities[i].stopbandFromHalfRateDb);
      } else {
        std::snprintf(past, sizeof past, "%10s", "n/a");
      }
      if (qualities[i].alias9kDb > -399.0) {
        std::snprintf(alias, sizeof alias, "%7.1f dB", qualities[i].alias9kDb);
      } else {
        std::snprintf(alias, sizeof alias, "%10s", "n/a");
      }
      std::printf("    %-17s %6.1f Msamples/s (%6.1f x real time)  polyphase/this throughput %5.2f  passband ripple"
                  " %.3f dB  beyond Nyquist: worst %7.1f dB, past the transition %s, 9 kHz alias %s\n",
                  candidates()[i].name, msps, 1.0 / it->second, ours > 0.0 ? it->second / ours : 1.0,
                  qualities[i].passbandRippleDb, qualities[i].stopbandFromNyquistDb, past, alias);
    }
    if (const auto soxrIt = reporter.seconds.find(soxrKey); soxrIt != reporter.seconds.end() && ours > 0.0)
      std::printf("    block cost of the polyphase converter against soxr HQ: %.2fx (mark: at most 1.5x)\n",
                  ours / soxrIt->second);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return lintra::bench::runBenchmarks<CollectingReporter>(argc, argv, printSummary);
}
