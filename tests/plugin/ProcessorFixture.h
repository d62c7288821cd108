/*
 * Shared test helpers. TestPlayHead is a play head whose transport and tempo a test can change
 * between blocks. setRaw and getRaw write and read parameters by their real value through the
 * processor's parameter tree. fillTestSignal writes a repeatable stereo signal.
 */
#pragma once

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kestrum::test
{

// A play head whose tempo and transport a test can flip between blocks.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    bool returnsPosition = true;
    bool playing = false;
    juce::Optional<double> bpm;

    juce::Optional<PositionInfo> getPosition() const override
    {
        // With returnsPosition false, the head gives no position at all, like a host that offers
        // none.
        if (!returnsPosition)
            return {};
        PositionInfo info;
        info.setIsPlaying(playing);
        // Tempo is left out of the position whenever bpm is unset.
        if (bpm)
            info.setBpm(*bpm);
        return info;
    }
};

inline void setRaw(KestrumAudioProcessor& p, const juce::String& id, float raw)
{
    auto* param = p.getValueTreeState().getParameter(id);
    jassert(param != nullptr);
    // The raw value is mapped into the 0-to-1 range, then sent through the path a host change
    // takes.
    param->setValueNotifyingHost(param->convertTo0to1(raw));
}

inline float getRaw(KestrumAudioProcessor& p, const juce::String& id)
{
    // Reads the atomic raw value the audio path sees, without going through the parameter object.
    return p.getValueTreeState().getRawParameterValue(id)->load();
}

// Fills a stereo buffer with a deterministic, non-trivial signal.
inline void fillTestSignal(juce::AudioBuffer<float>& buffer, int offset = 0)
{
    // Adding offset to the sample index keeps the waveform continuous across blocks. The second
    // channel's slower sine runs at twice the first channel's frequency.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(ch, i,
                             0.5f * std::sin(0.031f * (float)(i + offset) * (float)(ch + 1))
                                 + 0.1f * std::sin(0.37f * (float)(i + offset)));
}

} // namespace kestrum::test
