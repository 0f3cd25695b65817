/*
 * Prints engine messages along two paths that meet in emit(), which adds the prefix and calls the
 * sink under a lock. line() first empties the queue and then prints on the calling thread;
 * deferred() only formats into a ring slot and wakes the drainer thread. Each slot's sequence
 * number tells producers and drainer whose turn it is. A console made without a sink uses the
 * process-wide route, or the standard streams while no route is set.
 */
#include "native/engine/engine_console.h"
#include "native/engine/engine_console_route.h"

#include <cstdio>
#include <mutex>

namespace lintra {

namespace {
const char* prefixOf(ConsoleLevel level) {
  switch (level) {
    case ConsoleLevel::info: return "[VEXAEngine] ";
    case ConsoleLevel::error: return "[VEXAEngine ERROR] ";
    case ConsoleLevel::warn:
    case ConsoleLevel::warnOnStdout: return "[VEXAEngine WARN] ";
  }
  return "[VEXAEngine] ";
}
// Built on first use, so the lock is ready even for a console created during static
// initialisation.
std::mutex& routeLock() {
  static std::mutex m;
  return m;
}
ConsoleSink& route() {
  static ConsoleSink r;  // one per process, as the console is
  return r;
}

// The lock is held during the call, so a route must not set another route or print through a
// routed console: it would wait for itself.
void routedConsoleLine(ConsoleLevel level, std::string_view line) {
  std::lock_guard<std::mutex> lock(routeLock());
  if (route()) {
    route()(level, line);
  } else {
    writeConsoleLine(level, line);
  }
}
}  // namespace

// Once this returns, the previous route is no longer running and is not called again.
void setEngineConsoleRoute(ConsoleSink r) {
  std::lock_guard<std::mutex> lock(routeLock());
  route() = std::move(r);
}

void writeConsoleLine(ConsoleLevel level, std::string_view line) {
  FILE* stream = (level == ConsoleLevel::warn || level == ConsoleLevel::error) ? stderr : stdout;
  // The precision bounds the print because a string_view need not end in a null character.
  std::fprintf(stream, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stream);
}

EngineConsole::EngineConsole(ConsoleSink sink)
    : sink_(sink ? std::move(sink) : ConsoleSink(routedConsoleLine)), slots_(new Slot[kSlots]) {
  // A slot's sequence equals the position it is free for, becomes position + 1 once filled, and
  // position + 128 once printed. Slot 5 goes 5, 6, 133. The drainer starts only after all slots
  // are set.
  for (size_t i = 0; i < kSlots; ++i) slots_[i].sequence.store(i, std::memory_order_relaxed);
  drainer_ = std::thread([this] { drainLoop(); });
}

EngineConsole::~EngineConsole() {
  stop_.store(true, std::memory_order_release);
  // The drainer may be asleep in acquire(), so stop_ alone would not end it. The flush after the
  // join prints what its last pass did not see.
  pending_.release();
  drainer_.join();
  flush();
}

void EngineConsole::emit(ConsoleLevel level, std::string_view body) {
  std::string line(prefixOf(level));
  line.append(body);
  std::lock_guard<std::mutex> lock(sinkLock_);
  sink_(level, line);
}

void EngineConsole::line(ConsoleLevel level, const char* format, ...) {
  flush();  // keeps deferred lines ahead of the ones that follow them
  char buffer[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length the full text would need, so a 1500-character message is cut to
  // the 1023 that fit.
  emit(level, std::string_view(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1)));
}

void EngineConsole::deferred(ConsoleLevel level, const char* format, ...) {
  size_t pos = enqueuePos_.load(std::memory_order_relaxed);
  Slot* slot = nullptr;
  for (;;) {
    slot = &slots_[pos % kSlots];
    const size_t seq = slot->sequence.load(std::memory_order_acquire);
    // Zero means the slot is free for this position. Negative means the ring is full: position 128
    // meets slot 0 still at 1 when its line is unprinted. Positive means another producer took the
    // position, so it is read afresh.
    const intptr_t diff = static_cast<intptr_t>(seq) - static_cast<intptr_t>(pos);
    if (diff == 0) {
      if (enqueuePos_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
    } else if (diff < 0) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return;
    } else {
      pos = enqueuePos_.load(std::memory_order_relaxed);
    }
  }
  slot->level = level;
  va_list args;
  va_start(args, format);
  std::vsnprintf(slot->text, kLineBytes, format, args);
  va_end(args);
  // The release store publishes level and text together; the drainer reads them only after it sees
  // this value.
  slot->sequence.store(pos + 1, std::memory_order_release);
  pending_.release();
}

bool EngineConsole::drainOne() {
  size_t pos = dequeuePos_.load(std::memory_order_relaxed);
  for (;;) {
    Slot& slot = slots_[pos % kSlots];
    const size_t seq = slot.sequence.load(std::memory_order_acquire);
    const intptr_t diff = static_cast<intptr_t>(seq) - static_cast<intptr_t>(pos + 1);
    if (diff == 0) {
      if (dequeuePos_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
        emit(slot.level, slot.text);
        // Given back only after emit(), which still reads the text in the slot.
        slot.sequence.store(pos + kSlots, std::memory_order_release);
        return true;
      }
    } else if (diff < 0) {
      // The next slot in order is empty or still being filled. Later slots may be ready, but they
      // wait so that lines keep their order.
      return false;
    } else {
      pos = dequeuePos_.load(std::memory_order_relaxed);
    }
  }
}

void EngineConsole::flush() {
  std::lock_guard<std::mutex> lock(flushLock_);
  while (drainOne()) {
  }
}

void EngineConsole::drainLoop() {
  while (!stop_.load(std::memory_order_acquire)) {
    pending_.acquire();
    flush();
  }
}

}  // namespace lintra
