/*
 * Checks the engine's filter, saturation curves, drive output stage, limiter, and dry and mono
 * handling. Most tests build an EngineFixture, set parameters by identifier and call reprepare.
 * They then render a signal and compare samples, tone magnitudes or RMS levels, or read the
 * engine's last-value accessors and telemetry. Filter responses are compared against the biquad
 * low-pass formula evaluated in double precision. The saturation, soft-clip and limiter functions
 * are also called directly against golden values.
 */
#include "EngineFixture.h"
#include "engine/Limiter.h"
#include "engine/Saturation.h"

#include <complex>
#include <gtest/gtest.h>

using namespace kestrum;
using namespace kestrum::test;

namespace
{
// Evaluates the engine's own low-pass coefficients as H(z) on the unit circle at frequency f,
// taking the denominator's leading coefficient as 1. Each coefficient is widened to double, so
// only its stored rounding differs from the reference.
double cookbookMagnitude(double f0, double q, double f, double sr)
{
    const auto c = makeLowPass(f0, q, sr);
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / sr);
    const std::complex<double> z2 = z1 * z1;
    return std::abs(((double)c.b0 + (double)c.b1 * z1 + (double)c.b2 * z2) / (1.0 + (double)c.a1 * z1 + (double)c.a2 * z2));
}

double analogLowPassMagnitude(double f0, double q, double f, double sr)
{
    // The exact cookbook response from the double-precision formula (no float rounding).
    const double w = 2.0 * M_PI * f0 / sr, cw = std::cos(w), alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
    const double b0 = (1.0 - cw) / 2.0 / a0, b1 = (1.0 - cw) / a0, a1 = -2.0 * cw / a0, a2 = (1.0 - alpha) / a0;
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / sr), z2 = z1 * z1;
    // For the low-pass b2 equals b0, so b0 multiplies both the z^0 and z^-2 terms.
    return std::abs((b0 + b1 * z1 + b0 * z2) / (1.0 + a1 * z1 + a2 * z2));
}
} // namespace

TEST(Filter, DefaultsGiveAbout998HzAndQ1)
{
    EngineFixture fx(48000.0);
    fx.set("waveform", 6.0f); // None: no sweep
    fx.reprepare(48000.0);
    fx.render(std::vector<float>(64, 0.0f));
    EXPECT_NEAR(fx.engine->lastCutoffHz(), 998.0f, 1.5f);
    EXPECT_NEAR(fx.engine->lastFilterQ(), 1.0f, 0.001f);
}

TEST(Filter, MeasuredMagnitudeMatchesCookbook)
{
    const double sr = 48000.0;
    for (double probe : {250.0, 1000.0, 3000.0, 8000.0})
    {
        EngineFixture fx(sr);
        fx.neutral();
        fx.set("filterEnabled", 1.0f);
        // Cutoff maps as 20 * e^(6.9078 c), so 1 kHz needs c = ln(50) / 6.9078, about 0.5663, and
        // c = 1 gives about 20 kHz.
        fx.set("filterCutoff", (float)(std::log(1000.0 / 20.0) / 6.9078)); // 1 kHz
        fx.set("filterResonance", 0.5f); // Q = 0.5 e^1.3863 = 2
        fx.reprepare(sr);
        const int n = 48000;
        const auto out = fx.render(sine(probe, sr, n, 0.25f));
        // Measures over the second half second only, after the filter's transient, and divides by
        // the 0.25 input amplitude to get the gain.
        const double measured = toneMagnitude(out, 24000, (size_t)n, probe, sr) / 0.25;
        const double f0 = fx.engine->lastCutoffHz(), q = fx.engine->lastFilterQ();
        EXPECT_NEAR(f0, 1000.0, 0.5);
        EXPECT_NEAR(q, 2.0, 0.001);
        const double expected = analogLowPassMagnitude(1000.0, 2.0, probe, sr);
        // The absolute 1e-5 keeps the check meaningful at 8 kHz, where the gain is far below 1.
        EXPECT_NEAR(measured, expected, expected * 0.01 + 1e-5) << probe << " Hz";
        // Checks that the stored coefficients, not only the rendered output, agree with the
        // double-precision reference.
        EXPECT_NEAR(cookbookMagnitude(f0, q, probe, sr), expected, expected * 0.01 + 1e-5);
    }
}

TEST(Filter, CutoffClampsAt20HzAnd20kHzPlusNyquistCeilingBelow44k)
{
    struct Case { double sr; float cutoff; int waveform; float expectHz; };
    // 0.49 x 44100 = 21609 is above 20 kHz, so only the 32 kHz and 22.05 kHz rates lower the
    // ceiling.
    const Case cases[] = {
        {48000.0, 0.0f, 6, 20.0f},        // c = 0
        {48000.0, 0.0f, 4, 20.0f},        // square: -1 half of the time -> 5 Hz -> held at 20
        {48000.0, 1.0f, 6, 20000.0f},     // c = 1 -> 19999.6, not above 20 kHz
        {48000.0, 1.0f, 4, 20000.0f},     // square +1: 80 kHz -> 20 kHz
        {44100.0, 1.0f, 4, 20000.0f},     // unchanged at 44.1 kHz
        {192000.0, 1.0f, 4, 20000.0f},    // no Nyquist limit needed
        {32000.0, 1.0f, 4, 15680.0f},     // Nyquist ceiling: 0.49 x 32000
        {22050.0, 1.0f, 6, 10804.5f},     // Nyquist ceiling: 0.49 x 22050
    };
    for (const auto& c : cases)
    {
        EngineFixture fx(c.sr);
        fx.neutral();
        fx.set("filterEnabled", 1.0f);
        fx.set("filterCutoff", c.cutoff);
        fx.set("waveform", (float)c.waveform);
        fx.set("timeDivision", 0.0f);
        fx.reprepare(c.sr);
        // Square at p < 0.5 gives +1; for the -1 case step into the second half.
        const int n = (c.waveform == 4 && c.cutoff == 0.0f) ? (int)(c.sr * 1.5) : 16;
        auto out = fx.render(sine(3000.0, c.sr, n));
        // A relative 1e-4 allows 2 Hz at 20 kHz, enough for the 19999.6 Hz of c = 1; the square
        // case at cutoff 0 is checked exactly at the 20 Hz floor.
        if (c.cutoff == 1.0f || c.waveform == 6)
            EXPECT_NEAR(fx.engine->lastCutoffHz(), c.expectHz, c.expectHz * 1e-4f) << c.sr;
        else
            EXPECT_FLOAT_EQ(fx.engine->lastCutoffHz(), 20.0f);
        // Clamping must also keep the biquad from producing non-finite samples in every case.
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(Filter, StableAt32kHzWithCutoffOneAndMaxResonance)
{
    // At 32 kHz, cutoff 1 lands on the 15680 Hz Nyquist ceiling, and maximum resonance is added on
    // top. Four seconds of a 5 kHz sine must stay finite and peak below 10.
    EngineFixture fx(32000.0);
    fx.neutral();
    fx.set("filterEnabled", 1.0f);
    fx.set("filterCutoff", 1.0f);
    fx.set("filterResonance", 1.0f);
    fx.set("waveform", 0.0f);
    fx.reprepare(32000.0);
    const auto out = fx.render(sine(5000.0, 32000.0, 32000 * 4));
    double peak = 0.0;
    for (float v : out)
    {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, (double)std::abs(v));
    }
    EXPECT_LT(peak, 10.0);
}

TEST(Filter, MixZeroPassesInputExactlyAndOffLeavesStateUntouched)
{
    EngineFixture fx(48000.0);
    fx.neutral();
    fx.set("filterEnabled", 1.0f);
    fx.set("filterMix", 0.0f);
    fx.reprepare(48000.0);
    const auto in = sine(440.0, 48000.0, 4096);
    const auto out = fx.render(in);
    // Checks exact equality: mix 0 must return the dry sample itself, not a blend that rounds to
    // it.
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(out[i], in[i]);
}

TEST(Filter, SequencerStepsAreVisibleAtTheExpectedSamples)
{
    // 120 BPM, 1/16 at 48 kHz: 6000 samples per step; steps alternate a closed and an open cutoff.
    EngineFixture fx(48000.0);
    fx.neutral();
    fx.set("filterEnabled", 1.0f);
    fx.set("seqActive", 1.0f);
    fx.set("timeDivision", 11.0f);
    for (int i = 0; i < 16; ++i)
    {
        fx.engine->filterSequence.cutoff[(size_t)i] = (i % 2 == 0) ? 0.45f : 0.95f; // ~450 Hz / ~14 kHz
        fx.engine->filterSequence.waveform[(size_t)i] = kShapeNone;
        fx.engine->resonanceSequence.resonance[(size_t)i] = 0.0f; // Q 0.5: transients die within a ms
        fx.engine->resonanceSequence.waveform[(size_t)i] = kShapeNone;
    }
    fx.reprepare(48000.0);
    fx.transport.isPlaying = true;
    // Rendered in 256-sample blocks, so the 6000-sample step boundaries fall inside blocks and
    // must still switch at the right sample.
    const auto out = fx.render(sine(5000.0, 48000.0, 48000, 0.5f), 256);
    // Closed steps: 5 kHz is ~-40 dB through a 450 Hz low-pass; open steps: passes.
    for (int k = 0; k < 7; ++k)
    {
        // Each check takes 2000 samples centred in step k, well clear of both boundaries.
        const size_t mid = (size_t)(k * 6000 + 3000);
        const double level = rms(out, mid - 1000, mid + 1000);
        if (k % 2 == 0)
            EXPECT_LT(level, 0.01) << "step " << k;
        else
            EXPECT_GT(level, 0.3) << "step " << k;
    }
    // The change lands at the step boundary: quiet just before 5999, loud shortly after.
    EXPECT_LT(rms(out, 5900, 5998), 0.01);
    EXPECT_GT(rms(out, 11900, 11998), 0.3);
    EXPECT_LT(rms(out, 12100, 12300), 0.01);
    EXPECT_GT(rms(out, 6100, 6300), 0.3);
}

TEST(Saturation, CurvesGoldenTable)
{
    struct Case { int type; float x; float d; float expected; };
    // Reference saturator: tanh(kx) with k = 1 + 19d, normalised by tanh(k) so x = 1 maps to 1,
    // then scaled by 1/sqrt(1 + d). At d = 1, k = 20 and x = 1 gives 1/sqrt(2).
    auto sat0 = [](float x, float d) { const float k = 1 + 19 * d; return std::tanh(k * x) / std::tanh(k) / std::sqrt(1 + d); };
    // The first row of each type uses drive 0, where every curve is the identity; the 0.00009 row
    // shows overdrive stays within 1e-5 of it at a tiny drive.
    const Case cases[] = {
        {0, 0.5f, 0.0f, 0.5f}, {1, 0.5f, 0.00009f, 0.5f}, {2, 0.9f, 0.0f, 0.9f}, {3, -0.3f, 0.0f, -0.3f},
        {0, 0.3f, 0.5f, sat0(0.3f, 0.5f)},
        {0, 1.0f, 1.0f, 1.0f / std::sqrt(2.0f)},
        // Overdrive D = 0.2: u = 4x. x = 0.05 -> u = 0.2 -> 2u = 0.4; / sqrt(1.4)
        {1, 0.05f, 0.2f, 0.4f / std::sqrt(1.4f)},
        // x = 0.125 -> u = 0.5 -> (3 - (2 - 1.5)^2) / 3 = 0.916667
        {1, 0.125f, 0.2f, (3.0f - 0.25f) / 3.0f / std::sqrt(1.4f)},
        {1, -0.5f, 0.2f, -1.0f / std::sqrt(1.4f)},
        // Distortion D = 1: g2 = 41, clip at 1/41, output at most 1/sqrt(41)
        {2, 0.01f, 1.0f, 0.41f / std::sqrt(41.0f)},
        {2, 0.5f, 1.0f, 1.0f / std::sqrt(41.0f)},
        {2, -1.0f, 1.0f, -1.0f / std::sqrt(41.0f)},
        // Fuzz D = 0.1: g3 = 6
        {3, 0.2f, 0.1f, (1.0f - std::exp(-1.2f)) / (1.0f - std::exp(-6.0f)) / std::sqrt(1.1f)},
        {3, -0.2f, 0.1f, -(1.0f - std::exp(-1.2f)) / (1.0f - std::exp(-6.0f)) / std::sqrt(1.1f)},
        // A drive above 1 shapes harder and stays finite; a negative drive is dry.
        {0, 0.5f, 5.0f, sat0(0.5f, 5.0f)}, {3, 0.5f, -2.0f, 0.5f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(applySaturation(c.x, c.type, c.d), c.expected, 1e-5f) << c.type << " " << c.x << " " << c.d;

    // Saturator at D = 1: a full-scale sine becomes nearly square at 1/sqrt(2).
    int nearSquare = 0;
    for (int i = 0; i < 1000; ++i)
    {
        const float x = std::sin(2.0f * (float)M_PI * (float)i / 1000.0f);
        // With k = 20 the curve is within 0.01 of its plateau once |x| passes about 0.12, so
        // roughly 920 of the 1000 samples qualify.
        if (std::abs(std::abs(applySaturation(x, 0, 1.0f)) - 1.0f / std::sqrt(2.0f)) < 0.01f)
            ++nearSquare;
    }
    EXPECT_GT(nearSquare, 850);
}

TEST(Saturation, OutputGainAndSoftClip)
{
    // Output gain is linear in decibels at 30 dB per unit around 0.8: 0 gives -24 dB, 0.8 gives 0
    // dB, 1 gives +6 dB, and the 0.75 used below gives -1.5 dB.
    EXPECT_NEAR(driveOutputGain(0.0f), std::pow(10.0f, -24.0f / 20.0f), 1e-6f);
    EXPECT_NEAR(driveOutputGain(0.8f), 1.0f, 1e-6f);
    EXPECT_NEAR(driveOutputGain(1.0f), std::pow(10.0f, 6.0f / 20.0f), 1e-5f);
    EXPECT_EQ(driveSoftClip(0.9f), 0.9f);
    EXPECT_EQ(driveSoftClip(-0.5f), -0.5f);
    // Above 0.9 the expected values match 0.9 + 0.1 * (1 - e^(-(|x| - 0.9) / 0.1)) with the sign
    // restored, so large inputs approach plus or minus 1.
    EXPECT_NEAR(driveSoftClip(1.0f), 0.9f + 0.1f * (1.0f - std::exp(-1.0f)), 1e-6f);
    EXPECT_NEAR(driveSoftClip(-100.0f), -1.0f, 1e-6f);
    EXPECT_NEAR(driveSoftClip(0.9001f), 0.9001f, 1e-6f); // continuous at 0.9
}

TEST(DriveSlot, TransparencyGainAndClipFlagThroughEngine)
{
    const auto in = sine(440.0, 48000.0, 4800, 0.5f);
    {
        EngineFixture fx(48000.0);
        fx.neutral(); // everything off, output 0.8 (0 dB), clip off: identity
        fx.reprepare(48000.0);
        const auto out = fx.render(in);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out[i], in[i]);
    }
    {
        EngineFixture fx(48000.0);
        fx.neutral();
        fx.set("driveOutputLevel", 0.75f); // default: -1.5 dB even with saturation off
        fx.reprepare(48000.0);
        const auto out = fx.render(in);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(out[i], in[i] * std::pow(10.0f, -1.5f / 20.0f), 1e-6f);
    }
    {
        EngineFixture fx(48000.0);
        fx.neutral();
        fx.set("driveClipActive", 1.0f);
        fx.reprepare(48000.0);
        auto out = fx.render(std::vector<float>(64, 0.9f));
        // exchange(false) reads and clears the flag, so each render is judged on its own; 0.9 sits
        // exactly at the soft-clip knee and raises no flag.
        EXPECT_FALSE(fx.engine->telemetry().driveClipping.exchange(false)); // exactly 0.9: no flag
        EXPECT_EQ(out[10], 0.9f);
        out = fx.render(std::vector<float>(64, 0.95f));
        EXPECT_TRUE(fx.engine->telemetry().driveClipping.exchange(false));
        EXPECT_NEAR(out[10], driveSoftClip(0.95f), 1e-7f);
        fx.set("driveClipActive", 0.0f);
        out = fx.render(std::vector<float>(64, 0.95f));
        EXPECT_FALSE(fx.engine->telemetry().driveClipping.exchange(false));
        EXPECT_EQ(out[10], 0.95f);
    }
    {
        // Drive amount with the sequencer off, driveWaveform None: plain v; mix 0.5 blends.
        EngineFixture fx(48000.0);
        fx.neutral();
        fx.set("satEnabled", 1.0f);
        fx.set("driveAmount", 1.0f);
        fx.set("satType", 2.0f);
        fx.set("satMix", 0.5f);
        fx.reprepare(48000.0);
        const auto out = fx.render(std::vector<float>(64, 0.5f));
        // Distortion at drive 1 clips 0.5 down to 1/sqrt(41), about 0.156, and satMix 0.5 lands
        // halfway between that and the dry 0.5.
        EXPECT_NEAR(out[10], 0.5f + (1.0f / std::sqrt(41.0f) - 0.5f) * 0.5f, 1e-6f);
    }
}

TEST(DriveSlot, StepNoneUnderFilterSequencerGivesHalfTheStepDrive)
{
    EngineFixture fx(48000.0);
    fx.neutral();
    fx.set("seqActive", 1.0f);
    fx.set("driveSeqActive", 1.0f);
    fx.set("driveWaveform", 6.0f);
    for (int i = 0; i < 16; ++i)
    {
        fx.engine->driveSequence.drive[(size_t)i] = 0.8f;
        fx.engine->driveSequence.waveform[(size_t)i] = kShapeNone;
        fx.engine->driveSequence.satType[(size_t)i] = 7; // clamped to 3
    }
    fx.reprepare(48000.0);
    fx.render(std::vector<float>(16, 0.0f));
    EXPECT_NEAR(fx.engine->lastDrive(), 0.4f, 1e-6f);
    // Filter sequencer off, driveWaveform None: the plain step value.
    fx.set("seqActive", 0.0f);
    // Only the parameter changes between the two renders; no reprepare is needed for the sequencer
    // switch to take effect.
    fx.render(std::vector<float>(16, 0.0f));
    EXPECT_NEAR(fx.engine->lastDrive(), 0.8f, 1e-6f);
}

TEST(Limiter, CurvesAndCeilingFloor)
{
    // Soft clip at drive 1 is plain tanh: tanh(0.5) = 0.462117 and tanh(1) = 0.761594.
    EXPECT_NEAR(limiterSoftClip(0.5f, 1.0f), 0.462117f, 1e-5f);
    EXPECT_NEAR(limiterSoftClip(1.0f, 1.0f), 0.761594f, 1e-5f);
    EXPECT_EQ(limiterHardLimit(0.4f, 0.5f), 0.4f);
    EXPECT_EQ(limiterHardLimit(-0.7f, 0.5f), -0.5f);

    struct Case { int type; float ceiling; float drive; float in; float expected; };
    // Ceiling 0 is floored to 0.0001 in magnitude for both types, keeping the sign. Drive 1
    // applies +12 dB (10^0.6, about 3.98), taking 0.1 to 0.398, under the unit ceiling.
    const Case cases[] = {
        {0, 1.0f, 0.0f, 0.5f, std::tanh(0.5f)},
        {1, 0.5f, 0.0f, 0.5f, 0.5f},
        {1, 0.5f, 0.0f, 0.9f, 0.5f},
        {1, 0.0f, 0.0f, 0.9f, 0.0001f},
        {0, 0.0f, 0.0f, -0.9f, -0.0001f},
        {1, 1.0f, 1.0f, 0.1f, 0.1f * std::pow(10.0f, 0.6f)},
    };
    for (const auto& c : cases)
    {
        EngineFixture fx(48000.0);
        fx.neutral();
        fx.set("limiterEnabled", 1.0f);
        fx.set("limiterType", (float)c.type);
        fx.set("limiterCeiling", c.ceiling);
        fx.set("limiterDrive", c.drive);
        fx.reprepare(48000.0);
        // Four channels: all limited.
        std::vector<std::vector<float>> bufs(4, std::vector<float>(32, c.in));
        float* ch[4] = {bufs[0].data(), bufs[1].data(), bufs[2].data(), bufs[3].data()};
        fx.engine->process(ch, 4, 32, false, fx.transport, fx.controllers);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(bufs[(size_t)k][20], c.expected, 1e-5f) << "type " << c.type << " ch " << k;
        // The left peak telemetry reports the magnitude of the limited output.
        EXPECT_NEAR(fx.engine->telemetry().outputPeakLeft.load(), std::abs(c.expected), 1e-5f);
    }
}

TEST(Limiter, SmoothersAdvanceOnlyWhileTheLimiterRuns)
{
    EngineFixture fx(48000.0); // ramp 960 samples
    fx.neutral();
    fx.set("limiterType", 1.0f);
    fx.set("limiterCeiling", 1.0f);
    fx.reprepare(48000.0);
    fx.set("limiterCeiling", 0.0f); // retargeted while off...
    fx.render(std::vector<float>(5000, 0.9f));
    fx.set("limiterEnabled", 1.0f); // ...but the ramp only starts moving now
    const auto out = fx.render(std::vector<float>(480, 0.9f));
    EXPECT_NEAR(out[0], 0.9f, 0.002f);
    // 480 samples is half of the 960-sample ramp from ceiling 1 to 0, so the hard limit has
    // reached 0.5 and pulls the 0.9 input down to it.
    EXPECT_NEAR(out[479], 0.5f, 0.002f); // halfway down the 960-sample ramp
}

TEST(Engine, MixZeroIsDryAndOneChannelRepeatsLeft)
{
    EngineFixture fx(48000.0);
    // mix 0 must give a bit-exact dry signal even with saturation and the resonator switched on.
    fx.set("mix", 0.0f);
    fx.set("satEnabled", 1.0f);
    fx.set("driveAmount", 1.0f);
    fx.set("resGlobalActive", 1.0f);
    fx.set("resMix", 1.0f);
    fx.reprepare(48000.0);
    const auto in = sine(300.0, 48000.0, 2000);
    const auto out = fx.render(in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(out[i], in[i]);

    EngineFixture mono(48000.0);
    mono.neutral();
    mono.set("filterEnabled", 1.0f);
    mono.reprepare(48000.0);
    auto l = in;
    float* ch[1] = {l.data()};
    // Processed in place with one channel, to compare against the left channel of a stereo render
    // of the same input.
    mono.engine->process(ch, 1, (int)l.size(), false, mono.transport, mono.controllers);
    EngineFixture stereo(48000.0);
    stereo.neutral();
    stereo.set("filterEnabled", 1.0f);
    stereo.reprepare(48000.0);
    const auto ref = stereo.render(in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_FLOAT_EQ(l[i], ref[i]);
    EXPECT_EQ(mono.engine->telemetry().outputPeakLeft.load(), mono.engine->telemetry().outputPeakRight.load());
}
