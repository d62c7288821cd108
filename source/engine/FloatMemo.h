#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

namespace kestrum
{

// The same float, bit for bit.
inline bool sameBits(float a, float b) noexcept
{
    std::uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// The last result of a pure function of one float, worked out again only when the argument changes
// (bit for bit), so a hit returns exactly what the call would have.
class FloatMemo
{
public:
    template <typename Fn>
    float operator()(float argument, Fn&& fn) noexcept
    {
        if (!(valid && sameBits(argument, key)))
        {
            valid = true;
            key = argument;
            value = fn(argument);
        }
        return value;
    }

    void reset() noexcept { valid = false; }

private:
    bool valid = false;
    float key = 0.0f;
    float value = 0.0f;
};

} // namespace kestrum
