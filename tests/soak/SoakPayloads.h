#pragma once

#include <juce_core/juce_core.h>

#include <random>

class KestrumAudioProcessor;

namespace kestrum::soak
{

// Payloads for page events: what the page would send for that event, or something it never
// would (wrong types, missing or absurd fields, no object at all).
class SoakPayloads
{
public:
    SoakPayloads(KestrumAudioProcessor& processor, std::mt19937_64& random);

    juce::var valid(const juce::String& eventName);
    juce::var invalid(const juce::String& eventName);

    // Names the preset actions and page events share, so saves land on existing presets.
    juce::String presetName();
    juce::String presetId();

private:
    juce::var stepPayload(const juce::String& eventName);
    juce::var oddValue();
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); }
    int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
    bool coin() { return integer(0, 1) == 1; }

    KestrumAudioProcessor& processor;
    std::mt19937_64& random;
};

} // namespace kestrum::soak
