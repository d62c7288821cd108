#pragma once

#include "Biquad.h"

namespace kestrum
{

// One low-pass biquad per channel with its own dry/wet.
// The coefficients are computed every sample by the block driver's control step.
class FilterModule
{
public:
    void reset() noexcept
    {
        states[0].reset();
        states[1].reset();
    }

    // stereo: the buffer has at least two channels; otherwise only the left is filtered
    // and its output used for both sides.
    void process(float& left, float& right, const BiquadCoefficients& c, float mix, bool enabled,
                 bool stereo) noexcept
    {
        if (!enabled)
            return;
        const float xL = left;
        const float yL = states[0].processGuarded(xL, c);
        left = xL + (yL - xL) * mix;
        if (stereo)
        {
            const float xR = right;
            const float yR = states[1].processGuarded(xR, c);
            right = xR + (yR - xR) * mix;
        }
        else
            right = left;
    }

    const BiquadState& state(int channel) const noexcept { return states[channel & 1]; }

private:
    BiquadState states[2];
};

} // namespace kestrum
