/*
 * Keeps one process-wide sink behind a mutex and sends each line to it, or to stderr when it is
 * empty.
 */
#include "media_engine/utils/engine_console.h"

#include <cstdio>
#include <mutex>

namespace lintra::media {

namespace {
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
ConsoleSink& currentSink() {
    static ConsoleSink sink;
    return sink;
}
}  // namespace

void printLine(const std::string& line) {
    ConsoleSink sink;
    {
        std::lock_guard lock(sinkMutex());
        // The sink is copied so that it runs after the lock is released; it may then call
        // printLine() or setConsoleSink() itself without deadlocking.
        sink = currentSink();
    }
    if (sink) {
        sink(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

ConsoleSink setConsoleSink(ConsoleSink sink) {
    std::lock_guard lock(sinkMutex());
    ConsoleSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

}  // namespace lintra::media
