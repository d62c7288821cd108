/*
 * Linear ramp smoother: setTarget starts a ramp of rampLength steps from the current value, and
 * each next() call returns one value, with the last landing exactly on the target. reset sets the
 * length and ends any ramp. setCurrentAndTarget jumps without ramping.
 */
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kestrum
{

// Ramps linearly to a new target over a fixed number of samples.
class LinearSmoother
{
public:
    void reset(int rampLengthSamples) noexcept
    {
        rampLength = std::max(0, rampLengthSamples);
        countdown = 0;
    }

    void setCurrentAndTarget(float value) noexcept
    {
        current = target = value;
        countdown = 0;
    }

    void setTarget(float newTarget) noexcept
    {
        // Setting an almost equal target again leaves a running ramp alone instead of restarting
        // it.
        if (nearlyEqual(newTarget, target))
            return;
        target = newTarget;
        // A zero ramp length jumps straight to the target.
        if (rampLength <= 0)
        {
            current = target;
            countdown = 0;
            return;
        }
        countdown = rampLength;
        // From 0 to 1 over 4 samples, next() gives 0.25, 0.5, 0.75 and then exactly 1.
        step = (target - current) / (float)countdown;
    }

    float next() noexcept
    {
        if (countdown <= 0)
            return target;
        --countdown;
        // The final step assigns the target, so summed float error cannot leave the value short of
        // it.
        if (countdown == 0)
            current = target;
        else
            current += step;
        return current;
    }

    // The next n values, as n calls of next() would give them.
    void fill(float* out, int n) noexcept
    {
        if (countdown <= 0)
        {
            std::fill(out, out + n, target);
            return;
        }
        for (int i = 0; i < n; ++i)
            out[i] = next();
    }

    // Moves on n values without reading them.
    void skip(int n) noexcept
    {
        for (int i = 0; i < n && countdown > 0; ++i)
            next();
    }

    float getCurrent() const noexcept { return countdown > 0 ? current : target; }
    float getTarget() const noexcept { return target; }
    bool isRamping() const noexcept { return countdown > 0; }
    int getRampLength() const noexcept { return rampLength; }

    static bool nearlyEqual(float a, float b) noexcept
    {
        const float diff = std::abs(a - b);
        // An absolute tolerance near zero, a relative one elsewhere.
        return diff <= FLT_MIN || diff <= std::max(std::abs(a), std::abs(b)) * FLT_EPSILON;
    }

private:
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int countdown = 0;
    int rampLength = 0;
};

} // namespace kestrum
