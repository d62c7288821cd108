#pragma once

#include "Biquad.h"
#include "ChunkControls.h"
#include "ControllerOutput.h"
#include "DriveModule.h"
#include "EngineTelemetry.h"
#include "EnvelopeInstance.h"
#include "EnvelopeProcessor.h"
#include "FilterModule.h"
#include "FloatMemo.h"
#include "FreezeModule.h"
#include "HostTransport.h"
#include "LinearSmoother.h"
#include "Modulation.h"
#include "ModuleId.h"
#include "ParameterValues.h"
#include "RandomGenerator.h"
#include "ResonatorModule.h"
#include "StepSequences.h"
#include "StepShape.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace kestrum
{

// The block driver with the sequencer clock, the filter, drive,
// freeze, resonator and limiter. Owned by the processor; every method
// called from the audio thread is noexcept and allocation-free.
class Engine
{
public:
    Engine();

    // Message thread, once: resolves every raw parameter pointer the engine reads.
    void bindParameters(const ParameterResolver& resolve);

    // prepareToPlay: sizes every buffer (freeze ring, resonator lines) and resets the state.
    void prepare(double sampleRate);

    // channels: numChannels pointers of numSamples each, processed in place.
    void process(float* const* channels, int numChannels, int numSamples, bool inputFlaggedSilent,
                 const HostTransport& transport, ControllerOutput& controllerOut) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    EngineTelemetry& telemetry() noexcept { return published; }
    const EngineTelemetry& telemetry() const noexcept { return published; }

    // Step data and envelope settings, edited field by field from the message thread.
    FilterSequence filterSequence;
    ResonanceSequence resonanceSequence;
    DriveSequence driveSequence;
    FreezeSequence freezeSequence;
    ResonatorSequence resonatorSequence;
    std::array<EnvelopeInstance, 3> envelopes{EnvelopeInstance{0}, EnvelopeInstance{1}, EnvelopeInstance{2}};
    EnvelopeProcessor envelopeProcessor{envelopes};

    std::array<std::atomic<int>, kNumModules> chainOrder;
    void setDefaultChainOrder() noexcept;

    // Generators A (filter, resonance) and B (drive), seeded randomly at construction.
    // Tests fix them here (message thread, not while process() runs).
    void setRandomSeeds(std::int64_t seedA, std::int64_t seedB) noexcept;

    // Read-only views for tests and diagnostics.
    const FreezeModule& freezeModule() const noexcept { return freeze; }
    const ResonatorModule& resonatorModule() const noexcept { return resonator; }
    float lastCutoffHz() const noexcept { return controls.cutoffHz; }
    float lastFilterQ() const noexcept { return controls.q; }
    float lastDrive() const noexcept { return controls.drive; }
    float lastResonatorFrequency() const noexcept { return lastResFrequency; }
    int lastResonatorModel() const noexcept { return lastResModel; }
    float heldRandomFilter() const noexcept { return randomFilter; }

private:
    // Block constants, valid during and after process().
    struct BlockInfo
    {
        double tempo = 120.0;
        double stepsPerSample = 0.0;
        bool playing = false;
        int numSamples = 0;
    };

    struct Raw
    {
        const std::atomic<float>* mix = nullptr;
        const std::atomic<float>* timeDivision = nullptr;
        const std::atomic<float>* waveform = nullptr;
        const std::atomic<float>* filterCutoff = nullptr;
        const std::atomic<float>* filterResonance = nullptr;
        const std::atomic<float>* seqActive = nullptr;
        const std::atomic<float>* satType = nullptr;
        const std::atomic<float>* driveAmount = nullptr;
        const std::atomic<float>* driveWaveform = nullptr;
        const std::atomic<float>* driveSeqActive = nullptr;
        const std::atomic<float>* seqSmoothing = nullptr;
        const std::atomic<float>* driveSeqSmoothing = nullptr;
        const std::atomic<float>* driveClipActive = nullptr;
        const std::atomic<float>* driveOutputLevel = nullptr;
        const std::atomic<float>* freezeSeqActive = nullptr;
        const std::atomic<float>* freezeSeqSmoothing = nullptr;
        const std::atomic<float>* freezeGrainSyncMode = nullptr;
        const std::atomic<float>* freezeTimeDivision = nullptr;
        const std::atomic<float>* freezeGlobalActive = nullptr;
        const std::atomic<float>* freezeGlobalWet = nullptr;
        const std::atomic<float>* freezeGlobalReverse = nullptr;
        const std::atomic<float>* resType = nullptr;
        const std::atomic<float>* resPitch = nullptr;
        const std::atomic<float>* resStructure = nullptr;
        const std::atomic<float>* resBrightness = nullptr;
        const std::atomic<float>* resMix = nullptr;
        const std::atomic<float>* resGlobalActive = nullptr;
        const std::atomic<float>* resSeqActive = nullptr;
        const std::atomic<float>* filterEnabled = nullptr;
        const std::atomic<float>* satEnabled = nullptr;
        const std::atomic<float>* filterMix = nullptr;
        const std::atomic<float>* satMix = nullptr;
        const std::atomic<float>* limiterEnabled = nullptr;
        const std::atomic<float>* limiterType = nullptr;
        const std::atomic<float>* limiterCeiling = nullptr;
        const std::atomic<float>* limiterDrive = nullptr;
    } raw;

    // Per-block switches and constants.
    struct BlockState
    {
        int waveform = 0;             // clamped 0..6
        int satType = 0;              // clamped 0..3
        int driveWaveform = 0;        // clamped 0..6
        int driveWaveformRounded = 0; // W, rounded, unclamped
        bool driveClipActive = false;
        bool seqActive = false, driveSeqActive = false, seqSmoothing = false, driveSeqSmoothing = false;
        bool filterEnabled = true, satEnabled = true;
        bool resGlobalActive = false, resSeqActive = false;
        int resType = 0;
        bool stereo = true;
    } blk;

    // Working clock state of the current block.
    struct ClockState
    {
        int filterLength = kMaxSteps, filterStep = 0;
        StepGroup filterGroup, resonanceGroup;
        int driveLength = kMaxSteps, driveStep = 0;
        StepGroup driveGroup;
        int resLength = kMaxSteps, resStep = 0;
        StepGroup resGroup;
    } clk;

    // Control values of one sample.
    struct Controls
    {
        BiquadCoefficients filterCoeffs;
        float cutoffHz = 1000.0f, q = 0.707f;
        float drive = 0.0f;
        int curve = 0;
    } controls;

    void resetSequencerClocks() noexcept;
    void advanceClocks() noexcept;
    // p of the filter group: the filter shape's position while the filter sequencer runs.
    double filterGroupPosition() const noexcept
    {
        return groupPosition(clk.filterStep, clk.filterGroup, filterSeqPhase);
    }
    // p of a step group: (steps into the group + phase) / steps in the group. A group of one step, the
    // usual case, needs no division (x / 1 is x exactly), and a division is the slow part.
    static double groupPosition(int step, const StepGroup& group, double phase) noexcept
    {
        const double stepsIn = (double)(step - group.start) + phase;
        return group.count == 1 ? stepsIn : stepsIn / (double)group.count;
    }
    void computeFilterControls(int i) noexcept;
    void computeFilterCoefficients(int n) noexcept;
    void computeDriveControls(int i) noexcept;
    void computeChunkControls(int n, bool endsBlock) noexcept;
    void computeFreeRunningControls(int n, bool endsBlock, bool resonatorOn) noexcept;
    void computeResonatorControls(int i) noexcept;
    void runResonator(float* left, float* right, int n) noexcept;
    void drawDriveRandomOnStep(int step) noexcept;
    static void measurePeaks(float* const* channels, int numChannels, int numSamples, bool silent,
                             std::atomic<float>& left, std::atomic<float>& right) noexcept;

    double sampleRate = 44100.0;
    bool transportWasPlaying = false;
    BlockInfo blockConstants;

    LinearSmoother mixSmoother, cutoffSmoother, resonanceSmoother, driveSmoother, driveOutputSmoother,
        filterMixSmoother, satMixSmoother, limiterCeilingSmoother, limiterDriveSmoother, resPitchSmoother,
        resStructureSmoother, resBrightnessSmoother, resMixSmoother;
    // The freeze step smoother lives in the freeze module.

    // Clock state.
    double filterShapePhase = 0.0; // free-running, not reset by the transport
    double filterSeqPhase = 0.0;
    double driveSeqPhase = 0.0;
    float resonatorPhase = 0.0f;
    float randomFilter = 0.0f, randomResonance = 0.0f, randomDrive = 0.0f;
    RandomGenerator generatorA, generatorB;

    // Per-sample caches of pure functions.
    FloatMemo cutoffBaseMemo, cutoffSweepMemo, qBaseMemo, qSweepMemo, semitoneRatioMemo, outputGainMemo;
    bool coeffsCurrent = false;
    float coeffsCutoff = 0.0f, coeffsQ = 0.0f; // the filter coefficients are for these
    float lastResPitch = -1.0e30f;
    float lastResBase = 30.0f;
    float lastResFrequency = 0.0f;
    int lastResModel = -1;

    ChunkControls chunk;
    FilterModule filter;
    DriveModule drive;
    FreezeModule freeze{freezeSequence};
    ResonatorModule resonator;

    // Filled by the envelopes each block; empty lists leave every value unchanged.
    ModulationFrame modulation;

    EngineTelemetry published;
};

} // namespace kestrum
