/*
 * Drives the processor's block method directly and checks what reaches the audio buffer, the MIDI
 * buffer and the published telemetry. Parameters are set through the fixture's setRaw, test audio
 * comes from fillTestSignal, and a TestPlayHead stands in for the host's transport. Each test
 * builds its own processor. Tests that attach a play head detach it at the end, because the head
 * is declared after the processor and is destroyed first.
 */
#include "ProcessorFixture.h"

#include <gtest/gtest.h>
#include <limits>

using namespace kestrum::test;

namespace
{

// Switches off filter, saturation, freeze, resonator, limiter and drive clip and sets the drive
// output to unity, so the chain should hand the input back unchanged.
void switchModulesOff(KestrumAudioProcessor& p)
{
    setRaw(p, "filterEnabled", 0.0f);
    setRaw(p, "satEnabled", 0.0f);
    setRaw(p, "freezeGlobalActive", 0.0f);
    setRaw(p, "resGlobalActive", 0.0f);
    setRaw(p, "limiterEnabled", 0.0f);
    setRaw(p, "driveOutputLevel", 0.8f); // 0 dB
    setRaw(p, "driveClipActive", 0.0f);
}

// Returns the largest absolute sample difference over the first channels channels. The sample
// count comes from a, so b must be at least as long.
float maxDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channels)
{
    float d = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            d = std::max(d, std::abs(a.getSample(ch, i) - b.getSample(ch, i)));
    return d;
}

} // namespace

TEST(BlockDriver, ModulesOffPassTheInputThroughAtAnyMix)
{
    // A new processor for each mix value, so no state from one mix carries into the next.
    for (float mix : {0.0f, 0.5f, 1.0f})
    {
        KestrumAudioProcessor p;
        switchModulesOff(p);
        setRaw(p, "mix", mix);
        p.prepareToPlay(48000.0, 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 8; ++block)
        {
            juce::AudioBuffer<float> buffer(2, 256);
            // The block offset keeps the test signal continuous across blocks, with block 3
            // starting at sample 768.
            fillTestSignal(buffer, block * 256);
            // The copy is taken before processing, since processBlock overwrites the buffer in
            // place.
            juce::AudioBuffer<float> input(buffer);
            p.processBlock(buffer, midi);
            EXPECT_LE(maxDifference(buffer, input, 2), 1e-6f) << "mix " << mix << " block " << block;
        }
    }
}

TEST(BlockDriver, MixZeroIsExactlyDryWhateverTheModulesDo)
{
    KestrumAudioProcessor p;
    setRaw(p, "mix", 0.0f);
    setRaw(p, "driveAmount", 1.0f);
    setRaw(p, "satType", 3.0f);
    setRaw(p, "resGlobalActive", 1.0f);
    setRaw(p, "resMix", 1.0f);
    setRaw(p, "freezeGlobalActive", 1.0f);
    setRaw(p, "freezeGlobalWet", 1.0f);
    p.prepareToPlay(44100.0, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        fillTestSignal(buffer, block * 512);
        juce::AudioBuffer<float> input(buffer);
        p.processBlock(buffer, midi);
        // Unlike the pass-through test there is no tolerance: at mix 0 the output must equal the
        // input sample for sample over all 20 blocks of 512.
        ASSERT_EQ(maxDifference(buffer, input, 2), 0.0f) << "block " << block;
    }
}

TEST(BlockDriver, EdgeBlocksAreSafe)
{
    juce::MidiBuffer midi;
    {
        // Before prepareToPlay, with every module switched on.
        KestrumAudioProcessor p;
        // This processor never gets prepareToPlay, so only finite output is required, not any
        // particular sound.
        setRaw(p, "resGlobalActive", 1.0f);
        setRaw(p, "resMix", 1.0f);
        setRaw(p, "freezeGlobalActive", 1.0f);
        setRaw(p, "freezeGlobalWet", 1.0f);
        setRaw(p, "limiterEnabled", 1.0f);
        juce::AudioBuffer<float> buffer(2, 128);
        fillTestSignal(buffer);
        p.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 128; ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i)));
    }
    {
        KestrumAudioProcessor p;
        switchModulesOff(p);
        setRaw(p, "mix", 1.0f);
        p.prepareToPlay(44100.0, 512);

        juce::AudioBuffer<float> empty(2, 0);
        // A zero-length block must simply return; nothing is checked beyond not crashing.
        p.processBlock(empty, midi);

        // One channel: processed as a pair whose right input repeats the left.
        juce::AudioBuffer<float> mono(1, 64);
        fillTestSignal(mono);
        juce::AudioBuffer<float> input(mono);
        p.processBlock(mono, midi);
        EXPECT_LE(maxDifference(mono, input, 1), 1e-6f);
        // Equal left and right input peaks show that the missing right channel was filled from the
        // left.
        EXPECT_FLOAT_EQ(p.getTelemetry().inputPeakRight.load(), p.getTelemetry().inputPeakLeft.load());

        // Extra channels pass untouched when the limiter is off.
        juce::AudioBuffer<float> wide(4, 64);
        fillTestSignal(wide);
        juce::AudioBuffer<float> wideInput(wide);
        p.processBlock(wide, midi);
        // All four channels are compared, so channels 3 and 4 must come out as they went in.
        EXPECT_LE(maxDifference(wide, wideInput, 4), 1e-6f);
    }
}

TEST(BlockDriver, TempoAndPeaksArePublished)
{
    KestrumAudioProcessor p;
    TestPlayHead head;
    p.setPlayHead(&head);
    p.prepareToPlay(44100.0, 256);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer(2, 256);

    // A host that never sends a tempo leaves 120 BPM.
    head.playing = true;
    buffer.clear();
    buffer.setSample(0, 10, 0.5f);
    buffer.setSample(1, 20, -0.25f);
    p.processBlock(buffer, midi);
    EXPECT_DOUBLE_EQ(p.getTelemetry().hostTempo.load(), 120.0);
    // Peaks are magnitudes: the -0.25 on the right is published as 0.25.
    EXPECT_FLOAT_EQ(p.getTelemetry().inputPeakLeft.load(), 0.5f);
    EXPECT_FLOAT_EQ(p.getTelemetry().inputPeakRight.load(), 0.25f);

    head.bpm = 93.5;
    p.processBlock(buffer, midi);
    EXPECT_DOUBLE_EQ(p.getTelemetry().hostTempo.load(), 93.5);

    // No position: the tempo keeps its last value.
    head.returnsPosition = false;
    head.bpm = 200.0;
    // The 200 BPM set on the head is ignored because the head returns no position.
    p.processBlock(buffer, midi);
    EXPECT_DOUBLE_EQ(p.getTelemetry().hostTempo.load(), 93.5);

    // A buffer flagged silent reports a zero input peak.
    juce::AudioBuffer<float> silent(2, 256);
    // clear() marks a JUCE buffer as silent, and that flag is what this check relies on.
    silent.clear();
    p.processBlock(silent, midi);
    EXPECT_EQ(p.getTelemetry().inputPeakLeft.load(), 0.0f);
    p.setPlayHead(nullptr);
}

TEST(BlockDriver, EnvelopesReachTheHostMidiAndTheTargets)
{
    KestrumAudioProcessor p;
    TestPlayHead head;
    head.playing = true;
    p.setPlayHead(&head);
    setRaw(p, "envExternalOut", 1.0f);
    setRaw(p, "envSeqActive2", 1.0f);
    setRaw(p, "envTargetResMix2", 1.0f);
    // Index 1 is the second envelope, the one switched on through envSeqActive2 and aimed by
    // envTargetResMix2.
    p.getEngine().envelopes[1].steps.value[0] = 1.0f;
    p.prepareToPlay(48000.0, 512);

    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 0);
    fillTestSignal(buffer);
    p.processBlock(buffer, midi);

    // The host's own event stays first; each evaluated envelope follows at sample 0 on
    // channel 1 with its controller (74 for the first, 75 for the second).
    std::vector<juce::MidiMessage> events;
    for (const auto m : midi)
        events.push_back(m.getMessage());
    // Exactly three events: the note-on plus one controller for each of the two envelopes.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(events[0].isNoteOn());
    for (int i : {1, 2})
    {
        EXPECT_TRUE(events[(size_t)i].isController());
        EXPECT_EQ(events[(size_t)i].getChannel(), 1);
        EXPECT_EQ(events[(size_t)i].getControllerNumber(), 73 + i);
    }

    // Envelope 2 pulls Resonator Mix toward its first step's value.
    EXPECT_GT(p.getTelemetry().envTargetValues[6].load(), 0.5f);
    p.setPlayHead(nullptr);
}

// Hosts have sent NaN as a parameter value. It must neither reach the audio nor stay in the state:
// the parameter goes back to its default.
TEST(BlockDriver, NaNAutomationResetsAParameterToItsDefault)
{
    KestrumAudioProcessor p;
    TestPlayHead head;
    head.playing = true;
    head.bpm = 120.0;
    p.setPlayHead(&head);
    p.prepareToPlay(48000.0, 256);
    setRaw(p, "limiterEnabled", 1.0f);
    setRaw(p, "freezeGlobalActive", 1.0f);
    setRaw(p, "resGlobalActive", 1.0f);

    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    for (auto* parameter : p.getParameters())
    {
        // Each parameter in turn gets NaN and then a full block with freeze, resonator and limiter
        // on, so a NaN reaching the audio would show up as a non-finite magnitude.
        parameter->setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN());
        // A choice never holds NaN: the framework rounds it to the first entry on the way in.
        if (dynamic_cast<juce::AudioParameterChoice*>(parameter) != nullptr)
            EXPECT_EQ(parameter->getValue(), 0.0f) << parameter->getName(40);
        else
            EXPECT_FLOAT_EQ(parameter->getValue(), parameter->getDefaultValue()) << parameter->getName(40);
        fillTestSignal(buffer);
        p.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_TRUE(std::isfinite(buffer.getMagnitude(ch, 0, 256))) << parameter->getName(40);
    }
    // A case-insensitive search for nan followed by a closing quote catches a stored attribute
    // value of NaN or nan.
    EXPECT_FALSE(p.createStateXml(false)->toString().containsIgnoreCase("nan\""));
    p.setPlayHead(nullptr);
}
