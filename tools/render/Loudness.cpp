/*
 * Measures the peak and the integrated, gated loudness of up to two channels.
 * kWeightingCoefficients builds the two biquads of the weighting filter for any rate.
 * measureLevels runs each channel through the shelf and then the high-pass, and sums the squared
 * output into 100 ms steps. It groups four steps into overlapping 400 ms blocks and averages the
 * blocks that pass an absolute gate at -70, then a relative gate 10 below the absolute-gated
 * loudness. Empty input returns default figures, and input with no block above -70 returns with
 * only the peak set.
 */
#include "Loudness.h"

#include <cmath>
#include <vector>

namespace kestrum::render
{

KWeighting kWeightingCoefficients(double sampleRate)
{
    // The analogue prototypes behind the standard's 48 kHz table, so any rate gets the same curve.
    KWeighting k{};
    {
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        // Prewarping with K = tan(pi * f0 / fs) keeps the corner at f0 at every sample rate.
        const double K = std::tan(juce::MathConstants<double>::pi * f0 / sampleRate);
        const double vh = std::pow(10.0, gainDb / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + K / q + K * K;
        // The layout is b0, b1, b2, a1, a2, all divided by a0, matching Biquad::process, which
        // subtracts the last two terms.
        k.shelf[0] = (vh + vb * K / q + K * K) / a0;
        k.shelf[1] = 2.0 * (K * K - vh) / a0;
        k.shelf[2] = (vh - vb * K / q + K * K) / a0;
        k.shelf[3] = 2.0 * (K * K - 1.0) / a0;
        k.shelf[4] = (1.0 - K / q + K * K) / a0;
    }
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double K = std::tan(juce::MathConstants<double>::pi * f0 / sampleRate);
        const double a0 = 1.0 + K / q + K * K;
        // The numerator is fixed at 1, -2, 1, and only the denominator depends on the rate.
        k.highPass[0] = 1.0;
        k.highPass[1] = -2.0;
        k.highPass[2] = 1.0;
        k.highPass[3] = 2.0 * (K * K - 1.0) / a0;
        k.highPass[4] = (1.0 - K / q + K * K) / a0;
    }
    return k;
}

namespace
{

struct Biquad
{
    // Points into an array of the local KWeighting in measureLevels, which outlives both filters.
    const double* c;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double process(double x)
    {
        const double y = c[0] * x + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

double toLoudness(double meanSquare)
{
    // Converts a mean square to loudness. A mean square of 1 gives -0.691, and halving it lowers
    // the result by about 3.
    return -0.691 + 10.0 * std::log10(meanSquare);
}

} // namespace

LevelFigures measureLevels(const juce::AudioBuffer<float>& audio, double sampleRate)
{
    LevelFigures figures;
    const int total = audio.getNumSamples();
    const int channels = std::min(2, audio.getNumChannels());
    if (total == 0 || channels == 0 || sampleRate <= 0)
        return figures;

    const float peak = audio.getMagnitude(0, total);
    // The peak is the largest absolute sample over every channel, including any beyond the first
    // two. Silence maps to -120 dB rather than minus infinity.
    figures.peakDb = juce::Decibels::gainToDecibels(peak, -120.0f);

    // Mean square of the K-weighted signal summed over the channels, per 100 ms step.
    const auto k = kWeightingCoefficients(sampleRate);
    // At 48 kHz a step is 4800 samples. The slot count rounds up, so a trailing partial step gets
    // its own slot.
    const int step = std::max(1, (int)std::round(sampleRate * 0.1));
    std::vector<double> stepEnergy((size_t)((total + step - 1) / step), 0.0);
    for (int ch = 0; ch < channels; ++ch)
    {
        // Each channel gets fresh filter state, so one channel's tail never leaks into the next.
        // Channel energies are summed, not averaged.
        Biquad shelf{k.shelf}, highPass{k.highPass};
        const float* x = audio.getReadPointer(ch);
        for (int i = 0; i < total; ++i)
        {
            const double y = highPass.process(shelf.process(x[i]));
            stepEnergy[(size_t)(i / step)] += y * y;
        }
    }

    // 400 ms gating blocks overlapping by 75 %; a render shorter than one block is measured whole.
    std::vector<double> blocks;
    const int stepsPerBlock = 4;
    if ((int)stepEnergy.size() < stepsPerBlock || total < stepsPerBlock * step)
    {
        double sum = 0;
        for (auto e : stepEnergy)
            sum += e;
        // For a short render, dividing by the total sample count gives the mean square per sample
        // of the whole signal.
        blocks.push_back(sum / total);
    }
    else
    {
        // Blocks start one step apart, which gives the 75 % overlap. Ten full steps give 10 - 4 +
        // 1 = 7 blocks.
        for (size_t first = 0; first + stepsPerBlock <= stepEnergy.size(); ++first)
        {
            if ((int)(first + stepsPerBlock) * step > total)
                break; // the last partial step never completes a block
            double sum = 0;
            for (size_t s = first; s < first + stepsPerBlock; ++s)
                sum += stepEnergy[s];
            blocks.push_back(sum / (stepsPerBlock * step));
        }
    }

    auto gatedMean = [&](double threshold, int& count)
    {
        double sum = 0;
        count = 0;
        for (auto z : blocks)
            if (z > 0 && toLoudness(z) > threshold)
            {
                sum += z;
                ++count;
            }
        return count > 0 ? sum / count : 0.0;
    };
    int count = 0;
    const double absoluteMean = gatedMean(-70.0, count);
    if (count == 0)
        return figures;
    // The relative gate never drops below the absolute gate of -70.
    const double relativeGate = std::max(-70.0, toLoudness(absoluteMean) - 10.0);
    const double mean = gatedMean(relativeGate, count);
    // If no block passes the relative gate, the absolute-gated mean is reported instead.
    figures.loudness = count > 0 ? toLoudness(mean) : toLoudness(absoluteMean);
    figures.silent = false;
    return figures;
}

} // namespace kestrum::render
