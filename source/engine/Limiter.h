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
// Works a chunk at a time so that the soft clip's tanh runs on several samples at once.
inline void runLimiter(float* const* channels, int numChannels, int numSamples, int typeRounded,
                       LinearSmoother& driveSmoother, LinearSmoother& ceilingSmoother) noexcept
{
    constexpr int kChunk = 64;
    const bool hard = typeRounded >= 1;
    float lastDrive = -1.0f, gain = 1.0f;
    for (int start = 0; start < numSamples; start += kChunk)
    {
        const int n = std::min(kChunk, numSamples - start);
        float g[kChunk], c[kChunk], v[kChunk];
        for (int i = 0; i < n; ++i)
        {
            const float dl = driveSmoother.next();
            c[i] = std::max(ceilingSmoother.next(), 0.0001f);
            if (dl != lastDrive)
            {
                lastDrive = dl;
                gain = std::pow(10.0f, dl * 12.0f / 20.0f);
            }
            g[i] = gain;
        }
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* s = channels[ch] + start;
            if (hard)
                for (int i = 0; i < n; ++i)
                    s[i] = limiterHardLimit(s[i] * g[i], c[i]);
            else
            {
                for (int i = 0; i < n; ++i)
                    v[i] = (s[i] * g[i]) / c[i];
                tanhArray(v, v, n);
                for (int i = 0; i < n; ++i)
                    s[i] = c[i] * v[i];
            }
        }
    }
}

} // namespace kestrum
