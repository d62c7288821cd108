#pragma once

#include "PluginHost.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace kestrum::render
{

// Plays a looping signal through the plug-in in real time, with a host transport, as a DAW
// would while its editor is open. Sound goes to the default audio device; without one the
// blocks are still processed at the real-time pace, silently.
class LivePlayer : private juce::AudioIODeviceCallback, private juce::Thread
{
public:
    LivePlayer(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float> loop, double loopSampleRate,
               double bpm, bool playing);
    ~LivePlayer() override;

    // Opens the audio device, or falls back to silent pacing. Call on the message thread.
    void start();
    void stop();

    bool isUsingAudioDevice() const noexcept { return usingDevice; }
    juce::int64 getSamplesPlayed() const noexcept { return samplesPlayed.load(); }

private:
    static constexpr int kMaxBlock = 8192;
    static constexpr int kSilentBlock = 256;

    void prepare(double sampleRate, int blockSize);
    void renderBlock(float* const* outputs, int numOutputs, int numSamples);

    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs, int numOutputs,
                                          int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}
    void run() override;

    juce::AudioPluginInstance& plugin;
    juce::AudioBuffer<float> loop;
    double loopRate;
    SimulatedPlayHead playHead;

    juce::AudioDeviceManager devices;
    bool usingDevice = false;

    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    int loopPosition = 0;
    std::atomic<juce::int64> samplesPlayed{0};
};

} // namespace kestrum::render
