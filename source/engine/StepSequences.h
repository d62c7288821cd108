#pragma once

#include <array>
#include <atomic>

namespace kestrum
{

constexpr int kMaxSteps = 16;

enum StepShape : int
{
    kShapeSine = 0,
    kShapeTriangle,
    kShapeSawtooth,
    kShapeRamp,
    kShapeSquare,
    kShapeRandom,
    kShapeNone
};
constexpr int kNumStepShapes = 7;

// Step length as a fraction of a whole note, by time-division index ("1/1" .. "1/32T").
constexpr std::array<double, 15> kTimeDivMult = {1.0,    0.75,       0.5,     0.375,       1.0 / 3.0,
                                                 0.25,   0.1875,     1.0 / 6, 0.125,       0.09375,
                                                 1.0 / 12, 0.0625,   1.0 / 24, 0.03125,    1.0 / 48};
constexpr int kNumTimeDivisions = 15;

template <typename T>
using StepArray = std::array<std::atomic<T>, kMaxSteps>;

template <typename T>
inline void fillSteps(StepArray<T>& steps, T value) noexcept
{
    for (auto& s : steps)
        s.store(value, std::memory_order_relaxed);
}

// Every field is its own atomic so the message thread can edit one step while the audio thread reads.
struct FilterSequence
{
    StepArray<float> cutoff;
    StepArray<int> waveform;
    StepArray<bool> merge;
    std::atomic<int> currentStep{0};
    std::atomic<int> length{kMaxSteps};

    FilterSequence() { resetToDefaults(); }
    // Steps and length; the playhead belongs to the clock.
    void resetStepData() noexcept
    {
        fillSteps(cutoff, 0.0f);
        fillSteps(waveform, 0);
        fillSteps(merge, false);
        length = kMaxSteps;
    }
    void resetToDefaults() noexcept
    {
        resetStepData();
        currentStep = 0;
    }
};

// Shares the filter sequence's current step and length, but merges on its own.
struct ResonanceSequence
{
    StepArray<float> resonance;
    StepArray<int> waveform;
    StepArray<bool> merge;

    ResonanceSequence() { resetToDefaults(); }
    void resetToDefaults() noexcept
    {
        fillSteps(resonance, 0.25f);
        fillSteps(waveform, 0);
        fillSteps(merge, false);
    }
};

struct DriveSequence
{
    StepArray<float> drive;
    StepArray<int> waveform;
    StepArray<int> satType;
    StepArray<bool> merge;
    std::atomic<int> currentStep{0};
    std::atomic<int> length{kMaxSteps};

    DriveSequence() { resetToDefaults(); }
    // Steps and length; the playhead belongs to the clock.
    void resetStepData() noexcept
    {
        fillSteps(drive, 0.0f);
        fillSteps(waveform, 0);
        fillSteps(satType, 0);
        fillSteps(merge, false);
        length = kMaxSteps;
    }
    void resetToDefaults() noexcept
    {
        resetStepData();
        currentStep = 0;
    }
};

struct FreezeSequence
{
    StepArray<float> wet;
    StepArray<int> waveform; // stored and edited only
    StepArray<bool> merge;
    StepArray<bool> reverse;
    std::atomic<int> length{kMaxSteps};
    std::atomic<int> currentStep{0};
    std::atomic<float> grainMs{100.0f};

    FreezeSequence() { resetToDefaults(); }
    // Steps and length; the playhead belongs to the clock.
    void resetStepData() noexcept
    {
        fillSteps(wet, 0.0f);
        fillSteps(waveform, 0);
        fillSteps(merge, false);
        fillSteps(reverse, false);
        length = kMaxSteps;
        grainMs = 100.0f;
    }
    void resetToDefaults() noexcept
    {
        resetStepData();
        currentStep = 0;
    }
};

struct ResonatorSequence
{
    StepArray<int> pitch;
    StepArray<int> mode;
    StepArray<float> mix;
    StepArray<float> structure;
    StepArray<float> brightness;
    StepArray<bool> merge;
    std::atomic<int> length{kMaxSteps};
    std::atomic<int> currentStep{0};

    ResonatorSequence() { resetToDefaults(); }
    // Steps and length; the playhead belongs to the clock.
    void resetStepData() noexcept
    {
        fillSteps(pitch, 0);
        fillSteps(mode, 0);
        fillSteps(mix, 0.0f);
        fillSteps(structure, 0.5f);
        fillSteps(brightness, 0.5f);
        fillSteps(merge, false);
        length = kMaxSteps;
    }
    void resetToDefaults() noexcept
    {
        resetStepData();
        currentStep = 0;
    }
};

// The step part of an envelope instance.
struct EnvelopeSteps
{
    StepArray<float> value;
    StepArray<int> waveform;
    StepArray<bool> merge;
    std::atomic<int> length{kMaxSteps};
    std::atomic<int> currentStep{0};

    EnvelopeSteps() { resetToDefaults(); }
    // Steps and length; the playhead belongs to the clock.
    void resetStepData() noexcept
    {
        fillSteps(value, 0.5f);
        fillSteps(waveform, 0);
        fillSteps(merge, false);
        length = kMaxSteps;
    }
    void resetToDefaults() noexcept
    {
        resetStepData();
        currentStep = 0;
    }
};

} // namespace kestrum
