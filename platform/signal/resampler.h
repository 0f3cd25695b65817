#pragma once
// Streaming mono sample-rate converter: a polyphase FIR of Kaiser-windowed sinc rows, long enough for the
// ratio that at least 90 dB is rejected beyond the lower of the two Nyquist frequencies while the band up
// to 0.9 of it stays flat. Created by resampler_create; released only by the object that owns it.

#include <cstdint>
#include <memory>

// The two flat functions are part of the engine's exported interface as well, under the same names and
// signatures, so callers in other modules of the process find them.
extern "C" {
struct ResamplerContext;
__attribute__((visibility("default"))) ResamplerContext* resampler_create(int inRate, int outRate);
__attribute__((visibility("default"))) int resampler_process(ResamplerContext* ctx, const float* in, int inCount,
                                                              float* out, int outCapacity, int* outCount);
}

namespace lintra {

// Row p of a bank holds the filter for the fractional position p / phases; there are phases + 1 rows, the
// last one being the first shifted by one input sample, so neighbouring rows can always be blended.
class PolyphaseFilterBank {
 public:
  PolyphaseFilterBank(int taps, int phases, double cutoff, double kaiserBeta);
  ~PolyphaseFilterBank();
  PolyphaseFilterBank(const PolyphaseFilterBank&) = delete;
  PolyphaseFilterBank& operator=(const PolyphaseFilterBank&) = delete;

  const float* row(int phase) const { return coefficients_ + static_cast<size_t>(phase) * taps_; }
  int phases() const { return phases_; }
  int taps() const { return taps_; }

 private:
  float* coefficients_ = nullptr;  // (phases + 1) x taps, 32-byte aligned
  int phases_;
  int taps_;
};

// Input samples taken before the first output of a new context, whatever the filter length.
inline constexpr int kResamplerPriming = 32;
// Rows of a bank whose rates do not share a small period; positions between rows are blended.
inline constexpr int kResamplerPhases = 256;
// Stopband attenuation the filter is designed for (a margin above the 90 dB it must reach).
inline constexpr double kResamplerDesignDb = 104.0;
// Width of the transition band as a fraction of the lower Nyquist frequency. A little wider than the
// 10 % above the passband edge: the response is still within 0.1 dB a little way into it.
inline constexpr double kResamplerTransition = 0.115;

// Taps of the filter for a rate pair: a multiple of 8, growing with the decimation ratio.
int resamplerTapsFor(int inRate, int outRate);

// The bank of a rate pair, built once and shared by every converter of that pair: building one
// costs far more than the converter around it. The few pairs met last stay built.
std::shared_ptr<const PolyphaseFilterBank> resamplerBankFor(int inRate, int outRate, int phases);
// Forgets the built banks (converters keep theirs); for measuring a first creation.
void resamplerForgetBanks();

// The instruction sets the filter loops are built for. A converter uses the processor's fastest; one
// made for another (where the processor has it) gives the same output within a float's rounding.
enum class ResamplerIsa { Portable, Avx2, Avx512 };
bool resamplerIsaAvailable(ResamplerIsa isa);
// As resampler_create, with the filter loops of `isa`; null where the processor lacks it.
ResamplerContext* resamplerCreateFor(int inRate, int outRate, ResamplerIsa isa);

struct Kernels;

// Back to the state of a fresh context except that priming is kept: output resumes at once from silence.
void resamplerReset(ResamplerContext* ctx);
void resamplerDestroy(ResamplerContext* ctx);

struct ResamplerDeleter {
  void operator()(ResamplerContext* ctx) const { resamplerDestroy(ctx); }
};
using ResamplerPtr = std::unique_ptr<ResamplerContext, ResamplerDeleter>;

}  // namespace lintra

struct ResamplerContext {
  int32_t inRate = 0;
  int32_t outRate = 0;
  double step = 1.0;
  std::shared_ptr<const lintra::PolyphaseFilterBank> bank;
  const lintra::Kernels* kernels = nullptr;
  // Input samples, 64-byte aligned: a filter's length before the position and the chunk taken in
  // after it, so every output a chunk completes is filtered in place.
  float* history = nullptr;
  int32_t size = 0;        // floats in `history`
  int32_t writeIndex = 0;  // where the next input sample goes
  int32_t newest = 0;      // the newest sample of the last output's window
  int32_t owed = 0;        // whole input samples from `newest` to the next output's newest one
  int32_t taps = 0;
  int32_t primed = 0;      // input samples taken, up to the priming's count
  // The bank has one row per position the rate pair can reach, so rows are never blended: the
  // position is exact, `row` of `period`, advancing by `advanceWhole` samples and `advanceRest` rows.
  bool exactRows = false;
  int32_t period = 1;
  int32_t advanceWhole = 0;
  int32_t advanceRest = 0;
  int32_t row = 0;
  // Otherwise the position's fraction of a sample, between blended rows.
  double phase = 0.0;
};
