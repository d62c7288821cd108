/*
 * Computes the spectrogram grid in the constructor. It picks an FFT size from the sample rate,
 * builds a Blackman-Harris window and maps each logarithmic row to a span of FFT bins. For each
 * column it windows a slice of audio centred on that column's time, transforms up to two channels,
 * averages their power, and reduces each row's bins to one dB value. rowFrequency and frequencyRow
 * convert between row and Hz on the same log axis the edges use. Cells start at -200 dB, which is
 * what empty or silent input leaves.
 */
#include "FrequencyPicture.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace kestrum::render
{

Spectrogram::Spectrogram(const juce::AudioBuffer<float>& audio, double sampleRate, int columnCount,
                         int rowCount, float low, float high)
    : columns(std::max(1, columnCount)), rows(std::max(1, rowCount)), lowHz(low), highHz(high)
{
    // fftSize is derived from the order, so the FFT object and the buffer sizes always agree.
    const int order = fftOrderFor(sampleRate);
    fftSize = 1 << order;
    juce::dsp::FFT fft(order);
    std::vector<float> window((size_t)fftSize);
    double windowSum = 0;
    // Blackman-Harris: side lobes below -92 dB, so a loud tone does not smear over the quiet rows.
    for (int i = 0; i < fftSize; ++i)
    {
        const double w = juce::MathConstants<double>::twoPi * i / fftSize;
        window[(size_t)i] =
            (float)(0.35875 - 0.48829 * std::cos(w) + 0.14128 * std::cos(2 * w) - 0.01168 * std::cos(3 * w));
        windowSum += window[(size_t)i];
    }
    // A sine of amplitude A peaks at A * windowSum / 2 in its bin.
    const float scale = (float)(2.0 / windowSum);

    // Row edges in FFT bins.
    const int bins = fftSize / 2;
    const double binHz = sampleRate / fftSize;
    std::vector<double> edge((size_t)rows + 1), centre((size_t)rows);
    for (int r = 0; r <= rows; ++r)
        edge[(size_t)r] = highHz * std::pow((double)lowHz / highHz, (double)r / rows) / binHz;
    for (int r = 0; r < rows; ++r)
        centre[(size_t)r] = rowFrequency(r) / binHz;

    // The grid is stored row-major with row 0 first, matching the index used by dbAt.
    db.assign((size_t)(rows * columns), -200.0f);
    const int total = audio.getNumSamples();
    const int channels = std::min(2, audio.getNumChannels());
    if (total == 0 || channels == 0)
        return;
    // The buffer holds 2 * fftSize floats because the frequency-only transform works in place on
    // that many. Only the first bins + 1 results are read.
    std::vector<float> buffer((size_t)fftSize * 2), power((size_t)bins + 1);
    for (int c = 0; c < columns; ++c)
    {
        // Column c is centred at the fraction (c + 0.5) / columns of the signal. With 4 columns
        // over 48000 samples the centres are 6000, 18000, 30000 and 42000.
        const double centreSample = ((double)c + 0.5) / columns * total;
        // Windows stay inside the signal where they can, so its first and last samples are not read as
        // clicks.
        const int first = total > fftSize
                              ? juce::jlimit(0, total - fftSize, (int)std::floor(centreSample) - fftSize / 2)
                              : (int)std::floor(centreSample) - fftSize / 2;
        std::fill(power.begin(), power.end(), 0.0f);
        for (int ch = 0; ch < channels; ++ch)
        {
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            const float* x = audio.getReadPointer(ch);
            for (int i = 0; i < fftSize; ++i)
            {
                const int s = first + i;
                if (s >= 0 && s < total)
                    buffer[(size_t)i] = x[s] * window[(size_t)i];
            }
            // The second argument skips computing the negative-frequency half, which is never
            // read.
            fft.performFrequencyOnlyForwardTransform(buffer.data(), true);
            for (int k = 0; k <= bins; ++k)
            {
                const float m = buffer[(size_t)k] * scale;
                // Dividing by the channel count makes this the mean power of the channels, not
                // their sum.
                power[(size_t)k] += m * m / (float)channels;
            }
        }
        for (int r = 0; r < rows; ++r)
        {
            // Rows narrower than a bin interpolate between bins; wider rows take their loudest bin.
            const double lo = edge[(size_t)r + 1], hi = edge[(size_t)r];
            float p = 0.0f;
            if (hi - lo < 1.0)
            {
                // b is clamped to bins - 1, so the k + 1 read below stays inside power.
                const double b = juce::jlimit(0.0, (double)bins - 1.0, centre[(size_t)r]);
                const int k = (int)b;
                const float t = (float)(b - k);
                p = power[(size_t)k] + (power[(size_t)k + 1] - power[(size_t)k]) * t;
            }
            else
            {
                // Takes the bins whose index lies inside [lo, hi], clamped to the valid range
                // 0..bins.
                const int kLo = juce::jlimit(0, bins, (int)std::ceil(lo));
                const int kHi = juce::jlimit(0, bins, (int)std::floor(hi));
                for (int k = kLo; k <= kHi; ++k)
                    p = std::max(p, power[(size_t)k]);
            }
            // Power at or below 1e-20, which is -200 dB, is written as the -200 floor instead of
            // taking the log.
            db[(size_t)(r * columns + c)] = p > 1e-20f ? 10.0f * std::log10(p) : -200.0f;
        }
    }
}

int Spectrogram::fftOrderFor(double sampleRate)
{
    // Aims for 4096 points at 48 kHz, scaled with the rate and rounded to a power of two. 44.1 kHz
    // gives log2(3763) ≈ 11.9, so 4096 points, and 96 kHz gives 8192. The order is clamped to
    // 9..16, that is 512 to 65536 points.
    return juce::jlimit(9, 16, (int)std::round(std::log2(sampleRate * 4096.0 / 48000.0)));
}

float Spectrogram::rowFrequency(int row) const
{
    return highHz * std::pow(lowHz / highHz, ((float)row + 0.5f) / (float)rows);
}

float Spectrogram::frequencyRow(float hz) const
{
    // The inverse of rowFrequency: frequencyRow(rowFrequency(r)) returns r. hz must be positive
    // for the log. Frequencies outside lowHz..highHz give rows outside 0..rows.
    return (float)rows * std::log(highHz / hz) / std::log(highHz / lowHz) - 0.5f;
}

} // namespace kestrum::render
