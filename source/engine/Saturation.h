/*
 * Shapes samples with four saturation curves: tanh, a piecewise soft clip, a hard clip and an
 * exponential fuzz. SaturationCurve.set() works out gain, normalisation and output level once per
 * curve and drive, and skips that work while both are unchanged. apply() then shapes each sample
 * and divides it by the level. Free helpers give a one-off shaped sample, the drive output gain
 * and a soft clip above 0.9.
 */
#pragma once

#include "FloatMemo.h"
#include "Tanh.h"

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

// The four curves with everything that depends only on the curve and the drive worked out once,
// so that a sample costs only its own part. set() is cheap while neither changes.
class SaturationCurve
{
public:
    // type 0..3, drive 0..1 (larger shapes harder).
    void set(int type, float drive) noexcept
    {
        // Recomputation is skipped while the type and the drive bits are unchanged; valid starts
        // false, so the first call always computes.
        if (valid && type == curve && sameBits(drive, D))
            return;
        valid = true;
        curve = type;
        D = drive;
        // A drive below 0.0001, or NaN, sets bypass, and apply then returns its input unchanged.
        bypass = !(D >= 0.0001f);
        if (bypass)
            return;
        switch (type)
        {
        case kSatSaturator:
            gain = 1.0f + 19.0f * D;
            // Dividing by tanh(gain) maps input 1 to 1 before the level. D = 0.5 gives gain 10.5
            // and level ≈ 1.225.
            norm = tanhExact(gain);
            level = std::sqrt(1.0f + D);
            break;
        case kSatOverdrive:
            gain = 1.0f + 15.0f * D;
            level = std::sqrt(1.0f + 2.0f * D);
            break;
        case kSatDistortion:
            gain = 1.0f + 40.0f * D;
            // Distortion's level grows fastest: D = 1 gives gain 41 and level ≈ 6.4.
            level = std::sqrt(gain);
            break;
        case kSatFuzz:
        default:
            gain = 1.0f + 50.0f * D;
            // As with Saturator, input 1 maps to 1 before the level is applied.
            norm = 1.0f - std::exp(-gain);
            level = std::sqrt(1.0f + D);
            break;
        }
    }

    float apply(float x) const noexcept
    {
        if (bypass)
            return x;
        switch (curve)
        {
        case kSatSaturator:
        {
            const float y = norm <= 0.0001f ? x : tanhExact(gain * x) / norm;
            return y / level;
        }
        case kSatOverdrive:
        {
            const float u = gain * x;
            const float a = std::abs(u);
            float y;
            // Linear 2u up to a third, then a quadratic knee that meets 2/3 at a = 1/3 and reaches
            // 1 at a = 2/3, then flat at ±1.
            if (a < 1.0f / 3.0f)
                y = 2.0f * u;
            else if (a < 2.0f / 3.0f)
            {
                const float t = 2.0f - 3.0f * a;
                y = signOf(u) * (3.0f - t * t) / 3.0f;
            }
            else
                y = signOf(u);
            return y / level;
        }
        case kSatDistortion:
        {
            float y = gain * x;
            y = y < -1.0f ? -1.0f : (y > 1.0f ? 1.0f : y);
            return y / level;
        }
        case kSatFuzz:
        default:
        {
            const float y = norm > 0.0001f ? signOf(x) * (1.0f - std::exp(-gain * std::abs(x))) / norm : x;
            return y / level;
        }
        }
    }

private:
    // bypass starts true, so apply before any set returns x. norm is read only by Saturator and
    // Fuzz.
    bool valid = false, bypass = true;
    int curve = 0;
    float D = 0.0f;
    float gain = 1.0f, norm = 1.0f, level = 1.0f;
};

// One shaped sample; type 0..3, drive 0..1 (larger shapes harder).
inline float applySaturation(float x, int type, float drive) noexcept
{
    // Builds and sets a fresh curve on every call, so the per-curve work is repeated each sample.
    SaturationCurve c;
    c.set(type, drive);
    return c.apply(x);
}

// -24 dB at L = 0, 0 dB at L = 0.8, +6 dB at L = 1.
inline float driveOutputGain(float level) noexcept { return std::pow(10.0f, (level * 30.0f - 24.0f) / 20.0f); }

// continuous above 0.9, approaching 1.
inline float driveSoftClip(float w) noexcept
{
    const float a = std::abs(w);
    if (!(a > 0.9f))
        return w;
    // At a = 1 the output is 0.9 + 0.1(1 - e^-1) ≈ 0.963. Samples at or below 0.9, and NaN, pass
    // through unchanged.
    return signOf(w) * (0.9f + 0.1f * (1.0f - std::exp(-(a - 0.9f) / 0.1f)));
}

} // namespace kestrum
