/*
 * Implements the freeze module: every sample it handles is written into a four-second stereo
 * capture ring, and when freezing is wanted a grain of the latest G samples is copied out and
 * looped over the input with a wet crossfade. beginBlock must run before each block's process or
 * processChunk calls; it latches the settings, works out the grain length and decides whether a
 * held grain is dropped. In sequenced mode a per-sample phase moves through the steps, and each
 * step change drops the grain so that a fresh one is captured.
 */
#include "FreezeModule.h"

#include "StepShape.h"

#include <algorithm>
#include <cmath>

namespace kestrum
{

void FreezeModule::prepare(double newSampleRate, int smootherRampSamples)
{
    sampleRate = newSampleRate;
    const double b = 4.0 * sampleRate;
    // The range check turns a zero, negative, NaN or huge rate into size 0, which makes process
    // and processChunk return at once. For example, 48000 Hz gives 192000 samples.
    bufferSize = (b > 0.0 && b < 1.0e9) ? (int)b : 0;
    captureL.assign((size_t)bufferSize, 0.0f);
    captureR.assign((size_t)bufferSize, 0.0f);
    grainL.assign((size_t)bufferSize, 0.0f);
    grainR.assign((size_t)bufferSize, 0.0f);
    writePos = 0;
    G = 0;
    captured = false;
    readPos = 0;
    phase = 0.0f;
    sequence.currentStep.store(0);
    wetSmoother.reset(smootherRampSamples);
    wetSmoother.setCurrentAndTarget(0.0f);
}

void FreezeModule::resetTransport() noexcept
{
    captured = false;
    readPos = 0;
    phase = 0.0f;
    seqStep = 0;
    sequence.currentStep.store(0);
}

int FreezeModule::grainLengthFor(bool syncMode, int timeDivision, double tempo, double rate, float grainMs,
                                 int capacity) noexcept
{
    double g;
    // Sync mode multiplies the division's multiplier by 240/tempo seconds and the rate: at 0.25,
    // 120 BPM and 48000 Hz that is 24000 samples. Free mode uses grainMs, at least 10 ms: 100 ms
    // at 48000 Hz gives 4800.
    if (syncMode)
        g = kTimeDivMult[(size_t)std::clamp(timeDivision, 0, kNumTimeDivisions - 1)] * 240.0 / std::max(tempo, 1.0)
            * rate;
    else
        g = (double)((float)rate * std::max(grainMs, 10.0f) * 0.001f); // computed in single precision on purpose
    if (!(g >= 1.0)) // not positive (or NaN): 1
        return 1;
    // The grain is capped at the capacity, but never below 1, so a zero-size buffer still yields
    // 1.
    if (g >= (double)capacity)
        return std::max(capacity, 1);
    return (int)g;
}

void FreezeModule::beginBlock(const BlockSettings& settings) noexcept
{
    block = settings;
    wetGlobal = settings.freezeMix != nullptr ? settings.freezeMix->apply(settings.globalWet) : settings.globalWet;
    active = (settings.globalActive || settings.seqActive) && bufferSize > 0;
    blockGrainLength = grainLengthFor(settings.syncMode, settings.timeDivision, settings.tempo, sampleRate,
                                      sequence.grainMs.load(), bufferSize);

    if (settings.globalActive)
    {
        // Newly switching global freeze on drops any old grain, so the next sample captures what
        // plays now. While it stays on, a changed grain length forces a recapture.
        if (!previousGlobalActive)
            drop();
        else if (captured && blockGrainLength != G)
            drop();
    }
    previousGlobalActive = settings.globalActive;

    seqLength = clampLength(sequence.length.load());
    seqStep = clampStep(sequence.currentStep.load(), seqLength);
    if (settings.seqActive)
    {
        // Wet and reverse are read from the first step of the merged group that holds the current
        // step.
        groupStart = findGroup(sequence.merge, seqLength, seqStep).start;
        if (settings.seqSmoothing)
            wetSmoother.setTarget(readStepFloat(sequence.wet[(size_t)groupStart]));
    }
    stepIncrement = (float)settings.stepsPerSample;
}

void FreezeModule::capture(int length) noexcept
{
    captured = true;
    readPos = 0;
    G = std::clamp(length, 1, bufferSize);
    // start = (write position - G) mod B, with G <= B so one wrap suffices.
    int start = writePos - G;
    if (start < 0)
        start += bufferSize;
    // The copy splits where the ring wraps. With B=10, writePos=3 and G=5, start is 8, so indices
    // 8 and 9 are copied first, then 0 to 2. The current sample at writePos is left out.
    const int firstPart = std::min(G, bufferSize - start);
    std::copy(captureL.begin() + start, captureL.begin() + start + firstPart, grainL.begin());
    std::copy(captureR.begin() + start, captureR.begin() + start + firstPart, grainR.begin());
    if (firstPart < G)
    {
        std::copy(captureL.begin(), captureL.begin() + (G - firstPart), grainL.begin() + firstPart);
        std::copy(captureR.begin(), captureR.begin() + (G - firstPart), grainR.begin() + firstPart);
    }
}

void FreezeModule::play(float& left, float& right, float wet, bool reverse) noexcept
{
    int i = readPos % G;
    // Reverse mirrors the index, so the grain plays back to front.
    if (reverse)
        i = G - 1 - i;
    // A linear crossfade: wet 1 replaces the input with the grain.
    left = left + (grainL[(size_t)i] - left) * wet;
    right = right + (grainR[(size_t)i] - right) * wet;
    readPos = readPos + 1 < G ? readPos + 1 : 0; // same index sequence as an unbounded counter mod G
}

void FreezeModule::process(float& left, float& right) noexcept
{
    if (bufferSize <= 0)
        return;

    // Record also while the module is inactive, so that switching global freeze on captures
    // what is playing now; the audio passes unchanged then.
    captureL[(size_t)writePos] = left;
    captureR[(size_t)writePos] = right;

    if (active)
    {
        if (block.seqActive)
        {
            // With the transport stopped, the grain is dropped and the input passes dry.
            if (!block.playing)
                drop();
            else
            {
                phase += stepIncrement;
                // Crossing 1 moves to the next step, wrapping at seqLength. The step is published
                // through currentStep, and the grain is dropped so each step captures anew.
                if (phase >= 1.0f)
                {
                    phase -= 1.0f;
                    seqStep = (seqStep + 1) % seqLength;
                    sequence.currentStep.store(seqStep);
                    groupStart = findGroup(sequence.merge, seqLength, seqStep).start;
                    captured = false;
                    if (block.seqSmoothing)
                        wetSmoother.setTarget(readStepFloat(sequence.wet[(size_t)groupStart]));
                }
                // The smoother advances every sample, even when smoothing is off.
                const float smoothed = wetSmoother.next();
                float w = block.seqSmoothing ? smoothed : readStepFloat(sequence.wet[(size_t)groupStart]);
                if (block.freezeMix != nullptr)
                    w = block.freezeMix->apply(w);
                // Near-zero wet neither captures nor plays, so capture waits for the first sample
                // whose wet rises above 0.001.
                if (!captured && w > 0.001f)
                    capture(blockGrainLength);
                if (w > 0.001f && captured && G > 0)
                    play(left, right, w, sequence.reverse[(size_t)groupStart].load());
            }
        }
        else
        {
            if (!captured && wetGlobal > 0.001f)
                capture(blockGrainLength);
            if (wetGlobal > 0.001f && captured && G > 0)
                play(left, right, wetGlobal, block.globalReverse);
        }
    }

    // The write position moves on only after capture, so the grain ends just before the sample now
    // being written.
    if (++writePos >= bufferSize)
        writePos = 0;
}

void FreezeModule::processChunk(float* left, float* right, int n) noexcept
{
    if (bufferSize <= 0)
        return;
    if (active)
    {
        for (int i = 0; i < n; ++i)
            process(left[i], right[i]);
        return;
    }
    // Inactive: bulk copies in runs that stop at the ring's end. With B=10, writePos 8 and n=5, it
    // copies 2 and then 3, leaving writePos at 3.
    for (int done = 0; done < n;)
    {
        const int run = std::min(n - done, bufferSize - writePos);
        std::copy(left + done, left + done + run, captureL.begin() + writePos);
        std::copy(right + done, right + done + run, captureR.begin() + writePos);
        writePos += run;
        if (writePos >= bufferSize)
            writePos = 0;
        done += run;
    }
}

} // namespace kestrum
