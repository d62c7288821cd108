/*
 * Runs the whole effect for each host block: it reads the bound parameter values into block
 * settings and smoother targets, measures input peaks, runs the envelopes and gathers their
 * modulation, and sets up the sequencer clocks. It then works through the block in 64-sample
 * chunks: it fills the shared ChunkControls with every sample's control values (clocks, smoothers,
 * shapes, filter coefficients), runs filter, drive, resonator and freeze in the chain order, and
 * crossfades the result with the dry input. A limiter and the output peak meters finish the block.
 * bindParameters must come before prepare, which reads the bound values, and prepare before
 * process.
 */
#include "Engine.h"

#include "Limiter.h"
#include "LowPassBatch.h"
#include "Saturation.h"
#include "ScopedFlushDenormals.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

namespace kestrum
{

namespace
{
// Mixes two random_device draws with the clock count and clears the top bit, so the seed is never
// negative; each generator gets its own call.
std::int64_t randomSeed()
{
    std::random_device device;
    const auto now = (std::uint64_t)std::chrono::high_resolution_clock::now().time_since_epoch().count();
    return (std::int64_t)((((std::uint64_t)device() << 32) ^ (std::uint64_t)device() ^ now) &
                          0x7fffffffffffffffULL);
}

inline bool switchOn(const std::atomic<float>* p) noexcept
{
    return isSwitchOn(readRaw(p));
}

// Rounds half away from zero without clamping (the drive waveform's W).
inline int roundedUnclamped(float raw) noexcept
{
    // Non-finite input gives 0. The ±1e6 limit only keeps the int conversion defined, so values
    // beyond the choice range survive and tests such as driveWaveformRounded < kShapeNone can see
    // them.
    if (!std::isfinite(raw))
        return 0;
    return (int)std::clamp(std::round(raw), -1.0e6f, 1.0e6f);
}

// The largest absolute sample; NaNs are passed over, as std::max(peak, |x|) in sample order does. Eight
// running maxima instead of one give the same value for any order of the samples.
float largestMagnitude(const float* x, int n) noexcept
{
    // Each of the eight lanes keeps the maximum of every eighth sample; the comparison keeps the
    // lane when a is NaN, as std::max keeps its first argument unless that is smaller.
    float lanes[8] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int l = 0; l < 8; ++l)
        {
            const float a = std::abs(x[i + l]);
            lanes[l] = lanes[l] < a ? a : lanes[l];
        }
    float peak = 0.0f;
    // The tail after the last full group of eight comes first, then the lanes are folded in; with
    // n = 20, samples 16 to 19 are the tail.
    for (; i < n; ++i)
        peak = std::max(peak, std::abs(x[i]));
    for (float m : lanes)
        peak = std::max(peak, m);
    return peak;
}

// 0.5 x exp(2.7726 r): the resonance's Q before its shape.
inline float qBase(float r) noexcept
{
    // r = 0 gives Q 0.5 and r = 1 gives about 8, since exp(2.7726) ≈ 16.
    return 0.5f * std::exp(2.7726f * r);
}

// Q of a step resonance (sequencer on), and of the global resonance.
inline float clampQ(float q) noexcept
{
    // std::min lets a NaN through, so the second test catches it; 30 becomes 20 and 0.2 becomes
    // 0.5.
    q = std::min(q, 20.0f);
    return q < 0.5f || !(q == q) ? 0.5f : q;
}
} // namespace

Engine::Engine()
{
    // Slot i starts out holding module i, so the default chain runs the modules in the numeric
    // order of their constants.
    setDefaultChainOrder();
    setRandomSeeds(randomSeed(), randomSeed());
}

void Engine::setDefaultChainOrder() noexcept
{
    for (int i = 0; i < kNumModules; ++i)
        chainOrder[(size_t)i].store(i);
}

void Engine::setRandomSeeds(std::int64_t seedA, std::int64_t seedB) noexcept
{
    generatorA.setSeed(seedA);
    generatorB.setSeed(seedB);
}

void Engine::bindParameters(const ParameterResolver& resolve)
{
    // The envelope processor resolves its own parameters first; each pointer stored here is read
    // through readRaw at every block.
    envelopeProcessor.bindParameters(resolve);
    raw.mix = resolve("mix");
    raw.timeDivision = resolve("timeDivision");
    raw.waveform = resolve("waveform");
    raw.filterCutoff = resolve("filterCutoff");
    raw.filterResonance = resolve("filterResonance");
    raw.seqActive = resolve("seqActive");
    raw.satType = resolve("satType");
    raw.driveAmount = resolve("driveAmount");
    raw.driveWaveform = resolve("driveWaveform");
    raw.driveSeqActive = resolve("driveSeqActive");
    raw.seqSmoothing = resolve("seqSmoothing");
    raw.driveSeqSmoothing = resolve("driveSeqSmoothing");
    raw.driveClipActive = resolve("driveClipActive");
    raw.driveOutputLevel = resolve("driveOutputLevel");
    raw.freezeSeqActive = resolve("freezeSeqActive");
    raw.freezeSeqSmoothing = resolve("freezeSeqSmoothing");
    raw.freezeGrainSyncMode = resolve("freezeGrainSyncMode");
    raw.freezeTimeDivision = resolve("freezeTimeDivision");
    raw.freezeGlobalActive = resolve("freezeGlobalActive");
    raw.freezeGlobalWet = resolve("freezeGlobalWet");
    raw.freezeGlobalReverse = resolve("freezeGlobalReverse");
    raw.resType = resolve("resType");
    raw.resPitch = resolve("resPitch");
    raw.resStructure = resolve("resStructure");
    raw.resBrightness = resolve("resBrightness");
    raw.resMix = resolve("resMix");
    raw.resGlobalActive = resolve("resGlobalActive");
    raw.resSeqActive = resolve("resSeqActive");
    raw.filterEnabled = resolve("filterEnabled");
    raw.satEnabled = resolve("satEnabled");
    raw.filterMix = resolve("filterMix");
    raw.satMix = resolve("satMix");
    raw.limiterEnabled = resolve("limiterEnabled");
    raw.limiterType = resolve("limiterType");
    raw.limiterCeiling = resolve("limiterCeiling");
    raw.limiterDrive = resolve("limiterDrive");
}

void Engine::prepare(double newSampleRate)
{
    // A zero, negative or non-finite rate falls back to 44100 Hz; the ramp is 20 ms at the chosen
    // rate, 960 samples at 48 kHz.
    sampleRate = (newSampleRate > 0.0 && std::isfinite(newSampleRate)) ? newSampleRate : 44100.0;
    const int ramp = (int)std::floor(0.02 * sampleRate);

    // Each smoother starts at the parameter's present value with nothing to glide to, so the first
    // block does not ramp up from zero.
    auto resetTo = [ramp](LinearSmoother& s, const std::atomic<float>* p)
    {
        s.reset(ramp);
        s.setCurrentAndTarget(readRaw(p));
    };
    resetTo(mixSmoother, raw.mix);
    resetTo(cutoffSmoother, raw.filterCutoff);
    resetTo(resonanceSmoother, raw.filterResonance);
    resetTo(driveSmoother, raw.driveAmount);
    resetTo(driveOutputSmoother, raw.driveOutputLevel);
    resetTo(filterMixSmoother, raw.filterMix);
    resetTo(satMixSmoother, raw.satMix);
    resetTo(limiterCeilingSmoother, raw.limiterCeiling);
    resetTo(limiterDriveSmoother, raw.limiterDrive);
    resetTo(resPitchSmoother, raw.resPitch);
    resetTo(resStructureSmoother, raw.resStructure);
    resetTo(resBrightnessSmoother, raw.resBrightness);
    resetTo(resMixSmoother, raw.resMix);

    // Filter.
    filter.reset();
    filterShapePhase = 0.0;
    filterSeqPhase = 0.0;
    driveSeqPhase = 0.0;
    resonatorPhase = 0.0f;
    randomFilter = randomResonance = randomDrive = 0.0f;
    transportWasPlaying = false;
    filterSequence.currentStep.store(0);
    driveSequence.currentStep.store(0);

    envelopeProcessor.prepare(sampleRate);

    // Freeze and resonator.
    freeze.prepare(sampleRate, ramp);
    resonator.prepare(sampleRate);
    resonatorSequence.currentStep.store(0);

    outputGainMemo.reset();
    // An impossible pitch forces the first resonator sample to recompute its base frequency, and
    // clearing coeffsCurrent forces the first chunk to compute filter coefficients.
    lastResPitch = -1.0e30f;
    coeffsCurrent = false;
}

void Engine::resetSequencerClocks() noexcept
{
    // process calls this at every start or stop of the transport, so each sequencer and the
    // envelopes begin again at step 0 and phase 0.
    filterSequence.currentStep.store(0);
    driveSequence.currentStep.store(0);
    resonatorSequence.currentStep.store(0);
    filterSeqPhase = 0.0;
    driveSeqPhase = 0.0;
    resonatorPhase = 0.0f;
    freeze.resetTransport();         // freeze step, phase, captured flag
    resonator.resetTransport();      // write positions, loop low-pass states
    envelopeProcessor.resetClocks(); // envelope steps and phases
}

void Engine::measurePeaks(float* const* channels, int numChannels, int numSamples, bool silent,
                          std::atomic<float>& left, std::atomic<float>& right) noexcept
{
    float peaks[2] = {0.0f, 0.0f};
    // A block flagged silent skips the scan and reports zero.
    if (!silent)
        for (int ch = 0; ch < std::min(numChannels, 2); ++ch)
            peaks[ch] = largestMagnitude(channels[ch], numSamples);
    // With one channel the right meter copies the left; with no channels both read zero.
    if (numChannels < 2)
        peaks[1] = peaks[0];
    // Relaxed stores, because each meter value stands alone and needs no ordering with other
    // writes.
    left.store(peaks[0], std::memory_order_relaxed);
    right.store(peaks[1], std::memory_order_relaxed);
}

void Engine::drawDriveRandomOnStep(int step) noexcept
{
    // The group is looked up for the new step; the random draw happens only on the group's first
    // step, so merged steps share one value.
    clk.driveGroup = findGroup(driveSequence.merge, clk.driveLength, step);
    if (step == clk.driveGroup.start && driveSequence.waveform[(size_t)step].load() == kShapeRandom)
        randomDrive = generatorB.nextBipolar();
    // With drive smoothing on, the drive glides toward the value of the group's first step.
    if (blk.driveSeqSmoothing)
        driveSmoother.setTarget(readStepFloat(driveSequence.drive[(size_t)clk.driveGroup.start]));
}

// Advances every module clock by one sample (at most one step each).
void Engine::advanceClocks() noexcept
{
    const double sps = blockConstants.stepsPerSample;
    const bool playing = blockConstants.playing;

    if (blk.seqActive)
    {
        // The filter sequencer only moves while the host plays; when stopped it holds its step and
        // phase.
        if (playing)
        {
            filterSeqPhase += sps;
            if (filterSeqPhase >= 1.0)
            {
                filterSeqPhase -= 1.0;
                // Wraps inside the current length: with length 8, step 7 goes to 0.
                const int c = (clk.filterStep + 1) % clk.filterLength;
                clk.filterStep = c;
                filterSequence.currentStep.store(c);
                clk.filterGroup = findGroup(filterSequence.merge, clk.filterLength, c);
                clk.resonanceGroup = findGroup(resonanceSequence.merge, clk.filterLength, c);
                // Random values are drawn only where a merged group begins. A random drive
                // waveform without the drive sequencer is also redrawn at the filter's group
                // starts.
                if (c == clk.filterGroup.start)
                {
                    if (filterSequence.waveform[(size_t)c].load() == kShapeRandom)
                        randomFilter = generatorA.nextBipolar();
                    if (blk.driveWaveformRounded == kShapeRandom && !blk.driveSeqActive)
                        randomDrive = generatorB.nextBipolar();
                }
                if (c == clk.resonanceGroup.start &&
                    resonanceSequence.waveform[(size_t)c].load() == kShapeRandom)
                    randomResonance = generatorA.nextBipolar();
                if (blk.seqSmoothing)
                {
                    cutoffSmoother.setTarget(
                        readStepFloat(filterSequence.cutoff[(size_t)clk.filterGroup.start]));
                    resonanceSmoother.setTarget(
                        readStepFloat(resonanceSequence.resonance[(size_t)clk.resonanceGroup.start]));
                }
            }
        }
    }
    else
    {
        // With the filter sequencer off, the free shape phase runs whether or not the host plays.
        filterShapePhase += sps;
        if (filterShapePhase >= 1.0)
        {
            filterShapePhase -= 1.0;
            if (blk.waveform == kShapeRandom)
                randomFilter = generatorA.nextBipolar();
            if (blk.driveWaveformRounded == kShapeRandom && !blk.driveSeqActive)
                randomDrive = generatorB.nextBipolar();
        }
    }

    if (blk.driveSeqActive)
    {
        if (blk.seqActive)
        {
            // Slaved to the filter sequencer, playing or not.
            driveSeqPhase = filterSeqPhase;
            // The drive copies the filter's step instead of counting its own, so its step may lie
            // beyond driveLength; comparing the steps makes the redraw and retarget happen once
            // per new step.
            if (clk.driveStep != clk.filterStep)
            {
                clk.driveStep = clk.filterStep;
                driveSequence.currentStep.store(clk.driveStep);
                drawDriveRandomOnStep(clk.driveStep);
            }
        }
        else if (playing)
        {
            driveSeqPhase += sps;
            if (driveSeqPhase >= 1.0)
            {
                driveSeqPhase -= 1.0;
                clk.driveStep = (clk.driveStep + 1) % clk.driveLength;
                driveSequence.currentStep.store(clk.driveStep);
                drawDriveRandomOnStep(clk.driveStep);
            }
        }
    }

    if (blk.resSeqActive)
    {
        if (blk.seqActive)
        {
            // When slaved, the resonator step is the filter step modulo its own length: filter
            // step 12 with a length of 5 gives step 2.
            resonatorPhase = (float)filterSeqPhase;
            const int r = clk.filterStep % clk.resLength;
            if (r != clk.resStep)
            {
                clk.resStep = r;
                resonatorSequence.currentStep.store(r);
                clk.resGroup = findGroup(resonatorSequence.merge, clk.resLength, r);
            }
        }
        else if (playing)
        {
            resonatorPhase += (float)sps;
            if (resonatorPhase >= 1.0f)
            {
                resonatorPhase -= 1.0f;
                clk.resStep = (clk.resStep + 1) % clk.resLength;
                resonatorSequence.currentStep.store(clk.resStep);
                clk.resGroup = findGroup(resonatorSequence.merge, clk.resLength, clk.resStep);
            }
        }
    }
}

// Controls of the next n samples into the chunk. Smoothers that no clock retargets are read as whole
// runs (a constant fill while at rest); the clocks and whatever follows them go sample by sample.
void Engine::computeChunkControls(int n, bool endsBlock) noexcept
{
    const auto& mod = modulation.targets;
    // These four are filled as whole runs at every chunk, because no clock retargets them.
    mixSmoother.fill(chunk.mix, n);
    filterMixSmoother.fill(chunk.filterMix, n);
    satMixSmoother.fill(chunk.satMix, n);
    driveOutputSmoother.fill(chunk.outputGain, n);
    const bool resonatorOn = blk.resGlobalActive || blk.resSeqActive;
    // While the resonator is off, its smoothers skip n samples so they stay in time with the
    // block.
    if (resonatorOn)
    {
        resPitchSmoother.fill(chunk.resPitch, n);
        resStructureSmoother.fill(chunk.resStructure, n);
        resBrightnessSmoother.fill(chunk.resBrightness, n);
        resMixSmoother.fill(chunk.resMix, n);
    }
    else
    {
        resPitchSmoother.skip(n);
        resStructureSmoother.skip(n);
        resBrightnessSmoother.skip(n);
        resMixSmoother.skip(n);
    }

    // With no sequencer on only the free shape phase moves, and nothing retargets a smoother mid-chunk.
    if (!blk.seqActive && !blk.driveSeqActive && !blk.resSeqActive)
        computeFreeRunningControls(n, endsBlock, resonatorOn);
    else
        for (int i = 0; i < n; ++i)
        {
            // The block's last sample gets filter and drive controls even when that module is off,
            // so controls holds current values at the block's end.
            const bool last = endsBlock && i == n - 1;
            advanceClocks();
            if (blk.filterEnabled || last)
                computeFilterControls(i);
            else
            {
                // A filter that is switched off still advances its smoothers, so their glide keeps
                // to host time.
                cutoffSmoother.next();
                resonanceSmoother.next();
            }
            if (blk.satEnabled || last)
                computeDriveControls(i);
            else
                driveSmoother.next();
            if (resonatorOn)
                computeResonatorControls(i);
        }

    // Coefficients are needed only when the filter runs on the chunk.
    if (blk.filterEnabled)
        computeFilterCoefficients(n);
    // Mix modulation is applied after the smoothers, to each sample's smoothed value.
    if (!mod[kTargetFilterMix].empty())
        for (int i = 0; i < n; ++i)
            chunk.filterMix[i] = mod[kTargetFilterMix].apply(chunk.filterMix[i]);
    if (!mod[kTargetSatMix].empty())
        for (int i = 0; i < n; ++i)
            chunk.satMix[i] = mod[kTargetSatMix].apply(chunk.satMix[i]);
    for (int i = 0; i < n; ++i) // levels to gains
        chunk.outputGain[i] = outputGainMemo(chunk.outputGain[i], driveOutputGain);
}

// The chunk's controls while no sequencer runs: the clock first, then each module's controls over the
// whole chunk.
void Engine::computeFreeRunningControls(int n, bool endsBlock, bool resonatorOn) noexcept
{
    const auto& mod = modulation.targets;
    const double sps = blockConstants.stepsPerSample;
    float heldFilter[kChunkSize], heldDrive[kChunkSize];
    double shapePhase[kChunkSize];
    // Random values are drawn here without checking the drive sequencer, because this path only
    // runs while all three sequencers are off; the phase and held values are recorded for each
    // sample so the shapes below can be evaluated over the whole chunk.
    for (int i = 0; i < n; ++i)
    {
        filterShapePhase += sps;
        if (filterShapePhase >= 1.0)
        {
            filterShapePhase -= 1.0;
            if (blk.waveform == kShapeRandom)
                randomFilter = generatorA.nextBipolar();
            if (blk.driveWaveformRounded == kShapeRandom)
                randomDrive = generatorB.nextBipolar();
        }
        shapePhase[i] = filterShapePhase;
        heldFilter[i] = randomFilter;
        heldDrive[i] = randomDrive;
    }

    // The Sine shape at every sample, worked out once if the filter or the drive needs it.
    float sineValues[kChunkSize];
    bool sineDone = false;
    // Evaluated on first use only and shared by the filter and the drive, which both follow the
    // free shape phase.
    auto sineShape = [&]() -> const float*
    {
        if (!sineDone)
            for (int i = 0; i < n; ++i)
                sineValues[i] = evaluateShape(kShapeSine, shapePhase[i], 0.0f);
        sineDone = true;
        return sineValues;
    };

    if (blk.filterEnabled)
    {
        float c[kChunkSize], sweep[kChunkSize];
        cutoffSmoother.fill(c, n);
        if (!mod[kTargetFilterCutoff].empty())
            for (int i = 0; i < n; ++i)
                c[i] = mod[kTargetFilterCutoff].apply(c[i]);
        const float* s = sweep;
        if (blk.waveform == kShapeSine)
            s = sineShape();
        else
            for (int i = 0; i < n; ++i)
                sweep[i] = evaluateShape(blk.waveform, shapePhase[i], heldFilter[i]);
        const float depth = 1.0f - modulation.d0;
        // The sweep is 2^(2 s × depth): with depth 1, s = 0.5 doubles the cutoff and s = -0.5
        // halves it.
        for (int i = 0; i < n; ++i)
            sweep[i] = cutoffSweepMemo(2.0f * s[i] * depth, [](float x) { return std::exp2(x); });
        const float ceiling = (float)biquadCeiling(sampleRate);
        for (int i = 0; i < n; ++i)
        {
            // The base maps 0..1 exponentially onto 20 Hz to about 20 kHz (20 × e^6.9078 ≈ 20000).
            // The NaN-safe test sends anything below 20 Hz or not a number to 20 Hz, and the
            // sample-rate ceiling applies last, 15680 Hz at 32 kHz.
            const float unclampedF =
                cutoffBaseMemo(c[i], [](float v) { return 20.0f * std::exp(6.9078f * v); }) * sweep[i];
            float f = std::min(unclampedF, 20000.0f);
            if (!(unclampedF >= 20.0f))
                f = 20.0f;
            chunk.cutoffHz[i] = std::min(f, ceiling);
        }
        float r[kChunkSize];
        resonanceSmoother.fill(r, n);
        // No Q sweep or clamp here; the resonance shape only takes effect with the filter
        // sequencer on.
        for (int i = 0; i < n; ++i)
            chunk.q[i] = qBaseMemo(mod[kTargetFilterResonance].apply(r[i]), qBase);
        // controls keeps the chunk's last values for reading outside the sample loop.
        controls.cutoffHz = chunk.cutoffHz[n - 1];
        controls.q = chunk.q[n - 1];
    }
    else
    {
        // When off, the smoothers skip all n samples, or n - 1 on the block's last chunk, where
        // computeFilterControls takes the last step itself; either way they move by n.
        const int moved = endsBlock ? n - 1 : n;
        cutoffSmoother.skip(moved);
        resonanceSmoother.skip(moved);
        if (endsBlock)
            computeFilterControls(n - 1);
    }

    if (blk.satEnabled)
    {
        float v[kChunkSize];
        driveSmoother.fill(v, n);
        // A rounded drive waveform at or above kShapeNone means no shaping, and the smoothed drive
        // goes straight through.
        const bool shaped = blk.driveWaveformRounded < kShapeNone;
        for (int i = 0; i < n; ++i)
        {
            float chosen = v[i];
            if (shaped)
            {
                // A zero drive stays zero whatever the shape (s + 1 is never negative), so the shape is skipped.
                float ds = 0.0f;
                if (v[i] != 0.0f)
                    ds = blk.driveWaveform == kShapeSine
                             ? sineShape()[i]
                             : evaluateShape(blk.driveWaveform, shapePhase[i], heldDrive[i]);
                // Drive 0.8 with ds = 0 gives 0.4, and with ds = 1 the full 0.8.
                chosen = v[i] * (ds + 1.0f) * 0.5f;
            }
            chunk.drive[i] = mod[kTargetSatDrive].apply(chosen);
            chunk.curve[i] = blk.satType;
        }
        controls.drive = chunk.drive[n - 1];
        controls.curve = blk.satType;
    }
    else
    {
        driveSmoother.skip(endsBlock ? n - 1 : n);
        if (endsBlock)
            computeDriveControls(n - 1);
    }

    // Resonator controls read the chunk's smoothed arrays filled earlier, so they must run after
    // those fills.
    if (resonatorOn)
        for (int i = 0; i < n; ++i)
            computeResonatorControls(i);
}

// Filter control values of sample i. While the filter is switched off for the block only its smoothers
// move; its values are worked out on the block's last sample, where tests and the editor read them.
void Engine::computeFilterControls(int i) noexcept
{
    const auto& mod = modulation.targets;
    // Filter cutoff.
    const float smoothedCutoff = cutoffSmoother.next();
    // The smoother is advanced even while a step value is used directly, so it stays in time if
    // smoothing is switched on later.
    float c = (blk.seqActive && !blk.seqSmoothing)
                  ? readStepFloat(filterSequence.cutoff[(size_t)clk.filterGroup.start])
                  : smoothedCutoff;
    c = mod[kTargetFilterCutoff].apply(c);

    float s;
    // When sequenced, the shape is that of the group's first step, read at the position within the
    // group.
    if (blk.seqActive)
        s = evaluateShape(filterSequence.waveform[(size_t)clk.filterGroup.start].load(), filterGroupPosition(),
                          randomFilter);
    else
        s = evaluateShape(blk.waveform, filterShapePhase, randomFilter);

    const float d0 = modulation.d0;
    const float unclampedF = cutoffBaseMemo(c, [](float x) { return 20.0f * std::exp(6.9078f * x); }) *
                             cutoffSweepMemo(2.0f * s * (1.0f - d0), [](float x) { return std::exp2(x); });
    float f = std::min(unclampedF, 20000.0f);
    if (!(unclampedF >= 20.0f))
        f = 20.0f;
    f = std::min(f, (float)biquadCeiling(sampleRate)); // stays below Nyquist at low sample rates

    // Resonance.
    const float smoothedRes = resonanceSmoother.next();
    float r = (blk.seqActive && !blk.seqSmoothing)
                  ? readStepFloat(resonanceSequence.resonance[(size_t)clk.resonanceGroup.start])
                  : smoothedRes;
    r = mod[kTargetFilterResonance].apply(r);
    float q;
    if (blk.seqActive)
    {
        // Resonance has its own merge groups but runs on the filter's step and phase.
        const double pRes = groupPosition(clk.filterStep, clk.resonanceGroup, filterSeqPhase);
        const float t = evaluateShape(resonanceSequence.waveform[(size_t)clk.resonanceGroup.start].load(),
                                      pRes, randomResonance);
        // Only the sequenced Q is swept and limited to 0.5..20; the global Q keeps qBase's own
        // range.
        q = clampQ(qBaseMemo(r, qBase) *
                   qSweepMemo(2.0f * t * (1.0f - modulation.d1), [](float x) { return std::exp2(x); }));
    }
    else
        q = qBaseMemo(r, qBase);

    controls.cutoffHz = f;
    controls.q = q;
    chunk.cutoffHz[i] = f;
    chunk.q[i] = q;
}

// The low-pass coefficients of the chunk: worked out, several at once, only for samples whose cutoff or
// Q differs from the sample before; the others repeat the set before them.
void Engine::computeFilterCoefficients(int n) noexcept
{
    float f[kChunkSize], q[kChunkSize];
    int at[kChunkSize];
    int m = 0;
    // A sample joins the list only when its cutoff or Q bits differ from the last set computed.
    // coeffsCutoff and coeffsQ persist across chunks, so a steady cutoff computes nothing; with
    // changes at samples 0 and 10 of 64, m is 2.
    for (int i = 0; i < n; ++i)
        if (!(coeffsCurrent && sameBits(chunk.cutoffHz[i], coeffsCutoff) && sameBits(chunk.q[i], coeffsQ)))
        {
            coeffsCurrent = true;
            coeffsCutoff = f[m] = chunk.cutoffHz[i];
            coeffsQ = q[m] = chunk.q[i];
            at[m++] = i;
        }
    auto& c = controls.filterCoeffs;
    if (m == n) // every sample moved (a swept cutoff): straight into the chunk
    {
        makeLowPassBatch(f, q, n, sampleRate, chunk.b0, chunk.b1, chunk.b2, chunk.a1, chunk.a2);
        // The last sample's set is kept so that the next chunk's repeats start from it.
        c = {chunk.b0[n - 1], chunk.b1[n - 1], chunk.b2[n - 1], chunk.a1[n - 1], chunk.a2[n - 1]};
        return;
    }
    float b0[kChunkSize], b1[kChunkSize], b2[kChunkSize], a1[kChunkSize], a2[kChunkSize];
    // With m = 0, every sample repeats controls.filterCoeffs from the chunk before.
    if (m > 0)
        makeLowPassBatch(f, q, m, sampleRate, b0, b1, b2, a1, a2);
    // Walks the change points in order: each changed sample loads its new set, and every other
    // sample copies the current one.
    for (int i = 0, j = 0; i < n; ++i)
    {
        if (j < m && at[j] == i)
        {
            c.b0 = b0[j];
            c.b1 = b1[j];
            c.b2 = b2[j];
            c.a1 = a1[j];
            c.a2 = a2[j];
            ++j;
        }
        chunk.b0[i] = c.b0;
        chunk.b1[i] = c.b1;
        chunk.b2[i] = c.b2;
        chunk.a1[i] = c.a1;
        chunk.a2[i] = c.a2;
    }
}

// Drive value and curve of sample i, worked out like the filter's.
void Engine::computeDriveControls(int i) noexcept
{
    const auto& mod = modulation.targets;
    const float smoothedDrive = driveSmoother.next();
    const float v = blk.driveSeqActive && !blk.driveSeqSmoothing
                        ? readStepFloat(driveSequence.drive[(size_t)clk.driveGroup.start])
                        : smoothedDrive;
    // With the filter sequencer on, the drive sequencer alone also turns shaping on; with it off,
    // only a waveform below kShapeNone does.
    const bool useShaped = blk.seqActive ? (blk.driveWaveformRounded < kShapeNone || blk.driveSeqActive)
                                         : (blk.driveWaveformRounded < kShapeNone);
    float chosen = v;
    if (useShaped)
    {
        // A zero drive stays zero whatever the shape (s + 1 is never negative), so the shape is skipped.
        float ds = 0.0f;
        if (v != 0.0f)
        {
            // Its own sequencer gives the drive its own group position; otherwise the drive
            // follows the filter's group position or the free shape phase.
            if (blk.driveSeqActive)
            {
                const double pDrive = groupPosition(clk.driveStep, clk.driveGroup, driveSeqPhase);
                ds = evaluateShape(driveSequence.waveform[(size_t)clk.driveGroup.start].load(), pDrive,
                                   randomDrive);
            }
            else
                ds = evaluateShape(blk.driveWaveform, blk.seqActive ? filterGroupPosition() : filterShapePhase,
                                   randomDrive);
        }
        chosen = v * (ds + 1.0f) * 0.5f;
    }
    controls.drive = mod[kTargetSatDrive].apply(chosen);
    // A step's curve is limited to 0..3, the same four curves that process reads through
    // choiceIndex(…, 4).
    controls.curve = blk.driveSeqActive
                         ? std::clamp(driveSequence.satType[(size_t)clk.driveGroup.start].load(), 0, 3)
                         : blk.satType;
    chunk.drive[i] = controls.drive;
    chunk.curve[i] = controls.curve;
}

// The resonator's controls for sample i of the chunk, from its smoothed values there (while it is on).
void Engine::computeResonatorControls(int i) noexcept
{
    const float pitch = chunk.resPitch[i];
    const float smoothedStructure = chunk.resStructure[i];
    const float smoothedBrightness = chunk.resBrightness[i];
    const float smoothedMix = chunk.resMix[i];

    // pow runs only when the smoothed pitch changes; a steady pitch reuses lastResBase.
    if (pitch != lastResPitch)
    {
        lastResPitch = pitch;
        lastResBase = kResonatorMinHz * std::pow(kResonatorPitchBase, pitch);
    }

    // Step values apply while the resonator sequencer is on and either the host plays or the
    // resonator is slaved; a stopped free-running sequencer falls back to the global controls.
    const bool stepMode = blk.resSeqActive && (blockConstants.playing || blk.seqActive);
    float frequency, structure, brightness, mix;
    int model;
    if (stepMode)
    {
        const int g = clk.resGroup.start;
        const int semitones = std::clamp(resonatorSequence.pitch[(size_t)g].load(), -100000, 100000);
        // Step semitones scale the base by 2^(st / 12): +12 doubles it, -7 gives about 0.667, and
        // zero skips the exp2.
        frequency = semitones != 0 ? lastResBase * semitoneRatioMemo((float)semitones, [](float x)
                                                                     { return std::exp2(x / 12.0f); })
                                   : lastResBase;
        model = std::clamp(resonatorSequence.mode[(size_t)g].load(), 0, kNumResonatorModels - 1);
        mix = std::clamp(readStepFloat(resonatorSequence.mix[(size_t)g]), 0.0f, 1.0f);
        // A stored step's structure and brightness are limited to the parameter range: beyond it
        // String feedback exceeds 1 and the loop low-pass becomes unstable.
        structure = std::clamp(readStepFloat(resonatorSequence.structure[(size_t)g]), 0.0f, 1.0f);
        brightness = std::clamp(readStepFloat(resonatorSequence.brightness[(size_t)g]), 0.0f, 1.0f);
    }
    else
    {
        frequency = lastResBase;
        model = blk.resType;
        structure = smoothedStructure;
        brightness = smoothedBrightness;
        mix = smoothedMix;
    }

    // The limit applies on both paths; the modulation below never touches the frequency.
    frequency = limitResonatorFrequency(frequency);

    const auto& mod = modulation.targets;
    chunk.resStructure[i] = mod[kTargetResonatorStructure].apply(structure);
    chunk.resBrightness[i] = mod[kTargetResonatorBrightness].apply(brightness);
    chunk.resMix[i] = mod[kTargetResonatorMix].apply(mix);
    chunk.resFrequency[i] = frequency;
    chunk.resModel[i] = model;
    lastResFrequency = frequency;
    lastResModel = model;
}

// The resonator module slot over the chunk.
void Engine::runResonator(float* left, float* right, int n) noexcept
{
    float wetL[kChunkSize], wetR[kChunkSize];
    resonator.renderChunk(left, right, n, chunk.resModel, chunk.resFrequency, chunk.resStructure,
                          chunk.resBrightness, wetL, wetR);
    for (int i = 0; i < n; ++i)
    {
        const float mix = chunk.resMix[i];
        // A mix of 0 keeps the input and 1 the resonator's output.
        left[i] = left[i] + (wetL[i] - left[i]) * mix;
        right[i] = right[i] + (wetR[i] - right[i]) * mix;
    }
}

void Engine::process(float* const* channels, int numChannels, int numSamples, bool inputFlaggedSilent,
                     const HostTransport& transport, ControllerOutput& controllerOut) noexcept
{
    // 1. Flush denormals for the block.
    ScopedFlushDenormals noDenormals;
    // A negative count or a null channel list becomes an empty block; every loop below is then
    // skipped, but zero peaks are still stored.
    if (numSamples < 0)
        numSamples = 0;
    if (channels == nullptr)
        numChannels = 0;

    // 2-3. Transport.
    if (transport.hasPosition && transport.hasTempo && std::isfinite(transport.bpm))
        published.hostTempo.store(transport.bpm, std::memory_order_relaxed);
    // Without a host position the engine counts as stopped; a tempo is published only when the
    // host gives a finite one, and otherwise the last one is kept.
    const bool playing = transport.hasPosition && transport.isPlaying;
    if (playing != transportWasPlaying)
    {
        // Any play or stop edge restarts the sequencers from step 0.
        resetSequencerClocks();
        transportWasPlaying = playing;
    }

    // 4. Block constants.
    const double tempo = std::max(published.hostTempo.load(std::memory_order_relaxed), 1.0);
    const int division = divisionIndex(readRaw(raw.timeDivision));
    blockConstants.tempo = tempo;
    blockConstants.playing = playing;
    blockConstants.numSamples = numSamples;
    blockConstants.stepsPerSample = stepsPerSampleFor(tempo, division, sampleRate);
    blk.waveform = choiceIndex(readRaw(raw.waveform), kNumStepShapes);
    blk.satType = choiceIndex(readRaw(raw.satType), 4);
    // The rounded value keeps out-of-range values, which mean no shaping; the clamped copy is only
    // used to pick a shape.
    blk.driveWaveformRounded = roundedUnclamped(readRaw(raw.driveWaveform));
    blk.driveWaveform = std::clamp(blk.driveWaveformRounded, 0, kNumStepShapes - 1);
    blk.driveClipActive = switchOn(raw.driveClipActive);
    blk.stereo = numChannels >= 2;

    // 5. Parameter smoother targets.
    mixSmoother.setTarget(readRaw(raw.mix));
    cutoffSmoother.setTarget(readRaw(raw.filterCutoff));
    resonanceSmoother.setTarget(readRaw(raw.filterResonance));
    driveSmoother.setTarget(readRaw(raw.driveAmount));
    driveOutputSmoother.setTarget(readRaw(raw.driveOutputLevel));
    filterMixSmoother.setTarget(readRaw(raw.filterMix));
    satMixSmoother.setTarget(readRaw(raw.satMix));
    limiterCeilingSmoother.setTarget(readRaw(raw.limiterCeiling));
    limiterDriveSmoother.setTarget(readRaw(raw.limiterDrive));

    // 6. Input peaks.
    measurePeaks(channels, numChannels, numSamples, inputFlaggedSilent, published.inputPeakLeft,
                 published.inputPeakRight);

    // 7-8. Envelopes, then their modulation entries for the nine targets.
    const float inPeakL = published.inputPeakLeft.load(std::memory_order_relaxed);
    const float inPeakR = published.inputPeakRight.load(std::memory_order_relaxed);
    // Each envelope instance updates from this block's input peaks and may append controller
    // messages; modulation is gathered only after every instance has run.
    for (int instance = 0; instance < (int)envelopes.size(); ++instance)
        envelopeProcessor.updateEnvelopeSource(instance, controllerOut, numSamples,
                                               blockConstants.stepsPerSample, playing, inPeakL, inPeakR,
                                               tempo);
    envelopeProcessor.gatherModulation(modulation, published);

    // 9. Remaining block switches and values.
    blk.seqActive = switchOn(raw.seqActive);
    blk.driveSeqActive = switchOn(raw.driveSeqActive);
    blk.seqSmoothing = switchOn(raw.seqSmoothing);
    blk.driveSeqSmoothing = switchOn(raw.driveSeqSmoothing);
    blk.filterEnabled = switchOn(raw.filterEnabled);
    blk.satEnabled = switchOn(raw.satEnabled);
    blk.resGlobalActive = switchOn(raw.resGlobalActive);
    blk.resSeqActive = switchOn(raw.resSeqActive);
    blk.resType = choiceIndex(readRaw(raw.resType), kNumResonatorModels);
    resPitchSmoother.setTarget(readRaw(raw.resPitch));
    resStructureSmoother.setTarget(readRaw(raw.resStructure));
    resBrightnessSmoother.setTarget(readRaw(raw.resBrightness));
    resMixSmoother.setTarget(readRaw(raw.resMix));

    // 10. Block-level sequencer preparation, after the parameter retargets.
    clk.filterLength = clampLength(filterSequence.length.load());
    clk.filterStep = clampStep(filterSequence.currentStep.load(), clk.filterLength);
    clk.filterGroup = findGroup(filterSequence.merge, clk.filterLength, clk.filterStep);
    clk.resonanceGroup = findGroup(resonanceSequence.merge, clk.filterLength, clk.filterStep);
    clk.driveLength = clampLength(driveSequence.length.load());
    // Slaved to the filter sequencer, the drive step may legitimately sit beyond its own length;
    // clamping it to length - 1 there would fake a step change, a random redraw and a smoother
    // retarget at every block start, so it is only kept inside the 16 steps then.
    clk.driveStep = (blk.seqActive && blk.driveSeqActive)
                        ? std::clamp(driveSequence.currentStep.load(), 0, kMaxSteps - 1)
                        : clampStep(driveSequence.currentStep.load(), clk.driveLength);
    clk.driveGroup = findGroup(driveSequence.merge, clk.driveLength, clk.driveStep);
    clk.resLength = clampLength(resonatorSequence.length.load());
    clk.resStep = clampStep(resonatorSequence.currentStep.load(), clk.resLength);
    clk.resGroup = findGroup(resonatorSequence.merge, clk.resLength, clk.resStep);
    // With smoothing on, cutoff and resonance glide toward the current group's step values from
    // the block start, replacing the parameter targets set in step 5.
    if (blk.seqActive && blk.seqSmoothing)
    {
        cutoffSmoother.setTarget(readStepFloat(filterSequence.cutoff[(size_t)clk.filterGroup.start]));
        resonanceSmoother.setTarget(
            readStepFloat(resonanceSequence.resonance[(size_t)clk.resonanceGroup.start]));
    }
    if (blk.driveSeqActive && blk.driveSeqSmoothing)
        driveSmoother.setTarget(readStepFloat(driveSequence.drive[(size_t)clk.driveGroup.start]));

    FreezeModule::BlockSettings fz;
    fz.globalActive = switchOn(raw.freezeGlobalActive);
    fz.seqActive = switchOn(raw.freezeSeqActive);
    fz.seqSmoothing = switchOn(raw.freezeSeqSmoothing);
    fz.syncMode = switchOn(raw.freezeGrainSyncMode);
    fz.globalReverse = switchOn(raw.freezeGlobalReverse);
    fz.playing = playing;
    fz.timeDivision = divisionIndex(readRaw(raw.freezeTimeDivision));
    fz.globalWet = readRaw(raw.freezeGlobalWet);
    fz.tempo = tempo;
    fz.stepsPerSample = blockConstants.stepsPerSample;
    // Points into modulation, which gatherModulation filled above; freeze reads the freeze-mix
    // modulation through it.
    fz.freezeMix = &modulation.targets[kTargetFreezeMix];
    freeze.beginBlock(fz); // freeze smoother retarget comes last

    // 11. Module order for the block.
    int order[kNumModules];
    // Each slot's module is clamped to a valid index; two slots naming the same module run it
    // twice, and a module no slot names is skipped.
    for (int slot = 0; slot < kNumModules; ++slot)
        order[slot] =
            std::clamp(chainOrder[(size_t)slot].load(std::memory_order_relaxed), 0, kNumModules - 1);

    // 12. Sample loop, a chunk at a time: the controls of every sample of the chunk first (clocks,
    // smoothers, shapes, coefficients), then each module over the chunk in chain order, then the mix.
    // Control values never depend on the audio, so this is the same as going sample by sample.
    if (numChannels > 0 && numSamples > 0)
    {
        float* left = channels[0];
        float* right = numChannels > 1 ? channels[1] : nullptr;
        // 150 samples give chunks of 64, 64 and 22; only the last one is told it ends the block.
        for (int start = 0; start < numSamples; start += kChunkSize)
        {
            const int n = std::min(kChunkSize, numSamples - start);
            computeChunkControls(n, start + n == numSamples);
            float* dryL = left + start;
            // In mono the right dry pointer is the left one, so both wet buffers start from the
            // same signal and only the left is written back.
            float* dryR = right != nullptr ? right + start : dryL;
            float wetL[kChunkSize], wetR[kChunkSize];
            std::copy(dryL, dryL + n, wetL);
            std::copy(dryR, dryR + n, wetR);
            for (int slot = 0; slot < kNumModules; ++slot)
            {
                switch (order[slot])
                {
                case kModuleFilter:
                    if (blk.filterEnabled)
                        filter.processChunk(wetL, wetR, n, chunk, blk.stereo);
                    break;
                case kModuleSaturation:
                    // The clip flag is only set here; nothing in this method clears it.
                    if (drive.process(wetL, wetR, n, chunk, {blk.satEnabled, blk.stereo, blk.driveClipActive}))
                        published.driveClipping.store(true, std::memory_order_relaxed);
                    break;
                case kModuleResonator:
                    if (blk.resGlobalActive || blk.resSeqActive)
                        runResonator(wetL, wetR, n);
                    break;
                case kModuleFreeze:
                // Any other slot value runs freeze, though the clamp above keeps values within the
                // module range.
                default:
                    freeze.processChunk(wetL, wetR, n);
                    break;
                }
            }
            for (int i = 0; i < n; ++i)
            {
                // Overall mix: 0 returns the dry input and 1 the chain's output.
                const float m = chunk.mix[i];
                const float l = dryL[i], r = dryR[i];
                dryL[i] = l + (wetL[i] - l) * m;
                if (right != nullptr)
                    dryR[i] = r + (wetR[i] - r) * m;
            }
        }
    }

    // 13. Limiter over all channels.
    if (switchOn(raw.limiterEnabled) && numSamples > 0 && numChannels > 0)
        runLimiter(channels, numChannels, numSamples, roundedUnclamped(readRaw(raw.limiterType)),
                   limiterDriveSmoother, limiterCeilingSmoother);

    // 14. Output peaks.
    measurePeaks(channels, numChannels, numSamples, false, published.outputPeakLeft,
                 published.outputPeakRight);
}

} // namespace kestrum
