/*
 * Shared checks that processor-side fuzz targets run after feeding an input: stateText and
 * firstDifference compare the serialised state before and after an event, checkInvariants checks
 * the engine fields the loaders and page handlers must keep in range, and playBriefly renders a
 * few audio blocks under a fixed play head. Each broken property goes to fail, which reports it
 * and aborts.
 */
#pragma once

// Properties every processor-side target checks after feeding its input.
#include "PluginProcessor.h"
#include "fuzz/FuzzSupport.h"

#include <cmath>

namespace kestrum::fuzz
{

inline juce::String stateText(KestrumAudioProcessor& p, bool withIdentity = true)
{
    // A missing document becomes a fixed marker, so two missing documents still compare equal in
    // expectSameState.
    const auto xml = p.createStateXml(withIdentity);
    return xml != nullptr ? xml->toString() : juce::String("<no document>");
}

// The state a new processor starts in, with its preset identity, ready to restore.
inline std::unique_ptr<juce::XmlElement> freshState()
{
    // A temporary processor is built only to serialise its default state, so each call pays for
    // constructing a whole processor.
    return KestrumAudioProcessor().createStateXml(true);
}

// Where two documents part, with some context, for the failure report.
inline juce::String firstDifference(const juce::String& a, const juce::String& b)
{
    int i = 0;
    // i stops at the first differing character, or at the shorter length; a difference at 200
    // shows characters 120 to 279 of each.
    while (i < a.length() && i < b.length() && a[i] == b[i])
        ++i;
    const int from = std::max(0, i - 80);
    return "expected ..." + a.substring(from, i + 80) + "\nactual   ..." + b.substring(from, i + 80);
}

inline void expectSameState(const juce::String& expected, KestrumAudioProcessor& p, const char* property,
                            bool withIdentity = true)
{
    const auto actual = stateText(p, withIdentity);
    // The texts must match character for character; only the region around the first difference is
    // reported.
    if (actual != expected)
        fail(property, firstDifference(expected, actual));
}

// What the loaders and the page handlers promise whatever they were given.
inline void checkInvariants(KestrumAudioProcessor& p, bool stepValuesClamped)
{
    auto& e = p.getEngine();
    // Bounds are inclusive, and a NaN fails both comparisons, so NaN values never pass.
    auto inRange = [](float v, float lo, float hi) { return v >= lo && v <= hi; };
    auto length = [](int n) { return n >= 1 && n <= kMaxSteps; };
    if (!length(e.filterSequence.length) || !length(e.driveSequence.length) || !length(e.freezeSequence.length) ||
        !length(e.resonatorSequence.length))
        fail("a sequence length outside 1..16",
             juce::String(e.filterSequence.length) + " " + juce::String(e.driveSequence.length) + " " +
                 juce::String(e.freezeSequence.length) + " " + juce::String(e.resonatorSequence.length));
    if (!inRange(e.freezeSequence.grainMs, 10.0f, 2000.0f))
        fail("grain length outside 10..2000 ms", juce::String(e.freezeSequence.grainMs.load()));

    // Each slot must hold a distinct module index in 0..kNumModules-1; a repeat or out-of-range
    // index fails.
    bool used[kNumModules] = {};
    for (auto& slot : e.chainOrder)
    {
        const int m = slot.load();
        if (m < 0 || m >= kNumModules || used[m])
            fail("module order is not a permutation", p.getChainOrderAsString());
        used[m] = true;
    }

    for (auto& env : e.envelopes)
    {
        if (!length(env.steps.length) || env.ccNumber < 0 || env.ccNumber > 127)
            fail("envelope length or controller out of range");
        for (auto& t : env.targets)
            if (!inRange(t.depth, 0, 1) || !inRange(t.min, 0, 1) || !inRange(t.max, 0, 1))
                fail("envelope target depth or range outside 0..1");
    }

    auto& rs = e.resonatorSequence;
    for (size_t i = 0; i < (size_t)kMaxSteps; ++i)
        if (rs.pitch[i] < -24 || rs.pitch[i] > 24 || rs.mode[i] < 0 || rs.mode[i] > 5 ||
            !inRange(rs.mix[i], 0, 1) || !inRange(rs.structure[i], 0, 1) || !inRange(rs.brightness[i], 0, 1))
            fail("resonator step outside its ranges", juce::String((int)i));

    // Step values are only checked when the caller says they were clamped, as the page event
    // target does.
    if (!stepValuesClamped)
        return;
    for (size_t i = 0; i < (size_t)kMaxSteps; ++i)
    {
        bool ok = inRange(e.filterSequence.cutoff[i], 0, 1) && inRange(e.resonanceSequence.resonance[i], 0, 1) &&
                  inRange(e.driveSequence.drive[i], 0, 1) && inRange(e.freezeSequence.wet[i], 0, 1);
        for (auto& env : e.envelopes)
            ok = ok && inRange(env.steps.value[i], 0, 1);
        if (!ok)
            fail("a step value from the page outside 0..1", juce::String((int)i));
    }
}

class FixedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(true);
        info.setBpm(133.0);
        return info;
    }
};

// A few blocks through whatever state the input left: the output stays finite, and within the
// ceiling while the limiter is on (the ceiling's smoother starts at its value after prepare).
inline void playBriefly(KestrumAudioProcessor& p)
{
    FixedPlayHead head;
    p.setPlayHead(&head);
    p.prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    const auto& state = p.getValueTreeState();
    // Read once before the blocks: above 0.5 counts as on, and the ceiling is floored so a zero
    // value still gives a positive bound.
    const bool limiter = state.getRawParameterValue("limiterEnabled")->load() > 0.5f;
    const float ceiling = std::max(state.getRawParameterValue("limiterCeiling")->load(), 0.0001f);
    for (int block = 0; block < 4; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                buffer.setSample(ch, i, 0.8f * std::sin(0.05f * (float)(block * 64 + i) * (float)(ch + 1)));
        midi.clear();
        p.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
            {
                const float y = buffer.getSample(ch, i);
                if (!std::isfinite(y))
                    fail("non-finite output", "block " + juce::String(block) + " sample " + juce::String(i));
                if (limiter && std::abs(y) > ceiling * 1.0001f)
                    fail("output above the limiter's ceiling",
                         juce::String(y) + " > " + juce::String(ceiling));
            }
    }
    // The play head lives on this function's stack, so it is detached before returning to leave no
    // dangling pointer in the processor.
    p.setPlayHead(nullptr);
}

} // namespace kestrum::fuzz
