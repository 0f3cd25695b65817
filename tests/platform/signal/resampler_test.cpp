#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/signal/resampler.h"
#include "tests/platform/signal/signal_test_support.h"

namespace {

using lintra::ResamplerPtr;

int run(ResamplerContext* ctx, const float* in, int n, std::vector<float>& out) {
  std::vector<float> buffer(static_cast<size_t>(n) * 4 + 64);
  int produced = -1;
  EXPECT_EQ(resampler_process(ctx, in, n, buffer.data(), static_cast<int>(buffer.size()), &produced), 0);
  out.insert(out.end(), buffer.begin(), buffer.begin() + produced);
  return produced;
}

TEST(Resampler, RefusesBadRatesAndNullPointers) {
  EXPECT_EQ(resampler_create(0, 48000), nullptr);
  EXPECT_EQ(resampler_create(44100, -1), nullptr);
  ResamplerPtr ctx(resampler_create(48000, 16000));
  ASSERT_NE(ctx, nullptr);
  float in[4] = {}, out[4];
  int count = 7;
  EXPECT_EQ(resampler_process(ctx.get(), in, 4, nullptr, 4, &count), -1);
  EXPECT_EQ(resampler_process(ctx.get(), nullptr, 4, out, 4, &count), -1);
  EXPECT_EQ(resampler_process(nullptr, in, 4, out, 4, &count), -1);
  EXPECT_EQ(resampler_process(ctx.get(), in, 4, out, 4, nullptr), -1);
}

TEST(Resampler, EqualRatesCopyUpToTheCapacity) {
  ResamplerPtr ctx(resampler_create(16000, 16000));
  const float in[5] = {0.1f, -0.2f, 0.3f, 2.0f, 0.5f};
  float out[3];
  int count = 0;
  ASSERT_EQ(resampler_process(ctx.get(), in, 5, out, 3, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_FLOAT_EQ(out[2], 0.3f);
}

TEST(Resampler, DownTo16kGivesTheExactCounts) {
  const auto input = lintra::test::sine(440, 48000, 144000);
  {
    ResamplerPtr ctx(resampler_create(48000, 16000));
    std::vector<float> out;
    EXPECT_EQ(run(ctx.get(), input.data(), 1024, out), 331);
  }
  ResamplerPtr ctx(resampler_create(48000, 16000));
  std::vector<float> out;
  int total = 0;
  for (int call = 0; call < 300; ++call) total += run(ctx.get(), input.data() + call * 480, 480, out);
  EXPECT_EQ(total, 47990);
}

TEST(Resampler, UpTo48kFromCdRateDoesNotDrift) {
  const auto input = lintra::test::sine(440, 44100, 441 * 2000);
  ResamplerPtr ctx(resampler_create(44100, 48000));
  std::vector<float> out;
  EXPECT_EQ(run(ctx.get(), input.data(), 441, out), 447);
  int total = 447;
  for (int block = 1; block < 1000; ++block) total += run(ctx.get(), input.data() + block * 441, 441, out);
  EXPECT_EQ(total, 479967);
  for (int block = 1000; block < 2000; ++block) total += run(ctx.get(), input.data() + block * 441, 441, out);
  EXPECT_EQ(total, 479967 + 480000);
}

TEST(Resampler, KeepsUnitGainAtDcAndLeavesHeadroomToTheLimiter) {
  ResamplerPtr ctx(resampler_create(44100, 48000));
  std::vector<float> half(4410, 0.5f), loud(4410, 2.0f), out;
  run(ctx.get(), half.data(), 4410, out);
  EXPECT_NEAR(out.back(), 0.5f, 1e-4);
  out.clear();
  run(ctx.get(), loud.data(), 4410, out);
  EXPECT_NEAR(out.back(), 2.0f, 1e-3);
}

TEST(Resampler, ResetRestartsFromSilenceWithoutPrimingAgain) {
  ResamplerPtr ctx(resampler_create(48000, 16000));
  std::vector<float> ones(4800, 0.8f), out;
  run(ctx.get(), ones.data(), 4800, out);
  lintra::resamplerReset(ctx.get());
  out.clear();
  EXPECT_EQ(run(ctx.get(), ones.data(), 1, out), 1);  // no new 32-sample priming
  EXPECT_LT(std::fabs(out[0]), 0.05f);                // computed from an all-zero history
}

// A stepped sine sweep over the whole input band. Every tone's output is fitted with a sine at the tone's
// frequency: below the lower Nyquist frequency the fit is the passband gain and what is left over the
// converter's own products (images, aliases, position errors); beyond it everything that comes out is alias.
struct Tone {
  double gainDb;
  double residualDb;  // output not explained by the tone, relative to the input's level
  double totalDb;     // all of the output, relative to the input's level
};

Tone measureTone(int inRate, int outRate, double frequency) {
  constexpr double kAmplitude = 0.5;
  const size_t n = static_cast<size_t>(inRate) / 4;
  std::vector<float> input(n);
  for (size_t i = 0; i < n; ++i) input[i] = static_cast<float>(kAmplitude * std::sin(2.0 * M_PI * frequency * i / inRate));
  ResamplerPtr ctx(resampler_create(inRate, outRate));
  std::vector<float> out;
  for (size_t at = 0; at < n; at += 480) run(ctx.get(), input.data() + at, static_cast<int>(std::min<size_t>(480, n - at)), out);
  // Past the filter's start-up, and far from the end.
  const size_t from = out.size() / 4, to = out.size() - out.size() / 8;
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0, yy = 0;
  for (size_t i = from; i < to; ++i) {
    const double w = 2.0 * M_PI * frequency * static_cast<double>(i) / outRate;
    const double s = std::sin(w), c = std::cos(w), y = out[i];
    ss += s * s; cc += c * c; sc += s * c; ys += y * s; yc += y * c; yy += y * y;
  }
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  const double count = static_cast<double>(to - from);
  const double fitted = a * a * ss + b * b * cc + 2 * a * b * sc;
  const double inputPower = kAmplitude * kAmplitude / 2.0;
  auto db = [&](double power) { return 10.0 * std::log10(std::max(power / count, 1e-30) / inputPower); };
  return Tone{20.0 * std::log10(std::hypot(a, b) / kAmplitude), db(yy - fitted), db(yy)};
}

struct RatePair {
  int inRate;
  int outRate;
};

class ResamplerSweep : public ::testing::TestWithParam<RatePair> {};

TEST_P(ResamplerSweep, IsFlatBelowNinetyPercentAndRejectsNinetyDbBeyondNyquist) {
  const auto [inRate, outRate] = GetParam();
  const double nyquist = std::min(inRate, outRate) / 2.0;
  std::vector<double> tones;
  for (double f = 50.0; f < inRate / 2.0; f += 290.0) tones.push_back(f);
  for (double edge : {0.9 * nyquist, nyquist, nyquist + 20.0, inRate / 2.0 - 10.0}) {
    if (edge < inRate / 2.0) tones.push_back(edge);
  }
  for (const double f : tones) {
    const Tone tone = measureTone(inRate, outRate, f);
    if (f <= 0.9 * nyquist) {
      EXPECT_NEAR(tone.gainDb, 0.0, 0.1) << f << " Hz";
    } else if (f < nyquist) {
      EXPECT_LE(tone.gainDb, 0.1) << f << " Hz";
    }
    if (f < nyquist || inRate < outRate) {
      EXPECT_LE(tone.residualDb, -90.0) << f << " Hz";
    } else {
      EXPECT_LE(tone.totalDb, -90.0) << f << " Hz";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ResamplerSweep,
    ::testing::Values(RatePair{48000, 16000},    // every take: the master bus to the encoder
                      RatePair{44100, 48000},    // a device at 44.1 kHz on the master bus
                      RatePair{44100, 16000},    // a master bus at 44.1 kHz to the encoder
                      RatePair{48000, 44100},    // and down to it
                      RatePair{48000, 44101}),   // a pair with no short period: blended rows
    [](const ::testing::TestParamInfo<RatePair>& info) {
      return std::to_string(info.param.inRate) + "to" + std::to_string(info.param.outRate);
    });

}  // namespace

namespace {

// The Kaiser-windowed sinc of a bank's row, tap by tap from its textbook formula, normalised to unit gain.
std::vector<double> referenceRow(int taps, int phases, double cutoff, double beta, int p) {
  auto i0 = [](double z) {
    double sum = 1.0, term = 1.0;
    for (int m = 1; m < 200; ++m) {
      term *= (z * z / 4.0) / (double(m) * m);
      sum += term;
    }
    return sum;
  };
  const double half = taps / 2.0;
  std::vector<double> row(static_cast<size_t>(taps));
  double sum = 0.0;
  for (int k = 0; k < taps; ++k) {
    const double t = (k - half + 1.0) - double(p) / phases;
    const double x = t * cutoff;
    const double sinc = x == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
    const double u = t / half;
    row[static_cast<size_t>(k)] = sinc * i0(beta * std::sqrt(std::max(0.0, 1.0 - u * u))) / i0(beta);
    sum += row[static_cast<size_t>(k)];
  }
  for (double& c : row) c /= sum;
  return row;
}

}  // namespace

// The bank is built the fast way (shared sine parts, the window's series by Horner, vector code);
// every row of every pair the engine meets matches the textbook filter to a float's precision.
TEST(Resampler, FilterBankMatchesTheWindowedSincTapByTap) {
  struct Design {
    int inRate, outRate, phases;
  };
  for (const Design d : {Design{44100, 48000, 160}, Design{48000, 44100, 147}, Design{48000, 16000, 1},
                         Design{44100, 16000, 160}, Design{48000, 44101, lintra::kResamplerPhases}}) {
    SCOPED_TRACE(std::to_string(d.inRate) + " -> " + std::to_string(d.outRate));
    lintra::resamplerForgetBanks();
    const auto bank = lintra::resamplerBankFor(d.inRate, d.outRate, d.phases);
    const int taps = lintra::resamplerTapsFor(d.inRate, d.outRate);
    ASSERT_EQ(bank->taps(), taps);
    const double cutoff = (1.0 - lintra::kResamplerTransition / 2.0) * std::min(double(d.outRate) / d.inRate, 1.0);
    const double beta = 0.1102 * (lintra::kResamplerDesignDb - 8.7);
    double worst = 0.0;
    for (int p = 0; p <= d.phases; ++p) {
      const std::vector<double> want = referenceRow(taps, d.phases, cutoff, beta, p);
      for (int k = 0; k < taps; ++k) worst = std::max(worst, std::fabs(bank->row(p)[k] - want[static_cast<size_t>(k)]));
    }
    // A float holds the largest tap (about the cutoff) to some 3e-8.
    EXPECT_LT(worst, 1e-7);
  }
}

namespace {

std::vector<float> noise(size_t n, unsigned seed) {
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    out[i] = static_cast<float>(static_cast<int>(seed >> 8) % 20001 - 10000) / 20000.0f;
  }
  return out;
}

// The whole signal through a converter in chunks of the given sizes, taken in turn.
std::vector<float> convertInChunks(ResamplerContext* ctx, const std::vector<float>& input, const std::vector<int>& sizes) {
  std::vector<float> out;
  size_t at = 0;
  for (size_t i = 0; at < input.size(); ++i) {
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(sizes[i % sizes.size()]), input.size() - at));
    run(ctx, input.data() + at, n, out);
    at += static_cast<size_t>(n);
  }
  return out;
}

float worstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  float worst = 0.0f;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

const RatePair kPairs[] = {{48000, 16000}, {44100, 48000}, {44100, 16000}, {48000, 44100}, {48000, 44101}, {16000, 48000}};

}  // namespace

// Every instruction set's filter loops give the plain loops' output, to a float's rounding, for
// the one-row pairs, the many-row ones and the blended ones alike.
TEST(Resampler, EveryInstructionSetMatchesThePlainLoops) {
  const auto input = noise(48000, 7);
  for (const RatePair pair : kPairs) {
    SCOPED_TRACE(std::to_string(pair.inRate) + " -> " + std::to_string(pair.outRate));
    ResamplerPtr plain(lintra::resamplerCreateFor(pair.inRate, pair.outRate, lintra::ResamplerIsa::Portable));
    ASSERT_NE(plain, nullptr);
    const auto want = convertInChunks(plain.get(), input, {480});
    for (const auto isa : {lintra::ResamplerIsa::Avx2, lintra::ResamplerIsa::Avx512}) {
      if (!lintra::resamplerIsaAvailable(isa)) continue;
      ResamplerPtr fast(lintra::resamplerCreateFor(pair.inRate, pair.outRate, isa));
      ASSERT_NE(fast, nullptr);
      const auto got = convertInChunks(fast.get(), input, {480});
      ASSERT_EQ(got.size(), want.size());
      EXPECT_LT(worstDifference(got, want), 2e-6f);
    }
  }
}

// However the input is cut (single samples, odd sizes, chunks longer than the window takes at once),
// the same outputs come out: the window's moves and the outputs filtered eight at a time lose or
// repeat nothing.
TEST(Resampler, OutputDoesNotDependOnHowTheInputIsCut) {
  const auto input = noise(30000, 11);
  for (const RatePair pair : kPairs) {
    SCOPED_TRACE(std::to_string(pair.inRate) + " -> " + std::to_string(pair.outRate));
    ResamplerPtr whole(resampler_create(pair.inRate, pair.outRate));
    const auto want = convertInChunks(whole.get(), input, {30000});
    const double expected = (30000.0 - lintra::kResamplerPriming) * pair.outRate / pair.inRate;
    EXPECT_NEAR(static_cast<double>(want.size()), expected, 2.0 + pair.outRate / pair.inRate);
    for (const std::vector<int>& sizes : {std::vector<int>{1}, std::vector<int>{7, 1, 480, 3}, std::vector<int>{4099, 13}}) {
      ResamplerPtr cut(resampler_create(pair.inRate, pair.outRate));
      const auto got = convertInChunks(cut.get(), input, sizes);
      ASSERT_EQ(got.size(), want.size()) << sizes.front();
      EXPECT_LT(worstDifference(got, want), 2e-6f) << sizes.front();
    }
  }
}

// A full output stops the call: the input past the last output's window is not taken, and the next
// call resumes right after it.
TEST(Resampler, AFullOutputLeavesTheRestOfTheInput) {
  ResamplerPtr ctx(resampler_create(48000, 16000));
  const auto input = noise(400, 3);
  float out[64];
  int count = 0;
  ASSERT_EQ(resampler_process(ctx.get(), input.data(), 400, out, 10, &count), 0);
  EXPECT_EQ(count, 10);  // the 32 priming samples, then one output per 3 from the 32nd on
  ASSERT_EQ(resampler_process(ctx.get(), input.data(), 30, out, 64, &count), 0);
  EXPECT_EQ(count, 10);
  ASSERT_EQ(resampler_process(ctx.get(), input.data(), 2, out, 64, &count), 0);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(resampler_process(ctx.get(), input.data(), 1, out, 64, &count), 0);
  EXPECT_EQ(count, 1);
}
