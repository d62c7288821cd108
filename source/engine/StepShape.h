#pragma once

#include "StepSequences.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace kestrum
{

constexpr float kTwoPi = 6.283185307179586f;

// Shape s(p) for p in [0, 1). A shape outside 0..6 (a stored step field)
// yields the held random value, like Random; only the value 5 ever triggers a draw.
// p stays in double for the Square's edge: rounded to float, a phase a hair below 0.5 lands on it
// and the Square flips a sample before its step changes. The continuous shapes work in float.
inline float evaluateShape(int shape, double p, float heldRandom) noexcept
{
    const float pf = (float)p;
    switch (shape)
    {
    case kShapeSine: return std::sin(kTwoPi * pf);
    case kShapeTriangle: return 1.0f - 4.0f * std::abs(pf - 0.5f);
    case kShapeSawtooth: return 2.0f * pf - 1.0f;
    case kShapeRamp: return 1.0f - 2.0f * pf;
    case kShapeSquare: return p < 0.5 ? 1.0f : -1.0f;
    case kShapeNone: return 0.0f;
    case kShapeRandom:
    default: return heldRandom;
    }
}

struct StepGroup
{
    int start = 0;
    int count = 1;
};

// Group lookup for step c of a sequence of length L. Tolerates c >= L (a drive
// slaved to a longer filter sequence): the group is then the step alone, or the steps
// merged into it from before.
inline StepGroup findGroup(const StepArray<bool>& merge, int length, int c) noexcept
{
    StepGroup g;
    g.start = std::clamp(c, 0, kMaxSteps - 1);
    while (g.start > 0 && merge[(size_t)(g.start - 1)].load())
        --g.start;
    g.count = 1;
    while (g.start + g.count < length && merge[(size_t)(g.start + g.count - 1)].load())
        ++g.count;
    return g;
}

inline int clampLength(int length) noexcept { return std::clamp(length, 1, kMaxSteps); }
inline int clampStep(int step, int length) noexcept { return std::clamp(step, 0, length - 1); }

inline int divisionIndex(float raw) noexcept
{
    if (!std::isfinite(raw))
        return 0;
    const int idx = (int)std::round(raw);
    return std::clamp(idx, 0, kNumTimeDivisions - 1);
}

// Steps per sample = max(tempo, 1) / (mult x 240) / sample rate.
inline double stepsPerSampleFor(double tempo, int division, double sampleRate) noexcept
{
    return std::max(tempo, 1.0) / (kTimeDivMult[(size_t)std::clamp(division, 0, kNumTimeDivisions - 1)] * 240.0)
           / sampleRate;
}

// Step floats are used as stored, but bounded so that smoother arithmetic on
// absurd stored values (a state document may carry 1e38) cannot overflow to inf/NaN.
// Every value inside +-1e6 passes unchanged.
inline float readStepFloat(const std::atomic<float>& v) noexcept
{
    const float x = v.load();
    if (!(x == x))
        return 0.0f;
    return std::clamp(x, -1.0e6f, 1.0e6f);
}

} // namespace kestrum
