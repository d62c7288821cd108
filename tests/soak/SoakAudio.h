#pragma once

#include "PluginProcessor.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <random>
#include <thread>

namespace kestrum::soak
{

// Counts message-thread edits that can change the output's bounds; odd while one is under way.
// The audio side checks the limiter's ceiling only over blocks that no edit overlapped.
class EditSequence
{
public:
    void begin() noexcept { counter.fetch_add(1); }
    void end() noexcept { counter.fetch_add(1); }
    std::uint32_t read() const noexcept { return counter.load(); }

private:
    std::atomic<std::uint32_t> counter{0};
};

// What went wrong on the audio thread; filled without allocating, read after the thread stopped.
struct AudioFailures
{
    std::atomic<int> nonFinite{0};
    std::atomic<int> aboveCeiling{0};
    std::atomic<int> allocations{0};
    std::atomic<int> locks{0};
    std::array<char, 256> first{};
    std::atomic<bool> firstTaken{false};

    int total() const noexcept { return nonFinite + aboveCeiling + allocations + locks; }
};

// The host's audio thread: blocks of varying size and level through the processor, with the
// transport, tempo and some automation changed between blocks as hosts do.
class SoakAudioThread
{
public:
    SoakAudioThread(KestrumAudioProcessor& processor, EditSequence& edits, std::uint64_t seed);
    ~SoakAudioThread();

    // The processor must have been prepared for maxBlockSize at sampleRate.
    void start(double sampleRate, int maxBlockSize);
    void stop();

    const AudioFailures& failures() const noexcept { return failed; }
    std::int64_t blocks() const noexcept { return blockCount.load(); }
    std::int64_t samples() const noexcept { return sampleCount.load(); }

private:
    class PlayHead : public juce::AudioPlayHead
    {
    public:
        bool hasPosition = true, hasTempo = true, playing = true;
        double bpm = 120.0;
        juce::Optional<PositionInfo> getPosition() const override;
    };

    void run();
    void fillInput(int numSamples);
    void changeHostSide();
    bool automateFromAudioThread();
    void check(int numSamples, bool quiet, bool limiterOn, float ceiling);
    void report(std::atomic<int>& counter, const char* what, float value);

    KestrumAudioProcessor& processor;
    EditSequence& edits;
    std::mt19937_64 random;
    PlayHead playHead;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    double sampleRate = 48000.0;
    int maxBlock = 512;
    double phase = 0.0;
    float level = 0.5f;
    // Samples the limiter's switch and ceiling have held still through quiet blocks.
    std::int64_t ceilingSteadyFor = 0;
    float steadyCeiling = -1.0f;

    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<std::int64_t> blockCount{0}, sampleCount{0};
    AudioFailures failed;
};

} // namespace kestrum::soak
