#pragma once
// Streaming mono sample-rate converter: a polyphase FIR of Kaiser-windowed sinc rows, long enough for the
// ratio that at least 90 dB is rejected beyond the lower of the two Nyquist frequencies while the band up
// to 0.9 of it stays flat. Created by resampler_create (see vexa_engine_api.h); released only by the engine
// object that owns it.

#include <cstdint>
#include <memory>

#include "native/engine/vexa_engine_api.h"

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
  float* history = nullptr;  // 2 x taps + 32 floats, 32-byte aligned
  int32_t writeIndex = 0;    // starts at taps + 32
  int32_t primed = 0;
  double phase = 0.0;
  int32_t taps = 0;
  // The bank has one row per position the rate pair can reach, so rows are never blended.
  bool exactRows = false;
  // For a whole-number ratio (at most 32): its input samples per output, else 0.
  int32_t pairStride = 0;
};
