/*
 * Counts heap allocations and mutex locks made on threads that switched counting on. Without a
 * sanitizer, it replaces the global operator new and delete with malloc-backed versions that bump
 * a counter. With a sanitizer, which owns those functions, it installs the sanitizer's malloc hook
 * instead. Outside ThreadSanitizer, it also wraps pthread_mutex_lock and forwards each call to the
 * next definition.
 */
#include "support/RealtimeProbe.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

#if defined(__SANITIZE_THREAD__)
#define KESTRUM_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTRUM_TSAN 1
#endif
#endif
#if defined(KESTRUM_TSAN) || defined(__SANITIZE_ADDRESS__)
#define KESTRUM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUM_SANITIZED 1
#endif
#endif

#ifdef KESTRUM_SANITIZED
#include <sanitizer/allocator_interface.h>
#endif

namespace
{
// Per thread, so allocations made by other threads never count.
thread_local bool counting = false;
std::atomic<int> allocationCount{0};
std::atomic<int> lockCount{0};

[[maybe_unused]] void* countedAlloc(std::size_t size)
{
    if (counting)
        allocationCount.fetch_add(1);
    // A zero-byte request still asks malloc for one byte so each new returns a distinct non-null
    // pointer; failure throws, as plain new must.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace kestrum::test::realtime
{
void setCounting(bool on) noexcept { counting = on; }
int allocations() noexcept { return allocationCount.load(); }
int locks() noexcept { return lockCount.load(); }
void resetCounts() noexcept
{
    allocationCount = 0;
    lockCount = 0;
}
bool countsLocks() noexcept
{
#ifdef KESTRUM_TSAN
    return false;
#else
    return true;
#endif
}
} // namespace kestrum::test::realtime

#ifdef KESTRUM_SANITIZED
// The sanitizers own operator new and malloc; their hook sees every allocation of both.
namespace
{
void allocationHook(const volatile void*, std::size_t)
{
    if (counting)
        allocationCount.fetch_add(1);
}
// Installed during static initialisation, so counting works before any test code runs.
[[maybe_unused]] const int hookInstalled = __sanitizer_install_malloc_and_free_hooks(allocationHook, nullptr);
} // namespace
#else
void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (counting)
        allocationCount.fetch_add(1);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

#ifndef KESTRUM_TSAN
extern "C" int pthread_mutex_lock(pthread_mutex_t* m)
{
    using Fn = int (*)(pthread_mutex_t*);
    // Looked up once through RTLD_NEXT; the counter is bumped before the lock is taken, whether or
    // not it then blocks.
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (counting)
        lockCount.fetch_add(1);
    return real(m);
}
#endif
