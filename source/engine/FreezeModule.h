#pragma once

#include "LinearSmoother.h"
#include "Modulation.h"
#include "StepSequences.h"

#include <vector>

namespace kestrum
{

// four-second capture ring, grain capture and looped playback, global and
// sequenced modes. Buffers are sized in prepare() (message/prepare thread); process()
// allocates nothing.
class FreezeModule
{
public:
    explicit FreezeModule(FreezeSequence& sequenceToUse) noexcept : sequence(sequenceToUse) {}

    // prepareToPlay: B = (int)(4 x sample rate) samples of silence, positions, G, flag and clock 0.
    void prepare(double sampleRate, int smootherRampSamples);

    // Transport start or stop: drop the grain, freeze step and phase to 0.
    void resetTransport() noexcept;

    struct BlockSettings
    {
        bool globalActive = false;
        bool seqActive = false;
        bool seqSmoothing = false;
        bool syncMode = false;
        bool globalReverse = false;
        bool playing = false;
        int timeDivision = 8; // clamped 0..14
        float globalWet = 0.0f; // raw freezeGlobalWet
        double tempo = 120.0; // max(hostTempo, 1)
        double stepsPerSample = 0.0;
        const ModEntryList* freezeMix = nullptr; // Freeze Mix entries
    };

    // Block preparation.
    void beginBlock(const BlockSettings& settings) noexcept;

    // Module slot, one sample.
    void process(float& left, float& right) noexcept;

    // The slot over n samples; an inactive module only records them, a run at a time.
    void processChunk(float* left, float* right, int n) noexcept;

    // Grain length for the given settings and buffer size B.
    static int grainLengthFor(bool syncMode, int timeDivision, double tempo, double sampleRate, float grainMs,
                              int capacity) noexcept;

    int capacity() const noexcept { return bufferSize; }
    int grainLength() const noexcept { return G; }
    bool isCaptured() const noexcept { return captured; }
    int writePosition() const noexcept { return writePos; }
    bool isActive() const noexcept { return active; }
    float wetSmootherValue() const noexcept { return wetSmoother.getCurrent(); }

private:
    void capture(int length) noexcept;
    void drop() noexcept
    {
        captured = false;
        readPos = 0;
    }
    void play(float& left, float& right, float wet, bool reverse) noexcept;

    FreezeSequence& sequence;
    double sampleRate = 44100.0;
    int bufferSize = 0; // B
    std::vector<float> captureL, captureR, grainL, grainR;
    int writePos = 0;
    int G = 0;
    bool captured = false;
    int readPos = 0;
    bool previousGlobalActive = false;
    float phase = 0.0f;
    LinearSmoother wetSmoother;

    // This block.
    BlockSettings block;
    bool active = false;
    int blockGrainLength = 1;
    float wetGlobal = 0.0f;
    int seqLength = kMaxSteps;
    int seqStep = 0;
    int groupStart = 0;
    float stepIncrement = 0.0f;
};

} // namespace kestrum
