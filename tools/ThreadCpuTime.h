// CPU seconds the calling thread has used: what a timing should count on a machine shared with other
// work, where wall-clock time also counts the other work.
#pragma once

#include <ctime>

namespace kestrum
{

inline double threadCpuSeconds() noexcept
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1.0e-9 * (double)t.tv_nsec;
}

} // namespace kestrum
