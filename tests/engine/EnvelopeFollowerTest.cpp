// The input follower: gain curve, block-quantised rise and fall, the millisecond delay ring
// and the scope windows. Golden numbers come from tests/engine/golden/envelope_golden.py.
#include "engine/EnvelopeTestRig.h"
#include "engine/FollowerDelayRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using kestrum::FollowerDelayRing;
using kestrum::test::EnvelopeRig;

namespace
{

void makeFollower(EnvelopeRig& rig, int instance)
{
    rig.params.set(instance, "envExternalOut", 1.0f);
    rig.params.set(instance, "envSourceMode", 1.0f);
}

EnvelopeRig::Block inputBlock(int numSamples, float peak)
{
    return {numSamples, 0.0, false, peak, peak};
}

} // namespace

TEST(EnvelopeFollower, RisesWithTenAndFallsWithHundredMillisecondsPerBlock)
{
    struct Case
    {
        int blockSize;
        int riseBlocks;
        int fallBlocks;
        float expected;
    };
    const Case cases[] = {
        {441, 1, 0, 0.6321206f},    // exactly 10 ms: 1 - 1/e
        {64, 7, 0, 0.6379138f},     // 10.16 ms in 64-sample blocks
        {64, 3, 0, 0.3529775f},     //
        {64, 200, 70, 0.3620862f},  // settled, then 101.6 ms of silence
        {441, 200, 10, 0.3678794f}, // exactly 100 ms of silence: 1/e
        {1000, 200, 1, 0.7971142f}, // one long block of release
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.blockSize << " " << c.riseBlocks << " " << c.fallBlocks);
        EnvelopeRig rig(44100.0);
        makeFollower(rig, 0);
        for (int i = 0; i < c.riseBlocks; ++i)
            rig.run(0, inputBlock(c.blockSize, 1.0f));
        for (int i = 0; i < c.fallBlocks; ++i)
            rig.run(0, inputBlock(c.blockSize, 0.0f));
        EXPECT_NEAR(rig.output(0), c.expected, 2e-6f);
    }
}

// Rise 0 (0.1 ms) and 10 ms blocks: the level settles on the gained, limited input.
TEST(EnvelopeFollower, GainRunsFromMinusTwelveToPlusThirtySixDecibels)
{
    struct Case
    {
        float gain, left, right, expected;
    };
    const Case cases[] = {
        {0.25f, 0.5f, 0.1f, 0.5f},        // 0 dB, louder channel wins
        {0.0f, 0.1f, 0.5f, 0.1255943f},   // -12 dB
        {0.125f, 0.5f, 0.5f, 0.2505936f}, // -6 dB
        {0.5f, 0.5f, 0.0f, 1.0f},         // +12 dB, limited to 1
        {0.0f, 4.0f, 0.0f, 0.2511886f},   // input limited to 1 before the gain
        {1.0f, 0.0f, 0.0f, 0.0f},         // silence stays silent
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "gain " << c.gain);
        EnvelopeRig rig(48000.0);
        makeFollower(rig, 1);
        rig.params.set(1, "envFollowGain", c.gain);
        rig.params.set(1, "envFollowRise", 0.0f);
        rig.run(1, {480, 0.0, true, c.left, c.right});
        EXPECT_NEAR(rig.output(1), c.expected, 1e-6f);
    }
}

// One-millisecond blocks: instance 0 carries the delay, instance 1 the same input without it.
// Every output of instance 0 must be instance 1's output `lag` blocks earlier, and before the
// ring has that much history, the first value written.
TEST(EnvelopeFollower, DelayLagsByWholeMillisecondsAndStartsFromFirstEntry)
{
    struct Case
    {
        const char* name;
        bool sync;
        int division;
        float amount;
        double tempo;
        int lag;
    };
    const Case cases[] = {
        {"1/4 at 120", true, 5, 0.0f, 120.0, 500},     {"1/16 at 120", true, 11, 0.0f, 120.0, 125},
        {"1/8T at 90", true, 10, 0.0f, 90.0, 222},     {"1/1 at 20 capped", true, 0, 0.0f, 20.0, 8000},
        {"tempo below 1", true, 14, 0.0f, 0.25, 5000}, {"free 0.5", false, 5, 0.5f, 120.0, 250},
        {"free 1.0", false, 5, 1.0f, 120.0, 1000},     {"free 0", false, 5, 0.0f, 120.0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EnvelopeRig rig(48000.0);
        for (int i = 0; i < 2; ++i)
        {
            makeFollower(rig, i);
            rig.params.set(i, "envFollowRise", 0.3f);
            rig.params.set(i, "envFollowFall", 0.3f);
        }
        rig.params.set(0, "envFollowDelaySync", c.sync ? 1.0f : 0.0f);
        rig.params.set(0, "envFollowDelayDivision", (float)c.division);
        rig.params.set(0, "envFollowDelay", c.amount);

        std::vector<float> delayed, reference;
        const int blocks = c.lag + 300;
        for (int k = 0; k < blocks; ++k)
        {
            const float peak = 0.5f + 0.45f * std::sin(0.013f * (float)k);
            rig.run(0, {48, 0.0, true, peak, peak, c.tempo});
            rig.run(1, {48, 0.0, true, peak, peak, c.tempo});
            delayed.push_back(rig.output(0));
            reference.push_back(rig.output(1));
        }
        int mismatches = 0;
        for (int k = 0; k < blocks; ++k)
            mismatches += delayed[(size_t)k] != reference[(size_t)std::max(k - c.lag, 0)];
        EXPECT_EQ(mismatches, 0);
    }
}

// After any break in follower mode the ring restarts: a delay never reaches back to levels
// written before follower mode began again.
TEST(EnvelopeFollower, NeverReadsEntriesFromBeforeFollowerModeBegan)
{
    enum class Break
    {
        SequencerMode,
        NotEvaluated,
        LearnRamp
    };
    for (const auto interruption : {Break::SequencerMode, Break::NotEvaluated, Break::LearnRamp})
    {
        SCOPED_TRACE((int)interruption);
        EnvelopeRig rig(48000.0);
        makeFollower(rig, 0);
        rig.params.set(0, "envFollowDelay", 0.8f); // 640 ms
        for (int k = 0; k < 1000; ++k)
            rig.run(0, {48, 0.0, true, 1.0f, 1.0f});
        ASSERT_GT(rig.output(0), 0.99f);

        switch (interruption)
        {
        case Break::SequencerMode:
            rig.params.set(0, "envSourceMode", 0.0f);
            rig.run(0, {48, 0.0, false});
            rig.params.set(0, "envSourceMode", 1.0f);
            break;
        case Break::NotEvaluated:
            rig.params.set(0, "envExternalOut", 0.0f);
            rig.run(0, {48, 0.0, true});
            rig.params.set(0, "envExternalOut", 1.0f);
            break;
        case Break::LearnRamp:
            rig.envelopes[0].mapLearnRequest = true;
            rig.run(0, {48, 0.0, true});
            rig.envelopes[0].mapLearnRequest = false;
            break;
        }

        float loudest = 0.0f;
        for (int k = 0; k < 1000; ++k)
        {
            rig.run(0, {48, 0.0, true, 0.0f, 0.0f});
            loudest = std::max(loudest, rig.output(0));
        }
        EXPECT_EQ(loudest, 0.0f);
    }
}

// A zero-sample block changes nothing: interleaving them leaves the output sequence, the
// controller messages and the scope's entry count identical to a run without them.
TEST(EnvelopeFollower, ZeroSampleBlocksChangeNothing)
{
    EnvelopeRig rig(44100.0);
    for (int i = 0; i < 2; ++i)
    {
        makeFollower(rig, i);
        rig.params.set(i, "envFollowDelay", 0.3f);
    }
    for (int k = 0; k < 400; ++k)
    {
        const float peak = (k / 50) % 2 == 0 ? 0.9f : 0.05f;
        const auto withZero = rig.run(0, {100, 0.0, true, peak, peak});
        EXPECT_TRUE(rig.run(0, {0, 0.0, true, 0.0f, 0.0f}).empty());
        const auto plain = rig.run(1, {100, 0.0, true, peak, peak});
        ASSERT_EQ(rig.output(0), rig.output(1)) << "block " << k;
        ASSERT_EQ(withZero.size(), plain.size());
        if (!plain.empty())
            EXPECT_EQ(withZero[0].value, plain[0].value);
    }
    EXPECT_EQ(rig.envelopes[0].scopeCounter.load(), rig.envelopes[1].scopeCounter.load());
}

TEST(EnvelopeFollower, SendsQuantisedLevelOnlyOnChange)
{
    EnvelopeRig rig(48000.0);
    makeFollower(rig, 2);
    rig.params.set(2, "envFollowRise", 0.0f);
    rig.params.set(2, "envFollowFall", 0.0f);
    const float peaks[] = {0.5f, 0.5f, 0.502f, 0.9f, 0.0f, 0.0f};
    const int expected[] = {63, -1, -1, 114, 0, -1}; // -1: nothing sent
    for (int k = 0; k < 6; ++k)
    {
        const auto messages = rig.run(2, {480, 0.0, true, peaks[k], peaks[k]});
        if (expected[k] < 0)
            EXPECT_TRUE(messages.empty()) << "block " << k;
        else
        {
            ASSERT_EQ(messages.size(), 1u) << "block " << k;
            EXPECT_EQ(messages[0].controller, 76);
            EXPECT_EQ(messages[0].value, expected[k]);
        }
    }
}

// 48 kHz: one scope entry per 384 samples, i.e. every third 128-sample block. The ring keeps
// the newest 128 window maxima at slot (entry mod 128), so reading 128 slots from
// (counter mod 128) gives them oldest first.
TEST(EnvelopeFollower, ScopeRingsHoldWindowMaximaOldestFirstFromCounter)
{
    EnvelopeRig rig(48000.0);
    makeFollower(rig, 0);
    rig.params.set(0, "envFollowRise", 0.0f);
    rig.params.set(0, "envFollowFall", 0.0f);

    const int entries = 130;
    std::vector<float> inputMax, outputMax;
    for (int e = 0; e < entries; ++e)
    {
        float in = 0.0f, out = 0.0f;
        for (int b = 0; b < 3; ++b)
        {
            const float peak = (float)((e * 37 + b * 11) % 100) / 100.0f;
            rig.run(0, {128, 0.0, true, peak, peak});
            in = std::max(in, peak);
            out = std::max(out, rig.output(0));
        }
        inputMax.push_back(in);
        outputMax.push_back(out);
        EXPECT_EQ(rig.envelopes[0].scopeCounter.load(), e + 1);
    }

    const auto& env = rig.envelopes[0];
    const int counter = env.scopeCounter.load();
    for (int i = 0; i < kestrum::kScopeSize; ++i)
    {
        const size_t slot = (size_t)((counter + i) % kestrum::kScopeSize);
        const size_t entry = (size_t)(entries - kestrum::kScopeSize + i);
        EXPECT_EQ(env.scopeInput[slot].load(), inputMax[entry]) << i;
        EXPECT_EQ(env.scopeOutput[slot].load(), outputMax[entry]) << i;
    }
}

TEST(EnvelopeFollowerDelayRing, CarriesFractionsOfMillisecondsAndCapsItsFill)
{
    FollowerDelayRing ring;
    ring.clear();
    // 64 samples at 44.1 kHz: 1.451 ms per block, 1000 blocks hold 1451 whole milliseconds.
    for (int k = 0; k < 1000; ++k)
        ring.process(0.5f, 64.0 / 44100.0, 0);
    EXPECT_EQ(ring.filled(), 1451);

    // One 10-second block fills the ring; reads still reach at most 8000 entries back.
    ring.process(0.25f, 10.0, 0);
    EXPECT_EQ(ring.filled(), FollowerDelayRing::kMaxFill);
    EXPECT_EQ(ring.process(0.75f, 0.001, 20000), 0.25f);

    ring.restart();
    EXPECT_EQ(ring.process(0.1f, 0.0, 500), 0.1f); // nothing written yet: the live level
    EXPECT_EQ(ring.filled(), 0);
}
