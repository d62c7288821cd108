#pragma once

#include "RenderJob.h"

#include <atomic>

namespace kestrum::render
{

struct TourSummary
{
    juce::String error;
    int presets = 0;
    juce::File index;
};

using TourProgress = std::function<void(double fraction, const juce::String& preset)>;

// Renders the input (or the demo loop) through every factory preset into options.tourDir: the dry
// input, a WAV and a PNG per preset and index.html. Everything is made in a hidden folder inside
// the target first and moved in only when complete, so a failure leaves nothing behind and other
// files in the folder are never touched. Setting `cancel` stops after the current preset.
TourSummary runTour(const RenderOptions& options, const TourProgress& progress = {},
                    const std::atomic<bool>* cancel = nullptr);

// The --tour command: progress bar on a terminal, Ctrl-C stops cleanly; returns the exit code.
int runTourCommand(const RenderOptions& options);

} // namespace kestrum::render
