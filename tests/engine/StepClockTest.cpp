/*
 * Tests the step sequencer's clock and the pieces it uses: shape evaluation, time divisions, steps
 * per sample, grouping of merged steps and the random sequence. The engine tests drive
 * EngineFixture one sample per process call and watch the sequences' atomic currentStep. They
 * check when steps advance, wrap, reset on stop and follow the filter sequence as master. They
 * also check when Square edges and random redraws happen.
 */
#include "EngineFixture.h"
#include "engine/RandomGenerator.h"
#include "engine/StepShape.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kestrum;
using namespace kestrum::test;

TEST(StepShape, GoldenTable)
{
    struct Case { int shape; float p; float expected; };
    // Unknown shapes such as 7, -3 and 1000000 are expected to give the third argument, as
    // kShapeRandom does.
    const Case cases[] = {
        {kShapeSine, 0.0f, 0.0f},      {kShapeSine, 0.25f, 1.0f},      {kShapeSine, 0.75f, -1.0f},
        {kShapeTriangle, 0.0f, -1.0f}, {kShapeTriangle, 0.5f, 1.0f},   {kShapeTriangle, 0.25f, 0.0f},
        {kShapeSawtooth, 0.0f, -1.0f}, {kShapeSawtooth, 0.75f, 0.5f},  {kShapeRamp, 0.0f, 1.0f},
        {kShapeRamp, 0.75f, -0.5f},    {kShapeSquare, 0.49f, 1.0f},    {kShapeSquare, 0.5f, -1.0f},
        {kShapeRandom, 0.3f, 0.125f},  {kShapeNone, 0.3f, 0.0f},       {7, 0.3f, 0.125f},
        {-3, 0.9f, 0.125f},            {1000000, 0.1f, 0.125f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(evaluateShape(c.shape, c.p, 0.125f), c.expected, 1e-6f) << "shape " << c.shape << " p " << c.p;
}

TEST(StepClock, TimeDivisionsAndStepsPerSample)
{
    const double expectedMs[15] = {2000, 1500, 1000, 750, 666.6667, 500, 375, 333.3333,
                                   250,  187.5, 166.6667, 125, 83.3333, 62.5, 41.6667};
    for (int i = 0; i < 15; ++i)
        EXPECT_NEAR(240.0 * kTimeDivMult[(size_t)i] / 120.0 * 1000.0, expectedMs[i], 1e-3) << i;
    // 125 ms at 48 kHz is 6000 samples, so the phase gains 1/6000 per sample.
    EXPECT_DOUBLE_EQ(stepsPerSampleFor(120.0, 11, 48000.0), 1.0 / 6000.0);
    // Tempos below 1 BPM are treated as 1.
    EXPECT_DOUBLE_EQ(stepsPerSampleFor(0.2, 11, 48000.0), stepsPerSampleFor(1.0, 11, 48000.0)); // tempo >= 1
    // Division values are clamped to indices 0..14, and 10.5 maps to 11.
    EXPECT_EQ(divisionIndex(-3.0f), 0);
    EXPECT_EQ(divisionIndex(10.5f), 11);
    EXPECT_EQ(divisionIndex(99.0f), 14);
}

TEST(StepClock, GroupLookup)
{
    // A default FilterSequence has no merges set.
    FilterSequence seq;
    // No merges: every step is its own group.
    for (int c = 0; c < 16; ++c)
    {
        const auto g = findGroup(seq.merge, 16, c);
        EXPECT_EQ(g.start, c);
        EXPECT_EQ(g.count, 1);
    }
    // Merge on steps 2 and 3, length 8: steps 2, 3, 4 form one group.
    seq.merge[2] = true;
    seq.merge[3] = true;
    for (int c : {2, 3, 4})
    {
        const auto g = findGroup(seq.merge, 8, c);
        EXPECT_EQ(g.start, 2);
        EXPECT_EQ(g.count, 3);
    }
    EXPECT_EQ(findGroup(seq.merge, 8, 5).start, 5);
    // Merge on the last used step does not join step 0; merge on 15 has no effect.
    seq.merge[7] = true;
    seq.merge[15] = true;
    // A group never continues past length - 1 to wrap round to step 0.
    EXPECT_EQ(findGroup(seq.merge, 8, 7).count, 1);
    EXPECT_EQ(findGroup(seq.merge, 8, 0).start, 0);
    EXPECT_EQ(findGroup(seq.merge, 8, 0).count, 1);
    EXPECT_EQ(findGroup(seq.merge, 16, 15).count, 1);
    EXPECT_EQ(findGroup(seq.merge, 16, 0).start, 0);
}

TEST(RandomGenerator, MatchesJuceRandomSequence)
{
    // Reference values of the juce::Random LCG (seed * 0x5deece66d + 11 mod 2^48).
    RandomGenerator r(1);
    EXPECT_EQ(r.nextInt(), 384748);
    EXPECT_EQ(r.nextInt(), -1151252339);
    RandomGenerator f(12345);
    EXPECT_FLOAT_EQ(f.nextFloat(), 0.10588157176971436f);
    EXPECT_FLOAT_EQ(f.nextFloat(), 0.7982597351074219f);
    RandomGenerator b(1);
    const float v = b.nextBipolar();
    // nextBipolar maps the generator's float u to 2u - 1.
    EXPECT_NEAR(v, 2.0f * 8.958112448453903e-05f - 1.0f, 1e-6f);
    for (int i = 0; i < 10000; ++i)
    {
        const float u = b.nextFloat();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
}

namespace
{
// Runs the engine one sample at a time and records the sample indices where step changes.
std::vector<int> stepChangeSamples(EngineFixture& fx, std::atomic<int>& currentStep, int numSamples,
                                   std::vector<int>* steps = nullptr)
{
    std::vector<int> changes;
    // Starting from the current value records only real changes, not the initial step.
    int last = currentStep.load();
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        float* ch[2] = {&l, &r};
        // A one-sample block makes the loop index equal the sample index.
        fx.engine->process(ch, 2, 1, false, fx.transport, fx.controllers);
        const int now = currentStep.load();
        if (now != last)
        {
            changes.push_back(i);
            if (steps)
                steps->push_back(now);
            last = now;
        }
    }
    return changes;
}
} // namespace

TEST(StepClock, SixteenthAt120BpmIs125Milliseconds)
{
    for (double sr : {44100.0, 48000.0, 96000.0})
    {
        EngineFixture fx(sr);
        fx.set("seqActive", 1.0f);
        fx.set("timeDivision", 11.0f);
        fx.transport.isPlaying = true;
        std::vector<int> steps;
        // 0.55 s covers 4.4 steps of 125 ms, so exactly four changes are expected.
        const auto changes = stepChangeSamples(fx, fx.engine->filterSequence.currentStep, (int)(sr * 0.55), &steps);
        ASSERT_EQ(changes.size(), 4u) << sr;
        for (size_t k = 0; k < changes.size(); ++k)
        {
            // At 48 kHz a step is 6000 samples; 6000 increments end at sample index 5999.
            const double expected = 0.125 * sr * (double)(k + 1) - 1.0; // the sample where phase reaches 1
            EXPECT_NEAR(changes[k], expected, 1.0) << "sr " << sr << " change " << k;
            EXPECT_EQ(steps[k], (int)k + 1);
        }
    }
}

TEST(StepClock, LengthWrapsAndTransportResetsAndHolds)
{
    EngineFixture fx(48000.0);
    fx.set("seqActive", 1.0f);
    fx.set("timeDivision", 14.0f); // 1/32T: 2000 samples per step at 48 kHz
    fx.engine->filterSequence.length = 3;
    fx.transport.isPlaying = true;
    std::vector<int> steps;
    // Seven steps of 2000 samples plus 10 give seven changes, with length 3 wrapping 2 to 0.
    stepChangeSamples(fx, fx.engine->filterSequence.currentStep, 2000 * 7 + 10, &steps);
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 0, 1, 2, 0, 1}));

    // Stop: reset to 0 in the first stopped block, then held.
    fx.transport.isPlaying = false;
    float l[256] = {}, r[256] = {};
    float* ch[2] = {l, r};
    fx.engine->process(ch, 2, 256, false, fx.transport, fx.controllers);
    EXPECT_EQ(fx.engine->filterSequence.currentStep.load(), 0);
    // A step written while stopped is left alone by every later stopped block.
    fx.engine->filterSequence.currentStep = 2; // a held step stays while stopped
    for (int i = 0; i < 100; ++i)
        fx.engine->process(ch, 2, 256, false, fx.transport, fx.controllers);
    EXPECT_EQ(fx.engine->filterSequence.currentStep.load(), 2);

    // Restart: step 0 with phase 0, first change after a full step.
    fx.transport.isPlaying = true;
    const auto changes = stepChangeSamples(fx, fx.engine->filterSequence.currentStep, 2100);
    EXPECT_EQ(fx.engine->filterSequence.currentStep.load(), 1);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], 0); // held step 2 -> 0 in the first playing block
    // The restart starts at phase 0, so a full 2000-sample step ends at index 1999.
    EXPECT_NEAR(changes[1], 1999, 1);

    // A stored length outside 1..16 and a step beyond it are clamped for reading.
    fx.engine->filterSequence.length = 99;
    fx.engine->filterSequence.currentStep = 40;
    stepChangeSamples(fx, fx.engine->filterSequence.currentStep, 2100);
    EXPECT_EQ(fx.engine->filterSequence.currentStep.load(), 0); // 15 -> 0
}

TEST(StepClock, FilterIsMasterClockForDriveAndResonator)
{
    EngineFixture fx(48000.0);
    fx.set("seqActive", 1.0f);
    fx.set("driveSeqActive", 1.0f);
    fx.set("resSeqActive", 1.0f);
    fx.set("timeDivision", 14.0f);
    fx.engine->filterSequence.length = 8;
    fx.engine->driveSequence.length = 3; // shorter: follows the filter's number beyond its length
    fx.engine->resonatorSequence.length = 3;
    fx.transport.isPlaying = true;

    std::vector<int> filterSteps, driveSteps, resSteps;
    float l = 0.0f, r = 0.0f;
    int lastF = 0;
    for (int i = 0; i < 2000 * 9 + 10; ++i)
    {
        float* ch[2] = {&l, &r};
        fx.engine->process(ch, 2, 1, false, fx.transport, fx.controllers);
        const int f = fx.engine->filterSequence.currentStep.load();
        if (f != lastF)
        {
            lastF = f;
            filterSteps.push_back(f);
            driveSteps.push_back(fx.engine->driveSequence.currentStep.load());
            resSteps.push_back(fx.engine->resonatorSequence.currentStep.load());
        }
    }
    // Drive takes the filter's step number even beyond its own length of 3.
    EXPECT_EQ(filterSteps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 0, 1}));
    EXPECT_EQ(driveSteps, filterSteps);
    // Resonator wraps at its length of 3, but when the filter wraps from 7 to 0 it goes to 0 with
    // it.
    EXPECT_EQ(resSteps, (std::vector<int>{1, 2, 0, 1, 2, 0, 1, 0, 1}));

    // Without the filter sequencer the drive runs its own clock and wraps at its length.
    fx.set("seqActive", 0.0f);
    // A stopped block resets the steps to 0 before the drive runs on its own clock.
    fx.transport.isPlaying = false;
    float* ch[2] = {&l, &r};
    fx.engine->process(ch, 2, 1, false, fx.transport, fx.controllers);
    fx.transport.isPlaying = true;
    std::vector<int> own;
    stepChangeSamples(fx, fx.engine->driveSequence.currentStep, 2000 * 4 + 10, &own);
    EXPECT_EQ(own, (std::vector<int>{1, 2, 0, 1}));
}

// Steps 0 and 1 merged, Square on the group: its edge sits at p = 0.5, the boundary between the two
// steps, so it must flip on the sample where the step changes. At 48 kHz, 120 BPM and 1/8 the double
// phase ends step 0 at 0.99999999999990; rounded to float, p would reach 0.5 one sample early.
TEST(StepClock, SquareEdgeOfAMergedGroupLandsOnTheStepChange)
{
    struct Case
    {
        // The sequence that gets Square on its merged group; observe reads the engine value that
        // sequence drives.
        const char* source;
        std::function<float(Engine&)> observe;
    };
    const Case cases[] = {
        {"cutoff", [](Engine& e) { return e.lastCutoffHz(); }},
        {"resonance", [](Engine& e) { return e.lastFilterQ(); }},
        {"drive", [](Engine& e) { return e.lastDrive(); }},
    };
    for (const auto& c : cases)
    {
        EngineFixture fx(48000.0);
        fx.set("seqActive", 1.0f);
        fx.set("driveSeqActive", 1.0f);
        // 1/8 at 120 BPM is 250 ms, 12000 samples at 48 kHz.
        fx.set("timeDivision", 8.0f);
        const std::string source = c.source;
        auto& e = *fx.engine;
        for (int i = 0; i < kMaxSteps; ++i)
        {
            const auto k = (size_t)i;
            e.filterSequence.cutoff[k] = 0.5f;
            e.resonanceSequence.resonance[k] = 0.3f;
            e.driveSequence.drive[k] = 0.6f;
            // Only the tested sequence has a shape, so its edge is the only change the observed
            // value can show.
            e.filterSequence.waveform[k] = source == "cutoff" ? kShapeSquare : kShapeNone;
            e.resonanceSequence.waveform[k] = source == "resonance" ? kShapeSquare : kShapeNone;
            e.driveSequence.waveform[k] = source == "drive" ? kShapeSquare : kShapeNone;
        }
        // Steps 0 and 1 form a group of two, which puts p = 0.5 of the group at their boundary.
        e.filterSequence.merge[0] = source == "cutoff";
        e.resonanceSequence.merge[0] = source == "resonance";
        e.driveSequence.merge[0] = source == "drive";
        fx.transport.isPlaying = true;

        float l = 0.0f, r = 0.0f;
        float* ch[2] = {&l, &r};
        int stepChange = -1, edge = -1;
        float first = 0.0f;
        // Stops once both samples are found; 12010 bounds the search just past the expected 12000.
        for (int i = 0; i < 12010 && (stepChange < 0 || edge < 0); ++i)
        {
            fx.engine->process(ch, 2, 1, false, fx.transport, fx.controllers);
            const float v = c.observe(e);
            if (i == 0)
                first = v;
            // Any change from the first sample's value counts as the Square's edge.
            if (edge < 0 && v != first)
                edge = i;
            if (stepChange < 0 && e.filterSequence.currentStep.load() == 1)
                stepChange = i;
        }
        EXPECT_EQ(stepChange, 12000) << source; // the double phase reaches 1 one sample after 12000 x 1/12000
        EXPECT_EQ(edge, stepChange) << source;
    }
}

TEST(StepClock, RandomRedrawOnlyAtGroupStarts)
{
    EngineFixture fx(48000.0);
    fx.set("seqActive", 1.0f);
    fx.set("timeDivision", 14.0f);
    auto& seq = fx.engine->filterSequence;
    for (int i = 0; i < 16; ++i)
        seq.waveform[(size_t)i] = kShapeRandom;
    // Step 2 belongs to the group started at step 1, so it draws nothing.
    seq.merge[1] = true; // steps 1, 2 form a group
    seq.length = 6;
    fx.transport.isPlaying = true;
    float l = 0.0f, r = 0.0f;
    // A change in the held value marks a redraw and records the step where it happened.
    float last = fx.engine->heldRandomFilter();
    std::vector<int> drawnAtStep;
    for (int i = 0; i < 2000 * 6 + 10; ++i)
    {
        float* ch[2] = {&l, &r};
        fx.engine->process(ch, 2, 1, false, fx.transport, fx.controllers);
        const float now = fx.engine->heldRandomFilter();
        if (now != last)
        {
            drawnAtStep.push_back(seq.currentStep.load());
            last = now;
            EXPECT_GE(now, -1.0f);
            EXPECT_LT(now, 1.0f);
        }
    }
    // Six steps from step 0 change at 1, 2, 3, 4, 5 and 0; step 2 draws nothing, which leaves five
    // draws.
    EXPECT_EQ(drawnAtStep, (std::vector<int>{1, 3, 4, 5, 0}));

    // A stored waveform outside 0..6 never draws.
    for (int i = 0; i < 16; ++i)
        seq.waveform[(size_t)i] = 9;
    // The held value before 8000 samples of waveform 9 must be unchanged after them.
    last = fx.engine->heldRandomFilter();
    for (int i = 0; i < 2000 * 4; ++i)
    {
        float* ch[2] = {&l, &r};
        fx.engine->process(ch, 2, 1, false, fx.transport, fx.controllers);
    }
    EXPECT_EQ(fx.engine->heldRandomFilter(), last);
}

TEST(StepClock, FreeShapePhaseRedrawsRandomOncePerStepWhetherOrNotPlaying)
{
    EngineFixture fx(48000.0);
    // With seqActive off and the transport stopped, the shape phase runs on its own at 2000
    // samples per step.
    fx.set("waveform", 5.0f);
    fx.set("timeDivision", 14.0f);
    fx.transport.isPlaying = false;
    float l = 0.0f, r = 0.0f;
    float last = fx.engine->heldRandomFilter();
    int draws = 0;
    for (int i = 0; i < 2000 * 5 + 5; ++i)
    {
        float* ch[2] = {&l, &r};
        fx.engine->process(ch, 2, 1, false, fx.transport, fx.controllers);
        if (fx.engine->heldRandomFilter() != last)
        {
            ++draws;
            last = fx.engine->heldRandomFilter();
        }
    }
    // Five steps plus 5 samples give exactly five redraws, one per completed step.
    EXPECT_EQ(draws, 5);
}
