#pragma once
// Test signals shared by the converter's tests and the engine's.

#include <cmath>
#include <cstddef>
#include <vector>

namespace lintra::test {

inline std::vector<float> sine(double frequency, double rate, size_t count, double amplitude = 0.5,
                               double phase = 0.0) {
  std::vector<float> out(count);
  for (size_t i = 0; i < count; ++i) {
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * i / rate + phase));
  }
  return out;
}

}  // namespace lintra::test
