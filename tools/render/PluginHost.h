#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace kestrum::render
{

// Tempo and transport as a DAW would report them; the position advances with each block.
class SimulatedPlayHead : public juce::AudioPlayHead
{
public:
    double bpm = 120.0;
    bool playing = true;
    double sampleRate = 44100.0;
    juce::int64 samplePosition = 0;

    juce::Optional<PositionInfo> getPosition() const override;
};

struct LoadResult
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

// Loads a VST3 bundle through JUCE's VST3 host. Must run on the message thread.
LoadResult loadVst3(const juce::File& bundle, double sampleRate, int blockSize);

// Loads an LV2 bundle through JUCE's LV2 host. Must run on the message thread.
LoadResult loadLv2(const juce::File& bundle, double sampleRate, int blockSize);

// Loads a .lv2 bundle as LV2 and anything else as VST3.
LoadResult loadPlugin(const juce::File& bundle, double sampleRate, int blockSize);

// The hosted parameter whose string identifier matches.
juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& id);

// Converts a raw value (number, choice index or 0/1) to the hosted parameter's normalised value.
float rawToNormalised(const juce::AudioProcessorParameter& parameter, float raw);

// Restores a state document into a hosted Kestrum as its own state block. Each host wraps the
// plug-in's block in its own form: JUCE's VST3 host in an XML envelope, its LV2 host in an
// LV2 state (Turtle) whose one property holds the block. Empty text does nothing.
void applyStateDocument(juce::AudioPluginInstance& plugin, const juce::String& document);

// The hosted Kestrum's state document, unwrapped from that form; null if it cannot be read.
std::unique_ptr<juce::XmlElement> readStateDocument(juce::AudioPluginInstance& plugin);

} // namespace kestrum::render
