/*
 * Tests the freeze and resonator modules, both through the engine and directly. Freeze tests feed
 * the ramp signal, whose samples differ across any 997-sample window, so each output sample can be
 * traced to the input it repeats. They cover grain length rules, looping of the last grain forward
 * and reversed, wet blending, recapture and capture at a sequencer step. Resonator tests check
 * delay sizing and the pitch map, and ring an impulse to measure each model's pitch. They also
 * cover model switching, bypass, step-mode clamping and stability near Nyquist.
 */
#include "EngineFixture.h"

#include <gtest/gtest.h>

using namespace kestrum;
using namespace kestrum::test;

namespace
{
std::vector<float> ramp(int n, int offset = 0)
{
    std::vector<float> v((size_t)n);
    for (int i = 0; i < n; ++i)
        v[(size_t)i] = 0.001f * (float)((i + offset) % 997) - 0.4f; // distinct, bounded
    return v;
}

void freezeOnly(EngineFixture& fx)
{
    fx.neutral();
    fx.set("freezeGlobalWet", 1.0f);
    fx.engine->freezeSequence.grainMs = 10.0f; // G = 480 at 48 kHz
    // Leaves freezeGlobalActive off; each test switches it on when it wants a capture.
    fx.reprepare(48000.0);
}
} // namespace

TEST(Freeze, GrainLengthRules)
{
    // B is the 4-second cap in samples, 192000 at 48 kHz.
    const int B = (int)(4 * 48000.0);
    EXPECT_EQ(FreezeModule::grainLengthFor(false, 8, 120.0, 48000.0, 5.0f, B), 480); // 5 ms -> 10 ms
    EXPECT_EQ(FreezeModule::grainLengthFor(false, 8, 120.0, 48000.0, 100.0f, B), 4800);
    EXPECT_EQ(FreezeModule::grainLengthFor(true, 8, 120.0, 48000.0, 100.0f, B), 12000); // 1/8 at 120 BPM
    EXPECT_EQ(FreezeModule::grainLengthFor(true, 0, 30.0, 48000.0, 100.0f, B), B); // 8 s -> capped at 4 s
    EXPECT_EQ(FreezeModule::grainLengthFor(false, 8, 120.0, 48000.0, 1.0e30f, B), B);
    // A huge negative length is raised to the 10 ms minimum of 480 samples.
    EXPECT_EQ(FreezeModule::grainLengthFor(false, 8, 120.0, 48000.0, -1.0e30f, B), 480);
    EXPECT_EQ(FreezeModule::grainLengthFor(true, 0, 0.0, 48000.0, 0.0f, B), B); // tempo raised to 1
}

TEST(Freeze, GlobalWetOneLoopsTheLastGInputSamplesForwardAndReverse)
{
    for (bool reverse : {false, true})
    {
        EngineFixture fx(48000.0);
        freezeOnly(fx);
        fx.set("freezeGlobalReverse", reverse ? 1.0f : 0.0f);
        const int pre = 3000, G = 480, post = 2000;
        // Inactive first: the history is still recorded and the audio passes.
        const auto in1 = ramp(pre);
        const auto out1 = fx.render(in1, 256);
        for (int i = 0; i < pre; ++i)
            ASSERT_EQ(out1[(size_t)i], in1[(size_t)i]);
        fx.set("freezeGlobalActive", 1.0f);
        const auto in2 = ramp(post, pre);
        const auto out2 = fx.render(in2, 256);
        EXPECT_EQ(fx.engine->freezeModule().grainLength(), G);
        for (int n = 0; n < post; ++n)
        {
            const int k = n % G;
            // Forward, output n repeats in1[pre - G + n mod G], so n = 0 gives in1[2520]. Reverse
            // reads in1[pre - 1 - n mod G], starting from in1[2999], the newest sample.
            const float expected = reverse ? in1[(size_t)(pre - 1 - k)] : in1[(size_t)(pre - G + k)];
            ASSERT_NEAR(out2[(size_t)n], expected, 1e-6f) << "n " << n << " reverse " << reverse;
        }
    }
}

TEST(Freeze, WetHalfAveragesAndThresholdNeverCaptures)
{
    EngineFixture fx(48000.0);
    freezeOnly(fx);
    fx.set("freezeGlobalWet", 0.5f);
    const auto in1 = ramp(1000);
    fx.render(in1);
    fx.set("freezeGlobalActive", 1.0f);
    const auto in2 = ramp(600, 1000);
    const auto out = fx.render(in2);
    // At half wet each dry sample moves halfway toward the looped grain sample, whose indices
    // start at 1000 - 480 = 520.
    for (int n = 0; n < 600; ++n)
        ASSERT_NEAR(out[(size_t)n], in2[(size_t)n] + (in1[(size_t)(1000 - 480 + n % 480)] - in2[(size_t)n]) * 0.5f, 1e-7f);

    EngineFixture th(48000.0);
    freezeOnly(th);
    // A wet this small counts as off. The input passes bit-exact and no grain is captured, yet the
    // write position still advances with every sample.
    th.set("freezeGlobalWet", 0.001f);
    th.set("freezeGlobalActive", 1.0f);
    const auto in3 = ramp(2000);
    const auto out3 = th.render(in3);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(out3[(size_t)i], in3[(size_t)i]);
    EXPECT_FALSE(th.engine->freezeModule().isCaptured());
    EXPECT_EQ(th.engine->freezeModule().writePosition(), 2000); // still recording
}

TEST(Freeze, GrainLengthChangeDropsAndRecaptures)
{
    EngineFixture fx(48000.0);
    freezeOnly(fx);
    fx.set("freezeGlobalActive", 1.0f);
    fx.render(ramp(1024));
    EXPECT_TRUE(fx.engine->freezeModule().isCaptured());
    EXPECT_EQ(fx.engine->freezeModule().grainLength(), 480);
    // Changing grainMs between renders, with no reprepare, drops the 480-sample grain; the next
    // block captures a 960-sample one.
    fx.engine->freezeSequence.grainMs = 20.0f;
    const auto in = ramp(512, 1024);
    const auto out = fx.render(in, 512);
    EXPECT_EQ(fx.engine->freezeModule().grainLength(), 960);
    // Recaptured at the block start: the grain ends with the sample just before it (input 1023).
    const auto before = ramp(1024);
    // Output 0 is the new grain's first sample, input index 1024 - 960 = 64.
    EXPECT_NEAR(out[0], before[1024 - 960], 1e-6f);
}

TEST(Freeze, SequencedStepCapturesHistoryEndingJustBeforeIt)
{
    EngineFixture fx(48000.0);
    freezeOnly(fx);
    fx.set("freezeGlobalWet", 0.0f);
    fx.set("freezeSeqActive", 1.0f);
    fx.set("timeDivision", 14.0f); // 2000 samples per step
    auto& seq = fx.engine->freezeSequence;
    seq.wet[0] = 0.0f;
    seq.wet[1] = 1.0f;
    seq.reverse[1] = false;
    seq.length = 2;
    fx.transport.isPlaying = true;

    const int total = 3000;
    const auto in = ramp(total);
    std::vector<float> out(in.size());
    int s1 = -1;
    // Processes one sample per call so the sample at which currentStep turns 1 is known exactly.
    for (int i = 0; i < total; ++i)
    {
        float l = in[(size_t)i], r = l;
        float* ch[2] = {&l, &r};
        fx.engine->process(ch, 2, 1, false, fx.transport, fx.controllers);
        out[(size_t)i] = l;
        if (s1 < 0 && seq.currentStep.load() == 1)
            s1 = i;
    }
    // A tolerance of 1 allows the change to be seen one sample either side of the 2000-sample
    // boundary.
    ASSERT_NEAR(s1, 1999, 1);
    for (int i = 0; i < s1; ++i)
        ASSERT_EQ(out[(size_t)i], in[(size_t)i]); // step with wet 0: nothing plays
    // From the step on, output loops the 480 samples that end just before s1.
    for (int n = s1; n < total; ++n)
        ASSERT_NEAR(out[(size_t)n], in[(size_t)(s1 - 480 + (n - s1) % 480)], 1e-6f) << n;

    // Host stopped in sequenced mode: input passes, grain dropped, history keeps recording.
    fx.transport.isPlaying = false;
    const int wpBefore = fx.engine->freezeModule().writePosition();
    const auto in2 = ramp(700, 5);
    const auto out2 = fx.render(in2, 100);
    for (size_t i = 0; i < in2.size(); ++i)
        ASSERT_EQ(out2[i], in2[i]);
    EXPECT_FALSE(fx.engine->freezeModule().isCaptured());
    EXPECT_EQ(fx.engine->freezeModule().writePosition(), wpBefore + 700);
}

TEST(Freeze, SequencedWetSmootherRampsOver20ms)
{
    EngineFixture fx(48000.0);
    freezeOnly(fx);
    fx.set("freezeSeqActive", 1.0f);
    fx.set("freezeSeqSmoothing", 1.0f);
    for (int i = 0; i < 16; ++i)
        fx.engine->freezeSequence.wet[(size_t)i] = 1.0f;
    fx.transport.isPlaying = true;
    // Step wet 1 with smoothing 1 ramps over 960 samples (20 ms), so 480 samples reach the halfway
    // value.
    fx.render(std::vector<float>(480, 0.1f), 480);
    EXPECT_NEAR(fx.engine->freezeModule().wetSmootherValue(), 0.5f, 1e-4f);
    fx.render(std::vector<float>(480, 0.1f), 480);
    EXPECT_NEAR(fx.engine->freezeModule().wetSmootherValue(), 1.0f, 1e-6f);
}

// ---------------------------------------------------------------------------------------------

TEST(Resonator, DelayLengthAndPeriod)
{
    ResonatorModule r;
    r.prepare(48000.0);
    // Both sizes equal sr / 30 + 16: 1600 + 16 at 48 kHz and 735 + 16 at 22.05 kHz, enough for the
    // 30 Hz lowest pitch.
    EXPECT_EQ(r.delayLength(), 1616);
    // The loop period is sr / frequency in samples, held between 1 and the delay length: 8000 Hz
    // gives 6, and 1 Hz is capped at 1616.
    EXPECT_EQ(ResonatorModule::loopPeriod(48000.0, 30.0, 1616), 1600);
    EXPECT_EQ(ResonatorModule::loopPeriod(48000.0, 8000.0, 1616), 6);
    EXPECT_EQ(ResonatorModule::loopPeriod(48000.0, 1.0, 1616), 1616);
    EXPECT_EQ(ResonatorModule::loopPeriod(48000.0, 1.0e9, 1616), 1);
    r.prepare(22050.0);
    EXPECT_EQ(r.delayLength(), 751);
    EXPECT_NEAR(resonatorFrequency(0.0f, 0), 30.0f, 1e-4f);
    EXPECT_NEAR(resonatorFrequency(1.0f, 0), 8000.0f, 0.01f);
    // The pitch map is exponential from 30 Hz to 8 kHz, so 0.5 gives the geometric mean sqrt(30 *
    // 8000), about 489.9 Hz. The second argument adds semitones, and the result is clamped at both
    // ends.
    EXPECT_NEAR(resonatorFrequency(0.5f, 0), 489.9f, 0.1f);
    EXPECT_NEAR(resonatorFrequency(0.5f, 12), 2.0f * resonatorFrequency(0.5f, 0), 0.01f);
    EXPECT_EQ(resonatorFrequency(1.0f, 12), 8000.0f);
    EXPECT_EQ(resonatorFrequency(0.0f, -24), 30.0f);
    EXPECT_EQ(resonatorFrequency(0.5f, 100000), 8000.0f);
}

TEST(Resonator, BeforePrepareReturnsInputWithoutDividing)
{
    ResonatorModule r;
    float oL = 0, oR = 0;
    for (int m = 0; m < 6; ++m)
    {
        // Each model index from 0 to 5 must pass the input unchanged before prepare.
        r.renderResonator(m, 0.3f, -0.2f, oL, oR, 440.0f, 0.5f, 0.5f);
        EXPECT_EQ(oL, 0.3f);
        EXPECT_EQ(oR, -0.2f);
    }
}

namespace
{
// Renders a unit impulse on both channels through a freshly prepared module. It checks that both
// channels match at every sample and returns the left one.
std::vector<float> impulseResponse(int model, float freq, float structure, float brightness, int n)
{
    ResonatorModule r;
    r.prepare(48000.0);
    r.noteModel(model);
    std::vector<float> out((size_t)n);
    for (int i = 0; i < n; ++i)
    {
        float oL, oR;
        r.renderResonator(model, i == 0 ? 1.0f : 0.0f, i == 0 ? 1.0f : 0.0f, oL, oR, freq, structure, brightness);
        out[(size_t)i] = oL;
        EXPECT_EQ(oL, oR);
    }
    return out;
}
} // namespace

TEST(Resonator, EachModelRingsAtTheExpectedPitch)
{
    const double sr = 48000.0;
    // The loop models' period is P plus the group delay k / (1 - k) of the one-pole low-pass in
    // the loop (k = exp(-2 pi fc / sr)); with brightness 0.5: String fc 1600, Tube 1080, Bowed 810.
    auto loop = [sr](double f, double fc) {
        // Example: at fc = 1600 Hz, k = e^(-2 pi 1600 / 48000), about 0.811, adding about 4.3
        // samples to the 240-sample loop at 200 Hz. String is therefore expected near 196.5 Hz,
        // not 200.
        const double k = std::exp(-2.0 * M_PI * fc / sr);
        return sr / (std::round(sr / f) + k / (1.0 - k));
    };
    struct Case { int model; float freq; float structure; double expected; };
    const Case cases[] = {
        {kResString, 200.0f, 0.5f, loop(200, 1600)}, {kResString, 300.0f, 0.9f, loop(300, 1600)},
        {kResModal, 200.0f, 0.5f, 200.0},            {kResModal, 440.0f, 0.2f, 440.0},
        {kResPlate, 200.0f, 0.5f, 200.0},            {kResBowed, 200.0f, 0.9f, loop(200, 810)},
        {kResSympathetic, 200.0f, 0.0f, 200.0},      {kResTube, 200.0f, 0.2f, loop(200, 1080)},
    };
    for (const auto& c : cases)
    {
        const auto ir = impulseResponse(c.model, c.freq, c.structure, 0.5f, 24000);
        const double f = dominantFrequency(ir, 0, ir.size(), sr, 50.0, 1000.0, 2.0);
        EXPECT_NEAR(f, c.expected, c.expected * 0.004) << "model " << c.model;
        for (float v : ir)
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(Resonator, TubeWithStructureAboveHalfInvertsToOddHarmonicsOfHalfTheFrequency)
{
    const double sr = 48000.0;
    const auto ir = impulseResponse(kResTube, 200.0f, 0.7f, 0.8f, 48000);
    const double h1 = toneMagnitude(ir, 0, ir.size(), 100.0, sr);
    const double h2 = toneMagnitude(ir, 0, ir.size(), 200.0, sr);
    const double h3 = toneMagnitude(ir, 0, ir.size(), 300.0, sr);
    // Inverting the loop doubles the period, so 100 Hz and 300 Hz must each exceed 200 Hz tenfold.
    EXPECT_GT(h1, 10.0 * h2);
    EXPECT_GT(h3, 10.0 * h2);
    const double k = std::exp(-2.0 * M_PI * 1680.0 / sr); // brightness 0.8: fc = 1680 Hz
    // Expected fundamental is 48000 / (2 * (240 + k / (1 - k))) with fc = 1680 Hz, a little under
    // 100 Hz.
    EXPECT_NEAR(dominantFrequency(ir, 0, ir.size(), sr, 50.0, 150.0, 1.0), sr / (2.0 * (240.0 + k / (1.0 - k))), 0.3);
    // The first return comes back inverted: lp follows -delayed.
    const auto pos = impulseResponse(kResTube, 200.0f, 0.2f, 0.8f, 300);
    // Sample 245 lies just after the first return at 240 samples plus the loop filter's delay; its
    // sign shows whether structure inverted the feedback.
    EXPECT_GT(pos[245], 0.0f);
    const auto neg = impulseResponse(kResTube, 200.0f, 0.7f, 0.8f, 300);
    EXPECT_LT(neg[245], 0.0f);
}

TEST(Resonator, SympatheticSetZeroEqualsOneComb)
{
    const int P = 240; // 200 Hz at 48 kHz
    const auto ir = impulseResponse(kResSympathetic, 200.0f, 0.0f, 0.5f, 2000);
    std::vector<float> line(1616, 0.0f);
    int w = 0;
    for (int i = 0; i < 2000; ++i)
    {
        const float in = i == 0 ? 1.0f : 0.0f;
        // Reads P samples back before writing, so y is the input delayed by exactly 240 samples
        // and fed back at 0.85.
        int rd = w - P;
        if (rd < 0)
            rd += 1616;
        const float y = line[(size_t)rd];
        line[(size_t)w] = in + 0.85f * y;
        w = (w + 1) % 1616;
        ASSERT_FLOAT_EQ(ir[(size_t)i], y) << i; // 0.25 x (4 identical y) = y
    }
}

TEST(Resonator, ModalToPlateRecomputesCoefficientsAndKeepsStates)
{
    ResonatorModule r;
    r.prepare(48000.0);
    float oL, oR;
    r.noteModel(kResModal);
    for (int i = 0; i < 100; ++i)
        r.renderResonator(kResModal, i == 0 ? 1.0f : 0.0f, 0.0f, oL, oR, 300.0f, 0.5f, 0.5f);
    const int updates = r.coefficientUpdates();
    // 16 updates on the first sample and none for the next 99 at unchanged frequency, structure
    // and brightness.
    EXPECT_EQ(updates, 16); // once, then cached
    const auto modal2 = r.modeCoefficients(2);
    const auto stateBefore = r.modeState(0, 0);
    EXPECT_NE(stateBefore.y1, 0.0f);
    // Switching to Plate recomputes the coefficients but keeps each mode's history, so the single
    // zero-input sample still rings.
    r.noteModel(kResPlate);
    r.renderResonator(kResPlate, 0.0f, 0.0f, oL, oR, 300.0f, 0.5f, 0.5f);
    EXPECT_EQ(r.coefficientUpdates(), updates + 16);
    EXPECT_NE(r.modeCoefficients(2).a2, modal2.a2);
    // State carried over: the new y2 is the old y1.
    EXPECT_EQ(r.modeState(0, 0).y2, stateBefore.y1);
    EXPECT_NE(oL, 0.0f);
}

TEST(Resonator, SwitchesOffPassAndDoNotAdvanceMixZeroIsExact)
{
    EngineFixture fx(48000.0);
    fx.neutral();
    fx.set("resMix", 1.0f);
    fx.reprepare(48000.0);
    const auto in = sine(220.0, 48000.0, 3000);
    auto out = fx.render(in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(out[i], in[i]);
    // With resGlobalActive off the module does not run: no coefficients are computed and mode
    // state stays zero.
    EXPECT_EQ(fx.engine->resonatorModule().coefficientUpdates(), 0);
    EXPECT_EQ(fx.engine->resonatorModule().modeState(0, 0).y1, 0.0f);

    fx.set("resGlobalActive", 1.0f);
    fx.set("resMix", 0.0f);
    fx.reprepare(48000.0);
    out = fx.render(in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(out[i], in[i]);
    // Mix 0 still gives the exact dry signal while the running resonator's state changes.
    EXPECT_NE(fx.engine->resonatorModule().modeState(0, 0).y1, 0.0f); // rings internally
}

TEST(Resonator, StepModePitchModeAndLimits)
{
    EngineFixture fx(48000.0);
    fx.neutral();
    fx.set("resSeqActive", 1.0f);
    fx.set("resPitch", 0.5f);
    auto& seq = fx.engine->resonatorSequence;
    for (int i = 0; i < 16; ++i)
    {
        seq.pitch[(size_t)i] = 12;
        seq.mode[(size_t)i] = 42; // clamped to 5
        seq.mix[(size_t)i] = 3.0f; // clamped to 1
    }
    fx.reprepare(48000.0);
    fx.transport.isPlaying = true;
    fx.render(std::vector<float>(64, 0.0f));
    // Step pitch 12 adds an octave, giving twice the 489.9 Hz of resPitch 0.5.
    EXPECT_NEAR(fx.engine->lastResonatorFrequency(), 2.0f * resonatorFrequency(0.5f, 0), 0.05f);
    EXPECT_EQ(fx.engine->lastResonatorModel(), kResBowed);
    fx.set("resPitch", 1.0f);
    fx.reprepare(48000.0);
    fx.render(std::vector<float>(64, 0.0f));
    // resPitch 1 plus 12 semitones would be 16 kHz; the map clamps it to 8 kHz.
    EXPECT_EQ(fx.engine->lastResonatorFrequency(), 8000.0f);
    // Host stopped, filter sequencer off: global mode (resType, no step offset).
    fx.transport.isPlaying = false;
    fx.set("resType", 3.0f);
    fx.render(std::vector<float>(64, 0.0f));
    EXPECT_EQ(fx.engine->lastResonatorModel(), kResPlate);
    EXPECT_NEAR(fx.engine->lastResonatorFrequency(), 8000.0f, 0.01f);
}

TEST(Resonator, ModalAndPlateStableAt32kHzWithPitchOne)
{
    for (int model : {kResModal, kResPlate})
        for (double sr : {22050.0, 32000.0})
        {
            EngineFixture fx(sr);
            fx.neutral();
            fx.set("resGlobalActive", 1.0f);
            fx.set("resType", (float)model);
            fx.set("resPitch", 1.0f);
            fx.set("resMix", 1.0f);
            fx.set("resBrightness", 1.0f);
            fx.reprepare(sr);
            // Two seconds of seeded noise at half amplitude; at 22.05 kHz the 8 kHz top pitch is
            // above a third of the sample rate.
            std::vector<float> noise((size_t)sr * 2);
            RandomGenerator g(7);
            for (auto& v : noise)
                v = 0.5f * g.nextBipolar();
            const auto out = fx.render(noise);
            double peak = 0.0;
            for (float v : out)
            {
                ASSERT_TRUE(std::isfinite(v)) << model << " " << sr;
                peak = std::max(peak, (double)std::abs(v));
            }
            EXPECT_LT(peak, 1.0e4) << model << " " << sr;
        }
}
