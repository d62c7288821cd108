/*
 * Runs three envelope instances once per audio block. For each instance, updateEnvelopeSource
 * takes one path: a pending learn request runs a one-second controller ramp; otherwise an instance
 * that needs work either follows the input peak through a smoothed, delayed level, or walks its
 * step sequence with swing, shape and slew while the transport plays. Each path stores the
 * instance output and sends a control change only when its 0..127 value changes. gatherModulation
 * runs after the three updates and turns the outputs into per-target modulation entries and
 * published values.
 */
#include "EnvelopeProcessor.h"

#include "ParameterTable.h"
#include "StepShape.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kestrum
{

namespace
{

// Order must match ModTarget: entry t names the base parameter that target t modulates for the
// published value.
constexpr std::array<const char*, kNumTargets> kTargetBaseIds = {
    "filterCutoff",    "filterResonance", "filterMix",    "driveAmount",  "satMix",
    "freezeGlobalWet", "resMix",          "resStructure", "resBrightness"};

// Limits to 0..1; NaN reads as 0 so it can never reach the held state or the controller value.
inline float limitUnit(float x) noexcept
{
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

// Same comparison pattern as limitUnit, so a NaN x returns lo.
inline double limitRange(double x, double lo, double hi) noexcept
{
    return x > lo ? (x < hi ? x : hi) : lo;
}

constexpr float kSwingScale = 0.33f;
constexpr float kShapeDepth = 0.2f;
// At slew 1 the per-block coefficient is 0.03, so the output closes 3% of the gap each block; at
// slew 0 it jumps straight to its target.
constexpr float kSlewRange = 0.97f;
// At 48 kHz a scope slot is written once at least 384 samples have built up.
constexpr double kScopeWindowSeconds = 0.008;

} // namespace

EnvelopeProcessor::EnvelopeProcessor(std::array<EnvelopeInstance, kNumInstances>& envelopeInstances) noexcept
    : instances(envelopeInstances)
{
    // The clock reading is mixed with the object address, so two processors built at the same tick
    // still get different seeds.
    const auto ticks = (std::int64_t)std::chrono::high_resolution_clock::now().time_since_epoch().count();
    random.setSeed(ticks ^ (std::int64_t)(std::uintptr_t)this);
}

void EnvelopeProcessor::bindParameters(const ParameterResolver& resolve)
{
    for (int i = 0; i < kNumInstances; ++i)
    {
        // Each id is built from the base name and the instance index before it is resolved.
        auto id = [i, &resolve](const char* base) { return resolve(envParamId(i, base)); };
        auto& p = params[(size_t)i];
        p.seqActive = id("envSeqActive");
        p.externalOut = id("envExternalOut");
        p.sourceMode = id("envSourceMode");
        p.slew = id("envSlew");
        p.swing = id("envSwing");
        p.followGain = id("envFollowGain");
        p.followRise = id("envFollowRise");
        p.followFall = id("envFollowFall");
        p.followDelay = id("envFollowDelay");
        p.followDelaySync = id("envFollowDelaySync");
        p.followDelayDivision = id("envFollowDelayDivision");
        for (int t = 0; t < kNumTargets; ++t)
            p.targetSwitch[(size_t)t] = id(kEnvTargetIds[(size_t)t]);
    }
    for (int t = 0; t < kNumTargets; ++t)
        targetBase[(size_t)t] = resolve(kTargetBaseIds[(size_t)t]);
}

void EnvelopeProcessor::prepare(double newSampleRate) noexcept
{
    // A non-positive rate falls back to 44100 so the later divisions by sampleRate stay finite.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    for (int i = 0; i < kNumInstances; ++i)
    {
        auto& st = state[(size_t)i];
        auto& env = instances[(size_t)i];
        st.stepPhase = 0.0f;
        st.heldRandom = 0.0f;
        st.slewedValue = 0.5f;
        st.followerLevel = 0.0f;
        // -1 lies outside 0..127, so the first value computed after prepare always differs from it
        // and is sent.
        st.lastSentValue = -1;
        st.previousModeWasFollower = false;
        // A pending learn request starts its ramp again from the beginning.
        st.learnActive = false;
        st.learnPhase = 0.0f;
        st.delay.clear();
        st.scopeWindowInputMax = 0.0f;
        st.scopeWindowOutputMax = 0.0f;
        st.scopeWindowSamples = 0;
        st.scopeCounter = 0;
        // The shared step index is reset as well, because runSequencer continues from it.
        env.steps.currentStep.store(0);
        for (int s = 0; s < kScopeSize; ++s)
        {
            env.scopeInput[(size_t)s].store(0.0f, std::memory_order_relaxed);
            env.scopeOutput[(size_t)s].store(0.0f, std::memory_order_relaxed);
        }
        env.scopeCounter.store(0);
    }
}

void EnvelopeProcessor::resetClocks() noexcept
{
    for (int i = 0; i < kNumInstances; ++i)
    {
        state[(size_t)i].stepPhase = 0.0f;
        instances[(size_t)i].steps.currentStep.store(0);
    }
}

// External output on is enough; otherwise the sequencer switch must be on and at least one target
// switch on.
bool EnvelopeProcessor::isEvaluated(const InstanceParameters& p) const noexcept
{
    if (isSwitchOn(readRaw(p.externalOut)))
        return true;
    if (!isSwitchOn(readRaw(p.seqActive)))
        return false;
    for (const auto* target : p.targetSwitch)
        if (isSwitchOn(readRaw(target)))
            return true;
    return false;
}

void EnvelopeProcessor::updateEnvelopeSource(int instance, ControllerOutput& out, int numSamples,
                                             double stepsPerSample, bool playing, float inputPeakLeft,
                                             float inputPeakRight, double tempo) noexcept
{
    if (instance < 0 || instance >= kNumInstances)
        return;
    // A negative count is treated as an empty block so no phase runs backwards.
    numSamples = std::max(numSamples, 0);
    auto& st = state[(size_t)instance];

    if (instances[(size_t)instance].mapLearnRequest.load())
    {
        runLearnRamp(instance, out, numSamples);
        return;
    }
    // Cleared whenever no request is pending, so the next request restarts its ramp from 0.
    st.learnActive = false;

    const auto& p = params[(size_t)instance];
    if (!isEvaluated(p))
    {
        // Clearing this makes the follower reset its level and delay when the instance is next
        // evaluated.
        st.previousModeWasFollower = false;
        return;
    }

    const bool follower = choiceIndex(readRaw(p.sourceMode), 2) == 1;
    const bool wasFollower = st.previousModeWasFollower;
    st.previousModeWasFollower = follower;

    // A stopped transport leaves the sequencer's output and step unchanged, while the follower
    // runs regardless.
    if (follower)
        runFollower(instance, out, numSamples, inputPeakLeft, inputPeakRight, tempo, !wasFollower);
    else if (playing)
        runSequencer(instance, out, numSamples, stepsPerSample);
}

void EnvelopeProcessor::runLearnRamp(int instance, ControllerOutput& out, int numSamples) noexcept
{
    auto& st = state[(size_t)instance];
    auto& env = instances[(size_t)instance];
    if (!st.learnActive)
        st.learnPhase = 0.0f;
    st.learnActive = true;
    st.previousModeWasFollower = false;

    // The ramp lasts one second of audio whatever the block size: at 48 kHz with 512-sample blocks
    // each call adds about 0.0107, so about 94 blocks reach 1.
    st.learnPhase += (float)(numSamples / sampleRate);
    if (st.learnPhase >= 1.0f)
    {
        // The ramp ends on 0 so the mapped control lands at a known value.
        env.mapLearnRequest.store(false);
        st.learnPhase = 0.0f;
    }
    const int value = std::clamp((int)(st.learnPhase * 127.0f), 0, 127);
    // The mask keeps the controller number in 0..127 whatever was stored.
    const int controller = env.ccNumber.load() & 0x7F;
    // lastSentValue moves only when add reports success, so a refused event is tried again later.
    if (out.add(kMidiChannel, controller, value, 0))
        st.lastSentValue = value;
}

void EnvelopeProcessor::runFollower(int instance, ControllerOutput& out, int numSamples, float inputPeakLeft,
                                    float inputPeakRight, double tempo, bool entering) noexcept
{
    auto& st = state[(size_t)instance];
    const auto& p = params[(size_t)instance];

    // On entering follower mode the level starts from silence and the delay ring restarts, so
    // nothing stale from an earlier run comes out.
    if (entering)
    {
        st.followerLevel = 0.0f;
        st.delay.restart();
    }

    const float inputLevel = limitUnit(std::max(inputPeakLeft, inputPeakRight));
    // Gain maps 0..1 to -12..+36 dB; at 0.25 it is 0 dB and the target equals the louder input
    // peak.
    const float gainDb = 48.0f * readRaw(p.followGain) - 12.0f;
    const float target = limitUnit(inputLevel * std::pow(10.0f, gainDb / 20.0f));

    const double dt = numSamples / sampleRate;
    // Rise time constants span 0.1 ms to 1 s and fall times 1 ms to 10 s as their parameters go
    // 0..1; the rise constant applies while the target is above the level.
    const double tau = target > st.followerLevel ? std::pow(10.0, 4.0 * readRaw(p.followRise)) * 0.0001
                                                 : std::pow(10.0, 4.0 * readRaw(p.followFall)) * 0.001;
    // Exact one-pole step over the whole block: with dt equal to tau the level closes about 63% of
    // the gap, and an empty block leaves it unchanged.
    const double decay = dt > 0.0 ? std::exp(-dt / tau) : 1.0;
    st.followerLevel = target + (st.followerLevel - target) * (float)decay;
    const float level = limitUnit(st.followerLevel);

    double delayMs = 0.0;
    if (isSwitchOn(readRaw(p.followDelaySync)))
    {
        const int division = choiceIndex(readRaw(p.followDelayDivision), kNumTimeDivisions);
        // Synced delay is the division's multiplier times four beats: at 120 bpm that is 2000 ms,
        // so a multiplier of 0.25 gives 500 ms. Tempo is floored at 1 bpm to keep the division
        // finite.
        delayMs = kTimeDivMult[(size_t)division] * 240000.0 / std::max(tempo, 1.0);
    }
    else
    {
        const double amount = readRaw(p.followDelay);
        // Squaring gives finer control at short delays: 0.5 gives 250 ms, 1 gives 1000 ms.
        delayMs = 1000.0 * amount * amount;
    }
    delayMs = limitRange(delayMs, 0.0, (double)FollowerDelayRing::kMaxDelayMs);

    const float value = st.delay.process(level, dt, (int)std::lround(delayMs));
    instances[(size_t)instance].output.store(value);
    // Truncation means 0.999 gives 126 and only 1.0 reaches 127.
    sendIfChanged(instance, out, (int)(value * 127.0f));
    // The scope shows the undelayed, unsmoothed target beside the delayed output.
    writeScope(instance, target, value, numSamples);
}

void EnvelopeProcessor::writeScope(int instance, float target, float value, int numSamples) noexcept
{
    auto& st = state[(size_t)instance];
    auto& env = instances[(size_t)instance];
    // Each slot keeps the peaks seen over its window, so short spikes inside a window still show.
    st.scopeWindowInputMax = std::max(st.scopeWindowInputMax, target);
    st.scopeWindowOutputMax = std::max(st.scopeWindowOutputMax, value);
    st.scopeWindowSamples += numSamples;
    // Windows are made of whole blocks, so with blocks longer than the window every block writes a
    // slot.
    if (st.scopeWindowSamples < (int)(sampleRate * kScopeWindowSeconds))
        return;

    const auto slot = (size_t)(st.scopeCounter % kScopeSize);
    env.scopeInput[slot].store(st.scopeWindowInputMax);
    env.scopeOutput[slot].store(st.scopeWindowOutputMax);
    // Counts up for good; the mask only keeps it non-negative, and 2^31 is a multiple of the ring size.
    st.scopeCounter = (int)(((unsigned)st.scopeCounter + 1u) & 0x7FFFFFFFu);
    // Published after the slot values are stored; it points at the next slot to be written.
    env.scopeCounter.store(st.scopeCounter);
    st.scopeWindowSamples = 0;
    st.scopeWindowInputMax = 0.0f;
    st.scopeWindowOutputMax = 0.0f;
}

void EnvelopeProcessor::runSequencer(int instance, ControllerOutput& out, int numSamples,
                                     double stepsPerSample) noexcept
{
    auto& st = state[(size_t)instance];
    auto& env = instances[(size_t)instance];
    auto& steps = env.steps;
    const auto& p = params[(size_t)instance];

    const int length = clampLength(steps.length.load());
    const float swing = kSwingScale * limitUnit(readRaw(p.swing));
    // In step units, even steps last 1 + swing and odd steps 1 - swing, so each pair still spans
    // two steps; at full swing that is 1.33 and 0.67.
    const auto stepDuration = [swing](int step) { return (step & 1) == 0 ? 1.0f + swing : 1.0f - swing; };

    // The phase moves by the whole block at once, so steps change only at block boundaries.
    const float increment = (float)(stepsPerSample * numSamples);
    st.stepPhase += increment;
    // A non-finite phase is reset to 0 so the loop below always ends.
    if (!std::isfinite(st.stepPhase))
        st.stepPhase = 0.0f;

    // The loop consumes every whole step the block covers: phase 2.5 without swing advances two
    // steps and leaves 0.5.
    int step = std::max(steps.currentStep.load(), 0);
    while (st.stepPhase >= stepDuration(step))
    {
        st.stepPhase -= stepDuration(step);
        step = (step + 1) % length;
        steps.currentStep.store(step);
    }

    const int c = clampStep(step, length);
    const StepGroup group = findGroup(steps.merge, length, c);
    // Position runs 0..1 across a merged group: step 5 in a group of 3 starting at 4, with phase
    // 0.5, gives (1 + 0.5) / 3 = 0.5.
    const float position = ((float)(c - group.start) + st.stepPhase) / (float)group.count;
    const float shapePhase = std::clamp(position, 0.0f, 1.0f);

    // The group's first step supplies shape and value for every step merged into it.
    const int shape = steps.waveform[(size_t)group.start].load();
    // A new random value is drawn only in the block that entered the group's first step,
    // recognised by the phase being within two increments of its start.
    if (shape == kShapeRandom && c == group.start && st.stepPhase < 2.0f * increment)
        st.heldRandom = random.nextBipolar();

    const float stepValue = readStepFloat(steps.value[(size_t)group.start]);
    const float raw = limitUnit(stepValue + kShapeDepth * evaluateShape(shape, shapePhase, st.heldRandom));
    st.slewedValue += (raw - st.slewedValue) * (1.0f - kSlewRange * readRaw(p.slew));

    env.output.store(st.slewedValue);
    sendIfChanged(instance, out, (int)(st.slewedValue * 127.0f));
}

void EnvelopeProcessor::sendIfChanged(int instance, ControllerOutput& out, int value) noexcept
{
    auto& st = state[(size_t)instance];
    if (value == st.lastSentValue)
        return;
    const int controller = instances[(size_t)instance].ccNumber.load() & 0x7F;
    if (out.add(kMidiChannel, controller, value & 0x7F, 0))
        st.lastSentValue = value;
}

void EnvelopeProcessor::gatherModulation(ModulationFrame& frame, EngineTelemetry& telemetry) const noexcept
{
    // Cleared first so entries never carry over from an earlier block.
    frame.clear();
    for (int i = 0; i < kNumInstances; ++i)
    {
        const auto& env = instances[(size_t)i];
        const float output = env.output.load();
        telemetry.envOutputs[(size_t)i].store(output, std::memory_order_relaxed);
        // Entries are appended in instance order, so each target's list holds at most three
        // entries.
        for (int t = 0; t < kNumTargets; ++t)
        {
            if (!isSwitchOn(readRaw(params[(size_t)i].targetSwitch[(size_t)t])))
                continue;
            const auto& target = env.targets[(size_t)t];
            ModEntry entry;
            // Invert mirrors the output around 0.5: 0.2 becomes 0.8.
            entry.v = target.invert.load() ? 1.0f - output : output;
            entry.min = target.min.load();
            entry.max = target.max.load();
            entry.depth = target.depth.load();
            frame.targets[(size_t)t].add(entry);
        }
    }

    frame.d0 = frame.targets[kTargetFilterCutoff].maxDepth();
    frame.d1 = frame.targets[kTargetFilterResonance].maxDepth();

    // Each published value is what this frame's modulation gives for that target's base parameter.
    for (int t = 0; t < kNumTargets; ++t)
        telemetry.envTargetValues[(size_t)t].store(
            frame.targets[(size_t)t].apply(readRaw(targetBase[(size_t)t])), std::memory_order_relaxed);
}

} // namespace kestrum
