// Replaces the global allocator to count what one thread allocates while a
// CountAllocations is alive. Include it in exactly one source file of a test
// program: the replacement operators are the program's own.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace lintra::test {

inline std::atomic<long> gCountedAllocations{0};
// Only the counting thread counts: the engine's own threads run meanwhile.
inline thread_local bool gCountingAllocations = false;

class CountAllocations {
public:
    CountAllocations() {
        gCountedAllocations = 0;
        gCountingAllocations = true;
    }
    ~CountAllocations() { gCountingAllocations = false; }
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;

    long count() const { return gCountedAllocations.load(std::memory_order_relaxed); }
};

// A count of zero means nothing only if the replacement is the one in use.
inline bool allocationsAreCounted() {
    long seen = 0;
    {
        CountAllocations counting;
        auto* probe = new std::string(64, 'x');
        seen = counting.count();
        delete probe;
    }
    return seen > 0;
}

}  // namespace lintra::test

void* operator new(std::size_t size) {
    if (lintra::test::gCountingAllocations)
        lintra::test::gCountedAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
