// Evaluation rule, controller output, learn ramp and the modulation gather of the envelope
// instances. Golden numbers come from tests/engine/golden/envelope_golden.py.
#include "engine/EnvelopeTestRig.h"

#include <gtest/gtest.h>

#include <cmath>

using kestrum::ControllerMessage;
using kestrum::EngineTelemetry;
using kestrum::ModulationFrame;
using kestrum::test::EnvelopeRig;

namespace
{

// A waveform index written into every step so that step values are held flat, as the
// controller-output test relies on.
constexpr int kShapeNone = 6;

// Base parameter ids indexed by target number. The order must match the kTarget indices, and the
// defaults test reads one entry per target up to kNumTargets.
const char* const kTargetBaseIds[] = {"filterCutoff", "filterResonance", "filterMix",
                                      "driveAmount",  "satMix",          "freezeGlobalWet",
                                      "resMix",       "resStructure",    "resBrightness"};

// Stores the shape into each step's waveform of one instance.
void setAllWaveforms(EnvelopeRig& rig, int instance, int shape)
{
    for (auto& w : rig.envelopes[(size_t)instance].steps.waveform)
        w.store(shape);
}

} // namespace

TEST(EnvelopeProcessor, DefaultsEvaluateNothingAndSendNothing)
{
    EnvelopeRig rig;
    rig.params.set("filterCutoff", 0.3f);
    rig.params.set("resBrightness", 0.7f);

    // 50 blocks at 0.1 step each would be five steps, yet nothing is sent because no instance is
    // evaluated.
    for (int block = 0; block < 50; ++block)
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(rig.run(i, {480, 1.0 / 4800.0, true}).empty());

    ModulationFrame frame;
    EngineTelemetry telemetry;
    rig.processor.gatherModulation(frame, telemetry);
    for (int i = 0; i < 3; ++i)
    {
        // 0.5 is the resting output, and the step stays at 0.
        EXPECT_EQ(rig.output(i), 0.5f);
        EXPECT_EQ(rig.currentStep(i), 0);
        EXPECT_EQ(telemetry.envOutputs[(size_t)i].load(), 0.5f);
    }
    for (int t = 0; t < kestrum::kNumTargets; ++t)
    {
        EXPECT_TRUE(frame.targets[(size_t)t].empty());
        // With no modulation, the reported target value equals the base parameter.
        EXPECT_EQ(telemetry.envTargetValues[(size_t)t].load(), rig.params.get(kTargetBaseIds[t]));
    }
    EXPECT_EQ(frame.d0, 0.0f);
    EXPECT_EQ(frame.d1, 0.0f);
}

TEST(EnvelopeProcessor, SwitchedOnTargetWithoutSequencerPullsToHeldOutput)
{
    EnvelopeRig rig;
    rig.params.set(0, "envTargetSatMix", 1.0f);
    auto& target = rig.envelopes[0].targets[kestrum::kTargetSatMix];
    // The output rests at 0.5, halfway through 0.2 to 0.6, which gives the expected 0.2 + 0.5 ×
    // 0.4 = 0.4.
    target.min = 0.2f;
    target.max = 0.6f;

    for (int block = 0; block < 20; ++block)
        EXPECT_TRUE(rig.run(0, {480, 1.0 / 4800.0, true}).empty());

    ModulationFrame frame;
    EngineTelemetry telemetry;
    rig.processor.gatherModulation(frame, telemetry);
    EXPECT_EQ(rig.output(0), 0.5f);
    EXPECT_NEAR(telemetry.envTargetValues[kestrum::kTargetSatMix].load(), 0.4f, 1e-6f);
    // The target still gets one modulation entry although the instance is not evaluated.
    ASSERT_EQ(frame.targets[kestrum::kTargetSatMix].count, 1);
}

// An evaluated instance always sends in its first block (nothing was sent before), in
// either mode; an instance left alone sends nothing and keeps its step.
TEST(EnvelopeProcessor, EvaluatesWithExternalOutOrActiveSequencerWithATarget)
{
    struct Case
    {
        bool seqActive, target, externalOut;
        int mode;
        bool evaluated;
    };
    // An instance is evaluated when external out is on, or when its sequencer is active and a
    // target is on, in either mode.
    const Case cases[] = {
        {false, false, false, 0, false}, {true, false, false, 0, false}, {false, true, false, 0, false},
        {true, true, false, 0, true},    {false, false, true, 0, true},  {true, true, true, 0, true},
        {false, true, false, 1, false},  {true, true, false, 1, true},   {false, false, true, 1, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "seq " << c.seqActive << " target " << c.target << " ext "
                                        << c.externalOut << " mode " << c.mode);
        EnvelopeRig rig;
        rig.params.set(2, "envSeqActive", c.seqActive ? 1.0f : 0.0f);
        rig.params.set(2, "envTargetResStructure", c.target ? 1.0f : 0.0f);
        rig.params.set(2, "envExternalOut", c.externalOut ? 1.0f : 0.0f);
        rig.params.set(2, "envSourceMode", (float)c.mode);
        // The increment is in steps per sample: 480 × 1.25 / 480 is 1.25 steps, so mode 0 lands on
        // step 1 while mode 1 keeps step 0.
        const auto messages = rig.run(2, {480, 1.25 / 480.0, true, 0.3f, 0.3f});
        EXPECT_EQ(messages.size(), c.evaluated ? 1u : 0u);
        EXPECT_EQ(rig.currentStep(2), c.evaluated && c.mode == 0 ? 1 : 0);
        EXPECT_EQ(rig.output(2) != 0.5f, c.evaluated);
    }
}

// Held step values 0.5, 0.5, 0.8, 0.8 at a quarter step per block: messages only where the
// quantised value changes, on controller ccNumber & 0x7F, channel 1, sample 0.
TEST(EnvelopeProcessor, ExternalOutSendsControllerOnlyOnChange)
{
    struct Case
    {
        int instance;
        int ccNumber; // -1 keeps the default
        int expectedController;
    };
    // The defaults are 74, 75 and 76 by instance; 200 & 0x7F is 200 - 128 = 72.
    const Case cases[] = {{0, -1, 74}, {1, -1, 75}, {2, -1, 76}, {1, 200, 72}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "instance " << c.instance << " cc " << c.ccNumber);
        EnvelopeRig rig;
        auto& env = rig.envelopes[(size_t)c.instance];
        rig.params.set(c.instance, "envExternalOut", 1.0f);
        if (c.ccNumber >= 0)
            env.ccNumber = c.ccNumber;
        setAllWaveforms(rig, c.instance, kShapeNone);
        // With four steps, block k ends at k × 0.25 steps, so step 2 (0.8) is reached at block 8
        // and the sequence wraps to step 0 at block 16.
        env.steps.length = 4;
        env.steps.value[2] = 0.8f;
        env.steps.value[3] = 0.8f;

        std::vector<std::pair<int, int>> sent; // block, value
        for (int block = 1; block <= 20; ++block)
            for (const auto& m : rig.run(c.instance, {100, 0.25 / 100.0, true}))
            {
                EXPECT_EQ(m.channel, 1);
                EXPECT_EQ(m.controller, c.expectedController);
                EXPECT_EQ(m.sampleOffset, 0);
                sent.emplace_back(block, m.value);
            }
        // The expected values agree with truncating value × 127: 0.5 gives 63.5, so 63, and 0.8
        // gives 101.6, so 101.
        const std::vector<std::pair<int, int>> expected = {{1, 63}, {8, 101}, {16, 63}};
        EXPECT_EQ(sent, expected);
    }
}

TEST(EnvelopeProcessor, StoppedHostHoldsSequencerAndSendsNothing)
{
    EnvelopeRig rig;
    rig.params.set(0, "envExternalOut", 1.0f);
    // Seven blocks at 0.4 step give 2.8 steps, which leaves the sequencer on step 2.
    for (int block = 0; block < 7; ++block)
        rig.run(0, {480, 0.4 / 480.0, true});
    const float held = rig.output(0);
    ASSERT_NE(held, 0.5f);
    ASSERT_EQ(rig.currentStep(0), 2);

    // What the block driver does when the transport stops: clocks back to step 0, then hold.
    rig.processor.resetClocks();
    // A stopped host sends nothing and keeps the output at the held value.
    for (int block = 0; block < 30; ++block)
        EXPECT_TRUE(rig.run(0, {480, 0.4 / 480.0, false}).empty());
    EXPECT_EQ(rig.output(0), held);
    EXPECT_EQ(rig.currentStep(0), 0);

    // Starting again runs from step 0, phase 0: the first block lands at phase 0.4 of step 0.
    rig.run(0, {480, 0.4 / 480.0, true});
    EXPECT_EQ(rig.currentStep(0), 0);
    // The expected value is the default step shape evaluated at phase 0.4 of step 0.
    EXPECT_NEAR(rig.output(0), 0.5f + 0.2f * std::sin(2.0f * 3.14159265f * 0.4f), 1e-5f);
}

TEST(EnvelopeProcessor, LearnRampRisesForOneSecondEndsOnZeroThenResumes)
{
    // 44100 Hz, 512-sample blocks: 86 rising values, then the closing 0.
    const std::vector<int> expectedRamp = {
        1,   2,   4,   5,   7,   8,   10,  11,  13,  14,  16,  17,  19,  20,  22,  23,  25,  26,
        28,  29,  30,  32,  33,  35,  36,  38,  39,  41,  42,  44,  45,  47,  48,  50,  51,  53,
        54,  56,  57,  58,  60,  61,  63,  64,  66,  67,  69,  70,  72,  73,  75,  76,  78,  79,
        81,  82,  84,  85,  86,  88,  89,  91,  92,  94,  95,  97,  98,  100, 101, 103, 104, 106,
        107, 109, 110, 112, 113, 115, 116, 117, 119, 120, 122, 123, 125, 126, 0};

    // One second at 44100 Hz is about 86.1 blocks of 512, hence 86 ramp values. Each value agrees
    // with 127 × elapsed seconds truncated; block 3 gives 127 × 1536 / 44100 = 4.42, so 4.
    EnvelopeRig rig(44100.0);
    rig.params.set(1, "envExternalOut", 1.0f);
    setAllWaveforms(rig, 1, kShapeNone);
    rig.envelopes[1].mapLearnRequest = true;

    std::vector<int> ramp;
    // The loop stops once the ramp clears mapLearnRequest, capped at 200 blocks.
    for (int block = 0; block < 200 && rig.envelopes[1].mapLearnRequest.load(); ++block)
    {
        // A large step increment of 5.12 steps per block is given, yet the step stays 0 while the
        // ramp runs.
        const auto messages = rig.run(1, {512, 0.01, true});
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].controller, 75);
        EXPECT_EQ(messages[0].channel, 1);
        ramp.push_back(messages[0].value);
    }
    EXPECT_EQ(ramp, expectedRamp);
    // The ramp replaces the instance's work: no step taken, output untouched.
    EXPECT_EQ(rig.currentStep(1), 0);
    EXPECT_EQ(rig.output(1), 0.5f);

    // Normal operation: 0.5 is sent once (the last sent value is the closing 0), then nothing.
    auto messages = rig.run(1, {512, 0.0001, true});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].value, 63);
    EXPECT_TRUE(rig.run(1, {512, 0.0001, true}).empty());
}

// After ten stopped-transport ramp blocks, prepare resets the ramp, so the next message is again
// the first value, 1.
TEST(EnvelopeProcessor, PrepareRestartsPendingLearnRamp)
{
    EnvelopeRig rig(44100.0);
    rig.envelopes[0].mapLearnRequest = true;
    for (int block = 0; block < 10; ++block)
        rig.run(0, {512, 0.0, false});
    rig.processor.prepare(44100.0);
    const auto messages = rig.run(0, {512, 0.0, false});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].value, 1);
}

TEST(EnvelopeModulation, EntriesApplyInInstanceOrderWithInversionAndRange)
{
    struct InstanceSetting
    {
        float output;
        bool on;
        bool invert;
        float min, max, depth;
    };
    struct Case
    {
        const char* name;
        int target;
        float base;
        InstanceSetting settings[3];
        float expected;
    };
    // Depth 1 moves fully to the mapped output. Inversion maps output 1 to min (0.2) and plain
    // mapping maps it to max (0.8). Depth 0 leaves the base of 0.3 unchanged.
    const Case cases[] = {
        {"inverted range",
         kestrum::kTargetFilterMix,
         0.5f,
         {{1.0f, true, true, 0.2f, 0.8f, 1.0f}, {}, {}},
         0.2f},
        {"plain range",
         kestrum::kTargetFilterMix,
         0.5f,
         {{1.0f, true, false, 0.2f, 0.8f, 1.0f}, {}, {}},
         0.8f},
        // 0.5 -> 0.75 (towards 1 by half) -> 0.375 (towards 0 by half); the other order gives 0.625.
        {"instance order",
         kestrum::kTargetSatDrive,
         0.5f,
         {{1.0f, true, false, 0.0f, 1.0f, 0.5f}, {0.0f, true, false, 0.0f, 1.0f, 0.5f}, {}},
         0.375f},
        {"first and last",
         kestrum::kTargetResonatorBrightness,
         0.5f,
         {{0.0f, true, false, 0.0f, 1.0f, 0.5f},
          {0.9f, false, false, 0.0f, 1.0f, 1.0f},
          {1.0f, true, false, 0.0f, 1.0f, 0.5f}},
         0.625f},
        {"depth zero",
         kestrum::kTargetFreezeMix,
         0.3f,
         {{1.0f, true, false, 0.0f, 1.0f, 0.0f}, {}, {}},
         0.3f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EnvelopeRig rig;
        // The base is set through kTargetBaseIds, so its order must match the target constants.
        rig.params.set(kTargetBaseIds[c.target], c.base);
        for (int i = 0; i < 3; ++i)
        {
            const auto& s = c.settings[i];
            auto& env = rig.envelopes[(size_t)i];
            // The output is written directly, so no block is run before the gather.
            env.output = s.output;
            rig.params.set(i, kestrum::kEnvTargetIds[(size_t)c.target], s.on ? 1.0f : 0.0f);
            auto& t = env.targets[(size_t)c.target];
            t.invert = s.invert;
            t.min = s.min;
            t.max = s.max;
            t.depth = s.depth;
        }
        ModulationFrame frame;
        EngineTelemetry telemetry;
        rig.processor.gatherModulation(frame, telemetry);
        EXPECT_NEAR(telemetry.envTargetValues[(size_t)c.target].load(), c.expected, 1e-6f);
        // Applying the frame's entries to the base must reproduce the reported value.
        EXPECT_NEAR(frame.targets[(size_t)c.target].apply(c.base), c.expected, 1e-6f);
        for (int t = 0; t < kestrum::kNumTargets; ++t)
            if (t != c.target)
                EXPECT_TRUE(frame.targets[(size_t)t].empty());
    }
}

TEST(EnvelopeModulation, FilterDepthsAreTheLargestPerTarget)
{
    EnvelopeRig rig;
    auto onWithDepth = [&rig](int instance, int target, float depth)
    {
        rig.params.set(instance, kestrum::kEnvTargetIds[(size_t)target], 1.0f);
        rig.envelopes[(size_t)instance].targets[(size_t)target].depth = depth;
    };
    onWithDepth(0, kestrum::kTargetFilterCutoff, 0.3f);
    onWithDepth(2, kestrum::kTargetFilterCutoff, 0.7f);
    onWithDepth(1, kestrum::kTargetFilterResonance, 0.4f);
    rig.envelopes[1].output = 0.25f;

    ModulationFrame frame;
    EngineTelemetry telemetry;
    rig.processor.gatherModulation(frame, telemetry);
    // d0 and d1 keep the largest depth among switched-on instances: 0.7 beats 0.3 for cutoff,
    // while the entries stay in instance order.
    EXPECT_EQ(frame.d0, 0.7f);
    EXPECT_EQ(frame.d1, 0.4f);
    ASSERT_EQ(frame.targets[kestrum::kTargetFilterCutoff].count, 2);
    EXPECT_EQ(frame.targets[kestrum::kTargetFilterCutoff].entries[0].depth, 0.3f);
    EXPECT_EQ(frame.targets[kestrum::kTargetFilterCutoff].entries[1].depth, 0.7f);
    EXPECT_EQ(frame.targets[kestrum::kTargetFilterResonance].entries[0].v, 0.25f);
    EXPECT_EQ(telemetry.envOutputs[1].load(), 0.25f);

    // A second gather starts from empty lists.
    rig.processor.gatherModulation(frame, telemetry);
    // The count stays 2 rather than 4 because each gather clears the lists first.
    EXPECT_EQ(frame.targets[kestrum::kTargetFilterCutoff].count, 2);
}
