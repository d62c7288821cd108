/*
 * Drives the plug-in from a looping buffer in one of two modes chosen by start. With an audio
 * device, the device calls audioDeviceAboutToStart to prepare the plug-in and then the IO callback
 * for each block. Without one, start prepares at the loop's rate with 256-sample blocks, and the
 * player's own thread paces renderBlock to real time. Both paths end in renderBlock, which copies
 * the next stretch of the loop into the work buffer, runs the plug-in, advances the transport and
 * copies the result to any outputs. The destructor calls stop.
 */
#include "LivePlayer.h"

namespace kestrum::render
{

LivePlayer::LivePlayer(juce::AudioPluginInstance& p, juce::AudioBuffer<float> signal, double signalRate, double bpm,
                       bool playing)
    : juce::Thread("kestrum-render player"), plugin(p), loop(std::move(signal)), loopRate(signalRate)
{
    playHead.bpm = bpm;
    playHead.playing = playing;
    // The rate is set here as well as in prepare, so the transport has a rate before any device
    // reports one.
    playHead.sampleRate = signalRate;
}

LivePlayer::~LivePlayer()
{
    stop();
}

void LivePlayer::prepare(double sampleRate, int blockSize)
{
    // Larger requests are clamped to kMaxBlock. renderBlock later truncates any longer device
    // block to this prepared size.
    blockSize = juce::jlimit(1, kMaxBlock, blockSize);
    // The buffer has at least two channels, so a stereo loop fits even when the plug-in declares
    // fewer outputs.
    block.setSize(std::max(2, plugin.getTotalNumOutputChannels()), blockSize);
    midi.ensureSize(4096);
    playHead.sampleRate = sampleRate;
    plugin.setPlayHead(&playHead);
    plugin.setRateAndBufferSizeDetails(sampleRate, blockSize);
    plugin.prepareToPlay(sampleRate, blockSize);
}

void LivePlayer::start()
{
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.sampleRate = loopRate;
    setup.bufferSize = 512;
    // Asks for no inputs and two outputs on the default device, at the loop's rate with 512-sample
    // buffers. An error string or a missing device switches to silent pacing.
    const auto error = devices.initialise(0, 2, nullptr, true, {}, &setup);
    usingDevice = error.isEmpty() && devices.getCurrentAudioDevice() != nullptr;
    if (usingDevice)
    {
        devices.addAudioCallback(this);
        return;
    }
    devices.closeAudioDevice();
    prepare(loopRate, kSilentBlock);
    startThread(juce::Thread::Priority::high);
}

void LivePlayer::stop()
{
    if (usingDevice)
    {
        devices.removeAudioCallback(this);
        devices.closeAudioDevice();
        usingDevice = false;
    }
    // stopThread runs in both modes. It waits up to 2 s for run to see threadShouldExit.
    stopThread(2000);
}

void LivePlayer::renderBlock(float* const* outputs, int numOutputs, int numSamples)
{
    numSamples = std::min(numSamples, block.getNumSamples());
    const int channels = block.getNumChannels();
    for (int done = 0; done < numSamples;)
    {
        // Each pass copies up to the end of the loop and then wraps. With a 1000-sample loop at
        // position 900 and a 256-sample block, 100 samples are copied, the position wraps to 0,
        // then 156 more are copied.
        const int n = std::min(numSamples - done, loop.getNumSamples() - loopPosition);
        for (int c = 0; c < channels; ++c)
            block.copyFrom(c, done, loop, std::min(c, loop.getNumChannels() - 1), loopPosition, n);
        done += n;
        loopPosition = (loopPosition + n) % loop.getNumSamples();
    }

    // A view over the first numSamples of block lets the plug-in see the exact block length
    // without reallocating.
    juce::AudioBuffer<float> view(block.getArrayOfWritePointers(), channels, numSamples);
    midi.clear();
    plugin.processBlock(view, midi);
    // The transport advances only while playing, but samplesPlayed counts every processed sample.
    if (playHead.playing)
        playHead.samplePosition += numSamples;
    samplesPlayed += numSamples;

    // Device outputs beyond the plug-in's channels repeat its last channel, and null output
    // pointers are skipped.
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::copy(outputs[c], view.getReadPointer(std::min(c, channels - 1)),
                                              numSamples);
}

void LivePlayer::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    prepare(device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
}

void LivePlayer::audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs, int numOutputs,
                                                  int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    renderBlock(outputs, numOutputs, numSamples);
}

void LivePlayer::run()
{
    // No device: keep the plug-in running at the pace of real time so meters and playheads move.
    const double blockMs = 1000.0 * kSilentBlock / loopRate;
    // Deadlines accumulate from the start time, not from each wake-up, so waiting does not add
    // drift. At 48 kHz each 256-sample block is due 5.33 ms after the previous one.
    auto due = juce::Time::getMillisecondCounterHiRes();
    while (!threadShouldExit())
    {
        renderBlock(nullptr, 0, kSilentBlock);
        due += blockMs;
        const auto remaining = due - juce::Time::getMillisecondCounterHiRes();
        // With less than 1 ms left, the next block is rendered at once. Each wait is capped at 100
        // ms.
        if (remaining >= 1.0)
            wait((int)juce::jmin(remaining, 100.0));
        else if (remaining < -1000.0)
            due = juce::Time::getMillisecondCounterHiRes(); // fell far behind: don't try to catch up
    }
}

} // namespace kestrum::render
