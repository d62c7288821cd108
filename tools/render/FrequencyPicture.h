#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace kestrum::render
{

// Short-time spectrum of a stereo signal on a pixel grid: one column per time slice, one row per
// band on a logarithmic frequency axis (row 0 is the top, the highest frequency). Values are dBFS
// on a sine scale: a full-scale sine reads 0 dB at its frequency. Left and right are averaged in
// power so that opposite-phase content does not vanish.
class Spectrogram
{
public:
    Spectrogram(const juce::AudioBuffer<float>& audio, double sampleRate, int columns, int rows, float lowHz,
                float highHz);

    int getColumns() const { return columns; }
    int getRows() const { return rows; }
    float dbAt(int column, int row) const { return db[(size_t)(row * columns + column)]; }

    // The frequency at the centre of a row, and the (fractional) row of a frequency.
    float rowFrequency(int row) const;
    float frequencyRow(float hz) const;

    int getFftSize() const { return fftSize; }

    // About 85 ms per window at any rate; the tapered window keeps drum hits sharp and bass lines apart.
    static int fftOrderFor(double sampleRate);

private:
    int columns, rows;
    float lowHz, highHz;
    int fftSize = 2048;
    std::vector<float> db;
};

} // namespace kestrum::render
