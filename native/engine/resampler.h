#pragma once
// Streaming mono sample-rate converter: a 32-tap, 128-phase polyphase FIR of Kaiser-windowed sinc rows.
// Created by resampler_create (see vexa_engine_api.h); released only by the engine object that owns it.

#include <cstdint>
#include <memory>

#include "native/engine/vexa_engine_api.h"

namespace lintra {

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
  float* coefficients_ = nullptr;  // phases x taps, 32-byte aligned
  int phases_;
  int taps_;
};

inline constexpr int kResamplerTaps = 32;
inline constexpr int kResamplerPhases = 128;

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
  lintra::PolyphaseFilterBank* bank = nullptr;
  float* history = nullptr;  // 64 floats, 32-byte aligned
  int32_t writeIndex = 32;
  int32_t primed = 0;
  double phase = 0.0;
};
