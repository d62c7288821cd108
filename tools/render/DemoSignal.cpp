/*
 * Builds a stereo test loop by adding three synthesised layers into one cleared buffer: a sine
 * kick whose pitch falls on each beat, high-passed noise hats on the off-beat eighths, and a
 * detuned sawtooth chord that changes every bar. The length comes from tempo and bar count at four
 * beats per bar. Each layer stops writing at the buffer end, so any tail that would run past it is
 * cut off.
 */
#include "DemoSignal.h"

#include <cmath>

namespace kestrum::render
{

namespace
{
constexpr double twoPi = 6.283185307179586;

// Equal temperament around note 69 at 440 Hz: note 57 gives 440 * 2^-1 = 220 Hz, and note 60 gives
// about 261.6 Hz.
double midiToHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }
} // namespace

juce::AudioBuffer<float> makeDemoSignal(double sampleRate, double bpm, int bars)
{
    // Tempo and bars are clamped to at least 1, so zero or negative input can neither divide by
    // zero nor give an empty buffer. At 120 bpm a beat is 0.5 s.
    const double beatSeconds = 60.0 / std::max(1.0, bpm);
    const int beatsTotal = 4 * std::max(1, bars);
    // Rounding up keeps a fractional last sample. For example, 4 bars at 120 bpm and 48 kHz give
    // 16 * 0.5 * 48000 = 384000 samples.
    const int numSamples = (int)std::ceil(beatsTotal * beatSeconds * sampleRate);
    juce::AudioBuffer<float> out(2, numSamples);
    out.clear();
    auto* left = out.getWritePointer(0);
    auto* right = out.getWritePointer(1);
    // A fixed seed makes the hat noise, and so the whole signal, identical on every call.
    juce::Random noise(1234);

    // Kick on every beat: a sine falling from 120 Hz to 45 Hz.
    for (int beat = 0; beat < beatsTotal; ++beat)
    {
        const int start = (int)(beat * beatSeconds * sampleRate);
        double phase = 0.0;
        // Each kick lasts 0.35 s. The phase is accumulated rather than computed as freq * t, so
        // the falling pitch sweeps without jumps.
        for (int i = 0; i < (int)(0.35 * sampleRate) && start + i < numSamples; ++i)
        {
            const double t = i / sampleRate;
            const double freq = 45.0 + 75.0 * std::exp(-t * 30.0);
            phase += twoPi * freq / sampleRate;
            const float s = (float)(0.8 * std::sin(phase) * std::exp(-t * 9.0));
            left[start + i] += s;
            right[start + i] += s;
        }
    }

    // Closed hats on the off-beat eighths, panned slightly apart.
    for (int eighth = 0; eighth < beatsTotal * 2; ++eighth)
    {
        // Only odd eighths sound, which are the points halfway between beats.
        if (eighth % 2 == 0)
            continue;
        const int start = (int)(eighth * beatSeconds * 0.5 * sampleRate);
        float previous = 0.0f;
        for (int i = 0; i < (int)(0.06 * sampleRate) && start + i < numSamples; ++i)
        {
            const float white = noise.nextFloat() * 2.0f - 1.0f;
            const float high = white - previous; // crude high-pass keeps it bright
            previous = white;
            const float env = (float)std::exp(-(i / sampleRate) * 60.0);
            left[start + i] += 0.18f * high * env;
            // The two gains differ, 0.18 against 0.14, which places the hats off centre.
            right[start + i] += 0.14f * high * env;
        }
    }

    // A two-chord pad of detuned saws, one chord per bar.
    const int chords[2][3] = {{57, 60, 64}, {53, 57, 60}};
    const int barSamples = (int)(4 * beatSeconds * sampleRate);
    for (int bar = 0; bar < std::max(1, bars); ++bar)
    {
        const auto& chord = chords[bar % 2];
        const int start = bar * barSamples;
        for (int n = 0; n < 3; ++n)
        {
            const double f = midiToHz(chord[n]);
            // The left and right oscillators run 0.3 % above and below the note and start a
            // quarter cycle apart, which widens the pad.
            double pl = 0.0, pr = 0.25;
            for (int i = 0; i < barSamples && start + i < numSamples; ++i)
            {
                pl += f * 1.003 / sampleRate;
                pr += f * 0.997 / sampleRate;
                // Phases stay in [0, 1), and 2p - 1 turns them into a rising saw in [-1, 1).
                pl -= std::floor(pl);
                pr -= std::floor(pr);
                const double t = i / sampleRate;
                // The envelope rises linearly for 50 ms (t * 20 reaches 1 at 0.05 s) and then
                // decays slowly.
                const double env = std::min(1.0, t * 20.0) * std::exp(-t * 0.8);
                left[start + i] += (float)(0.07 * (2.0 * pl - 1.0) * env);
                right[start + i] += (float)(0.07 * (2.0 * pr - 1.0) * env);
            }
        }
    }
    return out;
}

} // namespace kestrum::render
