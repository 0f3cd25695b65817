#pragma once
// Samples lost on the way (a full input ring, a starved encoder) become engine errors for App. The first
// loss is reported at once; later ones are gathered for a second, so a sustained overload reaches App
// without flooding it. Processing-thread state: no locks, no allocation.

#include <cstdint>
#include <limits>

namespace lintra {

class LossReport {
 public:
  static constexpr int64_t kIntervalNs = 1'000'000'000;

  // The count lost since the last report when one is due now, else 0. A total below the last one means
  // its counter started again.
  uint64_t due(uint64_t total, int64_t nowNs, bool force = false) {
    if (total < reported_) reported_ = 0;
    if (total <= reported_) return 0;
    if (!force && lastNs_ != kNever && nowNs - lastNs_ < kIntervalNs) return 0;
    const uint64_t lost = total - reported_;
    reported_ = total;
    lastNs_ = nowNs;
    return lost;
  }
  // The counter it watches went back to 0.
  void reset() {
    reported_ = 0;
    lastNs_ = kNever;
  }

 private:
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::min();
  uint64_t reported_ = 0;
  int64_t lastNs_ = kNever;
};

}  // namespace lintra
