#pragma once
// What the exported C functions share: a handle's engine, and a body whose exception becomes the
// function's fallback answer, since nothing may throw across the C interface.

#include "native/engine/vexa_engine.h"

namespace lintra::exports {

inline VEXAEngine* E(void* engine) { return static_cast<VEXAEngine*>(engine); }

template <typename R, typename F>
R guarded(R fallback, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}

}  // namespace lintra::exports
