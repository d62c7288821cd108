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
    bool logAutomation = false; // --gui: print gestures and value changes as the host sees them
    bool reportTime = false; // --time: print the processor's CPU time and real-time factor
    juce::File picture; // empty: no PNG
    juce::File tourDir; // set: render every factory preset into this folder
};

// The embedded factory catalogue as "id  name  (category)" lines.
juce::String listFactoryPresets();

// The state document a --preset argument names, or an error message.
juce::String resolvePresetDocument(const juce::String& preset, juce::String& documentText);

// The program's arguments as text; an error message when one is not valid UTF-8 (the framework's
// strings would read past the end of it), else an empty string.
juce::String readCommandLine(int argc, const char* const* argv, juce::StringArray& args);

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
    double processCpuSeconds = 0.0; // CPU time spent inside processBlock
};

using ProgressCallback = std::function<void(double fraction)>;

// Renders the input through the plug-in into a 24-bit WAV. On failure no output file is left behind.
RenderSummary runRender(const RenderOptions& options, const ProgressCallback& progress = {});

// The input file the options name, or the demo loop, as stereo audio.
juce::String loadInputAudio(const RenderOptions& options, juce::AudioBuffer<float>& audio,
                            double& sampleRate);

struct PluginRender
{
    juce::String error;
    juce::AudioBuffer<float> audio;
    juce::MidiMessageSequence midi;
    // The plug-in's state document after the preset and the --param values.
    std::unique_ptr<juce::XmlElement> state;
    double processCpuSeconds = 0.0; // CPU time of this thread inside processBlock, start-up left out

};

// Plays the input through a freshly loaded plug-in with the preset document and --param values applied.
PluginRender renderThroughPlugin(const RenderOptions& options, const juce::AudioBuffer<float>& input,
                                 double sampleRate, const juce::String& presetDocument,
                                 const ProgressCallback& progress = {});

// Writes a 24-bit WAV through a temporary file beside the target.
juce::String writeWav(const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate);

// "drums.wav · 8.00 s at 48 kHz · 120 BPM": what a picture or a tour page says about a render.
juce::String renderSubtitle(const RenderOptions& options, const juce::AudioBuffer<float>& input,
                            double sampleRate);

// The embedded factory catalogue: id, name, category, author, description and xml per entry.
juce::var factoryCatalogue();

} // namespace kestrum::render
