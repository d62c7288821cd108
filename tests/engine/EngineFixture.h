/*
 * Test fixture for the audio engine. It holds one atomic per parameter, starting at the descriptor
 * default, and an Engine that reads them through a lookup by id. It also fixes the random seeds
 * and sets a stopped transport at 120 BPM. Tests change values with set between process calls;
 * reprepare restarts the smoothers at the current values. Free helpers produce test signals (sine,
 * impulse) and measure output (RMS, single-frequency DFT magnitude, dominant frequency).
 */
#pragma once

#include "engine/Engine.h"
#include "engine/ParameterTable.h"

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrum::test
{

// Owns one atomic raw value per parameter (at its default) and an Engine bound to them.
struct EngineFixture
{
    // Atomics cannot be moved, so each one lives behind a unique_ptr. Entries are only added in
    // the constructor and never erased, so the pointers the binder hands out stay valid for the
    // fixture's lifetime.
    std::map<std::string, std::unique_ptr<std::atomic<float>>> params;
    std::unique_ptr<Engine> engine;
    HostTransport transport;
    ControllerOutput controllers;

    explicit EngineFixture(double sampleRate = 48000.0, bool doPrepare = true)
    {
        for (const auto& d : parameterDescriptors())
            params[d.id] = std::make_unique<std::atomic<float>>(d.defaultValue);
        engine = std::make_unique<Engine>();
        // An id with no entry gives nullptr to the engine.
        engine->bindParameters([this](const std::string& id) -> const std::atomic<float>* {
            auto it = params.find(id);
            return it != params.end() ? it->second.get() : nullptr;
        });
        // Fixed seeds give every fixture the same random state, so runs can be repeated.
        engine->setRandomSeeds(12345, 67890);
        // Position and tempo are reported, but playback is off; tests set isPlaying themselves
        // when sequencers must advance.
        transport.hasPosition = true;
        transport.hasTempo = true;
        transport.bpm = 120.0;
        transport.isPlaying = false;
        // Passing doPrepare false lets a test set parameters before the first prepare.
        if (doPrepare)
            engine->prepare(sampleRate);
    }

    // An unknown id throws, so a misspelt parameter name fails the test instead of being silently
    // ignored.
    void set(const std::string& id, float v)
    {
        auto it = params.find(id);
        if (it == params.end())
            throw std::runtime_error("unknown parameter " + id);
        it->second->store(v);
    }
    // at throws for an unknown id, like set.
    float get(const std::string& id) const { return params.at(id)->load(); }

    // A neutral chain: every module off, drive output 0 dB, clip off, mix 1.
    void neutral()
    {
        set("filterEnabled", 0.0f);
        set("satEnabled", 0.0f);
        set("driveOutputLevel", 0.8f);
        set("mix", 1.0f);
        set("waveform", 6.0f);
        set("driveWaveform", 6.0f);
    }

    // Prepares again so the smoothers start at the current parameter values.
    void reprepare(double sampleRate) { engine->prepare(sampleRate); }

    // Processes the buffers in place, in blocks of at most blockSize samples; the last block may
    // be shorter (1000 samples at 512 run as 512 then 488). The controller output is cleared
    // before each block.
    void processStereo(std::vector<float>& l, std::vector<float>& r, int blockSize = 512)
    {
        const int n = (int)l.size();
        for (int pos = 0; pos < n; pos += blockSize)
        {
            const int len = std::min(blockSize, n - pos);
            float* ch[2] = {l.data() + pos, r.data() + pos};
            controllers.clear();
            engine->process(ch, 2, len, false, transport, controllers);
        }
    }

    // Processes numSamples of a mono-duplicated signal, returning the left output.
    std::vector<float> render(const std::vector<float>& input, int blockSize = 512)
    {
        // The same input is copied to both channels; only the left result is returned.
        std::vector<float> l = input, r = input;
        processStereo(l, r, blockSize);
        return l;
    }
};

// Phase starts at zero at sample 0, so the output begins at 0 and rises.
inline std::vector<float> sine(double freq, double sampleRate, int n, float amp = 0.5f)
{
    std::vector<float> v((size_t)n);
    for (int i = 0; i < n; ++i)
        v[(size_t)i] = amp * (float)std::sin(2.0 * M_PI * freq * i / sampleRate);
    return v;
}

inline std::vector<float> impulse(int n, float amp = 1.0f)
{
    std::vector<float> v((size_t)n, 0.0f);
    // With n of 0 the vector stays empty.
    if (n > 0)
        v[0] = amp;
    return v;
}

inline double rms(const std::vector<float>& v, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += (double)v[i] * v[i];
    // The max with 1 avoids a division by zero: an empty range returns 0.
    return std::sqrt(s / (double)std::max<size_t>(1, to - from));
}

// Magnitude of the DFT of v[from..to) at frequency f (Goertzel-like direct sum, normalised).
inline double toneMagnitude(const std::vector<float>& v, size_t from, size_t to, double f, double sampleRate)
{
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        // Phase uses the absolute index i rather than i - from, which changes only the phase of
        // the sum, not its magnitude.
        const double ph = 2.0 * M_PI * f * (double)i / sampleRate;
        re += v[i] * std::cos(ph);
        im -= v[i] * std::sin(ph);
    }
    // Scaled by 2/N, so a sine of amplitude A with a whole number of cycles in the window reads
    // about A.
    return 2.0 * std::sqrt(re * re + im * im) / (double)(to - from);
}

// Dominant frequency of v[from..to) searched on a grid between fmin and fmax (Hz), refined.
inline double dominantFrequency(const std::vector<float>& v, size_t from, size_t to, double sampleRate,
                                double fmin, double fmax, double step = 1.0)
{
    // The magnitude starts at -1, so the first grid frequency always becomes the first best.
    double best = fmin, bestMag = -1.0;
    for (double f = fmin; f <= fmax; f += step)
    {
        const double m = toneMagnitude(v, from, to, f, sampleRate);
        if (m > bestMag)
        {
            bestMag = m;
            best = f;
        }
    }
    // refine
    double lo = best - step, hi = best + step;
    // The refinement searches one step either side of the coarse peak in steps of step/20: with
    // step 1 Hz that is 41 points, 0.05 Hz apart.
    for (double f = lo; f <= hi; f += step / 20.0)
    {
        const double m = toneMagnitude(v, from, to, f, sampleRate);
        if (m > bestMag)
        {
            bestMag = m;
            best = f;
        }
    }
    // Any frequency up to one step beyond the grid's ends can be returned, because the refinement
    // reaches past fmin and fmax.
    return best;
}

} // namespace kestrum::test
