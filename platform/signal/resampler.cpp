#include "platform/signal/resampler.h"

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
// Input samples the window takes in one go beyond the filter's length: a chunk is copied in whole
// and every output it completes is filtered before the window moves.
constexpr int kMinSpan = 1024;

float* alignedFloats(size_t count) {
  const size_t bytes = ((count * sizeof(float) + 63) / 64) * 64;
  auto* p = static_cast<float*>(std::aligned_alloc(64, bytes));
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

// --- dot products ---------------------------------------------------------------------------------------
// Rows are whole multiples of eight taps and start 32-byte aligned; windows start anywhere.

float dotPortable(const float* a, const float* b, int n) {
  float lanes[8] = {};
  for (int k = 0; k < n; k += 8) {
    for (int l = 0; l < 8; ++l) lanes[l] += a[k + l] * b[k + l];
  }
  return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

void dot8RowsPortable(const float* const* a, const float* const* b, int n, float* y) {
  for (int j = 0; j < 8; ++j) y[j] = dotPortable(a[j], b[j], n);
}

void dot8StridedPortable(const float* a, const float* b, int stride, int n, float* y) {
  for (int j = 0; j < 8; ++j) y[j] = dotPortable(a, b + static_cast<ptrdiff_t>(j) * stride, n);
}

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

// The eight lane sums of eight vectors, in order, as one vector.
__attribute__((target("avx2,fma"))) inline __m256 laneSums8(__m256 a, __m256 b, __m256 c, __m256 d, __m256 e,
                                                            __m256 f, __m256 g, __m256 h) {
  const __m256 abcd = _mm256_hadd_ps(_mm256_hadd_ps(a, b), _mm256_hadd_ps(c, d));
  const __m256 efgh = _mm256_hadd_ps(_mm256_hadd_ps(e, f), _mm256_hadd_ps(g, h));
  return _mm256_add_ps(_mm256_permute2f128_ps(abcd, efgh, 0x20), _mm256_permute2f128_ps(abcd, efgh, 0x31));
}

// Eight outputs, each from its own row and window: one chain of multiply-adds per output keeps
// eight in flight, and the eight sums are folded together at the end.
__attribute__((target("avx2,fma"))) void dot8RowsAvx2(const float* const* a, const float* const* b, int n,
                                                      float* y) {
  const float *a0 = a[0], *a1 = a[1], *a2 = a[2], *a3 = a[3], *a4 = a[4], *a5 = a[5], *a6 = a[6], *a7 = a[7];
  const float *b0 = b[0], *b1 = b[1], *b2 = b[2], *b3 = b[3], *b4 = b[4], *b5 = b[5], *b6 = b[6], *b7 = b[7];
  __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
  __m256 s4 = _mm256_setzero_ps(), s5 = _mm256_setzero_ps(), s6 = _mm256_setzero_ps(), s7 = _mm256_setzero_ps();
  for (int k = 0; k < n; k += 8) {
    s0 = _mm256_fmadd_ps(_mm256_load_ps(a0 + k), _mm256_loadu_ps(b0 + k), s0);
    s1 = _mm256_fmadd_ps(_mm256_load_ps(a1 + k), _mm256_loadu_ps(b1 + k), s1);
    s2 = _mm256_fmadd_ps(_mm256_load_ps(a2 + k), _mm256_loadu_ps(b2 + k), s2);
    s3 = _mm256_fmadd_ps(_mm256_load_ps(a3 + k), _mm256_loadu_ps(b3 + k), s3);
    s4 = _mm256_fmadd_ps(_mm256_load_ps(a4 + k), _mm256_loadu_ps(b4 + k), s4);
    s5 = _mm256_fmadd_ps(_mm256_load_ps(a5 + k), _mm256_loadu_ps(b5 + k), s5);
    s6 = _mm256_fmadd_ps(_mm256_load_ps(a6 + k), _mm256_loadu_ps(b6 + k), s6);
    s7 = _mm256_fmadd_ps(_mm256_load_ps(a7 + k), _mm256_loadu_ps(b7 + k), s7);
  }
  _mm256_storeu_ps(y, laneSums8(s0, s1, s2, s3, s4, s5, s6, s7));
}

// Eight outputs from one row, their windows `stride` samples apart: each coefficient loaded once
// serves all eight.
__attribute__((target("avx2,fma"))) void dot8StridedAvx2(const float* a, const float* b, int stride, int n,
                                                         float* y) {
  const ptrdiff_t s = stride;
  const float *b0 = b, *b1 = b + s, *b2 = b + 2 * s, *b3 = b + 3 * s, *b4 = b + 4 * s, *b5 = b + 5 * s,
              *b6 = b + 6 * s, *b7 = b + 7 * s;
  __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
  __m256 s4 = _mm256_setzero_ps(), s5 = _mm256_setzero_ps(), s6 = _mm256_setzero_ps(), s7 = _mm256_setzero_ps();
  for (int k = 0; k < n; k += 8) {
    const __m256 c = _mm256_load_ps(a + k);
    s0 = _mm256_fmadd_ps(c, _mm256_loadu_ps(b0 + k), s0);
    s1 = _mm256_fmadd_ps(c, _mm256_loadu_ps(b1 + k), s1);
    s2 = _mm256_fmadd_ps(c, _mm256_loadu_ps(b2 + k), s2);
    s3 = _mm256_fmadd_ps(c, _mm256_loadu_ps(b3 + k), s3);
    s4 = _mm256_fmadd_ps(c, _mm256_loadu_ps(b4 + k), s4);
    s5 = _mm256_fmadd_ps(c, _mm256_loadu_ps(b5 + k), s5);
    s6 = _mm256_fmadd_ps(c, _mm256_loadu_ps(b6 + k), s6);
    s7 = _mm256_fmadd_ps(c, _mm256_loadu_ps(b7 + k), s7);
  }
  _mm256_storeu_ps(y, laneSums8(s0, s1, s2, s3, s4, s5, s6, s7));
}

// Sixteen outputs from one row, windows `stride` samples apart, where AVX-512 gives the registers to
// hold them all: the samples loaded for output j at one block of taps are those of output j + 8 at
// the block `stride` blocks back, so each load serves two outputs.
__attribute__((target("avx512f,avx512vl,avx2,fma"))) void dot16StridedAvx512(const float* a, const float* b,
                                                                            int stride, int n, float* y) {
  const ptrdiff_t s = stride;
  const int blocks = n / 8;
  __m256 p[8], q[8];
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) p[j] = q[j] = _mm256_setzero_ps();
  int m = 0;
  for (; m < std::min(stride, blocks); ++m) {
    const __m256 c = _mm256_load_ps(a + 8 * m);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) p[j] = _mm256_fmadd_ps(c, _mm256_loadu_ps(b + s * j + 8 * m), p[j]);
  }
  for (m = stride; m < blocks; ++m) {
    const __m256 c = _mm256_load_ps(a + 8 * m), d = _mm256_load_ps(a + 8 * (m - stride));
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
      __m256 x = _mm256_loadu_ps(b + s * j + 8 * m);
      // Loaded once into a register: folded into both multiply-adds it would be loaded twice.
      asm("" : "+v"(x));
      p[j] = _mm256_fmadd_ps(c, x, p[j]);
      q[j] = _mm256_fmadd_ps(d, x, q[j]);
    }
  }
  for (m = std::max(stride, blocks); m < blocks + stride; ++m) {
    const __m256 d = _mm256_load_ps(a + 8 * (m - stride));
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) q[j] = _mm256_fmadd_ps(d, _mm256_loadu_ps(b + s * j + 8 * m), q[j]);
  }
  _mm256_storeu_ps(y, laneSums8(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]));
  _mm256_storeu_ps(y + 8, laneSums8(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7]));
}
#endif

void dot16StridedPortable(const float* a, const float* b, int stride, int n, float* y) {
  dot8StridedPortable(a, b, stride, n, y);
  dot8StridedPortable(a, b + 8 * static_cast<ptrdiff_t>(stride), stride, n, y + 8);
}

bool cpuHas(ResamplerIsa isa) {
#if LINTRA_RESAMPLER_X86
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  switch (isa) {
    case ResamplerIsa::Portable: return true;
    case ResamplerIsa::Avx2: return avx2;
    case ResamplerIsa::Avx512: return avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  }
  return false;
#else
  return isa == ResamplerIsa::Portable;
#endif
}

}  // namespace

struct Kernels {
  float (*dot)(const float* a, const float* b, int n);
  void (*dot8Rows)(const float* const* a, const float* const* b, int n, float* y);
  void (*dot8Strided)(const float* a, const float* b, int stride, int n, float* y);
  void (*dot16Strided)(const float* a, const float* b, int stride, int n, float* y);
};

namespace {

constexpr Kernels kPortable{dotPortable, dot8RowsPortable, dot8StridedPortable, dot16StridedPortable};
#if LINTRA_RESAMPLER_X86
constexpr Kernels kAvx2{dotAvx2, dot8RowsAvx2, dot8StridedAvx2, nullptr};
// Only the one-row loop gains from the wider register file; the others stay as on AVX2.
constexpr Kernels kAvx512{dotAvx2, dot8RowsAvx2, dot8StridedAvx2, dot16StridedAvx512};
#endif

const Kernels* kernelsFor(ResamplerIsa isa) {
#if LINTRA_RESAMPLER_X86
  if (isa == ResamplerIsa::Avx512) return &kAvx512;
  if (isa == ResamplerIsa::Avx2) return &kAvx2;
#endif
  (void)isa;
  return &kPortable;
}

// The processor's fastest.
ResamplerIsa bestIsa() {
  static const ResamplerIsa best = cpuHas(ResamplerIsa::Avx512) ? ResamplerIsa::Avx512
                                   : cpuHas(ResamplerIsa::Avx2)   ? ResamplerIsa::Avx2
                                                                  : ResamplerIsa::Portable;
  return best;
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
const FillRowFn fillRow = cpuHas(ResamplerIsa::Avx2) ? fillRowAvx2 : fillRowBaseline;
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

// Converters are made on the engine's, playback's and the audio threads alike.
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


namespace {


void startPosition(ResamplerContext* ctx, int owed) {
  ctx->writeIndex = ctx->taps;  // a window's worth of silence
  ctx->newest = ctx->taps - 1;
  ctx->owed = owed;
  ctx->row = 0;
  ctx->phase = 0.0;
}

// One output at the position's row, from the window ending at `newest`.
inline float filterAt(const ResamplerContext* ctx) {
  const PolyphaseFilterBank& bank = *ctx->bank;
  const float* window = ctx->history + ctx->newest - ctx->taps + 1;
  if (ctx->exactRows) return ctx->kernels->dot(bank.row(ctx->row), window, ctx->taps);
  const double position = ctx->phase * bank.phases();
  const int row = std::clamp(static_cast<int>(position), 0, bank.phases() - 1);
  const float t = static_cast<float>(position - row);
  const float y0 = ctx->kernels->dot(bank.row(row), window, ctx->taps);
  if (t == 0.0f) return y0;
  const float y1 = ctx->kernels->dot(bank.row(row + 1), window, ctx->taps);
  return y0 + t * (y1 - y0);
}

inline void advance(ResamplerContext* ctx) {
  if (ctx->exactRows) {
    ctx->row += ctx->advanceRest;
    ctx->owed = ctx->advanceWhole;
    if (ctx->row >= ctx->period) {
      ctx->row -= ctx->period;
      ++ctx->owed;
    }
  } else {
    ctx->phase += ctx->step;
    const double whole = std::floor(ctx->phase);
    ctx->owed = static_cast<int>(whole);
    ctx->phase -= whole;
  }
}

// Every output whose newest input sample is in the window, up to `capacity`; returns the count written.
int filterAvailable(ResamplerContext* ctx, float* out, int capacity) {
  const int last = ctx->writeIndex - 1;
  const int taps = ctx->taps;
  const PolyphaseFilterBank& bank = *ctx->bank;
  int written = 0;
  if (ctx->exactRows) {
    const int period = ctx->period, whole = ctx->advanceWhole, rest = ctx->advanceRest;
    // Eight at a time while all eight are here; held in locals, written back once.
    int newest = ctx->newest, owed = ctx->owed, row = ctx->row;
    const float* rows[8];
    const float* windows[8];
    // One row: sixteen at a time where the processor's loop takes them.
    while (period == 1 && ctx->kernels->dot16Strided != nullptr && written + 16 <= capacity) {
      const int first = newest + owed;
      const int lastNewest = first + 15 * whole;
      if (lastNewest > last) break;
      ctx->kernels->dot16Strided(bank.row(0), ctx->history + first - taps + 1, whole, taps, out + written);
      written += 16;
      newest = lastNewest;
      owed = whole;
    }
    while (written + 8 <= capacity) {
      int n = newest, o = owed, r = row;
      int j = 0;
      for (; j < 8; ++j) {
        n += o;
        if (n > last) break;
        rows[j] = bank.row(r);
        windows[j] = ctx->history + n - taps + 1;
        r += rest;
        o = whole;
        if (r >= period) {
          r -= period;
          ++o;
        }
      }
      if (j < 8) break;
      if (period == 1) {
        ctx->kernels->dot8Strided(rows[0], windows[0], whole, taps, out + written);
      } else {
        ctx->kernels->dot8Rows(rows, windows, taps, out + written);
      }
      written += 8;
      newest = n;
      owed = o;
      row = r;
    }
    ctx->newest = newest;
    ctx->owed = owed;
    ctx->row = row;
  }
  while (written < capacity && ctx->newest + ctx->owed <= last) {
    ctx->newest += ctx->owed;
    // Not bounded here: the channel's limiter is the one stage that bounds the signal.
    out[written++] = filterAt(ctx);
    advance(ctx);
  }
  return written;
}

// The window is full: what the position has passed moves out, the filter's length before it stays.
void slideWindow(ResamplerContext* ctx) {
  const int reached = std::min(ctx->owed, ctx->writeIndex - 1 - ctx->newest);
  ctx->newest += reached;
  ctx->owed -= reached;
  const int from = ctx->newest - ctx->taps + 1;
  std::memmove(ctx->history, ctx->history + from, static_cast<size_t>(ctx->writeIndex - from) * sizeof(float));
  ctx->writeIndex -= from;
  ctx->newest -= from;
}

}  // namespace

void resamplerReset(ResamplerContext* ctx) {
  if (ctx == nullptr) return;
  if (ctx->history != nullptr) std::memset(ctx->history, 0, static_cast<size_t>(ctx->size) * sizeof(float));
  // Priming is not repeated: a primed context resumes output at once, from silence.
  startPosition(ctx, kResamplerPriming - ctx->primed);
}

void resamplerDestroy(ResamplerContext* ctx) {
  if (ctx == nullptr) return;
  std::free(ctx->history);
  delete ctx;
}

bool resamplerIsaAvailable(ResamplerIsa isa) { return cpuHas(isa); }

ResamplerContext* resamplerCreateFor(int inRate, int outRate, ResamplerIsa isa) {
  if (inRate <= 0 || outRate <= 0 || !cpuHas(isa)) return nullptr;
  auto* ctx = new (std::nothrow) ResamplerContext();
  if (ctx == nullptr) return nullptr;
  ctx->inRate = inRate;
  ctx->outRate = outRate;
  ctx->step = static_cast<double>(inRate) / outRate;
  ctx->kernels = kernelsFor(isa);
  ctx->taps = resamplerTapsFor(inRate, outRate);
  // Positions advance by inRate/outRate, so they only ever land on multiples of 1/period.
  const int divisor = std::gcd(inRate, outRate);
  const int period = outRate / divisor;
  ctx->exactRows = period <= kMaxExactRows;
  ctx->period = period;
  ctx->advanceWhole = (inRate / divisor) / period;
  ctx->advanceRest = (inRate / divisor) % period;
  const int phases = ctx->exactRows ? period : kResamplerPhases;
  try {
    ctx->bank = resamplerBankFor(inRate, outRate, phases);
  } catch (const std::bad_alloc&) {
    delete ctx;
    return nullptr;
  }
  ctx->size = ctx->taps + std::max(kMinSpan, ctx->taps);
  ctx->history = alignedFloats(static_cast<size_t>(ctx->size));
  if (ctx->history == nullptr) {
    resamplerDestroy(ctx);
    return nullptr;
  }
  // The first output waits for the priming samples, as if the position were that far ahead.
  startPosition(ctx, kResamplerPriming);
  return ctx;
}

}  // namespace lintra

extern "C" {

ResamplerContext* resampler_create(int inRate, int outRate) {
  return lintra::resamplerCreateFor(inRate, outRate, lintra::bestIsa());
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
  int written = 0;
  for (;;) {
    written += lintra::filterAvailable(ctx, out + written, outCapacity - written);
    if (written == outCapacity) {
      // Output is full: input past the last output's window is not taken.
      ctx->writeIndex = ctx->newest + 1;
      break;
    }
    if (used == inCount) break;  // what the position still owes waits for the next call's input
    if (ctx->writeIndex == ctx->size) lintra::slideWindow(ctx);
    const int run = std::min(inCount - used, ctx->size - ctx->writeIndex);
    std::memcpy(ctx->history + ctx->writeIndex, in + used, static_cast<size_t>(run) * sizeof(float));
    ctx->writeIndex += run;
    used += run;
  }
  ctx->primed = std::min(lintra::kResamplerPriming, ctx->primed + std::min(used, lintra::kResamplerPriming));
  *outCount = written;
  return 0;
}

}  // extern "C"
