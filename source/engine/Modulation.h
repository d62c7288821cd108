#pragma once

#include "EnvelopeInstance.h"

#include <algorithm>
#include <array>

namespace kestrum
{

// One envelope's contribution to a target for this block.
struct ModEntry
{
    float v = 0.0f;
    float min = 0.0f;
    float max = 1.0f;
    float depth = 0.0f;
};

// Entries for one target, in instance order; at most one per envelope instance.
struct ModEntryList
{
    std::array<ModEntry, 3> entries{};
    int count = 0;

    void clear() noexcept { count = 0; }
    void add(const ModEntry& e) noexcept
    {
        if (count < (int)entries.size())
            entries[(size_t)count++] = e;
    }
    bool empty() const noexcept { return count == 0; }

    // Largest depth among the entries, 0 when there are none.
    float maxDepth() const noexcept
    {
        float d = 0.0f;
        for (int i = 0; i < count; ++i)
            d = std::max(d, entries[(size_t)i].depth);
        return d;
    }

    // Moves x toward each entry's mapped value by its depth, in list order. An empty list
    // leaves x untouched (not even clamped).
    float apply(float x) const noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const auto& e = entries[(size_t)i];
            x = x + ((e.min + (e.max - e.min) * e.v) - x) * e.depth;
            x = std::min(x, 1.0f);
            if (x < 0.0f)
                x = 0.0f;
        }
        return x;
    }
};

// Everything the modules need from the envelopes for one block.
struct ModulationFrame
{
    std::array<ModEntryList, kNumTargets> targets{};
    float d0 = 0.0f; // largest Filter Cutoff depth
    float d1 = 0.0f; // largest Filter Resonance depth

    void clear() noexcept
    {
        for (auto& t : targets)
            t.clear();
        d0 = d1 = 0.0f;
    }
};

} // namespace kestrum
