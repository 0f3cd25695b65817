#include "native/engine/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <numeric>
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

void dot2Single(const float* a, const float* b0, const float* b1, int n, float* y0, float* y1);

#if LINTRA_RESAMPLER_X86
const DotFn dot = hasAvx2() ? dotAvx2 : dotSse;
const Dot2Fn dot2 = hasAvx2() ? dot2Avx2 : dot2Single;
#else
const DotFn dot = dotPortable;
const Dot2Fn dot2 = dot2Single;
#endif

void dot2Single(const float* a, const float* b0, const float* b1, int n, float* y0, float* y1) {
  *y0 = dot(a, b0, n);
  *y1 = dot(a, b1, n);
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

}  // namespace

int resamplerTapsFor(int inRate, int outRate) {
  // Kaiser's estimate for the transition band ending at the lower Nyquist frequency, in input samples.
  const double ratio = std::min(1.0, static_cast<double>(outRate) / inRate);
  const double transition = 2.0 * M_PI * (kResamplerTransition / 2.0) * ratio;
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
  // Row phases - p is row p backwards (the prototype is even), so only half the rows are computed.
  for (int p = 0; p <= phases / 2; ++p) {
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
    float* forward = coefficients_ + static_cast<size_t>(p) * taps;
    float* backward = coefficients_ + static_cast<size_t>(phases - p) * taps;
    for (int k = 0; k < taps; ++k) {
      const double c = std::fabs(sum) > 1e-10 ? row[k] / sum : row[k];
      forward[k] = static_cast<float>(c);
      backward[taps - 1 - k] = static_cast<float>(c);
    }
  }
  delete[] row;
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
