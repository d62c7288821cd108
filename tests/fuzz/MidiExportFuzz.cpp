// The envelope export for any snapshot, including values no page would send: NaN and infinite
// steps, tempo and division, lengths and controllers far out of range.
#include "editor/EnvelopeMidiExport.h"
#include "fuzz/FuzzSupport.h"

#include <cmath>

using namespace kestrum::fuzz;

KESTRUM_FUZZ_TARGET("midi_export", fuzzMidiExport)
{
    ByteReader in(data, size);
    kestrum::EnvelopeExportSnapshot s;
    for (size_t i = 0; i < 16; ++i)
    {
        s.value[i] = in.raw<float>();
        s.waveform[i] = in.raw<std::int8_t>();
        s.merge[i] = (in.byte() & 1) != 0;
    }
    s.length = in.raw<std::int32_t>();
    s.ccNumber = in.raw<std::int32_t>();
    s.division = in.raw<float>();
    s.tempo = in.raw<double>();
    std::array<float, 16> randomValues{};
    for (auto& v : randomValues)
        v = in.raw<float>();

    const auto midi = kestrum::renderEnvelopeMidi(s, randomValues);

    // Written and read back as a file, the export is one track of controller values on channel 1.
    juce::MemoryOutputStream out;
    if (!midi.writeTo(out, 1))
        fail("the export cannot be written");
    juce::MemoryInputStream back(out.getData(), out.getDataSize(), false);
    juce::MidiFile file;
    if (!file.readFrom(back) || file.getNumTracks() != 1)
        fail("the written export does not read back as one track");

    const int n = juce::jlimit(1, 16, s.length);
    const int cc = juce::jlimit(0, 127, s.ccNumber);
    const auto* track = file.getTrack(0);
    double lastTime = 0.0;
    int controllers = 0;
    for (const auto* event : *track)
    {
        const auto& m = event->message;
        if (m.getTimeStamp() < lastTime)
            fail("events out of order");
        lastTime = m.getTimeStamp();
        if (m.isController())
        {
            ++controllers;
            if (m.getChannel() != 1 || m.getControllerNumber() != cc || m.getControllerValue() > 127)
                fail("a controller event with the wrong channel, number or value");
        }
        else if (m.isTempoMetaEvent())
        {
            // The host tempo as far as three bytes of microseconds can carry it; 120 BPM when unknown.
            const double expected = !std::isfinite(s.tempo) || s.tempo < 1.0
                                        ? 500000.0
                                        : juce::jlimit(1.0, 16777215.0, std::round(60000000.0 / s.tempo));
            const double written = std::round(m.getTempoSecondsPerQuarterNote() * 1.0e6);
            if (!juce::exactlyEqual(written, expected))
                fail("the tempo is not the host's", juce::String(written) + " for " + juce::String(s.tempo));
        }
        else if (!m.isEndOfTrackMetaEvent())
        {
            fail("an unexpected event in the export", m.getDescription());
        }
    }
    // At most one value per resolution tick of each step ("1/1" has 1920 ticks in steps of 16).
    if (controllers > n * 121)
        fail("more controller events than the steps have room for", juce::String(controllers));
    if (lastTime > n * 1920.0 + 1.0)
        fail("the export is longer than its steps", juce::String(lastTime));
}
