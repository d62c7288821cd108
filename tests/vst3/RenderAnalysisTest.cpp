// The render host's measurements: loudness against the broadcast standard's reference cases, and the
// sequencer steps worked out from a state document.
#include "Loudness.h"
#include "StepTimeline.h"

#include <gtest/gtest.h>

using namespace kestrum::render;

namespace
{

// Stereo sine segments: {seconds, dBFS of the sine's peak, channels 1 (left only) or 2}.
juce::AudioBuffer<float> sineSegments(double rate, std::initializer_list<std::pair<double, double>> segments,
                                      double hz = 997.0, int channels = 2)
{
    // The total is the sum of each segment's rounded sample count: 0.25 s at 48 kHz gives 12000
    // samples, and 5 s gives 240000.
    int total = 0;
    for (const auto& s : segments)
        total += (int)std::round(s.first * rate);
    // The buffer always has two channels. With channels set to 1, only channel 0 is written and
    // the cleared right channel stays at zero, which is how the left-only case is built.
    juce::AudioBuffer<float> audio(2, total);
    audio.clear();
    int pos = 0;
    for (const auto& [seconds, db] : segments)
    {
        const int n = (int)std::round(seconds * rate);
        // Converts the segment's dBFS to a linear peak gain with a -200 dB floor; -23 dBFS gives
        // about 0.0708.
        const float a = juce::Decibels::decibelsToGain((float)db, -200.0f);
        for (int i = 0; i < n; ++i, ++pos)
        {
            // pos keeps counting across segments, so the sine's phase runs on unbroken and only
            // its amplitude steps at each boundary.
            const float v = a * (float)std::sin(juce::MathConstants<double>::twoPi * hz * pos / rate);
            for (int ch = 0; ch < channels; ++ch)
                audio.setSample(ch, pos, v);
        }
    }
    return audio;
}

} // namespace

// Both five-value tables are compared index by index, each to within 1e-8, with the index printed
// on failure.
TEST(Loudness, KWeightingMatchesThePublishedCoefficientsAt48k)
{
    const auto k = kWeightingCoefficients(48000.0);
    const double shelf[] = {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                            0.73248077421585};
    const double highPass[] = {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR(k.shelf[i], shelf[i], 1e-8) << "shelf " << i;
        EXPECT_NEAR(k.highPass[i], highPass[i], 1e-8) << "high-pass " << i;
    }
}

TEST(Loudness, ReferenceSignals)
{
    // Sine cases from the EBU loudness test set (Tech 3341), and the same at another rate and level.
    const struct
    {
        const char* name;
        double rate;
        juce::AudioBuffer<float> audio;
        double lufs;
        double tolerance;
    } cases[] = {
        {"stereo -23 dBFS", 48000.0, sineSegments(48000.0, {{5.0, -23.0}}), -23.0, 0.1},
        {"stereo -23 dBFS at 44.1 kHz", 44100.0, sineSegments(44100.0, {{5.0, -23.0}}), -23.0, 0.1},
        {"stereo -33 dBFS", 48000.0, sineSegments(48000.0, {{5.0, -33.0}}), -33.0, 0.1},
        {"left channel only", 48000.0, sineSegments(48000.0, {{5.0, -23.0}}, 997.0, 1), -26.01, 0.1},
        {"relative gate drops the quiet parts", 48000.0,
         sineSegments(48000.0, {{10.0, -36.0}, {60.0, -23.0}, {10.0, -36.0}}), -23.0, 0.1},
        {"absolute gate drops near-silence", 48000.0,
         sineSegments(48000.0, {{10.0, -72.0}, {10.0, -36.0}, {60.0, -23.0}, {10.0, -36.0}, {10.0, -72.0}}),
         -23.0, 0.1},
        {"shorter than one gating block", 48000.0, sineSegments(48000.0, {{0.25, -23.0}}), -23.0, 0.15},
    };
    // The left-only case expects -26.01: one channel carries half the stereo power, about 3 dB
    // less. The two gating cases surround 60 s at -23 with quieter or near-silent parts that must
    // not pull the result down. The 0.25 s case is shorter than a gating block, yet it must still
    // measure -23 within a looser 0.15.
    for (const auto& c : cases)
    {
        const auto levels = measureLevels(c.audio, c.rate);
        // None of these signals may be reported silent, or their loudness would not be meaningful.
        EXPECT_FALSE(levels.silent) << c.name;
        EXPECT_NEAR(levels.loudness, c.lufs, c.tolerance) << c.name;
    }

    // A -6 dBFS sine at 997 Hz has samples close enough to its crest that the measured peak lands
    // within 0.01 dB of -6.
    const auto loud = measureLevels(sineSegments(48000.0, {{1.0, -6.0}}), 48000.0);
    EXPECT_NEAR(loud.peakDb, -6.0, 0.01);

    juce::AudioBuffer<float> silence(2, 48000);
    silence.clear();
    const auto quiet = measureLevels(silence, 48000.0);
    EXPECT_TRUE(quiet.silent);
    // All-zero input reports a peak of exactly -120, a finite floor rather than minus infinity.
    EXPECT_EQ(quiet.peakDb, -120.0f);
    // A -80 dBFS tone lies below the absolute gate, so it is reported silent rather than given a
    // loudness.
    EXPECT_TRUE(measureLevels(sineSegments(48000.0, {{2.0, -80.0}}), 48000.0).silent)
        << "below the -70 LUFS gate";
}

namespace
{

// Builds a state document from "id=value" tokens plus raw sequencer XML. For example, "mix=0.5"
// becomes <Parameters><PARAM id="mix" value="0.5"/></Parameters>.
std::unique_ptr<juce::XmlElement> state(const juce::String& params, const juce::String& sequencers = {})
{
    juce::String xml = "<Parameters>";
    // Tokens are split on single spaces. The empty tokens produced by repeated spaces are skipped
    // so they create no PARAM.
    for (const auto& p : juce::StringArray::fromTokens(params, " ", ""))
        if (p.isNotEmpty())
            xml << "<PARAM id=\"" << p.upToFirstOccurrenceOf("=", false, false) << "\" value=\""
                << p.fromFirstOccurrenceOf("=", false, false) << "\"/>";
    xml << sequencers << "</Parameters>";
    // parseXML returns null for malformed text, and the test loop asserts against that before use.
    return juce::parseXML(xml);
}

// "step@startMs" for every cell of a lane, steps 1-based like the editor shows them.
juce::String cells(const StepLane& lane)
{
    juce::StringArray out;
    // Each cell becomes step+1, then "xN" when it spans N > 1 merged steps, then its start in
    // milliseconds rounded half up. A 0-based step 1 with count 2 starting at 0.125 s reads
    // "2x2@125".
    for (const auto& c : lane.cells)
        out.add(juce::String(c.step + 1) + (c.count > 1 ? "x" + juce::String(c.count) : juce::String()) +
                "@" + juce::String((int)std::floor(c.start * 1000.0 + 0.5)));
    return out.joinIntoString(" ");
}

// Lane names are joined by commas, and lanes that are not running are marked "(held)", so the
// stopped case reads "Filter(held),Resonator(held)".
juce::String lanes(const std::vector<StepLane>& all)
{
    juce::StringArray names;
    for (const auto& l : all)
        names.add(l.name + (l.running ? "" : "(held)"));
    return names.joinIntoString(",");
}

} // namespace

TEST(StepTimeline, StepsFollowTheClockRules)
{
    // 120 BPM, 48 kHz: 1/16 (index 11) is 125 ms, 1/4 (index 5) 500 ms.
    const TimelineSetup oneSecond{120.0, 48000.0, 48000, 512, true};
    // merge on step index 1 (shown as step 2) joins it with the following step into one cell of
    // count 2. That cell is "2x2@125", and step 3 gets no cell of its own.
    const juce::String mergeStep2 =
        R"(<StepSequencer length="4"><Step index="1" cutoff="0.5" merge="1"/></StepSequencer>)";

    // lane is the index of the lane whose cells are compared; -1 skips the cell check when no
    // lanes are expected.
    const struct
    {
        const char* name;
        std::unique_ptr<juce::XmlElement> doc;
        TimelineSetup setup;
        const char* lanes;
        int lane;
        const char* cells;
    } cases[] = {
        {"nothing switched on", state("mix=0.5"), oneSecond, "", -1, ""},
        {"filter, four steps of 1/16", state("seqActive=1 timeDivision=11", R"(<StepSequencer length="4"/>)"),
         oneSecond, "Filter", 0, "1@0 2@125 3@250 4@375 1@500 2@625 3@750 4@875"},
        {"merged steps form one cell", state("seqActive=1 timeDivision=11", mergeStep2), oneSecond, "Filter",
         0, "1@0 2x2@125 4@375 1@500 2x2@625 4@875"},
        {"default division is 1/8", state("seqActive=1", R"(<StepSequencer length="3"/>)"), oneSecond,
         "Filter", 0, "1@0 2@250 3@500 1@750"},
        {"tempo sets the step length",
         state("seqActive=1 timeDivision=5", R"(<StepSequencer length="16"/>)"),
         {60.0, 48000.0, 90000, 512, true},
         "Filter",
         0,
         "1@0 2@1000"},
        {"resonator follows the filter modulo its length",
         state("seqActive=1 resSeqActive=1 timeDivision=11",
               R"(<StepSequencer length="8"/><ResonatorSequencer length="3"/>)"),
         oneSecond, "Filter,Resonator", 1, "1@0 2@125 3@250 1@375 2@500 3@625 1@750 2@875"},
        {"drive follows the filter's step number beyond its own length",
         state("seqActive=1 driveSeqActive=1 timeDivision=11",
               R"(<StepSequencer length="8"/><DriveSequencer length="2"/>)"),
         oneSecond, "Filter,Drive", 1, "1@0 2@125 3@250 4@375 5@500 6@625 7@750 8@875"},
        {"drive on its own clock",
         state("driveSeqActive=1 timeDivision=11", R"(<DriveSequencer length="2"/>)"), oneSecond, "Drive", 0,
         "1@0 2@125 1@250 2@375 1@500 2@625 1@750 2@875"},
        {"freeze keeps its own length",
         state("seqActive=1 freezeSeqActive=1 timeDivision=5",
               R"(<StepSequencer length="16"/><FreezeSequencer length="1"/>)"),
         oneSecond, "Filter,Freeze", 1, "1@0 1@500"},
        {"stopped transport holds step 1",
         state("seqActive=1 resSeqActive=1 timeDivision=11", R"(<StepSequencer length="4"/>)"),
         {120.0, 48000.0, 48000, 512, false},
         "Filter(held),Resonator(held)",
         0,
         "1@0"},
        {"stopped with the filter off, the resonator plays its global settings",
         state("resSeqActive=1 timeDivision=11"),
         {120.0, 48000.0, 48000, 512, false},
         "",
         -1,
         ""},
        {"envelope with a target steps once per block",
         state("envSeqActive2=1 envTargetSatMix2=1 timeDivision=11", R"(<EnvelopeSequencer2 length="2"/>)"),
         oneSecond, "Env 2", 0, "1@0 2@117 1@245 2@373 1@491 2@619 1@747 2@875 1@992"},
        {"envelope swing: even steps long, odd steps short",
         state("envExternalOut=1 envSwing=1 timeDivision=5", R"(<EnvelopeSequencer length="4"/>)"),
         {120.0, 48000.0, 72000, 700, true},
         "Env 1",
         0,
         "1@0 2@656 3@992"},
        {"follower envelopes and envelopes without a target have no steps",
         state("envExternalOut=1 envSourceMode=1 envSeqActive3=1"), oneSecond, "", -1, ""},
    };
    // In the envelope case, each change appears at the start of the 512-sample block holding the
    // 125 ms boundary. 125 ms falls in block 11, which starts at 11 × 512 / 48000 ≈ 117 ms, and
    // 250 ms falls in block 23, at ≈ 245 ms. The swing case does the same with 700-sample blocks:
    // 45 × 700 / 48000 ≈ 656 ms.
    for (const auto& c : cases)
    {
        ASSERT_NE(c.doc, nullptr) << c.name;
        const auto result = computeStepLanes(*c.doc, c.setup);
        EXPECT_EQ(lanes(result), c.lanes) << c.name;
        // Cells are checked only when the lane index exists in the result, so a missing lane fails
        // on the name list alone instead of indexing out of range.
        if (c.lane >= 0 && c.lane < (int)result.size())
            EXPECT_EQ(cells(result[(size_t)c.lane]), c.cells) << c.name;
    }
}

TEST(StepTimeline, CellsCarryTheStepValuesAndTheSharedRate)
{
    // Sequencer steps are 0-based in the document. The freeze step sets only index 1, so its index
    // 0 keeps whatever the lane uses when no step is given.
    const auto doc = state(
        "seqActive=1 freezeSeqActive=1 timeDivision=11",
        R"(<StepSequencer length="2"><Step index="0" cutoff="0.25"/><Step index="1" cutoff="0.75"/></StepSequencer>)"
        R"(<FreezeSequencer length="2"><FreezeStep i="1" wet="0.5" reverse="1"/></FreezeSequencer>)");
    // 12000 samples at 48 kHz is 0.25 s, two 125 ms cells of 1/16 at 120 BPM.
    const auto result = computeStepLanes(*doc, {120.0, 48000.0, 12000, 512, true});
    ASSERT_EQ(result.size(), 2u);
    ASSERT_EQ(result[0].cells.size(), 2u);
    EXPECT_FLOAT_EQ(result[0].cells[0].value, 0.25f);
    EXPECT_FLOAT_EQ(result[0].cells[1].value, 0.75f);
    // The freeze lane's value for step 1 comes from its wet attribute, and the reverse flag
    // follows the step, not the lane.
    EXPECT_FLOAT_EQ(result[1].cells[1].value, 0.5f);
    EXPECT_FALSE(result[1].cells[0].reverse);
    EXPECT_TRUE(result[1].cells[1].reverse);
    EXPECT_EQ(result[0].rate, "1/16 = 125 ms");
    // The last cell ends exactly at the end of the render, 0.25 s, rather than at a full step
    // beyond it.
    EXPECT_DOUBLE_EQ(result[0].cells.back().end, 0.25);
}
