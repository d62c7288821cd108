/*
 * Provides a harness that drives envelope instances one block at a time. ParameterFixture owns one
 * atomic per parameter descriptor, set to its default. It hands the processor a resolver that
 * looks identifiers up and returns null for unknown ones. EnvelopeRig owns three instances and a
 * processor over them, binds the resolver and prepares at the sample rate, then runs one instance
 * per call. It exposes that instance's output and current step atomics. Tests change parameters
 * with set, which writes straight into the atomics the processor reads.
 */
#pragma once

#include "engine/ControllerOutput.h"
#include "engine/EnvelopeProcessor.h"
#include "engine/ParameterTable.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrum::test
{

// One atomic per host parameter, at its default, resolved by identifier.
class ParameterFixture
{
public:
    ParameterFixture()
    {
        for (const auto& d : parameterDescriptors())
            values.emplace(d.id, std::make_unique<std::atomic<float>>(d.defaultValue));
    }

    ParameterResolver resolver() const
    {
        // Captures this, so the fixture must outlive whatever holds the resolver; in EnvelopeRig
        // params is declared first and therefore destroyed last.
        return [this](const std::string& id) -> const std::atomic<float>*
        {
            const auto it = values.find(id);
            return it == values.end() ? nullptr : it->second.get();
        };
    }

    // at throws std::out_of_range for an identifier with no descriptor, whereas the resolver
    // returns null.
    void set(const std::string& id, float value) { values.at(id)->store(value); }
    void set(int instance, const char* base, float value) { set(envParamId(instance, base), value); }
    float get(const std::string& id) const { return values.at(id)->load(); }

private:
    std::map<std::string, std::unique_ptr<std::atomic<float>>> values;
};

// The envelope records and their processor, bound and prepared, driven one block at a time.
struct EnvelopeRig
{
    explicit EnvelopeRig(double sampleRate = 48000.0)
    {
        processor.bindParameters(params.resolver());
        processor.prepare(sampleRate);
    }

    struct Block
    {
        // Defaults describe 480 samples of no stepping with the host playing, silent peaks and 120
        // BPM.
        int numSamples = 480;
        double stepsPerSample = 0.0;
        bool playing = true;
        float peakLeft = 0.0f;
        float peakRight = 0.0f;
        double tempo = 120.0;
    };

    // Messages of one instance for one block.
    std::vector<ControllerMessage> run(int instance, const Block& b)
    {
        ControllerOutput out;
        processor.updateEnvelopeSource(instance, out, b.numSamples, b.stepsPerSample, b.playing, b.peakLeft,
                                       b.peakRight, b.tempo);
        std::vector<ControllerMessage> messages;
        // Copies each message by index so the result outlives the local ControllerOutput.
        for (int i = 0; i < out.size(); ++i)
            messages.push_back(out[i]);
        return messages;
    }

    float output(int instance) const { return envelopes[(size_t)instance].output.load(); }
    int currentStep(int instance) const { return envelopes[(size_t)instance].steps.currentStep.load(); }

    ParameterFixture params;
    std::array<EnvelopeInstance, 3> envelopes{EnvelopeInstance{0}, EnvelopeInstance{1}, EnvelopeInstance{2}};
    // Declared after envelopes, so the array is already constructed when the processor is built
    // over it.
    EnvelopeProcessor processor{envelopes};
};

} // namespace kestrum::test
