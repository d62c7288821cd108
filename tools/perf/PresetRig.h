#pragma once

#include "PluginProcessor.h"

#include "engine/RandomGenerator.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kestrum::perf
{

// Seeded stereo pink noise (Paul Kellet's filter on white noise) under a slow gate, so followers,
// freezes and decays see onsets and silences. The same seed and rate always give the same samples.
class NoiseSource
{
public:
    NoiseSource(double sampleRate, std::int64_t seed);
    void fill(float* left, float* right, int numSamples) noexcept;

private:
    struct Pink
    {
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
        float next(float white) noexcept;
    };
    RandomGenerator whiteL, whiteR;
    Pink pinkL, pinkR;
    double sampleRate;
    std::int64_t position = 0;
};

// A play head with a fixed tempo and a transport that the caller switches between blocks.
class RigPlayHead : public juce::AudioPlayHead
{
public:
    double bpm = 120.0;
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(playing);
        info.setBpm(bpm);
        return info;
    }
};

// One processor with a preset loaded through the state document, fixed random seeds and a play head,
// as a host would run it. Used by the benchmark and the sound guard.
class PresetRig
{
public:
    PresetRig();
    ~PresetRig();

    // "factory:<id>" from the embedded catalogue; returns an error message or an empty string.
    juce::String loadPreset(const juce::String& presetId);

    // Sets a parameter to its raw value (0..1, a choice index or a switch).
    void setRaw(const juce::String& parameterId, float raw);

    // Fixes every random generator of the engine, then prepares like a host's prepareToPlay.
    void prepare(double sampleRate, int maxBlockSize);

    // One block in place; MIDI output is appended to midi.
    void process(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    KestrumAudioProcessor& processor() noexcept { return *plugin; }
    kestrum::Engine& engine() noexcept { return plugin->getEngine(); }
    RigPlayHead playHead;

private:
    std::unique_ptr<KestrumAudioProcessor> plugin;
};

struct FactoryPreset
{
    juce::String id; // "factory:<id>"
    juce::String name;
};

// The embedded factory catalogue in catalogue order.
std::vector<FactoryPreset> factoryPresets();

// Switches every module on with moving sequencers, envelopes on targets and the limiter on:
// the heaviest path through the engine. resonatorModel picks the resonator model.
void enableEveryModule(PresetRig& rig, int resonatorModel);

} // namespace kestrum::perf
