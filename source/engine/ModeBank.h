#pragma once

#include "Biquad.h"

#include <cmath>

namespace kestrum
{

// Sixteen band-pass modes for two channels, laid out structure-of-arrays so that one sample of every
// mode is a few vector operations. Each lane does exactly what BiquadState::processGuarded does, in
// the same order, and the weighted outputs are added in mode order, so the sums are bit for bit those
// of sixteen separate sections.
class ModeBank
{
public:
    static constexpr int kModes = 16;

    ModeBank() noexcept
    {
        for (int j = 0; j < kModes; ++j)
            setCoefficients(j, BiquadCoefficients{});
    }

    void reset() noexcept
    {
        for (auto* s : {&x1, &x2, &y1, &y2})
            for (auto& channel : *s)
                for (auto& v : channel)
                    v = 0.0f;
    }

    void setCoefficients(int j, const BiquadCoefficients& c) noexcept
    {
        b0[j] = c.b0;
        b1[j] = c.b1;
        b2[j] = c.b2;
        a1[j] = c.a1;
        a2[j] = c.a2;
    }

    BiquadCoefficients coefficients(int j) const noexcept
    {
        BiquadCoefficients c;
        c.b0 = b0[j];
        c.b1 = b1[j];
        c.b2 = b2[j];
        c.a1 = a1[j];
        c.a2 = a2[j];
        return c;
    }

    BiquadState state(int channel, int j) const noexcept
    {
        BiquadState s;
        s.x1 = x1[channel][j];
        s.x2 = x2[channel][j];
        s.y1 = y1[channel][j];
        s.y2 = y2[channel][j];
        return s;
    }

    // One sample of every mode on each channel's input; returns the sums of output x weight.
    void process(float inL, float inR, const float* weights, float& sumL, float& sumR) noexcept
    {
        alignas(32) float out[2][kModes];
        step(0, inL, out[0]);
        step(1, inR, out[1]);

        // A runaway section (see BiquadState::processGuarded) is cleared and contributes 0.
        bool runaway = false;
        for (int j = 0; j < kModes; ++j)
            runaway |= (int)!(std::abs(out[0][j]) < BiquadState::kRunawayLimit) |
                       (int)!(std::abs(out[1][j]) < BiquadState::kRunawayLimit); // no branch per mode
        if (runaway)
            clearRunaways(out);

        float l = 0.0f, r = 0.0f;
        for (int j = 0; j < kModes; ++j)
        {
            l += out[0][j] * weights[j];
            r += out[1][j] * weights[j];
        }
        sumL = l;
        sumR = r;
    }

    // n consecutive samples (at most kRunLength) with the coefficients as they are: sums[i] for each
    // channel. Each mode runs over the whole run with its state in registers, several modes at once; the
    // weighted outputs of each sample are then added in mode order, several samples at once.
    static constexpr int kRunLength = 64;
    void processRun(const float* inL, const float* inR, int n, const float* weights, float* sumsL,
                    float* sumsR) noexcept;

private:
    template <typename Lanes>
    friend struct ModeBankLanes;

    void step(int ch, float x, float* out) noexcept
    {
        float* __restrict sx1 = x1[ch];
        float* __restrict sx2 = x2[ch];
        float* __restrict sy1 = y1[ch];
        float* __restrict sy2 = y2[ch];
        for (int j = 0; j < kModes; ++j)
        {
            const float y = b0[j] * x + b1[j] * sx1[j] + b2[j] * sx2[j] - a1[j] * sy1[j] - a2[j] * sy2[j];
            sx2[j] = sx1[j];
            sx1[j] = x;
            sy2[j] = sy1[j];
            sy1[j] = y;
            out[j] = y;
        }
    }

    void clearRunaways(float (&out)[2][kModes]) noexcept
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < kModes; ++j)
                if (!(std::abs(out[ch][j]) < BiquadState::kRunawayLimit))
                {
                    x1[ch][j] = x2[ch][j] = y1[ch][j] = y2[ch][j] = 0.0f;
                    out[ch][j] = 0.0f;
                }
    }

    alignas(32) float b0[kModes] = {}, b1[kModes] = {}, b2[kModes] = {}, a1[kModes] = {}, a2[kModes] = {};
    alignas(32) float x1[2][kModes] = {}, x2[2][kModes] = {}, y1[2][kModes] = {}, y2[2][kModes] = {};
};

} // namespace kestrum
