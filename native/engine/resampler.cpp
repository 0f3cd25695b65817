#include "native/engine/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace lintra {
namespace {

constexpr int kHistory = 2 * kResamplerTaps;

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
  for (int m = 1; m < 24; ++m) {
    term = term * q / (static_cast<double>(m) * m);
    sum += term;
    if (term < 1e-15 * sum) break;
  }
  return sum;
}

inline float dot32(const float* a, const float* b) {
#if defined(__SSE__)
  __m128 acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps();
  for (int k = 0; k < kResamplerTaps; k += 8) {
    acc0 = _mm_add_ps(acc0, _mm_mul_ps(_mm_load_ps(a + k), _mm_loadu_ps(b + k)));
    acc1 = _mm_add_ps(acc1, _mm_mul_ps(_mm_load_ps(a + k + 4), _mm_loadu_ps(b + k + 4)));
  }
  acc0 = _mm_add_ps(acc0, acc1);
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, acc0);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#else
  float lanes[4] = {0, 0, 0, 0};
  for (int k = 0; k < kResamplerTaps; k += 4) {
    for (int l = 0; l < 4; ++l) lanes[l] += a[k + l] * b[k + l];
  }
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#endif
}

inline void pushSample(ResamplerContext* ctx, float x) {
  if (ctx->writeIndex == kHistory) {
    std::memcpy(ctx->history, ctx->history + kResamplerTaps, kResamplerTaps * sizeof(float));
    ctx->writeIndex = kResamplerTaps;
  }
  ctx->history[ctx->writeIndex++] = x;
  if (ctx->primed < kResamplerTaps) ++ctx->primed;
}

}  // namespace

PolyphaseFilterBank::PolyphaseFilterBank(int taps, int phases, double cutoff, double beta)
    : phases_(phases), taps_(taps) {
  coefficients_ = alignedFloats(static_cast<size_t>(taps) * phases);
  if (coefficients_ == nullptr) throw std::bad_alloc();
  const double i0Beta = besselI0(beta);
  const int centre = taps / 2;
  for (int p = 0; p < phases; ++p) {
    double row[kResamplerTaps * 4];
    double sum = 0.0;
    for (int k = 0; k < taps; ++k) {
      const double x = ((k - centre) + (1.0 - static_cast<double>(p) / phases)) * cutoff;
      const double sinc = std::fabs(x) < 1e-10 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
      const double u = 2.0 * k / (taps - 1) - 1.0;
      const double w = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - u * u))) / i0Beta;
      row[k] = sinc * w;
      sum += row[k];
    }
    for (int k = 0; k < taps; ++k) {
      const double c = std::fabs(sum) > 1e-10 ? row[k] / sum : row[k];
      coefficients_[static_cast<size_t>(p) * taps + k] = static_cast<float>(c);
    }
  }
}

PolyphaseFilterBank::~PolyphaseFilterBank() { std::free(coefficients_); }

void resamplerReset(ResamplerContext* ctx) {
  if (ctx == nullptr) return;
  ctx->phase = 0.0;
  std::memset(ctx->history, 0, kHistory * sizeof(float));
  ctx->writeIndex = kResamplerTaps;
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
  const double cutoff = 0.95 * std::min(static_cast<double>(outRate) / inRate, 1.0);
  try {
    ctx->bank = new lintra::PolyphaseFilterBank(lintra::kResamplerTaps, lintra::kResamplerPhases, cutoff, 9.0);
  } catch (const std::bad_alloc&) {
    delete ctx;
    return nullptr;
  }
  ctx->history = lintra::alignedFloats(2 * lintra::kResamplerTaps);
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
  while (ctx->primed < lintra::kResamplerTaps) {
    if (used == inCount) return 0;
    lintra::pushSample(ctx, in[used++]);
  }
  const lintra::PolyphaseFilterBank& bank = *ctx->bank;
  const int phases = bank.phases();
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
    const int row = (static_cast<int>(ctx->phase * phases) % phases + phases) % phases;
    float y = lintra::dot32(bank.row(row), ctx->history + ctx->writeIndex - lintra::kResamplerTaps);
    out[written++] = std::clamp(y, -1.0f, 1.0f);
    ctx->phase += ctx->step;
  }
  *outCount = written;
  return 0;
}

}  // extern "C"
