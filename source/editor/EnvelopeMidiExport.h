#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

class KestrumAudioProcessor;

namespace kestrum
{

// What an envelope export reads, taken once when the request arrives so later edits don't leak in.
struct EnvelopeExportSnapshot
{
    std::array<float, 16> value{};
    std::array<int, 16> waveform{};
    std::array<bool, 16> merge{};
    int length = 16;
    int ccNumber = 74;
    float division = 8.0f;
    double tempo = 120.0;

    static EnvelopeExportSnapshot capture(KestrumAudioProcessor& processor, int instance);
};

constexpr int kExportTicksPerQuarter = 480;

// One loop of the step sequence as controller automation, 480 ticks per quarter note.
// randomValues are the held values of "Random" steps, each in -1..1.
juce::MidiFile renderEnvelopeMidi(const EnvelopeExportSnapshot& snapshot,
                                  const std::array<float, 16>& randomValues);

std::array<float, 16> drawExportRandomValues();

// The name proposed in the save dialog, on the desktop.
juce::File defaultEnvelopeExportFile(int instance);

// Forces the ".mid" extension (case-insensitive match keeps what the user typed).
juce::File withMidiExtension(const juce::File& chosen);

// True when adding the .mid extension lands on an existing file other than the one the user
// picked: the save dialog only asked about the picked one.
bool midiExportReplacesUnchosenFile(const juce::File& chosen);

// Replaces the target through a temporary file so a failed write never leaves a half file behind.
bool writeMidiFileReplacing(const juce::MidiFile& midi, const juce::File& target);

} // namespace kestrum
