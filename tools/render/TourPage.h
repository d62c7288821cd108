#pragma once

#include "Loudness.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kestrum::render
{

struct TourEntry
{
    juce::String id, name, category, description;
    juce::String wavFile, pngFile; // names inside the tour folder
    LevelFigures levels;
};

struct TourHeader
{
    juce::String inputName; // "drums.wav" or "demo loop"
    juce::String subtitle;  // length, rate, tempo
    juce::String dryWavFile;
    LevelFigures dryLevels;
    juce::String created; // when the tour was made
};

// The tour's index.html: one self-contained page (no fonts, scripts or styles from anywhere else),
// the dry input first, then the presets grouped by category in catalogue order.
juce::String makeTourPage(const TourHeader& header, const std::vector<TourEntry>& entries);

} // namespace kestrum::render
