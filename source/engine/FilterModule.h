#pragma once

#include "Biquad.h"
#include "ChunkControls.h"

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

    // The chunk with its per-sample coefficients and mix. In stereo both channels run side by side in
    // one register, each lane with exactly the float arithmetic of process().
    void processChunk(float* left, float* right, int n, const ChunkControls& chunk, bool stereo) noexcept
    {
        if (!stereo)
        {
            for (int i = 0; i < n; ++i)
                process(left[i], right[i], coefficientsAt(chunk, i), chunk.filterMix[i], true, false);
            return;
        }
        using F4 = float __attribute__((vector_size(16)));
        F4 x1 = {states[0].x1, states[1].x1, 0.0f, 0.0f}, x2 = {states[0].x2, states[1].x2, 0.0f, 0.0f};
        F4 y1 = {states[0].y1, states[1].y1, 0.0f, 0.0f}, y2 = {states[0].y2, states[1].y2, 0.0f, 0.0f};
        const float limit = BiquadState::kRunawayLimit;
        for (int i = 0; i < n; ++i)
        {
            const F4 x = {left[i], right[i], 0.0f, 0.0f};
            F4 y = chunk.b0[i] * x + chunk.b1[i] * x1 + chunk.b2[i] * x2 - chunk.a1[i] * y1 - chunk.a2[i] * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            const auto inside = (y < limit) & (y > -limit); // false for NaN, like !(|y| < limit)
            if (!(inside[0] && inside[1]))
                for (int c = 0; c < 2; ++c)
                    if (!inside[c])
                        x1[c] = x2[c] = y1[c] = y2[c] = y[c] = 0.0f; // a runaway channel starts again
            const F4 out = x + (y - x) * chunk.filterMix[i];
            left[i] = out[0];
            right[i] = out[1];
        }
        for (int c = 0; c < 2; ++c)
        {
            states[c].x1 = x1[c];
            states[c].x2 = x2[c];
            states[c].y1 = y1[c];
            states[c].y2 = y2[c];
        }
    }

    const BiquadState& state(int channel) const noexcept { return states[channel & 1]; }

private:
    static BiquadCoefficients coefficientsAt(const ChunkControls& chunk, int i) noexcept
    {
        return {chunk.b0[i], chunk.b1[i], chunk.b2[i], chunk.a1[i], chunk.a2[i]};
    }

    BiquadState states[2];
};

} // namespace kestrum
