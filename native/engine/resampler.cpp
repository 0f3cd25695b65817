#include "native/engine/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LINTRA_RESAMPLER_X86 1
#else
#define LINTRA_RESAMPLER_X86 0
#endif

namespace lintra {
namespace {

// Rate pairs whose positions repeat within this many steps get one exact row per position.
constexpr int kMaxExactRows = 1024;

float* alignedFloats(size_t count) {
  const size_t bytes = ((count * sizeof(float) + 31) / 32) * 32;
  auto* p = static_cast<float*>(std::aligned_alloc(32, bytes));
  if (p != nullptr) std::memset(p, 0, bytes);
  return p;
}

double besselI0(double z) {
  double sum = 1.0;
  double term = 1.0;
  const double q = z * z / 4.0;
  for (int m = 1; m < 64; ++m) {
    term = term * q / (static_cast<double>(m) * m);
    sum += term;
    if (term < 1e-17 * sum) break;
  }
  return sum;
}

double kaiserBeta(double attenuationDb) { return 0.1102 * (attenuationDb - 8.7); }

#if !LINTRA_RESAMPLER_X86
float dotPortable(const float* a, const float* b, int n) {
  float lanes[8] = {};
  for (int k = 0; k < n; k += 8) {
    for (int l = 0; l < 8; ++l) lanes[l] += a[k + l] * b[k + l];
  }
  return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}
#endif

#if LINTRA_RESAMPLER_X86
__attribute__((target("avx2,fma"))) float dotAvx2(const float* a, const float* b, int n) {
  __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
  int k = 0;
  for (; k + 16 <= n; k += 16) {
    acc0 = _mm256_fmadd_ps(_mm256_load_ps(a + k), _mm256_loadu_ps(b + k), acc0);
    acc1 = _mm256_fmadd_ps(_mm256_load_ps(a + k + 8), _mm256_loadu_ps(b + k + 8), acc1);
  }
  if (k < n) acc0 = _mm256_fmadd_ps(_mm256_load_ps(a + k), _mm256_loadu_ps(b + k), acc0);
  const __m256 sum = _mm256_add_ps(acc0, acc1);
  __m128 v = _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
  v = _mm_add_ps(v, _mm_movehl_ps(v, v));
  v = _mm_add_ss(v, _mm_shuffle_ps(v, v, 1));
  return _mm_cvtss_f32(v);
}

float dotSse(const float* a, const float* b, int n) {
  __m128 acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps();
  for (int k = 0; k < n; k += 8) {
    acc0 = _mm_add_ps(acc0, _mm_mul_ps(_mm_load_ps(a + k), _mm_loadu_ps(b + k)));
    acc1 = _mm_add_ps(acc1, _mm_mul_ps(_mm_load_ps(a + k + 4), _mm_loadu_ps(b + k + 4)));
  }
  __m128 v = _mm_add_ps(acc0, acc1);
  v = _mm_add_ps(v, _mm_movehl_ps(v, v));
  v = _mm_add_ss(v, _mm_shuffle_ps(v, v, 1));
  return _mm_cvtss_f32(v);
}
#endif

using DotFn = float (*)(const float*, const float*, int);

DotFn pickDot() {
#if LINTRA_RESAMPLER_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return dotAvx2;
  return dotSse;
#else
  return dotPortable;
#endif
}

const DotFn dot = pickDot();

inline void pushSample(ResamplerContext* ctx, float x) {
  const int taps = ctx->taps;
  if (ctx->writeIndex == 2 * taps) {
    std::memcpy(ctx->history, ctx->history + taps, static_cast<size_t>(taps) * sizeof(float));
    ctx->writeIndex = taps;
  }
  ctx->history[ctx->writeIndex++] = x;
  if (ctx->primed < kResamplerPriming) ++ctx->primed;
}

// The output at the context's fractional position from the newest `taps` samples.
inline float filterAt(const ResamplerContext* ctx) {
  const PolyphaseFilterBank& bank = *ctx->bank;
  const float* window = ctx->history + ctx->writeIndex - ctx->taps;
  const double position = ctx->phase * bank.phases();
  if (ctx->exactRows) {
    const int row = std::clamp(static_cast<int>(std::lround(position)), 0, bank.phases());
    return dot(bank.row(row), window, ctx->taps);
  }
  const int row = std::clamp(static_cast<int>(position), 0, bank.phases() - 1);
  const float t = static_cast<float>(position - row);
  const float y0 = dot(bank.row(row), window, ctx->taps);
  if (t == 0.0f) return y0;
  const float y1 = dot(bank.row(row + 1), window, ctx->taps);
  return y0 + t * (y1 - y0);
}

}  // namespace

int resamplerTapsFor(int inRate, int outRate) {
  // Kaiser's estimate for a transition from 0.9 to 1.0 of the lower Nyquist frequency, in input samples.
  const double ratio = std::min(1.0, static_cast<double>(outRate) / inRate);
  const double transition = 2.0 * M_PI * 0.05 * ratio;
  const int taps = static_cast<int>(std::ceil((kResamplerDesignDb - 7.95) / (2.285 * transition))) + 1;
  return std::max(32, (taps + 7) / 8 * 8);
}

PolyphaseFilterBank::PolyphaseFilterBank(int taps, int phases, double cutoff, double beta)
    : phases_(phases), taps_(taps) {
  coefficients_ = alignedFloats(static_cast<size_t>(taps) * (phases + 1));
  if (coefficients_ == nullptr) throw std::bad_alloc();
  const double i0Beta = besselI0(beta);
  const double half = taps / 2.0;
  double* row = new double[static_cast<size_t>(taps)];
  for (int p = 0; p <= phases; ++p) {
    // Tap k sits t input samples from the output position; the window follows the position, so every row
    // samples the same continuous prototype.
    const double fraction = static_cast<double>(p) / phases;
    double sum = 0.0;
    for (int k = 0; k < taps; ++k) {
      const double t = (k - half + 1.0) - fraction;
      const double x = t * cutoff;
      const double sinc = std::fabs(x) < 1e-10 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
      const double u = t / half;
      const double w = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - u * u))) / i0Beta;
      row[k] = sinc * w;
      sum += row[k];
    }
    for (int k = 0; k < taps; ++k) {
      const double c = std::fabs(sum) > 1e-10 ? row[k] / sum : row[k];
      coefficients_[static_cast<size_t>(p) * taps + k] = static_cast<float>(c);
    }
  }
  delete[] row;
}

PolyphaseFilterBank::~PolyphaseFilterBank() { std::free(coefficients_); }

void resamplerReset(ResamplerContext* ctx) {
  if (ctx == nullptr) return;
  ctx->phase = 0.0;
  if (ctx->history != nullptr) std::memset(ctx->history, 0, 2 * static_cast<size_t>(ctx->taps) * sizeof(float));
  ctx->writeIndex = ctx->taps;
}

void resamplerDestroy(ResamplerContext* ctx) {
  if (ctx == nullptr) return;
  delete ctx->bank;
  std::free(ctx->history);
  delete ctx;
}

}  // namespace lintra

extern "C" {

ResamplerContext* resampler_create(int inRate, int outRate) {
  if (inRate <= 0 || outRate <= 0) return nullptr;
  auto* ctx = new (std::nothrow) ResamplerContext();
  if (ctx == nullptr) return nullptr;
  ctx->inRate = inRate;
  ctx->outRate = outRate;
  ctx->step = static_cast<double>(inRate) / outRate;
  ctx->taps = lintra::resamplerTapsFor(inRate, outRate);
  ctx->writeIndex = ctx->taps;
  // Positions advance by inRate/outRate, so they only ever land on multiples of 1/period.
  const int period = outRate / std::gcd(inRate, outRate);
  ctx->exactRows = period <= lintra::kMaxExactRows;
  const int phases = ctx->exactRows ? period : lintra::kResamplerPhases;
  const double cutoff = 0.95 * std::min(static_cast<double>(outRate) / inRate, 1.0);
  try {
    ctx->bank = new lintra::PolyphaseFilterBank(ctx->taps, phases, cutoff,
                                                lintra::kaiserBeta(lintra::kResamplerDesignDb));
  } catch (const std::bad_alloc&) {
    delete ctx;
    return nullptr;
  }
  ctx->history = lintra::alignedFloats(2 * static_cast<size_t>(ctx->taps));
  if (ctx->history == nullptr) {
    lintra::resamplerDestroy(ctx);
    return nullptr;
  }
  return ctx;
}

int resampler_process(ResamplerContext* ctx, const float* in, int inCount, float* out, int outCapacity,
                      int* outCount) {
  if (ctx == nullptr || in == nullptr || out == nullptr || outCount == nullptr) return -1;
  *outCount = 0;
  if (inCount <= 0 || outCapacity <= 0) return 0;
  if (ctx->inRate == ctx->outRate) {
    const int n = std::min(inCount, outCapacity);
    std::memcpy(out, in, static_cast<size_t>(n) * sizeof(float));
    *outCount = n;
    return 0;
  }
  int used = 0;
  while (ctx->primed < lintra::kResamplerPriming) {
    if (used == inCount) return 0;
    lintra::pushSample(ctx, in[used++]);
  }
  int written = 0;
  while (written < outCapacity) {
    bool starved = false;
    while (ctx->phase >= 1.0) {
      if (used == inCount) {
        starved = true;
        break;
      }
      lintra::pushSample(ctx, in[used++]);
      ctx->phase -= 1.0;
    }
    if (starved) break;
    // Not bounded here: the channel's limiter is the one stage that bounds the signal.
    out[written++] = lintra::filterAt(ctx);
    ctx->phase += ctx->step;
  }
  *outCount = written;
  return 0;
}

}  // extern "C"
