// Loads the built Kestrum.vst3 through JUCE's VST3 host, as a DAW would.
#include "PluginHost.h"

#include <gtest/gtest.h>

using kestrum::render::findParameter;
using kestrum::render::loadVst3;
using kestrum::render::rawToNormalised;

namespace
{

// Loads at 48 kHz with 512-sample blocks; EXPECT rather than ASSERT reports the load error, and
// each test then stops at its own null check.
std::unique_ptr<juce::AudioPluginInstance> loadBundle()
{
    auto result = loadVst3(juce::File(KESTRUM_TEST_BUNDLE), 48000.0, 512);
    EXPECT_EQ(result.error, juce::String());
    return std::move(result.instance);
}

} // namespace

TEST(Vst3Bundle, IdentityAndParameters)
{
    auto plugin = loadBundle();
    ASSERT_NE(plugin, nullptr);
    const auto description = plugin->getPluginDescription();
    EXPECT_EQ(description.name, "Kestrum");
    EXPECT_EQ(description.manufacturerName, "Brakka Labs");
    EXPECT_EQ(description.version, "1.1.0");
    EXPECT_EQ(description.pluginFormatName, "VST3");
    EXPECT_FALSE(description.isInstrument);
    EXPECT_TRUE(description.category.contains("Fx"));
    EXPECT_TRUE(plugin->acceptsMidi());
    EXPECT_TRUE(plugin->producesMidi());

    // The wrapper may add parameters of its own (bypass); ours come first, in host order.
    const auto& params = plugin->getParameters();
    // Indices up to 100 are read below, so at least 101 parameters must exist.
    ASSERT_GE(params.size(), 101);
    // A length limit of 100 is long enough for the full names checked here.
    EXPECT_EQ(params[0]->getName(100), "Dry/Wet Mix");
    EXPECT_EQ(params[59]->getName(100), "ENV 2 Envelope Slew");
    EXPECT_EQ(params[100]->getName(100), "ENV 3 Envelope External MIDI Out");
    for (auto* id : {"mix", "filterCutoff", "envSeqSmoothing", "envExternalOut3", "limiterDrive"})
        EXPECT_NE(findParameter(*plugin, id), nullptr) << id;
    // An id with no matching parameter must give null.
    EXPECT_EQ(findParameter(*plugin, "envSeqSmoothing2"), nullptr);

    // Choices are exposed as steps: "1/8" is index 8 of 15.
    auto* division = findParameter(*plugin, "timeDivision");
    ASSERT_NE(division, nullptr);
    // Fifteen choices span fourteen normalised steps, so index 8 maps to 8/14 ≈ 0.571, both as the
    // default and through rawToNormalised.
    EXPECT_NEAR(division->getValue(), 8.0f / 14.0f, 1e-6f);
    EXPECT_NEAR(rawToNormalised(*division, 8.0f), 8.0f / 14.0f, 1e-6f);
}

TEST(Vst3Bundle, OnlyStereoLayouts)
{
    auto plugin = loadBundle();
    ASSERT_NE(plugin, nullptr);
    using Set = juce::AudioChannelSet;
    // Builds a layout with one input bus and one output bus.
    auto layoutOf = [](Set in, Set out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add(in);
        l.outputBuses.add(out);
        return l;
    };
    EXPECT_TRUE(plugin->checkBusesLayoutSupported(layoutOf(Set::stereo(), Set::stereo())));
    // setBusesLayout returns false when the plugin refuses a layout.
    EXPECT_FALSE(plugin->setBusesLayout(layoutOf(Set::mono(), Set::mono())));
    EXPECT_FALSE(plugin->setBusesLayout(layoutOf(Set::mono(), Set::stereo())));
    // After the refused requests, the instance must still be stereo in and out.
    EXPECT_EQ(plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ(plugin->getTotalNumOutputChannels(), 2);
}

TEST(Vst3Bundle, ProcessesAudioAndRestoresState)
{
    auto plugin = loadBundle();
    ASSERT_NE(plugin, nullptr);
    auto* mix = findParameter(*plugin, "mix");
    auto* cutoff = findParameter(*plugin, "filterCutoff");
    ASSERT_NE(mix, nullptr);
    ASSERT_NE(cutoff, nullptr);

    // Mix is set before prepareToPlay, so every processed block should equal its input.
    mix->setValueNotifyingHost(0.0f);
    plugin->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(ch, i, 0.4f * std::sin(0.05f * (float)(block * 512 + i)));
        // processBlock works in place, so the input is copied first for the comparison.
        juce::AudioBuffer<float> input(buffer);
        plugin->processBlock(buffer, midi);
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR(buffer.getSample(0, i), input.getSample(0, i), 1e-6f) << "mix 0 is dry";
    }
    plugin->releaseResources();

    // Distinct values are saved, overwritten, then restored, so the later checks show that the
    // restore replaced them.
    cutoff->setValueNotifyingHost(0.25f);
    mix->setValueNotifyingHost(0.75f);
    juce::MemoryBlock saved;
    plugin->getStateInformation(saved);
    ASSERT_GT(saved.getSize(), 0u);

    cutoff->setValueNotifyingHost(0.9f);
    mix->setValueNotifyingHost(0.1f);
    plugin->setStateInformation(saved.getData(), (int)saved.getSize());
    EXPECT_NEAR(cutoff->getValue(), 0.25f, 1e-4f);
    EXPECT_NEAR(mix->getValue(), 0.75f, 1e-4f);

    // A second instance picks up the same state.
    auto other = loadBundle();
    ASSERT_NE(other, nullptr);
    other->setStateInformation(saved.getData(), (int)saved.getSize());
    // A fresh instance given only the saved block must end up with the same cutoff.
    EXPECT_NEAR(findParameter(*other, "filterCutoff")->getValue(), 0.25f, 1e-4f);
}
