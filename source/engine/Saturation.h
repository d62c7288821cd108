#pragma once

#include <cmath>

namespace kestrum
{

enum SaturationType : int
{
    kSatSaturator = 0,
    kSatOverdrive,
    kSatDistortion,
    kSatFuzz
};

inline float signOf(float x) noexcept { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }

// One shaped sample; type 0..3, drive 0..1 (larger shapes harder).
inline float applySaturation(float x, int type, float drive) noexcept
{
    const float D = drive;
    if (!(D >= 0.0001f))
        return x;
    switch (type)
    {
    case kSatSaturator:
    {
        const float k = 1.0f + 19.0f * D;
        const float tk = std::tanh(k);
        const float y = tk <= 0.0001f ? x : std::tanh(k * x) / tk;
        return y / std::sqrt(1.0f + D);
    }
    case kSatOverdrive:
    {
        const float u = (1.0f + 15.0f * D) * x;
        const float a = std::abs(u);
        float y;
        if (a < 1.0f / 3.0f)
            y = 2.0f * u;
        else if (a < 2.0f / 3.0f)
        {
            const float t = 2.0f - 3.0f * a;
            y = signOf(u) * (3.0f - t * t) / 3.0f;
        }
        else
            y = signOf(u);
        return y / std::sqrt(1.0f + 2.0f * D);
    }
    case kSatDistortion:
    {
        const float g2 = 1.0f + 40.0f * D;
        float y = g2 * x;
        y = y < -1.0f ? -1.0f : (y > 1.0f ? 1.0f : y);
        return y / std::sqrt(g2);
    }
    case kSatFuzz:
    default:
    {
        const float g3 = 1.0f + 50.0f * D;
        const float n = 1.0f - std::exp(-g3);
        const float y = n > 0.0001f ? signOf(x) * (1.0f - std::exp(-g3 * std::abs(x))) / n : x;
        return y / std::sqrt(1.0f + D);
    }
    }
}

// -24 dB at L = 0, 0 dB at L = 0.8, +6 dB at L = 1.
inline float driveOutputGain(float level) noexcept { return std::pow(10.0f, (level * 30.0f - 24.0f) / 20.0f); }

// continuous above 0.9, approaching 1.
inline float driveSoftClip(float w) noexcept
{
    const float a = std::abs(w);
    if (!(a > 0.9f))
        return w;
    return signOf(w) * (0.9f + 0.1f * (1.0f - std::exp(-(a - 0.9f) / 0.1f)));
}

} // namespace kestrum
