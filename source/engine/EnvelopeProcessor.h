#pragma once

#include "ControllerOutput.h"
#include "EngineTelemetry.h"
#include "EnvelopeInstance.h"
#include "FollowerDelayRing.h"
#include "Modulation.h"
#include "ParameterValues.h"
#include "RandomGenerator.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace kestrum
{

// Runs the three envelope instances once per block: learn ramp, step sequencer or input
// follower, controller output, and the modulation entries for the nine targets.
// The shared settings live in the EnvelopeInstance records; this class holds the
// audio-only working state. Everything after bindParameters is noexcept and allocation-free.
class EnvelopeProcessor
{
public:
    static constexpr int kNumInstances = 3;
    static constexpr int kMidiChannel = 1;

    explicit EnvelopeProcessor(std::array<EnvelopeInstance, kNumInstances>& instances) noexcept;

    // Message thread, once: each instance's parameters (with the instance suffix) and the
    // nine target base parameters.
    void bindParameters(const ParameterResolver& resolve);

    void prepare(double sampleRate) noexcept;

    // Transport started or stopped: every instance back to step 0, phase 0.
    void resetClocks() noexcept;

    // One instance for one block; appends at most one control change at sample 0.
    void updateEnvelopeSource(int instance, ControllerOutput& out, int numSamples, double stepsPerSample,
                              bool playing, float inputPeakLeft, float inputPeakRight, double tempo) noexcept;

    // After all three updates: entry lists per target in instance order, D0/D1, and the
    // published target values and instance outputs.
    void gatherModulation(ModulationFrame& frame, EngineTelemetry& telemetry) const noexcept;

    // The held random values draw from this generator; tests seed it for repeatable draws.
    void setRandomSeed(std::int64_t seed) noexcept { random.setSeed(seed); }

private:
    struct InstanceParameters
    {
        const std::atomic<float>* seqActive = nullptr;
        const std::atomic<float>* externalOut = nullptr;
        const std::atomic<float>* sourceMode = nullptr;
        const std::atomic<float>* slew = nullptr;
        const std::atomic<float>* swing = nullptr;
        const std::atomic<float>* followGain = nullptr;
        const std::atomic<float>* followRise = nullptr;
        const std::atomic<float>* followFall = nullptr;
        const std::atomic<float>* followDelay = nullptr;
        const std::atomic<float>* followDelaySync = nullptr;
        const std::atomic<float>* followDelayDivision = nullptr;
        std::array<const std::atomic<float>*, kNumTargets> targetSwitch{};
    };

    struct WorkingState
    {
        float stepPhase = 0.0f;
        float heldRandom = 0.0f;
        float slewedValue = 0.5f;
        float followerLevel = 0.0f;
        int lastSentValue = -1;
        bool previousModeWasFollower = false;
        bool learnActive = false;
        float learnPhase = 0.0f;
        FollowerDelayRing delay;
        float scopeWindowInputMax = 0.0f;
        float scopeWindowOutputMax = 0.0f;
        int scopeWindowSamples = 0;
        int scopeCounter = 0;
    };

    bool isEvaluated(const InstanceParameters& p) const noexcept;
    void runLearnRamp(int instance, ControllerOutput& out, int numSamples) noexcept;
    void runFollower(int instance, ControllerOutput& out, int numSamples, float inputPeakLeft,
                     float inputPeakRight, double tempo, bool entering) noexcept;
    void runSequencer(int instance, ControllerOutput& out, int numSamples, double stepsPerSample) noexcept;
    void writeScope(int instance, float target, float value, int numSamples) noexcept;
    void sendIfChanged(int instance, ControllerOutput& out, int value) noexcept;

    std::array<EnvelopeInstance, kNumInstances>& instances;
    std::array<InstanceParameters, kNumInstances> params{};
    std::array<const std::atomic<float>*, kNumTargets> targetBase{};
    std::array<WorkingState, kNumInstances> state{};
    RandomGenerator random;
    double sampleRate = 44100.0;
};

} // namespace kestrum
