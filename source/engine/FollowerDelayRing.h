#pragma once

#include "EnvelopeInstance.h"

#include <algorithm>
#include <array>

namespace kestrum
{

// Millisecond-resolution delay for the envelope follower: one slot per elapsed millisecond,
// written once per block. Reads never reach past the entries written since the last restart,
// so stale levels from an earlier follower session cannot leak out.
class FollowerDelayRing
{
public:
    static constexpr int kSlots = kFollowerDelaySlots;
    static constexpr int kMaxFill = kSlots - 1;
    static constexpr int kMaxDelayMs = 8000;
    static_assert((kSlots & (kSlots - 1)) == 0, "slot positions wrap with a mask");

    // Everything to silence, as after prepare.
    void clear() noexcept
    {
        slots.fill(0.0f);
        writePosition = 0;
        fillCount = 0;
        fraction = 0.0f;
    }

    // Forget what was written so far (entering follower mode); the slots keep their data
    // but are no longer reachable.
    void restart() noexcept
    {
        fillCount = 0;
        fraction = 0.0f;
    }

    // Writes `level` into one slot per whole millisecond of `elapsedSeconds` (carrying the
    // remainder), then returns the entry `delayMs` older than the newest, or the oldest one
    // written since the restart when fewer exist. With nothing older, returns `level`.
    float process(float level, double elapsedSeconds, int delayMs) noexcept
    {
        const double x = std::min(elapsedSeconds * 1000.0 + (double)fraction, (double)kSlots + 1.0);
        const int whole = x > 0.0 ? (int)x : 0;
        fraction = (float)(x - (double)whole);
        const int count = std::min(whole, kSlots);

        for (int i = 0; i < count; ++i)
        {
            slots[(size_t)writePosition] = level;
            writePosition = (writePosition + 1) & (kSlots - 1);
        }
        fillCount = std::min(fillCount + count, kMaxFill);

        const int d = std::min(fillCount - 1, std::clamp(delayMs, 0, kMaxDelayMs));
        if (d <= 0)
            return level;
        return slots[(size_t)((writePosition - 1 - d) & (kSlots - 1))];
    }

    int filled() const noexcept { return fillCount; }

private:
    std::array<float, kSlots> slots{};
    int writePosition = 0;
    int fillCount = 0;
    float fraction = 0.0f;
};

} // namespace kestrum
