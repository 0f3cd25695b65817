#include "native/engine/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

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
// Samples kept in the window beyond the filter's length, so that two outputs up to this many input
// samples apart can be filtered in one pass over the coefficients.
constexpr int kLead = 32;

int historyKeep(const ResamplerContext* ctx) { return ctx->taps + kLead; }
int historySize(const ResamplerContext* ctx) { return 2 * ctx->taps + kLead; }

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
__attribute__((target("avx2,fma"))) inline float laneSum(__m256 x) {
  __m128 v = _mm_add_ps(_mm256_castps256_ps128(x), _mm256_extractf128_ps(x, 1));
  v = _mm_add_ps(v, _mm_movehl_ps(v, v));
  v = _mm_add_ss(v, _mm_shuffle_ps(v, v, 1));
  return _mm_cvtss_f32(v);
}

__attribute__((target("avx2,fma"))) float dotAvx2(const float* a, const float* b, int n) {
  // Four chains hide the latency of the fused multiply-adds.
  __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps(), acc2 = _mm256_setzero_ps(),
         acc3 = _mm256_setzero_ps();
  int k = 0;
  for (; k + 32 <= n; k += 32) {
    acc0 = _mm256_fmadd_ps(_mm256_load_ps(a + k), _mm256_loadu_ps(b + k), acc0);
    acc1 = _mm256_fmadd_ps(_mm256_load_ps(a + k + 8), _mm256_loadu_ps(b + k + 8), acc1);
    acc2 = _mm256_fmadd_ps(_mm256_load_ps(a + k + 16), _mm256_loadu_ps(b + k + 16), acc2);
    acc3 = _mm256_fmadd_ps(_mm256_load_ps(a + k + 24), _mm256_loadu_ps(b + k + 24), acc3);
  }
  for (; k < n; k += 8) acc0 = _mm256_fmadd_ps(_mm256_load_ps(a + k), _mm256_loadu_ps(b + k), acc0);
  return laneSum(_mm256_add_ps(_mm256_add_ps(acc0, acc1), _mm256_add_ps(acc2, acc3)));
}

// Two outputs from one row: b0 and b1 are their windows.
__attribute__((target("avx2,fma"))) void dot2Avx2(const float* a, const float* b0, const float* b1, int n, float* y0,
                                                  float* y1) {
  __m256 p0 = _mm256_setzero_ps(), p1 = _mm256_setzero_ps(), q0 = _mm256_setzero_ps(), q1 = _mm256_setzero_ps();
  int k = 0;
  for (; k + 16 <= n; k += 16) {
    const __m256 c0 = _mm256_load_ps(a + k), c1 = _mm256_load_ps(a + k + 8);
    p0 = _mm256_fmadd_ps(c0, _mm256_loadu_ps(b0 + k), p0);
    q0 = _mm256_fmadd_ps(c0, _mm256_loadu_ps(b1 + k), q0);
    p1 = _mm256_fmadd_ps(c1, _mm256_loadu_ps(b0 + k + 8), p1);
    q1 = _mm256_fmadd_ps(c1, _mm256_loadu_ps(b1 + k + 8), q1);
  }
  if (k < n) {
    const __m256 c0 = _mm256_load_ps(a + k);
    p0 = _mm256_fmadd_ps(c0, _mm256_loadu_ps(b0 + k), p0);
    q0 = _mm256_fmadd_ps(c0, _mm256_loadu_ps(b1 + k), q0);
  }
  *y0 = laneSum(_mm256_add_ps(p0, p1));
  *y1 = laneSum(_mm256_add_ps(q0, q1));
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

// The four lane sums of a, b, c and d, in that order.
__attribute__((target("avx2,fma"))) inline __m128 laneSums4(__m256 a, __m256 b, __m256 c, __m256 d) {
  const __m256 ab = _mm256_hadd_ps(a, b), cd = _mm256_hadd_ps(c, d);
  const __m256 abcd = _mm256_hadd_ps(ab, cd);
  return _mm_add_ps(_mm256_castps256_ps128(abcd), _mm256_extractf128_ps(abcd, 1));
}

// Four outputs from one row, their windows `step` samples apart: every coefficient loaded once
// serves all four, and eight chains of multiply-adds keep the units busy.
__attribute__((target("avx2,fma"))) void dot4SharedAvx2(const float* a, const float* b, int step, int n, float* y) {
  const float *b0 = b, *b1 = b + step, *b2 = b + 2 * step, *b3 = b + 3 * step;
  __m256 p0 = _mm256_setzero_ps(), p1 = _mm256_setzero_ps(), p2 = _mm256_setzero_ps(), p3 = _mm256_setzero_ps();
  __m256 q0 = _mm256_setzero_ps(), q1 = _mm256_setzero_ps(), q2 = _mm256_setzero_ps(), q3 = _mm256_setzero_ps();
  int k = 0;
  for (; k + 16 <= n; k += 16) {
    const __m256 c0 = _mm256_load_ps(a + k), c1 = _mm256_load_ps(a + k + 8);
    p0 = _mm256_fmadd_ps(c0, _mm256_loadu_ps(b0 + k), p0);
    p1 = _mm256_fmadd_ps(c0, _mm256_loadu_ps(b1 + k), p1);
    p2 = _mm256_fmadd_ps(c0, _mm256_loadu_ps(b2 + k), p2);
    p3 = _mm256_fmadd_ps(c0, _mm256_loadu_ps(b3 + k), p3);
    q0 = _mm256_fmadd_ps(c1, _mm256_loadu_ps(b0 + k + 8), q0);
    q1 = _mm256_fmadd_ps(c1, _mm256_loadu_ps(b1 + k + 8), q1);
    q2 = _mm256_fmadd_ps(c1, _mm256_loadu_ps(b2 + k + 8), q2);
    q3 = _mm256_fmadd_ps(c1, _mm256_loadu_ps(b3 + k + 8), q3);
  }
  if (k < n) {
    const __m256 c0 = _mm256_load_ps(a + k);
    p0 = _mm256_fmadd_ps(c0, _mm256_loadu_ps(b0 + k), p0);
    p1 = _mm256_fmadd_ps(c0, _mm256_loadu_ps(b1 + k), p1);
    p2 = _mm256_fmadd_ps(c0, _mm256_loadu_ps(b2 + k), p2);
    p3 = _mm256_fmadd_ps(c0, _mm256_loadu_ps(b3 + k), p3);
  }
  _mm_storeu_ps(y, laneSums4(_mm256_add_ps(p0, q0), _mm256_add_ps(p1, q1), _mm256_add_ps(p2, q2), _mm256_add_ps(p3, q3)));
}

// Four outputs, each from its own row and window.
__attribute__((target("avx2,fma"))) void dot4Avx2(const float* const* a, const float* const* b, int n, float* y) {
  const float *a0 = a[0], *a1 = a[1], *a2 = a[2], *a3 = a[3];
  const float *b0 = b[0], *b1 = b[1], *b2 = b[2], *b3 = b[3];
  __m256 p0 = _mm256_setzero_ps(), p1 = _mm256_setzero_ps(), p2 = _mm256_setzero_ps(), p3 = _mm256_setzero_ps();
  __m256 q0 = _mm256_setzero_ps(), q1 = _mm256_setzero_ps(), q2 = _mm256_setzero_ps(), q3 = _mm256_setzero_ps();
  int k = 0;
  for (; k + 16 <= n; k += 16) {
    p0 = _mm256_fmadd_ps(_mm256_load_ps(a0 + k), _mm256_loadu_ps(b0 + k), p0);
    p1 = _mm256_fmadd_ps(_mm256_load_ps(a1 + k), _mm256_loadu_ps(b1 + k), p1);
    p2 = _mm256_fmadd_ps(_mm256_load_ps(a2 + k), _mm256_loadu_ps(b2 + k), p2);
    p3 = _mm256_fmadd_ps(_mm256_load_ps(a3 + k), _mm256_loadu_ps(b3 + k), p3);
    q0 = _mm256_fmadd_ps(_mm256_load_ps(a0 + k + 8), _mm256_loadu_ps(b0 + k + 8), q0);
    q1 = _mm256_fmadd_ps(_mm256_load_ps(a1 + k + 8), _mm256_loadu_ps(b1 + k + 8), q1);
    q2 = _mm256_fmadd_ps(_mm256_load_ps(a2 + k + 8), _mm256_loadu_ps(b2 + k + 8), q2);
    q3 = _mm256_fmadd_ps(_mm256_load_ps(a3 + k + 8), _mm256_loadu_ps(b3 + k + 8), q3);
  }
  if (k < n) {
    p0 = _mm256_fmadd_ps(_mm256_load_ps(a0 + k), _mm256_loadu_ps(b0 + k), p0);
    p1 = _mm256_fmadd_ps(_mm256_load_ps(a1 + k), _mm256_loadu_ps(b1 + k), p1);
    p2 = _mm256_fmadd_ps(_mm256_load_ps(a2 + k), _mm256_loadu_ps(b2 + k), p2);
    p3 = _mm256_fmadd_ps(_mm256_load_ps(a3 + k), _mm256_loadu_ps(b3 + k), p3);
  }
  _mm_storeu_ps(y, laneSums4(_mm256_add_ps(p0, q0), _mm256_add_ps(p1, q1), _mm256_add_ps(p2, q2), _mm256_add_ps(p3, q3)));
}

// The compiler's AVX-512 headers start some values from an undefined vector on purpose, which
// it then reports as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The lane sum of sixteen.
__attribute__((target("avx512f"))) inline float laneSum16(__m512 x) {
  const __m256 hi = _mm512_castps512_ps256(_mm512_shuffle_f32x4(x, x, _MM_SHUFFLE(3, 2, 3, 2)));
  return laneSum(_mm256_add_ps(_mm512_castps512_ps256(x), hi));
}

// The same two on AVX-512: sixteen taps a step, the last eight (rows are whole multiples of
// eight) through a mask.
__attribute__((target("avx512f"))) void dot4SharedAvx512(const float* a, const float* b, int step, int n, float* y) {
  const float *b0 = b, *b1 = b + step, *b2 = b + 2 * step, *b3 = b + 3 * step;
  __m512 p0 = _mm512_setzero_ps(), p1 = _mm512_setzero_ps(), p2 = _mm512_setzero_ps(), p3 = _mm512_setzero_ps();
  __m512 q0 = _mm512_setzero_ps(), q1 = _mm512_setzero_ps(), q2 = _mm512_setzero_ps(), q3 = _mm512_setzero_ps();
  int k = 0;
  for (; k + 32 <= n; k += 32) {
    const __m512 c0 = _mm512_loadu_ps(a + k), c1 = _mm512_loadu_ps(a + k + 16);
    p0 = _mm512_fmadd_ps(c0, _mm512_loadu_ps(b0 + k), p0);
    p1 = _mm512_fmadd_ps(c0, _mm512_loadu_ps(b1 + k), p1);
    p2 = _mm512_fmadd_ps(c0, _mm512_loadu_ps(b2 + k), p2);
    p3 = _mm512_fmadd_ps(c0, _mm512_loadu_ps(b3 + k), p3);
    q0 = _mm512_fmadd_ps(c1, _mm512_loadu_ps(b0 + k + 16), q0);
    q1 = _mm512_fmadd_ps(c1, _mm512_loadu_ps(b1 + k + 16), q1);
    q2 = _mm512_fmadd_ps(c1, _mm512_loadu_ps(b2 + k + 16), q2);
    q3 = _mm512_fmadd_ps(c1, _mm512_loadu_ps(b3 + k + 16), q3);
  }
  for (; k < n; k += 16) {
    const __mmask16 m = n - k >= 16 ? __mmask16(0xFFFF) : __mmask16(0x00FF);
    const __m512 c0 = _mm512_maskz_loadu_ps(m, a + k);
    p0 = _mm512_fmadd_ps(c0, _mm512_maskz_loadu_ps(m, b0 + k), p0);
    p1 = _mm512_fmadd_ps(c0, _mm512_maskz_loadu_ps(m, b1 + k), p1);
    p2 = _mm512_fmadd_ps(c0, _mm512_maskz_loadu_ps(m, b2 + k), p2);
    p3 = _mm512_fmadd_ps(c0, _mm512_maskz_loadu_ps(m, b3 + k), p3);
  }
  y[0] = laneSum16(_mm512_add_ps(p0, q0));
  y[1] = laneSum16(_mm512_add_ps(p1, q1));
  y[2] = laneSum16(_mm512_add_ps(p2, q2));
  y[3] = laneSum16(_mm512_add_ps(p3, q3));
}

__attribute__((target("avx512f"))) void dot4Avx512(const float* const* a, const float* const* b, int n, float* y) {
  const float *a0 = a[0], *a1 = a[1], *a2 = a[2], *a3 = a[3];
  const float *b0 = b[0], *b1 = b[1], *b2 = b[2], *b3 = b[3];
  __m512 p0 = _mm512_setzero_ps(), p1 = _mm512_setzero_ps(), p2 = _mm512_setzero_ps(), p3 = _mm512_setzero_ps();
  __m512 q0 = _mm512_setzero_ps(), q1 = _mm512_setzero_ps(), q2 = _mm512_setzero_ps(), q3 = _mm512_setzero_ps();
  int k = 0;
  for (; k + 32 <= n; k += 32) {
    p0 = _mm512_fmadd_ps(_mm512_loadu_ps(a0 + k), _mm512_loadu_ps(b0 + k), p0);
    p1 = _mm512_fmadd_ps(_mm512_loadu_ps(a1 + k), _mm512_loadu_ps(b1 + k), p1);
    p2 = _mm512_fmadd_ps(_mm512_loadu_ps(a2 + k), _mm512_loadu_ps(b2 + k), p2);
    p3 = _mm512_fmadd_ps(_mm512_loadu_ps(a3 + k), _mm512_loadu_ps(b3 + k), p3);
    q0 = _mm512_fmadd_ps(_mm512_loadu_ps(a0 + k + 16), _mm512_loadu_ps(b0 + k + 16), q0);
    q1 = _mm512_fmadd_ps(_mm512_loadu_ps(a1 + k + 16), _mm512_loadu_ps(b1 + k + 16), q1);
    q2 = _mm512_fmadd_ps(_mm512_loadu_ps(a2 + k + 16), _mm512_loadu_ps(b2 + k + 16), q2);
    q3 = _mm512_fmadd_ps(_mm512_loadu_ps(a3 + k + 16), _mm512_loadu_ps(b3 + k + 16), q3);
  }
  for (; k < n; k += 16) {
    const __mmask16 m = n - k >= 16 ? __mmask16(0xFFFF) : __mmask16(0x00FF);
    p0 = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(m, a0 + k), _mm512_maskz_loadu_ps(m, b0 + k), p0);
    p1 = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(m, a1 + k), _mm512_maskz_loadu_ps(m, b1 + k), p1);
    p2 = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(m, a2 + k), _mm512_maskz_loadu_ps(m, b2 + k), p2);
    p3 = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(m, a3 + k), _mm512_maskz_loadu_ps(m, b3 + k), p3);
  }
  y[0] = laneSum16(_mm512_add_ps(p0, q0));
  y[1] = laneSum16(_mm512_add_ps(p1, q1));
  y[2] = laneSum16(_mm512_add_ps(p2, q2));
  y[3] = laneSum16(_mm512_add_ps(p3, q3));
}

#pragma GCC diagnostic pop

bool hasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
}
#endif

using DotFn = float (*)(const float*, const float*, int);
using Dot2Fn = void (*)(const float*, const float*, const float*, int, float*, float*);

bool hasAvx2() {
#if LINTRA_RESAMPLER_X86
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

using Dot4SharedFn = void (*)(const float*, const float*, int, int, float*);
using Dot4Fn = void (*)(const float* const*, const float* const*, int, float*);

void dot2Single(const float* a, const float* b0, const float* b1, int n, float* y0, float* y1);
void dot4SharedSingle(const float* a, const float* b, int step, int n, float* y);
void dot4Single(const float* const* a, const float* const* b, int n, float* y);

#if LINTRA_RESAMPLER_X86
const bool kAvx2 = hasAvx2();
const DotFn dot = kAvx2 ? dotAvx2 : dotSse;
const Dot2Fn dot2 = kAvx2 ? dot2Avx2 : dot2Single;
const bool kAvx512 = hasAvx512();
const Dot4SharedFn dot4Shared = kAvx512 ? dot4SharedAvx512 : kAvx2 ? dot4SharedAvx2 : dot4SharedSingle;
const Dot4Fn dot4 = kAvx512 ? dot4Avx512 : kAvx2 ? dot4Avx2 : dot4Single;
#else
const DotFn dot = dotPortable;
const Dot2Fn dot2 = dot2Single;
const Dot4SharedFn dot4Shared = dot4SharedSingle;
const Dot4Fn dot4 = dot4Single;
#endif

void dot2Single(const float* a, const float* b0, const float* b1, int n, float* y0, float* y1) {
  *y0 = dot(a, b0, n);
  *y1 = dot(a, b1, n);
}

void dot4SharedSingle(const float* a, const float* b, int step, int n, float* y) {
  for (int j = 0; j < 4; ++j) y[j] = dot(a, b + j * step, n);
}

void dot4Single(const float* const* a, const float* const* b, int n, float* y) {
  for (int j = 0; j < 4; ++j) y[j] = dot(a[j], b[j], n);
}

// The window is full: its newest samples move to the front.
inline void slideWindow(ResamplerContext* ctx) {
  const int keep = historyKeep(ctx);
  std::memmove(ctx->history, ctx->history + ctx->writeIndex - keep, static_cast<size_t>(keep) * sizeof(float));
  ctx->writeIndex = keep;
}

inline void pushSample(ResamplerContext* ctx, float x) {
  if (ctx->writeIndex == historySize(ctx)) slideWindow(ctx);
  ctx->history[ctx->writeIndex++] = x;
  if (ctx->primed < kResamplerPriming) ++ctx->primed;
}

inline void pushSamples(ResamplerContext* ctx, const float* x, int count) {
  const int size = historySize(ctx);
  while (count > 0) {
    if (ctx->writeIndex == size) slideWindow(ctx);
    const int run = std::min(count, size - ctx->writeIndex);
    std::memcpy(ctx->history + ctx->writeIndex, x, static_cast<size_t>(run) * sizeof(float));
    ctx->writeIndex += run;
    x += run;
    count -= run;
  }
}

// The output at the context's fractional position from the newest `taps` samples.
inline float filterAt(const ResamplerContext* ctx) {
  const PolyphaseFilterBank& bank = *ctx->bank;
  const float* window = ctx->history + ctx->writeIndex - ctx->taps;
  const double position = ctx->phase * bank.phases();
  if (ctx->exactRows) {
    const int row = std::min(static_cast<int>(position + 0.5), bank.phases());
    return dot(bank.row(row), window, ctx->taps);
  }
  const int row = std::clamp(static_cast<int>(position), 0, bank.phases() - 1);
  const float t = static_cast<float>(position - row);
  const float y0 = dot(bank.row(row), window, ctx->taps);
  if (t == 0.0f) return y0;
  const float y1 = dot(bank.row(row + 1), window, ctx->taps);
  return y0 + t * (y1 - y0);
}

// Outputs filtered four at a time advance at most this many input samples each, so that the four
// windows stay within the samples a slide keeps.
constexpr double kBatchMaxStep = 10.0;

// Up to four outputs of a rate pair with exact rows, the input they need taken from `in` at
// `used`: returns how many were written to `out`. Fewer than four when the input runs out; the
// advance still owed then stays in the phase, as after a single output.
inline int filterFour(ResamplerContext* ctx, const float* in, int inCount, int& used, float* out) {
  const PolyphaseFilterBank& bank = *ctx->bank;
  const int taps = ctx->taps, phases = bank.phases(), size = historySize(ctx);
  const double step = ctx->step;
  // Kept in registers for the four, written back once.
  double phase = ctx->phase;
  int writeIndex = ctx->writeIndex;
  const float* rows[4];
  int windows[4];  // where each output's window starts in the history
  int n = 0;
  for (; n < 4; ++n) {
    if (n > 0 && phase >= 1.0) {
      const int wanted = static_cast<int>(phase);
      if (inCount - used < wanted) break;
      if (writeIndex + wanted > size) {
        // The windows planned so far move with the samples they read.
        ctx->writeIndex = writeIndex;
        const int shift = writeIndex - historyKeep(ctx);
        slideWindow(ctx);
        writeIndex = ctx->writeIndex;
        for (int j = 0; j < n; ++j) windows[j] -= shift;
      }
      std::memcpy(ctx->history + writeIndex, in + used, static_cast<size_t>(wanted) * sizeof(float));
      writeIndex += wanted;
      used += wanted;
      phase -= wanted;
    }
    const int row = std::min(static_cast<int>(phase * phases + 0.5), phases);
    rows[n] = bank.row(row);
    windows[n] = writeIndex - taps;
    phase += step;
  }
  ctx->phase = phase;
  ctx->writeIndex = writeIndex;
  if (n == 4) {
    const float* at[4] = {ctx->history + windows[0], ctx->history + windows[1], ctx->history + windows[2],
                          ctx->history + windows[3]};
    dot4(rows, at, taps, out);
  } else {
    for (int j = 0; j < n; ++j) out[j] = dot(rows[j], ctx->history + windows[j], taps);
  }
  return n;
}

}  // namespace

int resamplerTapsFor(int inRate, int outRate) {
  // Kaiser's estimate for the transition band ending at the lower Nyquist frequency, in input samples.
  const double ratio = std::min(1.0, static_cast<double>(outRate) / inRate);
  const double transition = 2.0 * M_PI * (kResamplerTransition / 2.0) * ratio;
  const int taps = static_cast<int>(std::ceil((kResamplerDesignDb - 7.95) / (2.285 * transition))) + 1;
  return std::max(32, (taps + 7) / 8 * 8);
}

namespace {

// I0(sqrt(4q)) as its power series in q, sum of q^m / (m!)^2, by Horner: for the designed beta
// (q up to beta^2 / 4, about 28) the terms past m = 21 add less than 1e-14 of the sum.
constexpr int kI0Terms = 22;
struct I0Series {
  double c[kI0Terms];
  constexpr I0Series() : c{} {
    double factorial = 1.0;
    for (int m = 0; m < kI0Terms; ++m) {
      if (m > 0) factorial *= m;
      c[m] = 1.0 / (factorial * factorial);
    }
  }
};
constexpr I0Series kI0Series{};

// Written out term by term, for one value or a vector of them.
template <typename V, std::size_t... M>
inline V besselI0OfSqrt4q(V q, std::index_sequence<M...>) {
  V sum = q * 0.0 + kI0Series.c[kI0Terms - 1];
  ((sum = sum * q + kI0Series.c[kI0Terms - 2 - M]), ...);
  return sum;
}
template <typename V>
inline V besselI0OfSqrt4q(V q) { return besselI0OfSqrt4q(q, std::make_index_sequence<kI0Terms - 1>{}); }

// Four doubles as one value: plain vector code on every processor, two halves where vectors are narrower.
typedef double Double4 __attribute__((vector_size(32)));

// Taps are filled in blocks of this many: the fixed count lets the compiler turn a block into vector code,
// and its independent series keep the multiply-add units busy.
constexpr int kFillBlock = 32;

struct RowDesign {
  double t0;      // the first tap's distance from the output position, in input samples
  double cutoff;  // of the sinc, as a fraction of the input's Nyquist frequency
  double sinA;    // sin(pi t0 cutoff) and its cosine
  double cosA;
  double half;    // half the filter's length
  double quarterBeta2;
};

// One row of the prototype, unscaled, into `row` (padded to whole blocks); returns its sum. Compiled
// below for the baseline and for AVX2 with fused multiply-adds.
__attribute__((always_inline)) inline double fillRowBody(const RowDesign& d, const double* sinK,
                                                                          const double* cosK, int taps, int padded,
                                                                          double* __restrict row) {
  // Held in locals: the compiler cannot tell that writing the row leaves `d` alone.
  const double t0 = d.t0, piCutoff = M_PI * d.cutoff, sinA = d.sinA, cosA = d.cosA, invHalf = 1.0 / d.half,
               quarterBeta2 = d.quarterBeta2;
  const Double4 lane0 = {0.0, 1.0, 2.0, 3.0}, lane1 = {4.0, 5.0, 6.0, 7.0};
  // Two vectors at a time: their series are independent, so one's multiply-adds fill the other's wait.
  for (int k = 0; k < padded; k += 8) {
    Double4 sk0, ck0, sk1, ck1;
    std::memcpy(&sk0, sinK + k, sizeof sk0);
    std::memcpy(&ck0, cosK + k, sizeof ck0);
    std::memcpy(&sk1, sinK + k + 4, sizeof sk1);
    std::memcpy(&ck1, cosK + k + 4, sizeof ck1);
    const Double4 ta = lane0 + (t0 + k), tb = lane1 + (t0 + k);
    // sin(pi (a + k c)) from the row's and the tap's parts.
    const Double4 sa = sinA * ck0 + cosA * sk0, sb = sinA * ck1 + cosA * sk1;
    const Double4 ua = ta * invHalf, ub = tb * invHalf;
    const Double4 va = 1.0 - ua * ua, vb = 1.0 - ub * ub;
    const Double4 ca = sa / (piCutoff * ta) * besselI0OfSqrt4q(quarterBeta2 * (va > 0.0 ? va : 0.0));
    const Double4 cb = sb / (piCutoff * tb) * besselI0OfSqrt4q(quarterBeta2 * (vb > 0.0 ? vb : 0.0));
    std::memcpy(row + k, &ca, sizeof ca);
    std::memcpy(row + k + 4, &cb, sizeof cb);
  }
  // The one tap that can sit right on the output position (t = 0) is the sinc's peak, 1.
  const double centre = -d.t0;
  const int k = static_cast<int>(std::lround(centre));
  if (std::fabs(centre - k) < 1e-10 && k >= 0 && k < taps) row[k] = besselI0OfSqrt4q(d.quarterBeta2 * 1.0);
  // The padding past the last tap is not part of the filter.
  for (int j = taps; j < padded; ++j) row[j] = 0.0;
  double lanes[kFillBlock] = {};
  for (int k0 = 0; k0 < padded; k0 += kFillBlock)
    for (int l = 0; l < kFillBlock; ++l) lanes[l] += row[k0 + l];
  double sum = 0.0;
  for (int l = 0; l < kFillBlock; ++l) sum += lanes[l];
  return sum;
}

using FillRowFn = double (*)(const RowDesign&, const double*, const double*, int, int, double*);

double fillRowBaseline(const RowDesign& d, const double* sinK, const double* cosK, int taps, int padded, double* row) {
  return fillRowBody(d, sinK, cosK, taps, padded, row);
}

#if LINTRA_RESAMPLER_X86
__attribute__((target("avx2,fma"))) double fillRowAvx2(const RowDesign& d, const double* sinK, const double* cosK,
                                                       int taps, int padded, double* row) {
  return fillRowBody(d, sinK, cosK, taps, padded, row);
}
const FillRowFn fillRow = hasAvx2() ? fillRowAvx2 : fillRowBaseline;
#else
const FillRowFn fillRow = fillRowBaseline;
#endif

}  // namespace

PolyphaseFilterBank::PolyphaseFilterBank(int taps, int phases, double cutoff, double beta)
    : phases_(phases), taps_(taps) {
  coefficients_ = alignedFloats(static_cast<size_t>(taps) * (phases + 1));
  if (coefficients_ == nullptr) throw std::bad_alloc();
  const double i0Beta = besselI0(beta);
  const double half = taps / 2.0;
  const int padded = (taps + kFillBlock - 1) / kFillBlock * kFillBlock;
  // sin(pi (a + k c)) = sin(pi a) cos(pi k c) + cos(pi a) sin(pi k c): the k parts are the same for
  // every row, so each row costs one sin and one cos instead of one per tap.
  std::vector<double> sinK(static_cast<size_t>(padded)), cosK(static_cast<size_t>(padded)), row(static_cast<size_t>(padded));
  // By rotation from exact values every few taps: the rounding a rotation adds stays far below a float's.
  const double stepSin = std::sin(M_PI * cutoff), stepCos = std::cos(M_PI * cutoff);
  for (int k = 0; k < padded; ++k) {
    if (k % 32 == 0) {
      sinK[static_cast<size_t>(k)] = std::sin(M_PI * k * cutoff);
      cosK[static_cast<size_t>(k)] = std::cos(M_PI * k * cutoff);
    } else {
      const double s0 = sinK[static_cast<size_t>(k - 1)], c0 = cosK[static_cast<size_t>(k - 1)];
      sinK[static_cast<size_t>(k)] = s0 * stepCos + c0 * stepSin;
      cosK[static_cast<size_t>(k)] = c0 * stepCos - s0 * stepSin;
    }
  }
  // Row phases - p is row p backwards (the prototype is even), so only half the rows are computed.
  for (int p = 0; p <= phases / 2; ++p) {
    // Tap k sits t input samples from the output position; the window follows the position, so every row
    // samples the same continuous prototype.
    const double fraction = static_cast<double>(p) / phases;
    RowDesign d{(1.0 - half) - fraction, cutoff, 0.0, 1.0, half, beta * beta / 4.0};
    d.sinA = std::sin(M_PI * d.t0 * cutoff);
    d.cosA = std::cos(M_PI * d.t0 * cutoff);
    const double sum = fillRow(d, sinK.data(), cosK.data(), taps, padded, row.data());
    // The window's own scale (1 / I0(beta)) cancels in the normalisation to unit gain.
    const double scale = std::fabs(sum) > 1e-10 * i0Beta ? 1.0 / sum : 1.0 / i0Beta;
    float* forward = coefficients_ + static_cast<size_t>(p) * taps;
    float* backward = coefficients_ + static_cast<size_t>(phases - p) * taps;
    for (int k = 0; k < taps; ++k) {
      const float c = static_cast<float>(row[static_cast<size_t>(k)] * scale);
      forward[k] = c;
      backward[taps - 1 - k] = c;
    }
  }
}

PolyphaseFilterBank::~PolyphaseFilterBank() { std::free(coefficients_); }

namespace {

struct BuiltBank {
  int inRate;
  int outRate;
  int phases;
  std::shared_ptr<const PolyphaseFilterBank> bank;
};

// Converters are made on the engine's and the audio threads alike.
std::mutex banksMutex;
// Newest last; a handful of pairs covers every device and target rate the engine meets.
std::vector<BuiltBank>& builtBanks() {
  static std::vector<BuiltBank> banks;
  return banks;
}
constexpr size_t kKeptBanks = 8;

}  // namespace

std::shared_ptr<const PolyphaseFilterBank> resamplerBankFor(int inRate, int outRate, int phases) {
  {
    std::lock_guard<std::mutex> lock(banksMutex);
    for (const BuiltBank& b : builtBanks())
      if (b.inRate == inRate && b.outRate == outRate && b.phases == phases) return b.bank;
  }
  // Built outside the lock: two first creations of one pair at once both build, one is kept.
  const int taps = resamplerTapsFor(inRate, outRate);
  // Half-way through the transition band, so the stop band starts right at the lower Nyquist frequency.
  const double cutoff = (1.0 - kResamplerTransition / 2.0) * std::min(static_cast<double>(outRate) / inRate, 1.0);
  auto bank = std::make_shared<const PolyphaseFilterBank>(taps, phases, cutoff, kaiserBeta(kResamplerDesignDb));
  std::lock_guard<std::mutex> lock(banksMutex);
  auto& banks = builtBanks();
  for (const BuiltBank& b : banks)
    if (b.inRate == inRate && b.outRate == outRate && b.phases == phases) return b.bank;
  if (banks.size() == kKeptBanks) banks.erase(banks.begin());
  banks.push_back(BuiltBank{inRate, outRate, phases, bank});
  return bank;
}

void resamplerForgetBanks() {
  std::lock_guard<std::mutex> lock(banksMutex);
  builtBanks().clear();
}

void resamplerReset(ResamplerContext* ctx) {
  if (ctx == nullptr) return;
  ctx->phase = 0.0;
  if (ctx->history != nullptr) std::memset(ctx->history, 0, static_cast<size_t>(historySize(ctx)) * sizeof(float));
  ctx->writeIndex = historyKeep(ctx);
}

void resamplerDestroy(ResamplerContext* ctx) {
  if (ctx == nullptr) return;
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
  ctx->writeIndex = lintra::historyKeep(ctx);
  // Positions advance by inRate/outRate, so they only ever land on multiples of 1/period.
  const int period = outRate / std::gcd(inRate, outRate);
  ctx->exactRows = period <= lintra::kMaxExactRows;
  const int phases = ctx->exactRows ? period : lintra::kResamplerPhases;
  try {
    ctx->bank = lintra::resamplerBankFor(inRate, outRate, phases);
  } catch (const std::bad_alloc&) {
    delete ctx;
    return nullptr;
  }
  ctx->history = lintra::alignedFloats(static_cast<size_t>(lintra::historySize(ctx)));
  // A whole-number ratio uses one row only: two outputs at a time share its coefficients.
  ctx->pairStride = period == 1 && inRate / outRate <= lintra::kLead ? inRate / outRate : 0;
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
    if (ctx->phase >= 1.0) {
      // One sample per whole unit of phase; lowering it by a whole count is exact, as one by one.
      const int wanted = static_cast<int>(ctx->phase);
      const int run = std::min(wanted, inCount - used);
      lintra::pushSamples(ctx, in + used, run);
      used += run;
      ctx->phase -= run;
      if (run < wanted) break;  // the rest of the advance waits for the next call's input
    }
    // Not bounded here: the channel's limiter is the one stage that bounds the signal.
    const int stride = ctx->pairStride;
    if (stride > 0 && 3 * stride <= lintra::kLead && written + 3 < outCapacity && inCount - used >= 3 * stride) {
      // This output and the next three, whose input is already here, in one pass over the row.
      lintra::pushSamples(ctx, in + used, 3 * stride);
      used += 3 * stride;
      const float* newest = ctx->history + ctx->writeIndex - ctx->taps;
      lintra::dot4Shared(ctx->bank->row(0), newest - 3 * stride, stride, ctx->taps, out + written);
      written += 4;
      ctx->phase += 4 * ctx->step - 3 * stride;
      continue;
    }
    if (ctx->exactRows && ctx->step <= lintra::kBatchMaxStep && written + 3 < outCapacity) {
      written += lintra::filterFour(ctx, in, inCount, used, out + written);
      continue;
    }
    if (stride > 0 && written + 1 < outCapacity && inCount - used >= stride) {
      // This output and the next, whose input is already here, in one pass over the row.
      lintra::pushSamples(ctx, in + used, stride);
      used += stride;
      const float* newer = ctx->history + ctx->writeIndex - ctx->taps;
      lintra::dot2(ctx->bank->row(0), newer - stride, newer, ctx->taps, out + written, out + written + 1);
      written += 2;
      ctx->phase += ctx->step - stride + ctx->step;
      continue;
    }
    out[written++] = lintra::filterAt(ctx);
    ctx->phase += ctx->step;
  }
  *outCount = written;
  return 0;
}

}  // extern "C"
