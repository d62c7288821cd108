#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <utility>
#include <vector>

namespace kestrum::render
{

struct RenderOptions
{
    juce::File plugin;
    juce::File input; // empty: the built-in demo signal
    juce::File output;
    juce::File midiOutput; // empty: controller output is discarded
    int blockSize = 512;
    double bpm = 120.0;
    bool playing = true;
    double demoSampleRate = 48000.0;
    std::vector<std::pair<juce::String, float>> parameters;
    juce::String preset; // "factory:<id>", "user:<name>" or a state document file
    bool listPresets = false;
    bool showGui = false;
};

// The embedded factory catalogue as "id  name  (category)" lines.
juce::String listFactoryPresets();

// The state document a --preset argument names, or an error message.
juce::String resolvePresetDocument(const juce::String& preset, juce::String& documentText);

// Parses the command line; returns an error message, or an empty string when the options are usable.
juce::String parseArguments(const juce::StringArray& args, RenderOptions& options, bool& showHelp);

juce::String usageText();

struct RenderSummary
{
    juce::String error;
    juce::int64 samples = 0;
    double sampleRate = 0.0;
    int midiEvents = 0;
    float peak = 0.0f;
};

using ProgressCallback = std::function<void(double fraction)>;

// Renders the input through the plug-in into a 24-bit WAV. On failure no output file is left behind.
RenderSummary runRender(const RenderOptions& options, const ProgressCallback& progress = {});

} // namespace kestrum::render
