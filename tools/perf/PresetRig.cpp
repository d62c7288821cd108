/*
 * Provides the rig that the benchmark and the sound guard share: a gated stereo pink-noise source,
 * and a processor wrapper that loads presets, sets parameters by raw value, seeds the engine's
 * generators and runs blocks. A caller loads a preset, applies any raw or engine-level settings,
 * calls prepare, and then processes blocks. The play head stays attached from construction to
 * destruction, so tempo and transport changes between blocks reach the processor. factoryPresets
 * and enableEveryModule build on it the preset list and the heaviest engine configuration.
 */
#include "PresetRig.h"

#include <cmath>

namespace kestrum::perf
{

// The right channel's seed is derived from the left one (1234 gives 38261), so the channels differ
// yet repeat exactly.
NoiseSource::NoiseSource(double rate, std::int64_t seed) : whiteL(seed), whiteR(seed * 31 + 7), sampleRate(rate) {}

float NoiseSource::Pink::next(float white) noexcept
{
    // Three one-pole filters summed with part of the white input; the state persists between
    // calls, so the noise continues across blocks.
    b0 = 0.99765f * b0 + white * 0.0990460f;
    b1 = 0.96300f * b1 + white * 0.2965164f;
    b2 = 0.57000f * b2 + white * 1.0526913f;
    return b0 + b1 + b2 + white * 0.1848f;
}

void NoiseSource::fill(float* left, float* right, int numSamples) noexcept
{
    // 0.5 s of sound, 0.25 s of silence, with 4 ms ramps; about -18 dBFS RMS while sounding.
    const double period = 0.75 * sampleRate, open = 0.5 * sampleRate, ramp = 0.004 * sampleRate;
    // position is a member, so the gate's phase carries on across fill calls.
    for (int i = 0; i < numSamples; ++i, ++position)
    {
        // At 48 kHz the period is 36000 samples, with 24000 open and a 192-sample ramp: t=96 gives
        // gate 0.5, and t=30000 is silent.
        const double t = std::fmod((double)position, period);
        float gate = 0.0f;
        if (t < open)
            gate = (float)std::min(1.0, std::min(t / ramp, (open - t) / ramp));
        const float l = pinkL.next(whiteL.nextBipolar());
        const float r = pinkR.next(whiteR.nextBipolar());
        left[i] = 0.045f * gate * l;
        // The right channel carries 40% of the left noise, so the pair is partly correlated.
        right[i] = 0.045f * gate * (0.6f * r + 0.4f * l);
    }
}

PresetRig::PresetRig() : plugin(std::make_unique<KestrumAudioProcessor>())
{
    plugin->setPlayHead(&playHead);
}

PresetRig::~PresetRig()
{
    // The play head is detached before the processor is destroyed.
    plugin->setPlayHead(nullptr);
}

juce::String PresetRig::loadPreset(const juce::String& presetId)
{
    const auto result = plugin->loadPreset(presetId);
    // An empty string means success.
    return result.ok ? juce::String() : result.error;
}

void PresetRig::setRaw(const juce::String& parameterId, float raw)
{
    // convertTo0to1 maps a raw value, a choice index or a switch to the host's normalised range;
    // an unknown id raises a debug assertion and is otherwise ignored.
    if (auto* param = plugin->getValueTreeState().getParameter(parameterId))
        param->setValueNotifyingHost(param->convertTo0to1(raw));
    else
        jassertfalse;
}

void PresetRig::prepare(double sampleRate, int maxBlockSize)
{
    auto& e = plugin->getEngine();
    e.setRandomSeeds(0x5eed0001, 0x5eed0002);
    e.envelopeProcessor.setRandomSeed(0x5eed0003);
    plugin->prepareToPlay(sampleRate, maxBlockSize);
}

void PresetRig::process(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    plugin->processBlock(buffer, midi);
}

std::vector<FactoryPreset> factoryPresets()
{
    // A temporary processor is used only to read the catalogue, keeping entries whose source is
    // "factory".
    KestrumAudioProcessor p;
    std::vector<FactoryPreset> list;
    for (const auto& info : p.getPresetList())
        if (info.source == "factory")
            list.push_back({info.id, info.name});
    return list;
}

void enableEveryModule(PresetRig& rig, int resonatorModel)
{
    const char* on[] = {"filterEnabled", "satEnabled",       "seqActive",        "driveSeqActive",
                        "freezeGlobalActive", "resGlobalActive", "limiterEnabled", "driveClipActive",
                        "envSeqActive", "envTargetFilterCutoff", "envTargetResMix2", "envExternalOut3",
                        "freezeGrainSyncMode"};
    for (auto* id : on)
        rig.setRaw(id, 1.0f);
    rig.setRaw("timeDivision", 11.0f); // 1/16
    rig.setRaw("freezeTimeDivision", 13.0f);
    rig.setRaw("freezeGlobalWet", 0.35f);
    rig.setRaw("driveAmount", 0.5f);
    rig.setRaw("satMix", 0.7f);
    rig.setRaw("filterResonance", 0.45f);
    rig.setRaw("resType", (float)resonatorModel);
    rig.setRaw("resMix", 0.4f);
    rig.setRaw("resPitch", 0.35f);
    rig.setRaw("resStructure", 0.4f);
    rig.setRaw("limiterDrive", 0.2f);
    rig.setRaw("mix", 0.85f);
    rig.setRaw("envSourceMode2", 1.0f);

    auto& e = rig.engine();
    // Every per-step value depends on i, so each step differs; for example step 3 has cutoff
    // 0.385, and merge is set on steps 2, 7, 12 and so on.
    for (int i = 0; i < kMaxSteps; ++i)
    {
        const auto s = (size_t)i;
        e.filterSequence.cutoff[s] = 0.25f + 0.045f * (float)i;
        e.filterSequence.waveform[s] = i % kNumStepShapes;
        e.filterSequence.merge[s] = (i % 5) == 2;
        e.resonanceSequence.resonance[s] = 0.2f + 0.05f * (float)(i % 7);
        e.resonanceSequence.waveform[s] = (i + 3) % kNumStepShapes;
        e.driveSequence.drive[s] = 0.06f * (float)i;
        e.driveSequence.waveform[s] = (i + 1) % kNumStepShapes;
        e.driveSequence.satType[s] = i % 4;
        e.envelopes[0].steps.value[s] = 0.1f + 0.05f * (float)i;
        e.envelopes[0].steps.waveform[s] = (i + 2) % kNumStepShapes;
    }
    // Depths are set only for the two targets switched on above, envelope 1's filter cutoff and
    // envelope 2's resonator mix.
    e.envelopes[0].targets[kTargetFilterCutoff].depth = 0.5f;
    e.envelopes[1].targets[kTargetResonatorMix].depth = 0.6f;
}

} // namespace kestrum::perf
