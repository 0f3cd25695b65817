#pragma once
// Console lines of the engine. Control threads write at once; processing threads format into a fixed slot
// of a lock-free queue that a background thread prints, so no audio thread ever writes to a stream.

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>

namespace lintra {

enum class ConsoleLevel { info, warn, error, warnOnStdout };

// Receives each finished line with its prefix and without the newline.
using ConsoleSink = std::function<void(ConsoleLevel, std::string_view)>;

// The default sink: "[VEXAEngine] " on standard output, "[VEXAEngine WARN] " and "[VEXAEngine ERROR] " on
// standard error (a stdout warning keeps the warning prefix).
void writeConsoleLine(ConsoleLevel level, std::string_view line);

class EngineConsole {
 public:
  explicit EngineConsole(ConsoleSink sink = {});
  ~EngineConsole();
  EngineConsole(const EngineConsole&) = delete;
  EngineConsole& operator=(const EngineConsole&) = delete;

  void line(ConsoleLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Real-time safe: no allocation, no lock, no stream output. A line that finds the queue full is counted.
  void deferred(ConsoleLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Prints every deferred line queued so far.
  void flush();
  uint64_t droppedLines() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  static constexpr size_t kSlots = 128;
  static constexpr size_t kLineBytes = 448;
  struct Slot {
    std::atomic<size_t> sequence{0};
    ConsoleLevel level = ConsoleLevel::info;
    char text[kLineBytes];
  };

  void emit(ConsoleLevel level, std::string_view body);
  bool drainOne();
  void drainLoop();

  ConsoleSink sink_;
  std::mutex sinkLock_;
  std::mutex flushLock_;  // one drainer at a time keeps lines in order
  std::unique_ptr<Slot[]> slots_;
  alignas(64) std::atomic<size_t> enqueuePos_{0};
  alignas(64) std::atomic<size_t> dequeuePos_{0};
  std::atomic<uint64_t> dropped_{0};
  std::counting_semaphore<> pending_{0};
  std::atomic<bool> stop_{false};
  std::thread drainer_;
};

}  // namespace lintra
