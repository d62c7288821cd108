#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kestrum::render
{

// Level figures of a stereo render: sample peak and gated integrated loudness (ITU-R BS.1770).
struct LevelFigures
{
    float peakDb = -120.0f;   // dBFS; -120 for digital silence
    double loudness = -120.0; // LUFS; -120 when every block falls below the -70 LUFS gate
    bool silent = true;       // no block passed the absolute gate
};

LevelFigures measureLevels(const juce::AudioBuffer<float>& audio, double sampleRate);

// The two K-weighting biquads (high shelf, then high-pass) for a sample rate, as {b0, b1, b2, a1, a2}.
struct KWeighting
{
    double shelf[5];
    double highPass[5];
};
KWeighting kWeightingCoefficients(double sampleRate);

} // namespace kestrum::render
