/*
 * Saves the thread's floating-point control register, sets its denormal-flushing bits and writes
 * the saved value back on destruction; on other processors it does nothing.
 */
#pragma once
// Flush-to-zero and denormals-are-zero for the lifetime of a scope on the current thread.

#include <cstdint>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace lintra {

class ScopedDenormalsOff {
 public:
  ScopedDenormalsOff() {
#if defined(__SSE__)
    saved_ = _mm_getcsr();
    // 0x8000 flushes tiny results and 0x0040 tiny inputs; the OR keeps the other mode bits.
    _mm_setcsr(saved_ | 0x8040u);
#elif defined(__aarch64__)
    uint64_t fpcr;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    saved_ = fpcr;
    asm volatile("msr fpcr, %0" : : "r"(fpcr | (1ull << 24)));
#endif
  }
  ~ScopedDenormalsOff() {
#if defined(__SSE__)
    _mm_setcsr(static_cast<unsigned>(saved_));
#elif defined(__aarch64__)
    asm volatile("msr fpcr, %0" : : "r"(saved_));
#endif
  }
  ScopedDenormalsOff(const ScopedDenormalsOff&) = delete;
  ScopedDenormalsOff& operator=(const ScopedDenormalsOff&) = delete;

 private:
  uint64_t saved_ = 0;
};

}  // namespace lintra
