#pragma once

#include <algorithm>
#include <cmath>

namespace kestrum
{

// A biquad tuned at or above half the sample rate is unstable. Every biquad
// frequency is additionally limited to this fraction of the sample rate; at 44.1 kHz and
// above it lies over 20 kHz, so the usual 20 kHz limit is unchanged there.
constexpr double kBiquadNyquistFraction = 0.49;

inline double biquadCeiling(double sampleRate) noexcept { return kBiquadNyquistFraction * sampleRate; }

struct BiquadCoefficients
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

// Audio-EQ cookbook low-pass, computed in double, stored as floats.
inline BiquadCoefficients makeLowPass(double f, double q, double sampleRate) noexcept
{
    const double w = 2.0 * 3.14159265358979323846 * f / sampleRate;
    const double cw = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * std::max(q, 0.01));
    const double a0 = 1.0 + alpha;
    BiquadCoefficients c;
    c.b0 = c.b2 = (float)((1.0 - cw) / 2.0 / a0);
    c.b1 = (float)((1.0 - cw) / a0);
    c.a1 = (float)(-2.0 * cw / a0);
    c.a2 = (float)((1.0 - alpha) / a0);
    return c;
}

// Cookbook band-pass with constant 0 dB peak gain (Modal and Plate).
inline BiquadCoefficients makeBandPass(double f, double q, double sampleRate) noexcept
{
    const double w = 2.0 * 3.14159265358979323846 * f / sampleRate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    BiquadCoefficients c;
    c.b0 = (float)(alpha / a0);
    c.b1 = 0.0f;
    c.b2 = (float)(-alpha / a0);
    c.a1 = (float)(-2.0 * std::cos(w) / a0);
    c.a2 = (float)((1.0 - alpha) / a0);
    return c;
}

// Direct form I state.
struct BiquadState
{
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    void reset() noexcept { x1 = x2 = y1 = y2 = 0.0f; }

    float process(float x, const BiquadCoefficients& c) noexcept
    {
        const float y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // Runaway guard: per-sample coefficient jumps of a high-Q direct form I section
    // can pump energy without bound (for example a Modal/Plate step sequence switching pitch and
    // model at a fast step rate). An output outside +-kRunawayLimit, or not finite, clears the
    // state; in normal operation the outputs are many orders of magnitude below the limit.
    static constexpr float kRunawayLimit = 1.0e6f;
    float processGuarded(float x, const BiquadCoefficients& c) noexcept
    {
        const float y = process(x, c);
        if (!(std::abs(y) < kRunawayLimit))
        {
            reset();
            return 0.0f;
        }
        return y;
    }
};

} // namespace kestrum
