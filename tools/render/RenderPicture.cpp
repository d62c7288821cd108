/*
 * Paints a one-image summary of a render and saves it as PNG. pictureLayout fixes every region
 * from a sample rate, and drawRenderPicture fills a PictureData's input and output buffers into
 * that layout in a fixed order: header text, waveforms, spectrograms, then the frequency grid, bar
 * lines, step lanes, seconds axis, colour legend and footer drawn over them. Spectrogram panels
 * and the legend are written pixel by pixel through BitmapData, while everything else goes through
 * one Graphics. Both share the same 256-entry colour table. writePng stores the finished image
 * through a temporary file so the target is only replaced once the PNG is fully written.
 */
#include "RenderPicture.h"

#include "FrequencyPicture.h"

#include <array>
#include <cmath>

namespace kestrum::render
{

namespace
{

// Palette for the page; waveform panels are filled with panel, and input and output keep their own
// colours in waves, labels and header figures.
const juce::Colour background{0xff050c07};
const juce::Colour panel{0xff000000};
const juce::Colour text{0xffc9dcc9};
const juce::Colour dimText{0xff7f9a82};
const juce::Colour inputColour{0xff8fc3e8};
const juce::Colour outputColour{0xffe98a45};

// The plug-in's own module colours, so the strip reads like the editor.
juce::Colour laneColour(const juce::String& name)
{
    // Any lane name other than these four gets the last colour.
    if (name == "Filter")
        return juce::Colour(0xff69c46d);
    if (name == "Drive")
        return juce::Colour(0xffff7a45);
    if (name == "Freeze")
        return juce::Colour(0xff5bb8ff);
    if (name == "Resonator")
        return juce::Colour(0xff4fd1c1);
    return juce::Colour(0xff9c6fff);
}

// A dark-to-bright colour scale that stays readable in grey and for common colour blindness.
std::array<juce::PixelRGB, 256> colourScale()
{
    // Evenly spaced gradient stops, darkest first; index 0 of the table is the darkest colour and
    // 255 the brightest.
    static const juce::uint32 stops[] = {0xff000004, 0xff1b0c41, 0xff4a0c6b, 0xff781c6d, 0xffa52c60,
                                         0xffcf4446, 0xffed6925, 0xfffb9b06, 0xfff7d13d, 0xfffcffa4};
    juce::ColourGradient gradient;
    // Stop i sits at position i/(n-1), so with ten stops they fall at 0, 1/9, 2/9 … 1.
    const int n = (int)std::size(stops);
    for (int i = 0; i < n; ++i)
        gradient.addColour((double)i / (n - 1), juce::Colour(stops[i]));
    std::array<juce::PixelRGB, 256> lut{};
    // Samples the gradient at 256 evenly spaced points so later lookups are a single array index.
    for (int i = 0; i < 256; ++i)
    {
        const auto c = gradient.getColourAtPosition(i / 255.0);
        lut[(size_t)i].setARGB(255, c.getRed(), c.getGreen(), c.getBlue());
    }
    return lut;
}

juce::String minus(juce::String s)
{
    // Swaps every ASCII hyphen for the typographic minus sign U+2212, so "-12.5" prints as
    // "−12.5".
    return s.replace("-", juce::String::charToString((juce::juce_wchar)0x2212));
}

juce::String formatDb(double value, int decimals = 1)
{
    return minus(juce::String(value, decimals));
}

juce::String signedDb(double value)
{
    // Values that would round to ±0.0 at one decimal print as a plain "0.0" rather than "+0.0" or
    // "−0.0"; 3.24 gives "+3.2" and −1.5 gives "−1.5".
    if (std::abs(value) < 0.05)
        return "0.0";
    return (value > 0 ? "+" : "") + formatDb(value);
}

juce::String frequencyLabel(int hz)
{
    // Integer thousands: 2000 gives "2k" and 500 gives "500"; the grid marks are whole thousands
    // above 1 kHz.
    return hz >= 1000 ? juce::String(hz / 1000) + "k" : juce::String(hz);
}

juce::String secondsLabel(double seconds, double tick)
{
    // From a minute up with whole-second ticks the label is m:ss, e.g. 75 s gives "1:15".
    if (seconds >= 60.0 && tick >= 1.0)
        return juce::String((int)(seconds / 60.0)) + ":" +
               juce::String((int)std::fmod(seconds, 60.0)).paddedLeft('0', 2);
    // Ticks under 0.25 s get two decimals, under 1 s one, else none. The " s" unit only appears on
    // the label at zero, the one value below half a tick.
    const int decimals = tick < 1.0 ? (tick < 0.25 ? 2 : 1) : 0;
    return juce::String(seconds, decimals) + (seconds < tick * 0.5 ? " s" : "");
}

float xOf(const juce::Rectangle<int>& r, double seconds, double duration)
{
    // Linear time-to-pixel mapping: 0 s is the left edge and duration the right edge.
    return (float)r.getX() + (float)(seconds / duration) * (float)r.getWidth();
}

void drawWave(juce::Graphics& g, const juce::Rectangle<int>& r, const juce::AudioBuffer<float>& audio,
              juce::Colour colour)
{
    g.setColour(panel);
    g.fillRect(r);
    const int total = audio.getNumSamples();
    // At most the first two channels are drawn.
    const int channels = std::min(2, audio.getNumChannels());
    const float mid = (float)r.getCentreY(), half = (float)r.getHeight() * 0.5f - 1.0f;
    g.setColour(colour.withAlpha(0.15f));
    g.drawHorizontalLine(r.getCentreY(), (float)r.getX(), (float)r.getRight());
    if (total == 0 || channels == 0)
        return;
    // Each pixel column covers samples [a, b); e.g. 48000 samples across 100 px gives a = 480·x
    // and b = a + 480.
    for (int x = 0; x < r.getWidth(); ++x)
    {
        const int a = (int)((juce::int64)x * total / r.getWidth());
        // When there are fewer samples than pixels, b is forced to a + 1 so every column reads at
        // least one sample.
        const int b = std::max(a + 1, (int)((juce::int64)(x + 1) * total / r.getWidth()));
        // lo and hi start at zero, so the peak line always reaches the centre even for an
        // all-positive or all-negative block.
        float lo = 0.0f, hi = 0.0f;
        double sum = 0.0;
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax(audio.getReadPointer(ch, a), b - a);
            lo = std::min(lo, range.getStart());
            hi = std::max(hi, range.getEnd());
            // Squares each channel's RMS so the combined level below is the root of their mean
            // square.
            sum += (double)audio.getRMSLevel(ch, a, b - a) * audio.getRMSLevel(ch, a, b - a);
        }
        const float rms = (float)std::sqrt(sum / channels);
        const float px = (float)(r.getX() + x);
        g.setColour(colour.withAlpha(0.55f));
        // The faint line is the min/max envelope, clamped to full scale.
        g.drawVerticalLine((int)px, mid - juce::jlimit(0.0f, 1.0f, hi) * half,
                           mid - juce::jlimit(-1.0f, 0.0f, lo) * half + 1.0f);
        g.setColour(colour);
        // The solid, symmetric line over it is the RMS level.
        g.drawVerticalLine((int)px, mid - juce::jmin(1.0f, rms) * half,
                           mid + juce::jmin(1.0f, rms) * half + 1.0f);
    }
}

void drawSpectrum(juce::Image& image, const juce::Rectangle<int>& r, const juce::AudioBuffer<float>& audio,
                  double sampleRate, const PictureLayout& layout, const std::array<juce::PixelRGB, 256>& lut)
{
    // The spectrogram is built at the panel's own pixel size, so each (x, y) has exactly one dB
    // value.
    const Spectrogram spectrum(audio, sampleRate, r.getWidth(), r.getHeight(), layout.lowHz, layout.highHz);
    juce::Image::BitmapData pixels(image, r.getX(), r.getY(), r.getWidth(), r.getHeight(),
                                   juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < r.getHeight(); ++y)
        for (int x = 0; x < r.getWidth(); ++x)
        {
            // Maps dB linearly onto the colour table: 0 dB gives 1 (brightest), floorDb gives 0,
            // anything below the floor is clamped. With a −90 dB floor, −45 dB lands at index 128.
            const float t = juce::jlimit(0.0f, 1.0f, 1.0f - spectrum.dbAt(x, y) / layout.floorDb);
            const auto& c = lut[(size_t)juce::roundToInt(t * 255.0f)];
            pixels.setPixelColour(x, y, juce::Colour(c.getRed(), c.getGreen(), c.getBlue()));
        }
}

void drawCornerLabel(juce::Graphics& g, const juce::Rectangle<int>& r, const juce::String& label,
                     juce::Colour colour)
{
    g.setFont(juce::FontOptions(11.0f, juce::Font::bold));
    // The badge is as wide as the text plus 10 px of padding.
    const int w = juce::GlyphArrangement::getStringWidthInt(g.getCurrentFont(), label) + 10;
    const juce::Rectangle<int> box(r.getX() + 4, r.getY() + 4, w, 15);
    g.setColour(juce::Colours::black.withAlpha(0.6f));
    g.fillRoundedRectangle(box.toFloat(), 3.0f);
    g.setColour(colour);
    g.drawText(label, box, juce::Justification::centred, false);
}

double niceTick(double duration, double pixels, double minSpacing)
{
    // Candidate tick spacings in seconds, smallest first.
    static const double steps[] = {0.05, 0.1, 0.2, 0.25, 0.5, 1,   2,    5,   10,
                                   15,   30,  60,  120,  300, 600, 1800, 3600};
    // Returns the first step whose spacing is at least minSpacing pixels. For 8 s across 1000 px
    // with 64 px minimum, 0.5 s gives 62.5 px and 1 s gives 125 px, so 1 s wins. If none fits,
    // 3600 is returned.
    for (auto s : steps)
        if (s / duration * pixels >= minSpacing)
            return s;
    return 3600;
}

} // namespace

PictureLayout pictureLayout(double sampleRate)
{
    PictureLayout l;
    // Every timed row shares the same left and right edges so waves, spectra, bars and steps line
    // up in time.
    const int left = 64, right = kPictureWidth - 110;
    auto row = [&](int top, int height) { return juce::Rectangle<int>(left, top, right - left, height); };
    // Rows are stacked top to bottom: header, bar numbers, input wave, input spectrum, output
    // wave, output spectrum, step strip, time axis, footer.
    l.header = {0, 0, kPictureWidth, 38};
    l.barNumbers = row(38, 14);
    l.inputWave = row(52, 40);
    l.inputSpectrum = row(93, 168);
    l.outputWave = row(268, 40);
    l.outputSpectrum = row(309, 168);
    l.steps = row(484, 78);
    l.timeAxis = row(563, 16);
    l.footer = {0, 582, kPictureWidth, 18};
    // The legend sits just right of the rows and spans from the top of the input spectrum to the
    // bottom of the output spectrum.
    l.legend = {right + 14, l.inputSpectrum.getY(), 14,
                l.outputSpectrum.getBottom() - l.inputSpectrum.getY()};
    // The top of the frequency scale is 20 kHz or Nyquist, whichever is lower; at 32 kHz it is 16
    // kHz. lowHz and floorDb keep PictureLayout's defaults.
    l.highHz = (float)std::min(20000.0, sampleRate * 0.5);
    return l;
}

juce::Image drawRenderPicture(const PictureData& data)
{
    const auto layout = pictureLayout(data.sampleRate);
    juce::Image image(juce::Image::RGB, kPictureWidth, kPictureHeight, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.fillAll(background);

    const auto& input = *data.input;
    const auto& output = *data.output;
    // Time is measured on the output length. The small floor keeps an empty output from dividing
    // by zero in every x position.
    const double duration = std::max(1e-6, (double)output.getNumSamples() / data.sampleRate);
    const auto lut = colourScale();

    // Header: what was rendered, and how peak and loudness moved.
    const auto header = layout.header.reduced(14, 4);
    g.setColour(text);
    g.setFont(juce::FontOptions(17.0f, juce::Font::bold));
    g.drawText(data.title, header.withHeight(19), juce::Justification::topLeft, true);
    g.setColour(dimText);
    g.setFont(juce::FontOptions(12.0f));
    g.drawText(data.subtitle, header.withTrimmedTop(19).withWidth(header.getWidth() / 2 + 100),
               juce::Justification::topLeft, true);
    {
        const auto& in = data.inputLevels;
        const auto& out = data.outputLevels;
        // E.g. "peak −1.0 dBFS (+3.2 dB)": the output peak, then its change from the input.
        juce::String peak =
            "peak " + formatDb(out.peakDb) + " dBFS (" + signedDb(out.peakDb - in.peakDb) + " dB)";
        juce::String loud =
            out.silent
                ? juce::String("loudness: silent")
                : "loudness " + formatDb(out.loudness) + " LUFS" +
                      (in.silent ? juce::String() : " (" + signedDb(out.loudness - in.loudness) + " LU)");
        g.setColour(outputColour);
        g.setFont(juce::FontOptions(12.5f, juce::Font::bold));
        g.drawText(peak, header.withHeight(17), juce::Justification::topRight, false);
        g.drawText(loud, header.withTrimmedTop(17), juce::Justification::topRight, false);
    }

    drawWave(g, layout.inputWave, input, inputColour);
    drawWave(g, layout.outputWave, output, outputColour);
    // Spectrograms are written after the waves; the grid and bar lines below are drawn later so
    // they lie on top of these pixels.
    drawSpectrum(image, layout.inputSpectrum, input, data.sampleRate, layout, lut);
    drawSpectrum(image, layout.outputSpectrum, output, data.sampleRate, layout, lut);

    // Frequency grid and labels.
    g.setFont(juce::FontOptions(10.5f));
    static const int marks[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
    for (const auto& area : {layout.inputSpectrum, layout.outputSpectrum})
    {
        const float rows = (float)area.getHeight();
        for (auto hz : marks)
        {
            if ((float)hz < layout.lowHz || (float)hz > layout.highHz)
                continue;
            // Log frequency axis: highHz is the top row and lowHz the bottom. For 20 Hz to 20 kHz,
            // 632 Hz sits halfway down.
            const float y = (float)area.getY() + rows * std::log(layout.highHz / (float)hz) /
                                                     std::log(layout.highHz / layout.lowHz);
            // Decade lines are drawn brighter than the others.
            const bool decade = hz == 100 || hz == 1000 || hz == 10000;
            g.setColour(juce::Colours::white.withAlpha(decade ? 0.22f : 0.09f));
            g.drawHorizontalLine(juce::jlimit(area.getY(), area.getBottom() - 1, (int)y), (float)area.getX(),
                                 (float)area.getRight());
            g.setColour(dimText);
            // Only the lowest mark carries the unit, and each label is clamped so it stays beside
            // its panel.
            g.drawText(frequencyLabel(hz) + (hz == marks[0] ? " Hz" : ""),
                       juce::Rectangle<float>(4.0f, y - 6.0f, (float)area.getX() - 9.0f, 12.0f)
                           .withY(juce::jlimit((float)area.getY() - 1.0f, (float)area.getBottom() - 11.0f,
                                               y - 6.0f)),
                       juce::Justification::centredRight, false);
        }
    }

    // Bars at the render tempo (4/4), across everything that has a time axis.
    const double bar = 240.0 / std::max(1.0, data.bpm);
    // A 4/4 bar is 240/bpm seconds, e.g. 2 s at 120 BPM, so 8 s of output gives 4 bars. The bpm is
    // floored at 1 so the bar length stays finite.
    const int bars = (int)std::ceil(duration / bar - 1e-9);
    const double barPixels = bar / duration * layout.inputWave.getWidth();
    // Thins numbers to one per 26 px and lines to one per 4 px. With bars 5 px wide, every 6th bar
    // is numbered and every bar gets a line.
    const int labelEvery = std::max(1, (int)std::ceil(26.0 / std::max(1e-6, barPixels)));
    const int lineEvery = std::max(1, (int)std::ceil(4.0 / std::max(1e-6, barPixels)));
    const juce::Rectangle<int> barArea(layout.inputWave.getX(), layout.inputWave.getY(),
                                       layout.inputWave.getWidth(),
                                       layout.steps.getBottom() - layout.inputWave.getY());
    g.setFont(juce::FontOptions(10.5f));
    // The loop includes b == bars so a closing line is drawn at the end. Numbers stop at bars - 1
    // so none sits past the last bar.
    for (int b = 0; b <= bars; ++b)
    {
        const float x = xOf(layout.inputWave, b * bar, duration);
        if (x > (float)layout.inputWave.getRight())
            break;
        if (b % lineEvery == 0)
        {
            g.setColour(juce::Colours::white.withAlpha(0.16f));
            for (const auto& area : {layout.inputWave, layout.inputSpectrum, layout.outputWave,
                                     layout.outputSpectrum, layout.steps})
                g.drawVerticalLine((int)x, (float)area.getY(), (float)area.getBottom());
        }
        if (b % labelEvery == 0 && b < bars)
        {
            g.setColour(dimText);
            // Bars are numbered from 1.
            g.drawText(juce::String(b + 1),
                       juce::Rectangle<float>(x + 3.0f, (float)layout.barNumbers.getY(), 40.0f, 13.0f),
                       juce::Justification::centredLeft, false);
        }
    }
    g.setColour(dimText);
    g.drawText("bar", juce::Rectangle<int>(4, layout.barNumbers.getY(), layout.barNumbers.getX() - 9, 13),
               juce::Justification::centredRight, false);
    juce::ignoreUnused(barArea);

    drawCornerLabel(g, layout.inputWave, "INPUT", inputColour);
    drawCornerLabel(g, layout.outputWave, "OUTPUT", outputColour);

    // Step strip: one lane per running sequencer.
    const auto strip = layout.steps;
    g.setColour(panel);
    g.fillRect(strip);
    g.setColour(dimText);
    g.setFont(juce::FontOptions(10.5f));
    if (data.lanes.empty())
    {
        g.drawText("no step sequencer running", strip, juce::Justification::centred, false);
    }
    else
    {
        const int laneCount = (int)data.lanes.size();
        // Lanes share the strip up to 26 px each: three lanes fill 78 px, four get 19.5 px.
        const float laneHeight = std::min(26.0f, (float)strip.getHeight() / (float)laneCount);
        for (int i = 0; i < laneCount; ++i)
        {
            const auto& lane = data.lanes[(size_t)i];
            const auto colour = laneColour(lane.name);
            const juce::Rectangle<float> row((float)strip.getX(), (float)strip.getY() + i * laneHeight,
                                             (float)strip.getWidth(), laneHeight - 1.0f);
            g.setColour(colour);
            g.setFont(juce::FontOptions(std::min(11.0f, laneHeight - 1.0f), juce::Font::bold));
            g.drawText(lane.name,
                       juce::Rectangle<float>(2.0f, row.getY(), (float)strip.getX() - 7.0f, row.getHeight()),
                       juce::Justification::centredRight, true);
            for (const auto& cell : lane.cells)
            {
                const float x0 = xOf(strip, cell.start, duration), x1 = xOf(strip, cell.end, duration);
                const auto box =
                    juce::Rectangle<float>(x0, row.getY(), std::max(1.0f, x1 - x0 - 1.0f), row.getHeight());
                // Lanes that are not running are drawn dimmer, and their detail text gets ",
                // held".
                g.setColour(colour.withAlpha(lane.running ? 0.18f : 0.08f));
                g.fillRect(box);
                const float v = juce::jlimit(0.0f, 1.0f, cell.value);
                g.setColour(colour.withAlpha(lane.running ? 0.75f : 0.35f));
                // The filled part grows from the bottom with the step value; 0.25 trims the top 75
                // %.
                g.fillRect(box.withTrimmedTop(box.getHeight() * (1.0f - v)));
                // Step numbers (1-based, as the editor shows them) where they fit; ◂ marks a reversed grain.
                const auto label = juce::String(cell.step + 1) +
                                   (cell.reverse ? juce::String::fromUTF8("\xe2\x97\x82") : juce::String());
                g.setFont(juce::FontOptions(std::min(10.5f, laneHeight - 2.0f)));
                // Step numbers are drawn only when the lane is at least 9 px tall and the text
                // plus 4 px fits inside the cell.
                if (laneHeight >= 9.0f &&
                    (float)juce::GlyphArrangement::getStringWidthInt(g.getCurrentFont(), label) + 4.0f <=
                        box.getWidth())
                {
                    g.setColour(juce::Colours::white.withAlpha(0.9f));
                    g.drawText(label, box.reduced(2.0f, 0.0f), juce::Justification::centredLeft, false);
                }
            }
            g.setColour(colour);
            g.setFont(juce::FontOptions(std::min(10.5f, laneHeight - 1.0f)));
            g.drawText(lane.running ? lane.detail : lane.detail + ", held",
                       juce::Rectangle<float>(row.getRight() + 8.0f, row.getY(),
                                              (float)kPictureWidth - row.getRight() - 10.0f, row.getHeight()),
                       juce::Justification::centredLeft, true);
        }
    }

    // Seconds along the bottom.
    const double tick = niceTick(duration, layout.timeAxis.getWidth(), 64.0);
    g.setFont(juce::FontOptions(10.5f));
    // Ticks run from 0 up to the duration, with a small tolerance so a tick exactly at the end is
    // kept.
    for (int k = 0;; ++k)
    {
        const double t = k * tick;
        if (t > duration + 1e-9)
            break;
        const float x = xOf(layout.timeAxis, t, duration);
        g.setColour(dimText.withAlpha(0.8f));
        g.drawVerticalLine((int)x, (float)layout.timeAxis.getY(), (float)layout.timeAxis.getY() + 4.0f);
        const auto label = secondsLabel(t, tick);
        const float w = 60.0f;
        // Labels are 60 px wide, centred on their tick but clamped inside the axis. The first one
        // is left-aligned so "0 s" starts at the edge.
        const float lx = juce::jlimit((float)layout.timeAxis.getX() - 4.0f,
                                      (float)layout.timeAxis.getRight() - w, x - w * 0.5f);
        g.drawText(label, juce::Rectangle<float>(lx, (float)layout.timeAxis.getY() + 3.0f, w, 13.0f),
                   k == 0 ? juce::Justification::centredLeft : juce::Justification::centred, false);
    }

    // Colour scale legend.
    {
        const auto scale = layout.legend;
        juce::Image::BitmapData pixels(image, scale.getX(), scale.getY(), scale.getWidth(), scale.getHeight(),
                                       juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < scale.getHeight(); ++y)
        {
            // The top row takes table index 255 and the bottom row index 0, matching the
            // spectrogram's bright-is-loud scale.
            const auto& c =
                lut[(size_t)juce::roundToInt(255.0f * (1.0f - (float)y / (float)(scale.getHeight() - 1)))];
            for (int x = 0; x < scale.getWidth(); ++x)
                pixels.setPixelColour(x, y, juce::Colour(c.getRed(), c.getGreen(), c.getBlue()));
        }
    }
    g.setColour(dimText);
    g.setFont(juce::FontOptions(10.5f));
    // Marks every 20 dB from 0 down to floorDb, placed at the same fraction of the height as the
    // dB-to-colour mapping above.
    for (int dbMark = 0; dbMark >= (int)layout.floorDb; dbMark -= 20)
    {
        const float y =
            (float)layout.legend.getY() + (float)layout.legend.getHeight() * (float)dbMark / layout.floorDb;
        // The bottom mark is pulled up one pixel so it stays inside the legend.
        g.drawHorizontalLine((int)juce::jmin(y, (float)layout.legend.getBottom() - 1),
                             (float)layout.legend.getRight(), (float)layout.legend.getRight() + 4.0f);
        g.drawText(minus(juce::String(dbMark)),
                   juce::Rectangle<float>((float)layout.legend.getRight() + 6.0f, y - 6.0f, 40.0f, 12.0f),
                   juce::Justification::centredLeft, false);
    }
    g.setColour(text);
    g.setFont(juce::FontOptions(10.5f, juce::Font::bold));
    g.drawText("dBFS", juce::Rectangle<int>(layout.legend.getX() - 6, layout.legend.getY() - 16, 50, 13),
               juce::Justification::centredLeft, false);

    // Footer: how to read the strip honestly.
    g.setColour(dimText.withAlpha(0.85f));
    g.setFont(juce::FontOptions(10.5f));
    // Only the first lane's rate is named in the footer.
    const auto stepRate = data.lanes.empty() ? juce::String() : " of " + data.lanes.front().rate;
    g.drawText("Steps" + stepRate +
                   ": worked out from the tempo and the sequencer settings in the plug-in's saved state "
                   "(numbers are steps, bar height is the step value). Spectrum: " +
                   juce::String(1 << Spectrogram::fftOrderFor(data.sampleRate)) +
                   "-point FFT, Blackman-Harris window, left and right averaged.",
               layout.footer.reduced(14, 0), juce::Justification::centredLeft, true);
    return image;
}

juce::String writePng(const juce::Image& image, const juce::File& target)
{
    // Fails early with a readable message when the folder is missing, rather than a bare write
    // failure.
    if (!target.getParentDirectory().isDirectory())
        return "cannot write " + target.getFullPathName() + ": folder does not exist";
    // Writing goes to a temporary file next to the target, so a failed write leaves any existing
    // target untouched.
    juce::TemporaryFile temp(target);
    {
        // The inner scope closes the stream before the temporary file replaces the target.
        juce::FileOutputStream out(temp.getFile());
        juce::PNGImageFormat png;
        if (!out.openedOk() || !png.writeImageToStream(image, out))
            return "cannot write " + target.getFullPathName();
    }
    if (!temp.overwriteTargetFileWithTemporary())
        return "cannot replace " + target.getFullPathName();
    // An empty string means success.
    return {};
}

} // namespace kestrum::render
