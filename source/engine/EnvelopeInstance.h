/*
 * Holds the settings and published values of one envelope instance that both threads touch: step
 * data, controller number, nine modulation targets with depth, invert and range, a learn request
 * flag, the output value and a follower scope ring. Every field that crosses threads is atomic,
 * and resetToDefaults restores all of them except the scope arrays.
 */
#pragma once

#include "StepSequences.h"

#include <array>
#include <atomic>

namespace kestrum
{

enum ModTarget : int
{
    kTargetFilterCutoff = 0,
    kTargetFilterResonance,
    kTargetFilterMix,
    kTargetSatDrive,
    kTargetSatMix,
    kTargetFreezeMix,
    kTargetResonatorMix,
    kTargetResonatorStructure,
    kTargetResonatorBrightness
};
// Must equal the number of ModTarget enumerators, since the target arrays here and the id tables
// in the processor are sized by it.
constexpr int kNumTargets = 9;

struct EnvelopeTarget
{
    std::atomic<float> depth{1.0f};
    std::atomic<bool> invert{false};
    std::atomic<float> min{0.0f};
    std::atomic<float> max{1.0f};

    void resetToDefaults() noexcept
    {
        depth = 1.0f;
        invert = false;
        min = 0.0f;
        max = 1.0f;
    }
};

constexpr int kScopeSize = 128;
constexpr int kFollowerDelaySlots = 8192;

// Settings and published values of one envelope instance that cross threads.
// Audio-only working state lives with the envelope processor.
struct EnvelopeInstance
{
    // instanceIndex is set in the initializer list before the body calls resetToDefaults, so the
    // default controller number sees the right index.
    explicit EnvelopeInstance(int index = 0) : instanceIndex(index) { resetToDefaults(); }

    int instanceIndex = 0;
    EnvelopeSteps steps;
    std::atomic<int> ccNumber{74};
    std::array<EnvelopeTarget, kNumTargets> targets;
    std::atomic<bool> mapLearnRequest{false};
    std::atomic<float> output{0.5f};

    // Follower scope, published for the editor.
    std::array<std::atomic<float>, kScopeSize> scopeInput{};
    std::array<std::atomic<float>, kScopeSize> scopeOutput{};
    std::atomic<int> scopeCounter{0};

    void resetToDefaults() noexcept
    {
        steps.resetToDefaults();
        // Each instance gets its own default controller: instance 0 uses 74, instance 1 uses 75,
        // instance 2 uses 76.
        ccNumber = 74 + instanceIndex;
        for (auto& t : targets)
            t.resetToDefaults();
        mapLearnRequest = false;
        output = 0.5f;
    }
};

} // namespace kestrum
