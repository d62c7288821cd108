// The --png picture of known signals, read back from its pixels: energy must sit at the rows of the
// frequencies that are there, and the step strip must follow the sequencer.
#include "RenderPicture.h"
#include "RenderProcess.h"

#include <gtest/gtest.h>

using namespace kestrum::render;
using kestrum::test::runRenderHost;
using kestrum::test::writeTestWav;

namespace
{

// The same rate is used to write the test WAVs and to compute pictureLayout, so the reader's
// layout is the one for 48 kHz input.
constexpr double rate = 48000.0;

// Reads levels back from a picture through its own colour legend.
class PictureReader
{
public:
    // Samples the legend's centre column from top to bottom, so scale index 0 is the top colour.
    explicit PictureReader(const juce::File& png)
        : image(juce::ImageFileFormat::loadFrom(png)), layout(pictureLayout(rate))
    {
        const auto& legend = layout.legend;
        for (int y = legend.getY(); y < legend.getBottom(); ++y)
            scale.push_back(image.getPixelAt(legend.getCentreX(), y));
    }

    bool valid() const { return image.isValid() && !scale.empty(); }

    // The dB level the legend gives to the pixel's colour; grid lines and labels, whose colours are
    // not on the scale, read as the floor.
    float dbAt(int x, int y) const
    {
        // Finds the legend colour nearest by squared RGB distance. A closer match replaces the
        // current one only when strictly nearer, so ties keep the upper legend entry.
        const auto c = image.getPixelAt(x, y);
        size_t best = 0;
        int bestDistance = std::numeric_limits<int>::max();
        for (size_t i = 0; i < scale.size(); ++i)
        {
            const int dr = c.getRed() - scale[i].getRed(), dg = c.getGreen() - scale[i].getGreen(),
                      db = c.getBlue() - scale[i].getBlue();
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestDistance)
            {
                bestDistance = d;
                best = i;
            }
        }
        // 3 × 12 × 12 = 432 allows an average of 12 per channel. Anything farther is not taken as
        // a legend colour.
        if (bestDistance > 3 * 12 * 12)
            return layout.floorDb;
        // Maps the index linearly: the top entry reads 0 dB, the bottom reads floorDb, and the
        // middle reads half of floorDb.
        return layout.floorDb * (float)best / (float)(scale.size() - 1);
    }

    // Independent of the drawing code: rows run logarithmically from the top (high) to the bottom (low).
    int rowOf(const juce::Rectangle<int>& area, double hz) const
    {
        // The fraction is 0 at highHz, the top row, and reaches 1 at lowHz. A frequency at the
        // geometric mean of the two lands on the middle row.
        const double fraction = std::log(layout.highHz / hz) / std::log((double)layout.highHz / layout.lowHz);
        return area.getY() + (int)std::floor(fraction * area.getHeight());
    }

    int columnOf(const juce::Rectangle<int>& area, double seconds, double duration) const
    {
        // A time's share of the duration becomes the same share of the width: 0.5 s of a 4 s
        // render is one eighth across.
        return area.getX() + (int)std::floor(seconds / duration * area.getWidth());
    }

    // Loudest level within two rows of a frequency.
    float levelNear(const juce::Rectangle<int>& area, int x, double hz) const
    {
        const int row = rowOf(area, hz);
        float best = -1000.0f;
        // Scans up to five rows around the frequency's row, clamped to the area. If all five lie
        // outside it, the loop does not run and -1000 is returned.
        for (int y = std::max(area.getY(), row - 2); y <= std::min(area.getBottom() - 1, row + 2); ++y)
            best = std::max(best, dbAt(x, y));
        return best;
    }

    int loudestRow(const juce::Rectangle<int>& area, int x) const
    {
        // Each row is compared with the best found so far by strict greater-than, so equal levels
        // keep the topmost row.
        int row = area.getY();
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (dbAt(x, y) > dbAt(x, row))
                row = y;
        return row;
    }

    juce::Image image;
    PictureLayout layout;
    std::vector<juce::Colour> scale;
};

// The destructor removes the whole temporary folder, the PNG included, so the picture must be read
// while the Rendered object is alive.
struct Rendered
{
    juce::File dir;
    juce::File png;
    juce::String output;
    int exitCode = -1;

    ~Rendered() { dir.deleteRecursively(); }
};

std::unique_ptr<Rendered> renderPicture(const juce::AudioBuffer<float>& input, juce::StringArray args)
{
    auto r = std::make_unique<Rendered>();
    r->dir = juce::File::createTempFile("kestrum-picture-test");
    r->dir.createDirectory();
    const auto in = r->dir.getChildFile("in.wav");
    r->png = r->dir.getChildFile("picture.png");
    // EXPECT rather than ASSERT because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(writeTestWav(in, input, rate));
    // The input WAV comes first as a positional argument, then the output WAV and the PNG path.
    args.insert(0, in.getFullPathName());
    args.addArray(
        {"-o", r->dir.getChildFile("out.wav").getFullPathName(), "--png", r->png.getFullPathName()});
    const auto result = runRenderHost(args);
    r->exitCode = result.exitCode;
    r->output = result.output;
    return r;
}

// phaseAt returns the phase in radians at a time in seconds, so sweeps can pass an integrated
// phase. The sample count truncates: 4 s gives 192000.
juce::AudioBuffer<float> sine(double seconds, const std::function<double(double)>& phaseAt, float amplitude)
{
    juce::AudioBuffer<float> audio(2, (int)(seconds * rate));
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const float v = amplitude * (float)std::sin(phaseAt(i / rate));
        audio.setSample(0, i, v);
        audio.setSample(1, i, v);
    }
    return audio;
}

} // namespace

TEST(RenderPicture, SineSweepThroughInitLightsTheRowOfItsFrequency)
{
    // Exponential sweep from 100 Hz to 10 kHz over 4 s at -6 dBFS.
    const double f0 = 100.0, f1 = 10000.0, length = 4.0, k = std::log(f1 / f0);
    // k = ln 100 ≈ 4.605, so at t = 2 s the frequency is 100 × e^(4.605 × 0.5) = 1000 Hz.
    auto frequency = [&](double t) { return f0 * std::exp(k * t / length); };
    // The phase is the integral of 2π times that frequency, so the sweep has no jumps and its
    // instantaneous pitch is frequency(t). An amplitude of 0.5 is about -6 dBFS.
    const auto sweep = sine(
        length,
        [&](double t)
        { return juce::MathConstants<double>::twoPi * f0 * length / k * (std::exp(k * t / length) - 1.0); },
        0.5f);
    const auto r = renderPicture(sweep, {"--preset", "factory:init"});
    ASSERT_EQ(r->exitCode, 0) << r->output;

    const PictureReader picture(r->png);
    ASSERT_TRUE(picture.valid());
    EXPECT_EQ(picture.image.getWidth(), 1200);
    EXPECT_EQ(picture.image.getHeight(), 600);
    for (const auto& area : {picture.layout.inputSpectrum, picture.layout.outputSpectrum})
        for (double t : {0.5, 1.5, 2.5, 3.5})
        {
            const double hz = frequency(t);
            const int x = picture.columnOf(area, t, length);
            const auto where = "at " + std::to_string(t) + " s, " + std::to_string((int)hz) +
                               " Hz, rows from " + std::to_string(area.getY());
            // The brightest row in the column must sit within three rows of where the logarithmic
            // scale puts the sweep's frequency.
            EXPECT_NEAR(picture.loudestRow(area, x), picture.rowOf(area, hz), 3) << where;
            // Init's low-pass shaves the top of the output a little.
            EXPECT_GT(picture.levelNear(area, x, hz), area == picture.layout.inputSpectrum ? -15.0f : -30.0f)
                << where;
            EXPECT_LT(picture.levelNear(area, x, hz / 4.0), -60.0f) << where << ", two octaves below";
            // At 3.5 s the sweep is about 5623 Hz and its third harmonic about 16.9 kHz. All four
            // sample times pass this limit, so the third harmonic is checked at each.
            if (hz * 3.0 < 20000.0)
            {
                EXPECT_LT(picture.levelNear(area, x, hz * 3.0), -60.0f) << where << ", its third harmonic";
            }
        }
}

TEST(RenderPicture, SteadyToneThroughABowedResonatorGainsOddHarmonics)
{
    // The bowed model's loop saturates: a pure 220 Hz tone comes out with its odd harmonics added.
    const double hz = 220.0, length = 3.0;
    const auto tone = sine(
        length, [&](double t) { return juce::MathConstants<double>::twoPi * hz * t; }, 0.5f);
    const auto r = renderPicture(tone, {"--preset", "factory:bowed-halo"});
    ASSERT_EQ(r->exitCode, 0) << r->output;

    const PictureReader picture(r->png);
    ASSERT_TRUE(picture.valid());
    const auto& in = picture.layout.inputSpectrum;
    const auto& out = picture.layout.outputSpectrum;
    for (double t : {0.75, 1.5, 2.25})
    {
        const int x = picture.columnOf(in, t, length);
        const auto when = "at " + std::to_string(t) + " s";
        // An amplitude of 0.5 is about -6.02 dBFS, so the input row must read within 3 dB of -6.
        EXPECT_NEAR(picture.levelNear(in, x, hz), -6.0f, 3.0f) << when << ": the tone itself";
        EXPECT_GT(picture.levelNear(out, x, hz), -20.0f) << when;
        for (double harmonic : {3.0, 5.0, 7.0})
        {
            // The input sets the baseline: if the analysis showed harmonics on a pure tone, the
            // output check would prove nothing.
            EXPECT_LT(picture.levelNear(in, x, hz * harmonic), -90.0f)
                << when << ": a pure tone has no harmonics";
            EXPECT_GT(picture.levelNear(out, x, hz * harmonic), -80.0f) << when << ": harmonic " << harmonic;
        }
        EXPECT_LT(picture.levelNear(out, x, 8000.0), -90.0f) << when << ": nothing up high";
        EXPECT_LT(picture.levelNear(out, x, 50.0), -90.0f) << when << ": nothing down low";
    }
}

TEST(RenderPicture, StepStripFollowsTheFilterSequencer)
{
    // Four quarter-note steps at 120 BPM (500 ms each) with rising cutoffs: each cell's bar is as
    // tall as its step's cutoff, and the cells change where the steps do.
    auto dir = juce::File::createTempFile("kestrum-steps");
    dir.createDirectory();
    const auto preset = dir.getChildFile("steps.xml");
    preset.replaceWithText(
        R"(<Parameters><PARAM id="seqActive" value="1"/><PARAM id="timeDivision" value="5"/>)"
        R"(<StepSequencer length="4"><Step index="0" cutoff="0.2"/><Step index="1" cutoff="0.4"/>)"
        R"(<Step index="2" cutoff="0.6"/><Step index="3" cutoff="0.8"/></StepSequencer></Parameters>)");
    // 2 s holds exactly four 500 ms steps, one pass through the sequence.
    const double length = 2.0;
    const auto tone = sine(
        length, [](double t) { return juce::MathConstants<double>::twoPi * 440.0 * t; }, 0.25f);
    const auto r = renderPicture(tone, {"--preset", preset.getFullPathName()});
    // The preset folder can go once the host has exited; the render's own folder lives until r is
    // destroyed.
    dir.deleteRecursively();
    ASSERT_EQ(r->exitCode, 0) << r->output;

    const PictureReader picture(r->png);
    ASSERT_TRUE(picture.valid());
    const auto& strip = picture.layout.steps;
    const int laneHeight = std::min(26, strip.getHeight()); // one lane
    // Counts the lane's pixels whose green exceeds 120 and divides by laneHeight - 1. With a
    // 26-row lane, 15 lit rows give 15 / 25 = 0.6.
    auto barHeight = [&](double t)
    {
        const int x = picture.columnOf(strip, t, length);
        int filled = 0;
        for (int y = strip.getY(); y < strip.getY() + laneHeight; ++y)
            filled += picture.image.getPixelAt(x, y).getGreen() > 120 ? 1 : 0;
        return (float)filled / (float)(laneHeight - 1);
    };
    const struct
    {
        double t;
        float cutoff;
    } cells[] = {{0.1, 0.2f},  {0.45, 0.2f}, {0.55, 0.4f}, {0.95, 0.4f},
                 {1.05, 0.6f}, {1.45, 0.6f}, {1.55, 0.8f}, {1.98, 0.8f}};
    // Sample times sit 50 ms either side of each 0.5 s change, and 1.98 stays inside the 2 s
    // render. The 0.08 tolerance is about two rows of a 26-row lane.
    for (const auto& c : cells)
        EXPECT_NEAR(barHeight(c.t), c.cutoff, 0.08f) << "at " << c.t << " s";
}

TEST(RenderPicture, PictureIntoAMissingFolderFailsBeforeRendering)
{
    auto dir = juce::File::createTempFile("kestrum-png");
    dir.createDirectory();
    const auto wav = dir.getChildFile("out.wav");
    // No input file is given; the run must fail only because the PNG folder does not exist.
    const auto r = runRenderHost(
        {"-o", wav.getFullPathName(), "--png", dir.getChildFile("no/such/x.png").getFullPathName()});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.output.contains("cannot write")) << r.output;
    EXPECT_EQ(r.output.trim().indexOfChar('\n'), -1) << r.output;
    // A missing WAV shows the PNG path was rejected before any audio was written.
    EXPECT_FALSE(wav.exists());
    dir.deleteRecursively();
}
