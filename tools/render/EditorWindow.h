#pragma once

#include "RenderJob.h"

namespace kestrum::render
{

// Loads the plug-in with the preset, shows its editor in a desktop window and plays the input
// (or the demo loop) through it in real time, looping, until the window is closed.
// Returns an error message, or an empty string after a normal close.
juce::String showEditorWindow(const RenderOptions& options, const juce::String& presetDocument);

} // namespace kestrum::render
