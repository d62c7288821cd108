#pragma once

#include "Loudness.h"
#include "StepTimeline.h"

#include <juce_graphics/juce_graphics.h>

namespace kestrum::render
{

constexpr int kPictureWidth = 1200;
constexpr int kPictureHeight = 600;

// Where everything sits in the picture. The layout is the same for every render, so pictures of
// different presets can be flipped through and compared.
struct PictureLayout
{
    juce::Rectangle<int> header, barNumbers, inputWave, inputSpectrum, outputWave, outputSpectrum, steps,
        timeAxis, footer, legend;
    float lowHz = 20.0f;
    float highHz = 20000.0f;
    float floorDb = -100.0f; // bottom of the colour scale; 0 dBFS is the top
};

PictureLayout pictureLayout(double sampleRate);

struct PictureData
{
    const juce::AudioBuffer<float>* input = nullptr;
    const juce::AudioBuffer<float>* output = nullptr;
    double sampleRate = 48000.0;
    double bpm = 120.0;
    std::vector<StepLane> lanes;
    juce::String title;    // e.g. the preset's name
    juce::String subtitle; // e.g. the input and the render settings
    LevelFigures inputLevels, outputLevels;
};

// Spectrograms and waveforms of input and output, bars and seconds, and the sequencer steps.
juce::Image drawRenderPicture(const PictureData& data);

// Writes a PNG through a temporary file beside the target; returns an error message or empty.
juce::String writePng(const juce::Image& image, const juce::File& target);

} // namespace kestrum::render
