#pragma once
// The engine's steady clock, replaceable so that watchdog, drift and scope timing can be driven in tests.

#include <chrono>
#include <cstdint>

namespace lintra {

struct EngineClock {
  using NowFn = int64_t (*)(void* context);

  static int64_t steadyNowNs(void*) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  NowFn nowNs = &steadyNowNs;
  void* context = nullptr;

  int64_t now() const { return nowNs(context); }
};

}  // namespace lintra
