#pragma once

#include <algorithm>
#include <cfloat>
#include <cstdint>

namespace kestrum
{

// The same 48-bit linear congruential generator as juce::Random, without the framework:
// seed = (seed * 0x5deece66d + 11) mod 2^48, nextInt = (int)(seed >> 16),
// nextFloat = (uint32)nextInt / 2^32, at most 1 - FLT_EPSILON.
class RandomGenerator
{
public:
    explicit RandomGenerator(std::int64_t initialSeed = 1) noexcept : seed(initialSeed) {}

    void setSeed(std::int64_t newSeed) noexcept { seed = newSeed; }
    std::int64_t getSeed() const noexcept { return seed; }

    int nextInt() noexcept
    {
        seed = (std::int64_t)((((std::uint64_t)seed) * 0x5deece66dULL + 11ULL) & 0xffffffffffffULL);
        return (int)(std::uint32_t)(seed >> 16);
    }

    float nextFloat() noexcept
    {
        const float result = (float)(std::uint32_t)nextInt() / ((float)UINT32_MAX + 1.0f);
        return std::min(result, 1.0f - FLT_EPSILON);
    }

    // A held random value: 2u - 1, in [-1, 1).
    float nextBipolar() noexcept { return 2.0f * nextFloat() - 1.0f; }

private:
    std::int64_t seed;
};

} // namespace kestrum
