#pragma once

#include "PluginProcessor.h"
#include "editor/Payload.h"

#include <map>

namespace kestrum
{

// Everything the editor sends to the page: the periodic telemetry, the full-state push and the
// preset replies. Runs on the message thread and only reads the processor's atomics.
class PagePublisher
{
public:
    PagePublisher(KestrumAudioProcessor& processor, EmitFunction emit);

    // One periodic update; visibleEnvInstance selects the follower scope (-1 for none). Also
    // brings the page up to date with changes made elsewhere: the whole state after a restore or
    // preset load, single parameters after host automation.
    void tick(int visibleEnvInstance);

    // Every value the page shows, 125 events in a fixed order.
    void emitFullState();

    // The page set this parameter itself, so its value needs no echo.
    void notePageEdit(const juce::String& parameterId);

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
    void emitOutsideParameterChanges();

    struct ShownValue
    {
        const std::atomic<float>* raw = nullptr;
        bool isSwitch = false;
        float value = 0.0f;
    };

    KestrumAudioProcessor& processor;
    EmitFunction emitEvent;
    int lastPresetStateCount = 0;
    unsigned pushedGeneration = 0;
    // What the page was last told of each parameter, filled by the full-state push.
    std::map<juce::String, ShownValue> shown;
};

} // namespace kestrum
