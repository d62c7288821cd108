#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kestrum::render
{

// A short stereo drum-and-chord loop at the given tempo, synthesised so the main job needs no assets.
juce::AudioBuffer<float> makeDemoSignal(double sampleRate, double bpm, int bars = 4);

} // namespace kestrum::render
