#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace kestrum
{

constexpr int kEditorBaseWidth = 920;
constexpr int kEditorBaseHeight = 1050;

// Where the window scale chosen on the page is remembered between sessions.
juce::File getUiScaleFile();

// Window size for a scale, rounded half to even as the host sizes are fixed for the four steps.
juce::Rectangle<int> editorBoundsForScale(float scale);

// The stored scale when the file holds a number in 0.4..1.0; anything else means "ask the screen".
std::optional<float> readStoredUiScale(const juce::File& file);

// Largest step that fits the usable screen height, keeping some room for the host's chrome.
float uiScaleForScreenHeight(std::optional<int> userAreaHeight);

float initialUiScale(const juce::File& file);

// Nearest of 0.5, 0.65, 0.8, 1.0; ties and non-numbers keep the smaller step.
float snapUiScale(float requested);

bool writeUiScale(const juce::File& file, float step);

} // namespace kestrum
