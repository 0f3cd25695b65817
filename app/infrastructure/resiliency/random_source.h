#pragma once

#include "platform/state/container.h"

#include <cstdint>
#include <memory>
#include <random>

namespace lintra {

// Where jitter comes from; tests pin it.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Uniform in [0, 1).
    virtual double nextUnit() = 0;
    // Uniform integer in [lo, hi], both included.
    virtual std::int64_t nextInt(std::int64_t lo, std::int64_t hi) = 0;
};

// An unseeded generator: seeded from the system's entropy once.
class SystemRandomSource final : public RandomSource {
public:
    SystemRandomSource() : engine_(std::random_device{}()) {}
    double nextUnit() override { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); }
    std::int64_t nextInt(std::int64_t lo, std::int64_t hi) override {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(engine_);
    }

private:
    std::mt19937_64 engine_;
};

// The engine's random source for back-off jitter.
extern const Provider<RandomSource> randomSourceProvider;
inline RandomSource& randomSource(Container& c) { return c.read(randomSourceProvider); }

}  // namespace lintra
