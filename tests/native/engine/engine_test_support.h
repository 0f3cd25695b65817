/*
 * Gives engine tests control over time and a view of the console: a clock that moves only when a
 * test advances it, a sink that stores console lines, and a fixture that builds an engine on both.
 * The engine is handed pointers to the clock and the capture, so the fixture owns all three. The
 * free helpers measure signal levels and poll for the results of real threads.
 */
#pragma once
// Shared helpers of the engine tests: a hand-driven clock, a console capture and signal generators.

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "native/engine/vexa_engine.h"
#include "tests/platform/signal/signal_test_support.h"

namespace lintra::test {

class ManualClock {
 public:
  // The returned clock carries a raw pointer to this object, which must therefore stay in place
  // while an engine may read it.
  EngineClock clock() { return EngineClock{&ManualClock::read, this}; }
  void advanceNs(int64_t ns) { now_.fetch_add(ns); }
  void advanceMs(int64_t ms) { advanceNs(ms * 1'000'000); }
  int64_t now() const { return now_.load(); }

 private:
  static int64_t read(void* self) { return static_cast<ManualClock*>(self)->now_.load(); }
  std::atomic<int64_t> now_{1'000'000'000};
};

class ConsoleCapture {
 public:
  ConsoleSink sink() {
    return [this](ConsoleLevel level, std::string_view line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back({level, std::string(line)});
    };
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_) out.push_back(l.text);
    return out;
  }
  int count(const std::string& needle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    // Counts lines, not occurrences: a line that holds the needle twice adds 1.
    for (const auto& l : lines_) n += l.text.find(needle) != std::string::npos ? 1 : 0;
    return n;
  }
  bool has(const std::string& needle) const { return count(needle) > 0; }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  struct Line {
    ConsoleLevel level;
    std::string text;
  };
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

// An engine with a manual clock, captured console and (by default) no processing threads.
struct EngineFixture {
  explicit EngineFixture(bool threads = false)
      : engine(EngineOptions{clock.clock(), console.sink(), threads}) {}
  std::vector<std::string> flushedLines() {
    // Flushed first, so that lines the console may still hold reach the capture before it is read.
    engine.console().flush();
    return console.lines();
  }
  bool logged(const std::string& needle) {
    engine.console().flush();
    return console.has(needle);
  }
  int loggedCount(const std::string& needle) {
    engine.console().flush();
    return console.count(needle);
  }

  // The order matters: clock and console are built before the engine, whose options point at them,
  // and destroyed after it.
  ManualClock clock;
  ConsoleCapture console;
  VEXAEngine engine;
};

inline double rms(const float* x, size_t n) {
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
  return n > 0 ? std::sqrt(sum / n) : 0.0;
}

inline double dbfs(double linear) { return 20.0 * std::log10(linear); }

// Waits (with a generous bound) until pred holds; real threads only.
inline bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  // The bound runs on real time, so a manual clock standing still cannot make the wait endless.
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace lintra::test
