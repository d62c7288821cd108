// The envelope step clock and the sequencer value. Golden numbers come from
// tests/engine/golden/envelope_golden.py, which emulates the float32 phase arithmetic.
#include "engine/EnvelopeTestRig.h"

#include <gtest/gtest.h>

#include <vector>

using kestrum::test::EnvelopeRig;

namespace
{

// Shape indices as written into steps.waveform; kShapeNone leaves a step value unshaped, which the
// length test relies on.
constexpr int kShapeSine = 0, kShapeTriangle = 1, kShapeSawtooth = 2, kShapeRamp = 3, kShapeSquare = 4,
              kShapeRandom = 5, kShapeNone = 6;

// An instance that evaluates through the external-out switch, stepping `increment` steps per
// one-sample block (so the block's increment is exactly the float of `increment`).
EnvelopeRig::Block stepBlock(double increment)
{
    // Aggregate order is numSamples, stepsPerSample, playing; the peaks stay silent and the tempo
    // stays at the 120 BPM default.
    return {1, increment, true};
}

void enable(EnvelopeRig& rig, int instance)
{
    // Every test calls this before its first run, writing 1.0 into the instance's external-out
    // parameter atomic.
    rig.params.set(instance, "envExternalOut", 1.0f);
}

} // namespace

TEST(EnvelopeSequencer, SwingLengthensEvenStepsAndKeepsPairsOnTempo)
{
    struct Case
    {
        float swing;
        std::vector<int> changeBlocks;
    };
    // At 1/64 step per block an unswung step lasts 64 blocks. With swing 0.5, step 0 lasts 75
    // blocks and step 1 only 53. With swing 1.0 the split is 86 and 42. Every pair still ends on a
    // multiple of 128.
    const Case cases[] = {{0.0f, {64, 128, 192, 256, 320, 384}},
                          {0.5f, {75, 128, 203, 256, 331, 384}},
                          {1.0f, {86, 128, 214, 256, 342, 384}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "swing " << c.swing);
        EnvelopeRig rig;
        enable(rig, 0);
        rig.params.set(0, "envSwing", c.swing);
        std::vector<int> changes;
        int previous = 0;
        for (int block = 1; block <= 400; ++block)
        {
            rig.run(0, stepBlock(1.0 / 64.0));
            // Records the block number, counted from 1, at which the step counter changed.
            if (rig.currentStep(0) != previous)
                changes.push_back(block);
            previous = rig.currentStep(0);
        }
        EXPECT_EQ(changes, c.changeBlocks);
    }
}

TEST(EnvelopeSequencer, TakesSeveralStepsPerBlockAndWrapsAtLength)
{
    struct Case
    {
        double increment;
        int length;
        float swing;
        std::vector<int> steps;
    };
    // Without swing the step is floor(accumulated phase) mod length: at 2.5 per block the seventh
    // block reaches 17.5, which wraps to 1 at length 16. Full swing keeps phases 5.0 and 15.0 in
    // the even steps 4 and 14, delaying the odd steps after them.
    const Case cases[] = {{2.5, 16, 0.0f, {2, 5, 7, 10, 12, 15, 1, 4}},
                          {1.5, 5, 0.0f, {1, 3, 4, 1, 2, 4, 0, 2}},
                          {2.5, 16, 1.0f, {2, 4, 7, 10, 12, 14, 1, 4}},
                          {3.7, 7, 0.5f, {3, 0, 3, 0, 4, 0, 4, 0}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "increment " << c.increment << " length " << c.length);
        EnvelopeRig rig;
        enable(rig, 2);
        rig.params.set(2, "envSwing", c.swing);
        rig.envelopes[2].steps.length = c.length;
        std::vector<int> steps;
        for (size_t block = 0; block < c.steps.size(); ++block)
        {
            rig.run(2, stepBlock(c.increment));
            steps.push_back(rig.currentStep(2));
        }
        EXPECT_EQ(steps, c.steps);
    }
}

// One block of a quarter step from a fresh clock: p = 0.25 in an unmerged step, 0.125 in a
// two-step group.
TEST(EnvelopeSequencer, ShapeMovesStepValueByAtMostPointTwoThenSlews)
{
    struct Case
    {
        const char* name;
        float value;
        int shape;
        bool mergeFirst;
        float slew;
        float expected;
    };
    // Expected values read as the step value plus 0.2 times the shape at phase p. Sine and square
    // reach +0.2, triangle 0, sawtooth -0.1 and ramp +0.1. The merged sawtooth at p = 0.125 gives
    // -0.15. Results are clamped to [0, 1], even for a stored 1.5.
    const Case cases[] = {
        {"sine", 0.5f, kShapeSine, false, 0.0f, 0.7f},
        {"triangle", 0.5f, kShapeTriangle, false, 0.0f, 0.5f},
        {"sawtooth", 0.5f, kShapeSawtooth, false, 0.0f, 0.4f},
        {"ramp", 0.5f, kShapeRamp, false, 0.0f, 0.6f},
        {"square", 0.5f, kShapeSquare, false, 0.0f, 0.7f},
        {"none", 0.5f, kShapeNone, false, 0.0f, 0.5f},
        {"clamped above", 0.9f, kShapeSquare, false, 0.0f, 1.0f},
        {"clamped below", 0.05f, kShapeSawtooth, false, 0.0f, 0.0f},
        {"merged group phase", 0.5f, kShapeSawtooth, true, 0.0f, 0.35f},
        {"stored value above range", 1.5f, kShapeRamp, false, 0.0f, 1.0f},
        {"full slew moves 3 percent", 0.5f, kShapeSine, false, 1.0f, 0.506f},
        {"half slew", 1.0f, kShapeNone, false, 0.5f, 0.5f + 0.5f * (1.0f - 0.485f)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EnvelopeRig rig;
        enable(rig, 1);
        // With slew the output only starts toward its target, and both slew rows read as moves
        // from 0.5. Full slew covers 3 percent of the 0.2 gap to 0.7. Half slew covers 51.5
        // percent of the 0.5 gap to 1.0.
        rig.params.set(1, "envSlew", c.slew);
        auto& steps = rig.envelopes[1].steps;
        steps.value[0] = c.value;
        steps.waveform[0] = c.shape;
        steps.merge[0] = c.mergeFirst;
        rig.run(1, stepBlock(0.25));
        EXPECT_NEAR(rig.output(1), c.expected, 1e-6f);
    }
}

TEST(EnvelopeSequencer, RandomShapeDrawsOnlyNearTheStartOfItsGroup)
{
    struct Case
    {
        const char* name;
        int length;
        bool mergeFirst;
        std::vector<float> outputs;
    };
    // Phase grows 0.3 per block. With length 1 the single step is re-entered when the phase
    // crosses 1.0 at block index 3. A two-step merged group holds its first draw until block index
    // 6, at phase 2.1. The shared seed gives the same first draw in both cases.
    const Case cases[] = {
        {"single step",
         1,
         false,
         {0.3423526f, 0.3423526f, 0.3423526f, 0.6193039f, 0.3064236f, 0.3064236f, 0.5656146f, 0.3171736f,
          0.3171736f, 0.6979160f}},
        {"two merged steps",
         2,
         true,
         {0.3423526f, 0.3423526f, 0.3423526f, 0.3423526f, 0.3423526f, 0.3423526f, 0.6193039f, 0.3064236f,
          0.3064236f, 0.3064236f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EnvelopeRig rig;
        // Seeded before any run so the drawn sequence is reproducible.
        rig.processor.setRandomSeed(12345);
        enable(rig, 0);
        auto& steps = rig.envelopes[0].steps;
        steps.length = c.length;
        steps.merge[0] = c.mergeFirst;
        steps.waveform[0] = kShapeRandom;
        for (size_t block = 0; block < c.outputs.size(); ++block)
        {
            rig.run(0, stepBlock(0.3));
            EXPECT_NEAR(rig.output(0), c.outputs[block], 1e-6f) << "block " << block;
        }
    }
}

TEST(EnvelopeSequencer, ZeroSampleBlockTakesNoStepAndDrawsNothing)
{
    EnvelopeRig rig;
    rig.processor.setRandomSeed(7);
    enable(rig, 0);
    rig.envelopes[0].steps.waveform[0] = kShapeRandom;
    // 64 samples at 0.5/64 steps each advance half a step, so the phase ends at 0.5, still in step
    // 0, after the first draw.
    rig.run(0, {64, 0.5 / 64.0, true});
    const float drawn = rig.output(0);
    for (int block = 0; block < 10; ++block)
        EXPECT_TRUE(rig.run(0, {0, 0.5 / 64.0, true}).empty());
    EXPECT_EQ(rig.output(0), drawn);
    EXPECT_EQ(rig.currentStep(0), 0);
    // The next half step brings the phase to 1.0 and enters step 1.
    rig.run(0, {64, 0.5 / 64.0, true});
    EXPECT_EQ(rig.currentStep(0), 1);
}

TEST(EnvelopeSequencer, LengthShortenedBelowCurrentStepReadsLastStepThenWraps)
{
    EnvelopeRig rig;
    enable(rig, 0);
    auto& steps = rig.envelopes[0].steps;
    for (auto& w : steps.waveform)
        w = kShapeNone;
    steps.value[3] = 0.9f;
    // The step is placed beyond the new length to check that it is not clamped while the step is
    // still running.
    steps.currentStep = 12;
    steps.length = 4;
    rig.run(0, stepBlock(0.25));
    EXPECT_EQ(rig.currentStep(0), 12);
    // Step 12 reads steps.value[3], the last step inside the length, and outputs its 0.9 unshaped.
    EXPECT_NEAR(rig.output(0), 0.9f, 1e-6f);
    for (int block = 0; block < 3; ++block)
        rig.run(0, stepBlock(0.25));
    EXPECT_EQ(rig.currentStep(0), 1); // (12 + 1) mod 4
}
