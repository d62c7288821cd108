/*
 * Turns one envelope's step sequence into a one-track MIDI file of controller events. capture
 * copies the steps, length, CC number, time division and host tempo into a snapshot.
 * renderEnvelopeMidi walks every step in ticks, evaluates the shape of the step's merged run, and
 * adds a controller event whenever the 0..127 value changes. The remaining helpers propose a file
 * name, force the .mid extension and write through writeFileReplacing.
 */
#include "editor/EnvelopeMidiExport.h"

#include "FileReplacement.h"

#include "PluginProcessor.h"

#include <cmath>

namespace kestrum
{

// Each field is a separate atomic load, so the snapshot is a set of single reads, not one instant.
// If the timeDivision parameter is missing, division keeps its default.
EnvelopeExportSnapshot EnvelopeExportSnapshot::capture(KestrumAudioProcessor& processor, int instance)
{
    EnvelopeExportSnapshot s;
    const auto& steps = processor.getEngine().envelopes[(size_t)instance].steps;
    for (size_t i = 0; i < 16; ++i)
    {
        s.value[i] = steps.value[i].load();
        s.waveform[i] = steps.waveform[i].load();
        s.merge[i] = steps.merge[i].load();
    }
    s.length = steps.length.load();
    s.ccNumber = processor.getEngine().envelopes[(size_t)instance].ccNumber.load();
    if (auto* division = processor.getValueTreeState().getRawParameterValue("timeDivision"))
        s.division = division->load();
    s.tempo = processor.getTelemetry().hostTempo.load();
    return s;
}

namespace
{

int roundHalfAway(double v)
{
    return (int)std::round(v);
}

// p is the position 0..1 across a merged run, and each listed case returns a value in -1..1. For
// example, the triangle gives 1 - 4*0.25 = 0 at p 0.25. Waveform 6 stays flat, while 5 and any
// unlisted value return the step's drawn random value.
float exportShape(int waveform, float p, float randomValue)
{
    constexpr float twoPi = 6.28318530717958647692f;
    switch (waveform)
    {
    case 0:
        return std::sin(twoPi * p);
    case 1:
        return 1.0f - 4.0f * std::abs(p - 0.5f);
    case 2:
        return 2.0f * p - 1.0f;
    case 3:
        return 1.0f - 2.0f * p;
    case 4:
        return p < 0.5f ? 1.0f : -1.0f;
    case 6:
        return 0.0f;
    default:
        return randomValue;
    }
}

} // namespace

juce::MidiFile renderEnvelopeMidi(const EnvelopeExportSnapshot& snapshot,
                                  const std::array<float, 16>& randomValues)
{
    const int n = juce::jlimit(1, 16, snapshot.length);
    const int cc = juce::jlimit(0, 127, snapshot.ccNumber);
    // Clamped before the conversion: a NaN or huge raw value has no integer to round to.
    const int d = std::isfinite(snapshot.division)
                      ? roundHalfAway(juce::jlimit(0.0, (double)(kNumTimeDivisions - 1), (double)snapshot.division))
                      : 0;
    // The step length is kTimeDivMult times four quarters times 480 ticks. For example, a
    // multiplier of 0.0625 would give 0.0625 * 4 * 480 = 120 ticks per step.
    const double stepTicks = kTimeDivMult[(size_t)d] * 4.0 * kExportTicksPerQuarter;
    const int stepTicksInt = roundHalfAway(stepTicks);
    // Samples at most about 120 points per step. With 480-tick steps the loop moves 4 ticks at a
    // time, and any step under 240 ticks is sampled on every tick.
    const int resolution = std::max(1, (int)(stepTicks / 120.0));
    const int totalTicks = roundHalfAway(n * stepTicks);
    // The tempo event carries three bytes of microseconds: tempos below 3.6 BPM take the longest
    // it can hold rather than wrapping around; an unknown tempo is 120 BPM.
    const int usPerQuarter = !std::isfinite(snapshot.tempo) || snapshot.tempo < 1.0
                                 ? 500000
                                 : roundHalfAway(juce::jlimit(1.0, 16777215.0, 60000000.0 / snapshot.tempo));

    juce::MidiMessageSequence sequence;
    sequence.addEvent(juce::MidiMessage::tempoMetaEvent(usPerQuarter), 0.0);

    // Starting at -1 forces an event on the first sample. After that, events follow only changes
    // of the quantised value, including changes across step boundaries.
    int last = -1;
    for (int s = 0; s < n; ++s)
    {
        // A merge flag joins a step to the next; the last step in use never wraps onto step 0.
        int start = s;
        while (start > 0 && snapshot.merge[(size_t)(start - 1)])
            --start;
        // Finds the run of merged steps around s. If merge[1] and merge[2] are set, step 3 gets
        // start 1, count 3 and pos 2. It then covers p from 2/3 to 1, using step 1's waveform,
        // value and random value.
        int count = 1;
        while (start + count < n && snapshot.merge[(size_t)(start + count - 1)])
            ++count;

        const int w = snapshot.waveform[(size_t)start];
        const float base = snapshot.value[(size_t)start];
        const auto pos = (float)(s - start);

        for (int t = 0; t < stepTicksInt; t += resolution)
        {
            const float p = juce::jlimit(0.0f, 1.0f, ((float)t / (float)stepTicks + pos) / (float)count);
            // The shape swings the value by up to 0.2 either side of the step's stored value
            // before it is quantised.
            const float v = base + 0.2f * exportShape(w, p, randomValues[(size_t)start]);
            // Stored step values are not range checked; NaN sends 0 like anything below it.
            const int q = !(v > 0.0f) ? 0 : (int)(std::min(v, 1.0f) * 127.0f + 0.5f);
            if (q != last)
            {
                // The event time uses the fractional stepTicks, so step starts don't drift. Only
                // the sampling bound uses the rounded stepTicksInt.
                sequence.addEvent(juce::MidiMessage::controllerEvent(1, cc, q & 0x7F), s * stepTicks + t);
                last = q;
            }
        }
    }

    // Ending at the rounded n * stepTicks makes the file exactly one loop long.
    sequence.addEvent(juce::MidiMessage::endOfTrack(), (double)totalTicks);

    juce::MidiFile file;
    file.setTicksPerQuarterNote(kExportTicksPerQuarter);
    file.addTrack(sequence);
    return file;
}

// Seeded afresh on each call, so two exports of the same envelope can differ in their Random
// steps. nextFloat's 0..1 range maps to -1..1.
std::array<float, 16> drawExportRandomValues()
{
    juce::Random random;
    random.setSeedRandomly();
    std::array<float, 16> values{};
    for (auto& v : values)
        v = 2.0f * random.nextFloat() - 1.0f;
    return values;
}

juce::File defaultEnvelopeExportFile(int instance)
{
    return juce::File::getSpecialLocation(juce::File::userDesktopDirectory)
        .getChildFile("KestrumEnvelope" + juce::String(instance + 1) + ".mid");
}

juce::File withMidiExtension(const juce::File& chosen)
{
    if (chosen.getFileExtension().equalsIgnoreCase(".mid"))
        return chosen;
    return chosen.withFileExtension("mid");
}

bool midiExportReplacesUnchosenFile(const juce::File& chosen)
{
    const auto target = withMidiExtension(chosen);
    // Picking an existing "env.mid" is not flagged, because the dialog already asked about it.
    // Picking "env.txt" is flagged when "env.mid" exists.
    return target != chosen && target.exists();
}

bool writeMidiFileReplacing(const juce::MidiFile& midi, const juce::File& target)
{
    // The 1 asks writeTo for a type-1 MIDI file.
    return writeFileReplacing(target, [&midi](juce::OutputStream& out) { return midi.writeTo(out, 1); });
}

} // namespace kestrum
