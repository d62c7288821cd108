#pragma once

// Counts heap allocations and mutex locks made on one thread while it is switched on. The
// counters are global interposers (RealtimeProbe.cpp) linked into the test binaries that use
// them, so JUCE's own background threads never count.
namespace kestrum::test::realtime
{

// Switches counting on or off for the calling thread.
void setCounting(bool on) noexcept;

int allocations() noexcept;
int locks() noexcept;
void resetCounts() noexcept;

// ThreadSanitizer tracks mutexes through the same symbol, so lock counting is left to it there.
bool countsLocks() noexcept;

// Counts while alive, on the thread that made it.
class ScopedCounting
{
public:
    ScopedCounting() noexcept { setCounting(true); }
    ~ScopedCounting() { setCounting(false); }
    ScopedCounting(const ScopedCounting&) = delete;
    ScopedCounting& operator=(const ScopedCounting&) = delete;
};

} // namespace kestrum::test::realtime
