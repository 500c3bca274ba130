// The processor's floating-point mode: flush-to-zero and denormals-are-zero
// for the span of a scope (one host audio call, one engine processing call).
// Long reverb tails decay through the subnormal range, which is slow on most
// processors; the caller's mode is restored on every way out, and a mode that
// is already set is not written again.
#pragma once

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define BRINDLEWICK_X86_MXCSR 1
#endif

namespace vremo_plugin::platform::cpu {

class ScopedFlushDenormals {
  public:
#if defined(BRINDLEWICK_X86_MXCSR)
    // FTZ (bit 15) and DAZ (bit 6).
    static constexpr unsigned kFlushBits = 0x8040u;
    ScopedFlushDenormals() noexcept : saved_(_mm_getcsr()) {
        if ((saved_ & kFlushBits) != kFlushBits) _mm_setcsr(saved_ | kFlushBits);
    }
    ~ScopedFlushDenormals() {
        if ((saved_ & kFlushBits) != kFlushBits) _mm_setcsr(saved_);
    }
#elif defined(__aarch64__)
    // FZ (bit 24) of FPCR.
    static constexpr unsigned long kFlushBits = 1ul << 24;
    ScopedFlushDenormals() noexcept {
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(saved_));
        if ((saved_ & kFlushBits) == 0) __asm__ __volatile__("msr fpcr, %0" ::"r"(saved_ | kFlushBits));
    }
    ~ScopedFlushDenormals() {
        if ((saved_ & kFlushBits) == 0) __asm__ __volatile__("msr fpcr, %0" ::"r"(saved_));
    }
#else
    ScopedFlushDenormals() noexcept {}
#endif
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

  private:
#if defined(BRINDLEWICK_X86_MXCSR)
    unsigned saved_;
#elif defined(__aarch64__)
    unsigned long saved_;
#endif
};

} // namespace vremo_plugin::platform::cpu
