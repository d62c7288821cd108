#pragma once

#include <limits>

namespace kestrum
{

// The last result of a pure function of one float, worked out again only when the argument changes.
// Arguments that compare equal give identical results for every function memoised this way (+0 and
// -0 included), so a hit returns exactly what the call would have.
class FloatMemo
{
public:
    template <typename Fn>
    float operator()(float argument, Fn&& fn) noexcept
    {
        if (!(argument == key))
        {
            key = argument;
            value = fn(argument);
        }
        return value;
    }

    void reset() noexcept { key = std::numeric_limits<float>::quiet_NaN(); }

private:
    float key = std::numeric_limits<float>::quiet_NaN();
    float value = 0.0f;
};

} // namespace kestrum
