#pragma once

#include "LinearSmoother.h"
#include "Tanh.h"

#include <algorithm>
#include <cmath>

namespace kestrum
{

enum LimiterType : int
{
    kLimiterSoftClip = 0,
    kLimiterHard = 1
};

inline float limiterSoftClip(float x, float ceiling) noexcept { return ceiling * tanhExact(x / ceiling); }
inline float limiterHardLimit(float x, float ceiling) noexcept { return std::clamp(x, -ceiling, ceiling); }

// static limiter over every channel; the smoothers advance one value per sample
// and only when the limiter runs. typeRounded <= 0 is Soft Clip, >= 1 Hard Limit.
inline void runLimiter(float* const* channels, int numChannels, int numSamples, int typeRounded,
                       LinearSmoother& driveSmoother, LinearSmoother& ceilingSmoother) noexcept
{
    const bool hard = typeRounded >= 1;
    float lastDrive = -1.0f, gain = 1.0f;
    for (int n = 0; n < numSamples; ++n)
    {
        const float dl = driveSmoother.next();
        const float c = std::max(ceilingSmoother.next(), 0.0001f);
        if (dl != lastDrive)
        {
            lastDrive = dl;
            gain = std::pow(10.0f, dl * 12.0f / 20.0f);
        }
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float x = channels[ch][n] * gain;
            channels[ch][n] = hard ? limiterHardLimit(x, c) : limiterSoftClip(x, c);
        }
    }
}

} // namespace kestrum
