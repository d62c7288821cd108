#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kestrum::render
{

// One run of a sequencer over a step, or over a group of merged steps.
struct StepCell
{
    double start = 0.0; // seconds
    double end = 0.0;
    int step = 0;       // first step of the group, 0-based
    int count = 1;      // steps in the group
    float value = 0.0f; // the lane's main step value (cutoff, drive, wet, mix or envelope value)
    bool reverse = false;
};

struct StepLane
{
    juce::String name;   // "Filter", "Drive", "Freeze", "Resonator", "Env 1" …
    juce::String detail; // length, e.g. "8 steps"
    bool running = true; // false: switched on but held (transport stopped)
    std::vector<StepCell> cells;
    juce::String rate; // the step length all sequencers share, e.g. "1/16 = 125 ms"
};

struct TimelineSetup
{
    double bpm = 120.0;
    double sampleRate = 48000.0;
    juce::int64 samples = 0;
    int blockSize = 512;
    bool playing = true;
};

// When each active sequencer was on which step. A host sees only audio, MIDI and parameters, so
// the steps are worked out from the plug-in's saved state (switches, division, lengths, merges)
// and the render's tempo, with the plug-in's clock rules: all sequencers start at step 0 when the
// transport starts and step at the global division; the filter sequencer leads the drive and
// resonator sequencers while it runs; envelopes step once per block with swing.
std::vector<StepLane> computeStepLanes(const juce::XmlElement& state, const TimelineSetup& setup);

// Step length in seconds for a time-division index at a tempo.
double stepSeconds(int timeDivision, double bpm);

juce::String timeDivisionLabel(int timeDivision);

} // namespace kestrum::render
