/*
 * Saves the SSE control and status register on x86, or FPCR on AArch64, in the constructor, writes
 * it back with the flush bits ORed in, and restores the saved word in the destructor; on other
 * targets both do nothing.
 */
#pragma once

#if defined(__SSE__) || defined(_M_X64) || defined(__x86_64__)
#include <xmmintrin.h>
#define KESTRUM_HAS_SSE_CSR 1
#endif

namespace kestrum
{

// Sets flush-to-zero and denormals-are-zero for the scope and restores the old control word.
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept
    {
#if KESTRUM_HAS_SSE_CSR
        saved = _mm_getcsr();
        _mm_setcsr(saved | 0x8040u);
#elif defined(__aarch64__)
        asm volatile("mrs %0, fpcr" : "=r"(saved));
        const unsigned long long flushed = saved | (1ull << 24);
        asm volatile("msr fpcr, %0" : : "r"(flushed));
#endif
    }
    ~ScopedFlushDenormals()
    {
#if KESTRUM_HAS_SSE_CSR
        _mm_setcsr(saved);
#elif defined(__aarch64__)
        asm volatile("msr fpcr, %0" : : "r"(saved));
#endif
    }
    // Copying is deleted so that only one guard writes back a given saved word.
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
#if KESTRUM_HAS_SSE_CSR
    unsigned int saved = 0;
#else
    unsigned long long saved = 0;
#endif
};

} // namespace kestrum
