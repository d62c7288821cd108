#pragma once

#include "PluginProcessor.h"
#include "editor/Payload.h"

namespace kestrum
{

// Everything the editor sends to the page: the periodic telemetry, the full-state push and the
// preset replies. Runs on the message thread and only reads the processor's atomics.
class PagePublisher
{
public:
    PagePublisher(KestrumAudioProcessor& processor, EmitFunction emit);

    // One periodic update; visibleEnvInstance selects the follower scope (-1 for none).
    void tick(int visibleEnvInstance);

    // Every value the page shows, 125 events in a fixed order.
    void emitFullState();

    void emitPresetList();
    void emitPresetResult(const juce::String& operation, const KestrumAudioProcessor::PresetResult& result);

    int getLastPresetStateCount() const noexcept { return lastPresetStateCount; }

private:
    void emit(const juce::Identifier& name, const juce::var& value) const { emitEvent(name, value); }
    void emitScaledValue(const juce::String& parameterId);
    void emitSwitchValue(const juce::String& parameterId);
    float rawValue(const juce::String& parameterId) const;

    void emitAudioAnalysis();
    void emitFollowerScope(int instance);
    void emitTargetValues();
    void emitPlayheads();

    void emitEnvelopeInstanceState(int instance);

    KestrumAudioProcessor& processor;
    EmitFunction emitEvent;
    int lastPresetStateCount = 0;
};

} // namespace kestrum
