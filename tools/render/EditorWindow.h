#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kestrum::render
{

// Loads the plug-in and shows its editor in a desktop window until the window is closed.
// Returns an error message, or an empty string after a normal close.
juce::String showEditorWindow(const juce::File& bundle, const juce::String& presetDocument);

} // namespace kestrum::render
