/*
 * Pins what a host sees of the processor: the parameter count and order, identifiers, display
 * names, defaults, types and value snapping. It then covers the processor's name, MIDI flags,
 * program, buses and preset dirty tracking. Positions and defaults are checked through sampled
 * rows. Identifier uniqueness is checked across all parameters.
 */
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace kestrum::test;

TEST(ParameterLayout, HostOrderIdentifiersAndNames)
{
    KestrumAudioProcessor p;
    const auto& params = p.getParameters();
    // This is an ASSERT rather than an EXPECT, since the rows below index up to position 101 and
    // would read past a shorter list.
    ASSERT_EQ(params.size(), 101);

    // Host position (1-based) -> identifier and display name, sampled across every block of the layout.
    const struct
    {
        int position;
        const char* id;
        const char* name;
    } rows[] = {
        {1, "mix", "Dry/Wet Mix"},
        {2, "timeDivision", "Time Division"},
        {3, "envTimeDivision", "Envelope Time Division"},
        {4, "waveform", "LFO Waveform"},
        {15, "driveOutputLevel", "Drive Output Level"},
        {16, "envSeqActive", "Envelope Seq Active"},
        {17, "envSeqSmoothing", "Envelope Seq Smoothing"},
        {25, "envFollowGain", "Envelope Follow Gain"},
        {26, "freezeSeqActive", "Freeze Seq Active"},
        {44, "satMix", "Saturation Mix"},
        {45, "envTargetFilterCutoff", "Env -> Filter Cutoff"},
        {53, "envTargetResBrightness", "Env -> Resonator Brightness"},
        {54, "limiterEnabled", "Limiter Enabled"},
        {57, "limiterDrive", "Limiter Drive"},
        {58, "envTimeDivision2", "ENV 2 Envelope Time Division"},
        {59, "envSeqActive2", "ENV 2 Envelope Seq Active"},
        {60, "envSlew2", "ENV 2 Envelope Slew"},
        {67, "envFollowGain2", "ENV 2 Envelope Follow Gain"},
        {68, "envTargetFilterCutoff2", "ENV 2 Env -> Filter Cutoff"},
        {77, "envTimeDivision3", "ENV 3 Envelope Time Division"},
        {95, "envTargetResBrightness3", "ENV 3 Env -> Resonator Brightness"},
        {96, "envFollowDelay", "Envelope Follow Delay"},
        {98, "envFollowDelay3", "ENV 3 Envelope Follow Delay"},
        {99, "envExternalOut", "Envelope External MIDI Out"},
        {101, "envExternalOut3", "ENV 3 Envelope External MIDI Out"},
    };
    for (const auto& row : rows)
    {
        // Positions are 1-based, so position 1 reads index 0. A parameter that is not a
        // RangedAudioParameter gives null and fails that row.
        auto* param = dynamic_cast<juce::RangedAudioParameter*>(params[row.position - 1]);
        ASSERT_NE(param, nullptr) << row.id;
        EXPECT_EQ(param->getParameterID(), juce::String(row.id)) << "position " << row.position;
        // A length limit of 100 keeps long names, such as the ENV 3 ones, from being shortened.
        EXPECT_EQ(param->getName(100), juce::String(row.name)) << row.id;
    }

    juce::StringArray ids;
    for (auto* param : params)
        ids.add(dynamic_cast<juce::RangedAudioParameter*>(param)->getParameterID());
    EXPECT_EQ(ids.size(), 101);
    // The removal is case-sensitive, so any drop from 101 means two parameters share an
    // identifier.
    ids.removeDuplicates(false);
    EXPECT_EQ(ids.size(), 101) << "identifiers must be unique";
    EXPECT_TRUE(ids.contains("envSeqSmoothing"));
    // Seq smoothing exists once, with no ENV 2 or ENV 3 copy, unlike slew or follow gain.
    EXPECT_FALSE(ids.contains("envSeqSmoothing2"));
    EXPECT_FALSE(ids.contains("envSeqSmoothing3"));
    // The envelope index is zero-based: index 1 adds the ENV 2 prefix, and index 0 leaves the name
    // unchanged.
    EXPECT_EQ(envParamName(1, "Envelope Slew"), "ENV 2 Envelope Slew");
    EXPECT_EQ(envParamName(0, "Envelope Slew"), "Envelope Slew");
}

TEST(ParameterLayout, DefaultsTypesAndSnapping)
{
    KestrumAudioProcessor p;
    const struct
    {
        const char* id;
        float raw;
    } defaults[] = {
        {"mix", 0.5f},          {"filterCutoff", 0.566f},   {"filterResonance", 0.25f},
        {"resBrightness", 0.6f}, {"driveOutputLevel", 0.75f}, {"filterEnabled", 1.0f},
        {"satEnabled", 1.0f},   {"limiterEnabled", 0.0f},   {"limiterCeiling", 1.0f},
        {"timeDivision", 8.0f}, {"freezeTimeDivision", 8.0f}, {"envTimeDivision3", 8.0f},
        {"envFollowDelayDivision2", 8.0f}, {"envFollowGain", 0.25f}, {"envFollowRise3", 0.5f},
        {"resType", 0.0f},      {"waveform", 0.0f},          {"filterMix", 1.0f},
    };
    // These are raw values, not normalised ones: timeDivision's 8.0 is choice index 8.
    for (const auto& d : defaults)
        EXPECT_FLOAT_EQ(getRaw(p, d.id), d.raw) << d.id;

    auto& state = p.getValueTreeState();
    EXPECT_NE(dynamic_cast<juce::AudioParameterChoice*>(state.getParameter("timeDivision")), nullptr);
    // Index 8 is 1/8, the timeDivision default. The normalised check below, 8/14, puts the last
    // index at 14, so the list has 15 choices.
    EXPECT_EQ(dynamic_cast<juce::AudioParameterChoice*>(state.getParameter("timeDivision"))->choices[8], "1/8");
    EXPECT_EQ(dynamic_cast<juce::AudioParameterChoice*>(state.getParameter("limiterType"))->choices[1], "Hard Limit");
    EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(state.getParameter("seqActive")), nullptr);

    // Normalised choice values are index / (choices - 1).
    EXPECT_FLOAT_EQ(state.getParameter("timeDivision")->getValue(), 8.0f / 14.0f);
    // Index 1 normalising to 1.0 means limiterType has exactly two choices.
    setRaw(p, "limiterType", 1.0f);
    EXPECT_FLOAT_EQ(state.getParameter("limiterType")->getValue(), 1.0f);

    // Continuous values snap to their interval.
    setRaw(p, "filterCutoff", 0.5004f);
    // 0.5004 lands on 0.5, so the cutoff's step is no finer than 0.001.
    EXPECT_FLOAT_EQ(getRaw(p, "filterCutoff"), 0.5f);
    setRaw(p, "mix", 0.333f);
    // 0.333 lands on 0.33, which fits a step of 0.01 for mix.
    EXPECT_FLOAT_EQ(getRaw(p, "mix"), 0.33f);
}

TEST(ProcessorShell, IdentityAndBusRules)
{
    KestrumAudioProcessor p;
    EXPECT_EQ(p.getName(), "Kestrum");
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_TRUE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ(p.getNumPrograms(), 1);
    // Only one program exists, yet index 3 still returns Default.
    EXPECT_EQ(p.getProgramName(3), "Default");
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");

    using Set = juce::AudioChannelSet;
    // Builds a layout of one input bus and one output bus.
    auto layout = [](Set in, Set out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add(in);
        l.outputBuses.add(out);
        return l;
    };
    // Of these layouts, only stereo in with stereo out is accepted; the mono, surround and
    // disabled-input ones are refused.
    EXPECT_TRUE(p.checkBusesLayoutSupported(layout(Set::stereo(), Set::stereo())));
    EXPECT_FALSE(p.checkBusesLayoutSupported(layout(Set::mono(), Set::stereo())));
    EXPECT_FALSE(p.checkBusesLayoutSupported(layout(Set::stereo(), Set::mono())));
    EXPECT_FALSE(p.checkBusesLayoutSupported(layout(Set::create5point1(), Set::create5point1())));
    EXPECT_FALSE(p.checkBusesLayoutSupported(layout(Set::disabled(), Set::stereo())));
}

TEST(ProcessorShell, ParameterChangesMarkThePresetDirtyOnce)
{
    KestrumAudioProcessor p;
    const int before = p.presetStateCounter.load();
    EXPECT_FALSE(p.presetDirty.load());
    setRaw(p, "mix", 0.9f);
    setRaw(p, "envSlew3", 0.4f);
    EXPECT_TRUE(p.presetDirty.load());
    // Two changes raise the counter by one, so it counts the switch into the dirty state rather
    // than each change.
    EXPECT_EQ(p.presetStateCounter.load(), before + 1);

    p.presetDirty = false;
    // With tracking suppressed, a parameter change leaves the cleared dirty flag false.
    p.suppressDirtyTracking = true;
    setRaw(p, "mix", 0.1f);
    EXPECT_FALSE(p.presetDirty.load());
}
