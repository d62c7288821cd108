/*
 * Checks that the engine's output stays finite and bounded in hostile conditions: blocks processed
 * before prepare, empty and one-sample blocks, a sample-rate change between blocks, extreme values
 * written straight into the step-sequence storage, and a seeded random sweep over rates and block
 * sizes. Each test sets parameters by id on an EngineFixture and may edit the engine's public
 * sequence arrays. It then calls process or render and scans the result with allFinite, which
 * fails on the first NaN or infinity and otherwise compares the peak with a bound.
 */
#include "EngineFixture.h"

#include <gtest/gtest.h>

using namespace kestrum;
using namespace kestrum::test;

namespace
{
// Switches on filter, saturation, freeze, resonator and limiter, and gives drive, freeze wet and
// resonator mix non-zero values, so every module touches the signal.
void allModulesOn(EngineFixture& fx)
{
    fx.set("filterEnabled", 1.0f);
    fx.set("satEnabled", 1.0f);
    fx.set("driveAmount", 0.7f);
    fx.set("freezeGlobalActive", 1.0f);
    fx.set("freezeGlobalWet", 0.5f);
    fx.set("resGlobalActive", 1.0f);
    fx.set("resMix", 0.5f);
    fx.set("limiterEnabled", 1.0f);
}

bool allFinite(const float* p, int n, double bound, double* peakOut = nullptr)
{
    double peak = 0.0;
    for (int i = 0; i < n; ++i)
    {
        if (!std::isfinite(p[i]))
            return false;
        peak = std::max(peak, (double)std::abs(p[i]));
    }
    if (peakOut)
        *peakOut = peak;
    return peak <= bound;
}
} // namespace

TEST(EngineRobustness, BlockBeforePrepareEmptyAndOneSampleBlocks)
{
    // The engine is not prepared here, so the first loop runs on its initial state.
    EngineFixture fx(48000.0, /*doPrepare*/ false);
    allModulesOn(fx);
    fx.set("resType", 1.0f); // String: a loop model that reads the (empty) delay line
    // Each of the six resonator models, 0 to 5, gets one 256-sample block.
    for (int model = 0; model < 6; ++model)
    {
        fx.set("resType", (float)model);
        auto in = sine(440.0, 44100.0, 256);
        // The right channel starts as a copy of the left; only the left channel is checked below.
        auto r = in;
        float* ch[2] = {in.data(), r.data()};
        fx.engine->process(ch, 2, 256, false, fx.transport, fx.controllers);
        // A bound of 10 allows gain from drive and resonance but rejects a runaway.
        ASSERT_TRUE(allFinite(in.data(), 256, 10.0));
    }
    float* none[2] = {nullptr, nullptr};
    // Zero samples with null channel pointers; the only requirement is that the call returns.
    fx.engine->process(none, 2, 0, false, fx.transport, fx.controllers); // empty block
    fx.engine->process(nullptr, 0, 0, false, fx.transport, fx.controllers); // no channels
    // After prepare, an empty block is sent again, and then 2000 single-sample blocks whose stack
    // samples are checked in place.
    fx.engine->prepare(48000.0);
    fx.engine->process(none, 2, 0, false, fx.transport, fx.controllers);
    for (int i = 0; i < 2000; ++i) // one-sample blocks
    {
        float l = 0.3f * std::sin(0.05f * (float)i), r = l;
        float* ch[2] = {&l, &r};
        fx.engine->process(ch, 2, 1, false, fx.transport, fx.controllers);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
    }
}

TEST(EngineRobustness, SampleRateChangeBetweenBlocksResizesBuffers)
{
    // The fixture starts at 192 kHz, so its buffers are sized for the highest rate before the drop
    // to 22050 Hz.
    EngineFixture fx(192000.0);
    allModulesOn(fx);
    fx.set("resType", 1.0f);
    fx.set("resPitch", 0.0f); // 30 Hz: the longest period
    fx.render(sine(100.0, 192000.0, 20000));
    EXPECT_EQ(fx.engine->resonatorModule().delayLength(), 6416);
    // 768000 samples at 192 kHz and 88200 at 22050 Hz are both four seconds, so freeze capacity
    // follows the prepared rate.
    EXPECT_EQ(fx.engine->freezeModule().capacity(), 768000);
    // prepare is called directly on the live engine, without a new fixture, to mimic a host
    // changing rate between blocks.
    fx.engine->prepare(22050.0);
    EXPECT_EQ(fx.engine->resonatorModule().delayLength(), 751);
    EXPECT_EQ(fx.engine->freezeModule().capacity(), 88200);
    EXPECT_FALSE(fx.engine->freezeModule().isCaptured());
    // The second argument, 333, does not divide 20000, so the render also covers a short final
    // chunk at the new rate.
    const auto out = fx.render(sine(100.0, 22050.0, 20000), 333);
    ASSERT_TRUE(allFinite(out.data(), (int)out.size(), 10.0));
}

TEST(EngineRobustness, HugeStoredStepValuesGiveFiniteOutput)
{
    for (double sr : {22050.0, 48000.0})
    {
        EngineFixture fx(sr);
        allModulesOn(fx);
        // With the limiter off, the bound check sees the raw output of the other modules.
        fx.set("limiterEnabled", 0.0f);
        fx.set("seqActive", 1.0f);
        fx.set("driveSeqActive", 1.0f);
        fx.set("freezeSeqActive", 1.0f);
        fx.set("resSeqActive", 1.0f);
        fx.set("timeDivision", 14.0f);
        // The list mixes values near the float maximum of about 3.4e38 with small out-of-range
        // ones. The rotating offsets below give each field a different extreme on the same step;
        // step 0, for instance, gets cutoff 1e30, resonance -1e30 and drive 3e38.
        const float extremes[] = {1.0e30f, -1.0e30f, 3.0e38f, -3.0e38f, 7.0f, -5.0f};
        for (int i = 0; i < 16; ++i)
        {
            const float x = extremes[i % 6];
            fx.engine->filterSequence.cutoff[(size_t)i] = x;
            // (i * 37) % 11 - 2 spans -2 to 8; i = 1 gives 37 % 11 = 4, then 2.
            fx.engine->filterSequence.waveform[(size_t)i] = (i * 37) % 11 - 2;
            fx.engine->resonanceSequence.resonance[(size_t)i] = extremes[(i + 1) % 6];
            fx.engine->resonanceSequence.waveform[(size_t)i] = i % 9;
            fx.engine->driveSequence.drive[(size_t)i] = extremes[(i + 2) % 6];
            // satType runs from -5000 to 10000 in steps of 1000.
            fx.engine->driveSequence.satType[(size_t)i] = i * 1000 - 5000;
            fx.engine->freezeSequence.wet[(size_t)i] = (i % 2) ? 2.0f : -3.0f;
            // The pitches sit close to the int range limits.
            fx.engine->resonatorSequence.pitch[(size_t)i] = (i % 2) ? 2000000000 : -2000000000;
            fx.engine->resonatorSequence.mode[(size_t)i] = i - 8;
            fx.engine->resonatorSequence.structure[(size_t)i] = extremes[(i + 3) % 6];
            fx.engine->resonatorSequence.brightness[(size_t)i] = extremes[(i + 4) % 6];
            fx.engine->resonatorSequence.mix[(size_t)i] = extremes[(i + 5) % 6];
        }
        // The lengths are past the 16 stored steps, negative, zero, and one past the end; the
        // current steps are far outside either side.
        fx.engine->filterSequence.length = 1000;
        fx.engine->driveSequence.length = -7;
        fx.engine->freezeSequence.length = 0;
        fx.engine->resonatorSequence.length = 17;
        fx.engine->freezeSequence.grainMs = 3.0e38f;
        fx.engine->filterSequence.currentStep = 9999;
        fx.engine->driveSequence.currentStep = -9999;
        // The transport is playing so the sequencers advance through the corrupted steps.
        fx.transport.isPlaying = true;
        // Smoothing is tried on and then off within the same fixture, so the second render
        // continues from the first one's state.
        for (int s : {1, 0})
        {
            fx.set("seqSmoothing", (float)s);
            fx.set("driveSeqSmoothing", (float)s);
            fx.set("freezeSeqSmoothing", (float)s);
            const auto out = fx.render(sine(200.0, sr, (int)(sr * 0.3), 0.5f), 128);
            double peak = 0.0;
            // 1e9 only excludes runaway values; peak is printed on failure when every sample was
            // finite.
            ASSERT_TRUE(allFinite(out.data(), (int)out.size(), 1.0e9, &peak)) << sr << " peak " << peak;
        }
    }
}

// Stress test: seeded random parameters and step data (including out-of-range values a
// document may carry), every module on in turn, transport toggling, several rates and block sizes.
TEST(EngineRobustness, StressRandomParametersRatesAndBlockSizes)
{
    // A fixed seed keeps every combination reproducible.
    RandomGenerator rng(20240917);
    auto uni = [&rng](float lo, float hi) { return lo + (hi - lo) * rng.nextFloat(); };
    const double rates[] = {22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0};
    // Six rates times five block sizes give 30 combinations, numbered 1 to 30 by combo.
    const int blocks[] = {1, 7, 64, 512, 8192};
    int combo = 0;
    for (double sr : rates)
        for (int bs : blocks)
        {
            ++combo;
            EngineFixture fx(sr);
            // The seeds come from combo; for example, combo 3 gives 3 and 21.
            fx.engine->setRandomSeeds(combo, combo * 7);
            for (const auto& d : parameterDescriptors())
            {
                float v;
                switch (d.kind)
                {
                case ParameterKind::Bool: v = rng.nextFloat() < 0.5f ? 0.0f : 1.0f; break;
                // Truncation gives whole indices from 0 up to about 14, which may exceed a
                // choice's real count.
                case ParameterKind::Choice: v = (float)(int)uni(0.0f, 15.0f); break;
                default: v = uni(0.0f, 1.0f); break;
                }
                fx.set(d.id, v);
            }
            // Every module switched on in turn (and all of them for some combos).
            const int focus = combo % 5;
            fx.set("filterEnabled", focus == 0 || focus == 4 ? 1.0f : fx.get("filterEnabled"));
            fx.set("satEnabled", focus == 1 || focus == 4 ? 1.0f : fx.get("satEnabled"));
            fx.set("resGlobalActive", focus == 2 || focus == 4 ? 1.0f : fx.get("resGlobalActive"));
            fx.set("freezeGlobalActive", focus == 3 || focus == 4 ? 1.0f : fx.get("freezeGlobalActive"));
            fx.set("limiterEnabled", 0.0f);
            auto& e = *fx.engine;
            for (int i = 0; i < 16; ++i)
            {
                // About one value in five is drawn from -50 to 50; the rest fall in 0 to 1.
                auto wild = [&]() { return rng.nextFloat() < 0.2f ? uni(-50.0f, 50.0f) : uni(0.0f, 1.0f); };
                e.filterSequence.cutoff[(size_t)i] = wild();
                // The int cast truncates toward zero, so -1.9 becomes -1.
                e.filterSequence.waveform[(size_t)i] = (int)uni(-2.0f, 9.0f);
                e.filterSequence.merge[(size_t)i] = rng.nextFloat() < 0.3f;
                e.resonanceSequence.resonance[(size_t)i] = wild();
                e.resonanceSequence.waveform[(size_t)i] = (int)uni(-2.0f, 9.0f);
                e.resonanceSequence.merge[(size_t)i] = rng.nextFloat() < 0.3f;
                e.driveSequence.drive[(size_t)i] = wild();
                e.driveSequence.waveform[(size_t)i] = (int)uni(-2.0f, 9.0f);
                e.driveSequence.satType[(size_t)i] = (int)uni(-5.0f, 9.0f);
                e.freezeSequence.wet[(size_t)i] = wild();
                e.freezeSequence.reverse[(size_t)i] = rng.nextFloat() < 0.5f;
                e.resonatorSequence.pitch[(size_t)i] = (int)uni(-100.0f, 100.0f);
                e.resonatorSequence.mode[(size_t)i] = (int)uni(-3.0f, 9.0f);
                e.resonatorSequence.mix[(size_t)i] = wild();
                e.resonatorSequence.structure[(size_t)i] = wild();
                e.resonatorSequence.brightness[(size_t)i] = wild();
            }
            // The lengths range from negative through zero to past 16.
            e.filterSequence.length = (int)uni(-3.0f, 20.0f);
            e.driveSequence.length = (int)uni(-3.0f, 20.0f);
            e.freezeSequence.length = (int)uni(-3.0f, 20.0f);
            e.resonatorSequence.length = (int)uni(-3.0f, 20.0f);
            e.freezeSequence.grainMs = uni(-100.0f, 5000.0f);
            int order[4] = {0, 1, 2, 3};
            // Fisher-Yates shuffle of 0 to 3: truncating uni(0, i + 0.999) picks an index from 0
            // to i, so i = 3 picks one of 0 to 3.
            for (int i = 3; i > 0; --i)
                std::swap(order[i], order[(int)uni(0.0f, (float)i + 0.999f)]);
            for (int i = 0; i < 4; ++i)
                e.chainOrder[(size_t)i] = order[i];
            // The tempo can be close to zero.
            fx.transport.bpm = uni(0.0f, 400.0f);
            // Prepares again at the same rate after all step, chain and tempo edits, before the
            // first block.
            fx.reprepare(sr);

            // Runs at least three blocks and at least 0.15 s. At 48 kHz this is 7200 samples for
            // 64-sample blocks and 24576 for 8192-sample blocks.
            const int total = std::max(bs * 3, (int)(sr * 0.15));
            std::vector<float> l((size_t)bs), r((size_t)bs);
            int done = 0, blockIndex = 0;
            double peak = 0.0;
            while (done < total)
            {
                // The transport flips on block indices 4, 9, 14 and so on.
                if (blockIndex % 5 == 4)
                    fx.transport.isPlaying = !fx.transport.isPlaying;
                // Model, freeze and sequencer switches change on block indices 6, 13, 20 and so
                // on.
                if (blockIndex % 7 == 6) // parameter edits between blocks
                {
                    fx.set("resType", (float)(int)uni(0.0f, 6.0f));
                    fx.set("freezeGlobalActive", rng.nextFloat() < 0.5f ? 0.0f : 1.0f);
                    fx.set("seqActive", rng.nextFloat() < 0.5f ? 0.0f : 1.0f);
                }
                for (int i = 0; i < bs; ++i)
                {
                    // Each channel gets independent half-scale noise, regenerated every block into
                    // the reused buffers.
                    l[(size_t)i] = 0.5f * rng.nextBipolar();
                    r[(size_t)i] = 0.5f * rng.nextBipolar();
                }
                float* ch[2] = {l.data(), r.data()};
                fx.engine->process(ch, 2, bs, false, fx.transport, fx.controllers);
                double p1 = 0, p2 = 0;
                // On failure, the module switches and the engine's last cutoff, Q, resonator
                // frequency, model and drive are printed so the case can be traced.
                ASSERT_TRUE(allFinite(l.data(), bs, 1.0e9, &p1) && allFinite(r.data(), bs, 1.0e9, &p2))
                    << "sr " << sr << " block " << bs << " at block " << blockIndex << " f" << fx.get("filterEnabled")
                    << " s" << fx.get("satEnabled") << " rg" << fx.get("resGlobalActive") << " rs"
                    << fx.get("resSeqActive") << " rt" << fx.get("resType") << " fz" << fx.get("freezeGlobalActive")
                    << " fs" << fx.get("freezeSeqActive") << " seq" << fx.get("seqActive") << " ds"
                    << fx.get("driveSeqActive") << " fHz " << fx.engine->lastCutoffHz() << " Q "
                    << fx.engine->lastFilterQ() << " resHz " << fx.engine->lastResonatorFrequency() << " model "
                    << fx.engine->lastResonatorModel() << " drive " << fx.engine->lastDrive();
                // The peak is carried across all blocks and both channels for the final bound.
                peak = std::max({peak, p1, p2});
                // done counts whole blocks, so the last block may overshoot total.
                done += bs;
                ++blockIndex;
            }
            // Bounded: stored wet/drive values up to 50 over-mix, but nothing runs away.
            EXPECT_LT(peak, 1.0e6) << "sr " << sr << " block " << bs;
        }
}
