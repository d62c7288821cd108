/*
 * Turns the processor's parameter atomics, engine sequences and telemetry into named page events,
 * all sent through the emit function given at construction. tick is the periodic entry point: when
 * the processor's state generation has moved it sends the full state, otherwise only parameters
 * whose raw value changed since they were last sent; then the preset list if the preset counter
 * moved, then meters, follower scope, target values and playheads. The shown map ties these
 * together: the full push fills it with each parameter's atomic, kind and last sent value, the
 * change scan compares against it, and notePageEdit updates it so the page's own edits are not
 * echoed. A parameter that no full push sends is never tracked, so outside changes to it are never
 * reported.
 */
#include "editor/PagePublisher.h"

#include "InstanceSuffix.h"

namespace kestrum
{

namespace
{

// Widens to double so the page receives a plain JSON number.
juce::var number(float v)
{
    return juce::var((double)v);
}

// Always builds kMaxSteps entries, one per index, whatever the sequence's active length; the
// length travels in its own event built by lengthPayload.
template <typename MakeStep> juce::var stepTable(MakeStep&& makeStep)
{
    juce::Array<juce::var> steps;
    for (size_t i = 0; i < (size_t)kMaxSteps; ++i)
        steps.add(makeStep(i));
    return steps;
}

juce::var lengthPayload(int length)
{
    return payload::object({{"length", length}});
}

// Per-envelope base IDs, suffixed per instance and sent as scaledValue; an envelope parameter
// missing from both lists is neither pushed nor tracked for outside changes.
constexpr const char* kEnvScaledIds[] = {"envTimeDivision", "envSlew",        "envSwing",
                                         "envSourceMode",   "envFollowGain",  "envFollowRise",
                                         "envFollowFall",   "envFollowDelay", "envFollowDelayDivision"};
// Sent as booleans through emitSwitchValue, so a raw value above 0.5 reads true.
constexpr const char* kEnvSwitchIds[] = {
    "envSeqActive",       "envExternalOut",     "envFollowDelaySync",    "envTargetFilterCutoff",
    "envTargetFilterRes", "envTargetFilterMix", "envTargetSatDrive",     "envTargetSatMix",
    "envTargetFreezeMix", "envTargetResMix",    "envTargetResStructure", "envTargetResBrightness"};

} // namespace

// Starting at the current generation means the first tick runs the change scan rather than a full
// push.
PagePublisher::PagePublisher(KestrumAudioProcessor& p, EmitFunction emitFunction)
    : processor(p), emitEvent(std::move(emitFunction)), pushedGeneration(p.getStateGeneration())
{
}

// An unknown ID asserts in debug builds and reads as 0 in release builds.
float PagePublisher::rawValue(const juce::String& parameterId) const
{
    auto* raw = processor.getValueTreeState().getRawParameterValue(parameterId);
    jassert(raw != nullptr);
    return raw != nullptr ? raw->load() : 0.0f;
}

void PagePublisher::emitScaledValue(const juce::String& parameterId)
{
    const float value = rawValue(parameterId);
    // Records the atomic pointer and the value just sent, so later ticks can tell whether the
    // parameter moved.
    shown[parameterId] = {processor.getValueTreeState().getRawParameterValue(parameterId), false, value};
    emit(parameterId, payload::object({{"scaledValue", number(value)}}));
}

void PagePublisher::emitSwitchValue(const juce::String& parameterId)
{
    const float value = rawValue(parameterId);
    shown[parameterId] = {processor.getValueTreeState().getRawParameterValue(parameterId), true, value};
    // A raw value of 1.0 is sent as true and 0.0 as false; anything above 0.5 counts as on.
    emit(parameterId, payload::object({{"value", value > 0.5f}}));
}

// Copies the current raw value into the remembered one so the next scan finds no difference; IDs
// not yet in shown are ignored.
void PagePublisher::notePageEdit(const juce::String& parameterId)
{
    if (auto it = shown.find(parameterId); it != shown.end() && it->second.raw != nullptr)
        it->second.value = it->second.raw->load();
}

// Compares floats exactly, so any change at all, however small, is sent once and then remembered;
// each entry's stored kind chooses the payload shape.
void PagePublisher::emitOutsideParameterChanges()
{
    for (auto& [id, entry] : shown)
    {
        if (entry.raw == nullptr)
            continue;
        const float now = entry.raw->load();
        if (now == entry.value)
            continue;
        entry.value = now;
        if (entry.isSwitch)
            emit(id, payload::object({{"value", now > 0.5f}}));
        else
            emit(id, payload::object({{"scaledValue", number(now)}}));
    }
}

//==============================================================================
void PagePublisher::tick(int visibleEnvInstance)
{
    // The full push already refreshes every shown entry, so the change scan is skipped on that
    // tick.
    if (processor.getStateGeneration() != pushedGeneration)
        emitFullState();
    else
        emitOutsideParameterChanges();

    // lastPresetStateCount starts at 0, so a counter already above zero makes the first tick send
    // the list.
    const int counter = processor.presetStateCounter.load();
    if (counter != lastPresetStateCount)
    {
        lastPresetStateCount = counter;
        emitPresetList();
    }

    // These four are sent on every tick, whether or not anything changed.
    emitAudioAnalysis();
    emitFollowerScope(visibleEnvInstance);
    emitTargetValues();
    emitPlayheads();
}

void PagePublisher::emitAudioAnalysis()
{
    auto& t = processor.getTelemetry();
    // The exchange consumes the flag so each clip is reported once, even while the view is hidden.
    const bool clipped = t.driveClipping.exchange(false);
    emit("audioAnalysis", payload::object({{"inputL", number(t.inputPeakLeft.load())},
                                           {"inputR", number(t.inputPeakRight.load())},
                                           {"outputL", number(t.outputPeakLeft.load())},
                                           {"outputR", number(t.outputPeakRight.load())},
                                           {"bpm", t.hostTempo.load()},
                                           {"driveClipping", clipped}}));
}

void PagePublisher::emitFollowerScope(int instance)
{
    // Only instances 0 to 2 have a scope; -1, meaning none visible, returns here.
    if (instance < 0 || instance > 2)
        return;

    // The scope is sent only while the envelope runs through its sequence or external output and
    // its source mode rounds to 1.
    const bool running = rawValue(withInstanceSuffix("envSeqActive", instance)) > 0.5f ||
                         rawValue(withInstanceSuffix("envExternalOut", instance)) > 0.5f;
    const bool follower = (int)std::round(rawValue(withInstanceSuffix("envSourceMode", instance))) == 1;
    if (!running || !follower)
        return;

    auto& env = processor.getEngine().envelopes[(size_t)instance];
    // The write counter is read once so every slot index below is computed from the same start.
    const int counter = env.scopeCounter.load();
    juce::Array<juce::var> output, input;
    for (int i = 0; i < kScopeSize; ++i)
    {
        // Oldest first: the slot after the newest write comes first.
        const auto slot = (size_t)(((counter + i) % kScopeSize + kScopeSize) % kScopeSize);
        output.add(number(env.scopeOutput[slot].load()));
        input.add(number(env.scopeInput[slot].load()));
    }
    emit(withInstanceSuffix("envFollowScope", instance), payload::object({{"env", output}, {"in", input}}));
}

void PagePublisher::emitTargetValues()
{
    juce::Array<juce::var> values;
    // One value per telemetry target entry, in the telemetry's order.
    for (auto& v : processor.getTelemetry().envTargetValues)
        values.add(number(v.load()));
    emit("envTargetValues", payload::object({{"values", values}}));
}

void PagePublisher::emitPlayheads()
{
    auto& engine = processor.getEngine();
    // The filter and drive playheads use the field currentStep, the others step; the page reads
    // those exact names.
    emit("seqPlayhead", payload::object({{"currentStep", engine.filterSequence.currentStep.load()}}));
    emit("driveSeqPlayhead", payload::object({{"currentStep", engine.driveSequence.currentStep.load()}}));
    for (int k = 0; k < 3; ++k)
        emit(withInstanceSuffix("envSeqPlayhead", k),
             payload::object({{"step", engine.envelopes[(size_t)k].steps.currentStep.load()}}));
    emit("freezeSeqPlayhead", payload::object({{"step", engine.freezeSequence.currentStep.load()}}));
    emit("resSeqPlayhead", payload::object({{"step", engine.resonatorSequence.currentStep.load()}}));
}

//==============================================================================
void PagePublisher::emitFullState()
{
    // Recorded before sending so that tick compares against the generation this push reflects.
    pushedGeneration = processor.getStateGeneration();
    // Each emitScaledValue and emitSwitchValue call also registers the ID in shown, which is what
    // later change scans walk.
    for (auto* id : {"mix", "timeDivision", "waveform", "filterCutoff", "filterResonance", "satType",
                     "driveAmount", "driveOutputLevel", "driveWaveform", "filterMix", "satMix", "limiterType",
                     "limiterCeiling", "limiterDrive"})
        emitScaledValue(id);
    for (auto* id : {"seqActive", "driveSeqActive", "driveClipActive", "seqSmoothing", "driveSeqSmoothing",
                     "envSeqSmoothing", "freezeSeqActive", "freezeSeqSmoothing", "freezeGrainSyncMode"})
        emitSwitchValue(id);
    emitScaledValue("freezeTimeDivision");
    emitSwitchValue("freezeGlobalActive");
    emitScaledValue("freezeGlobalWet");
    emitSwitchValue("freezeGlobalReverse");
    for (auto* id : {"resType", "resPitch", "resStructure", "resBrightness", "resMix"})
        emitScaledValue(id);
    for (auto* id : {"resGlobalActive", "resSeqActive", "resSeqSmoothing", "filterEnabled", "satEnabled",
                     "limiterEnabled"})
        emitSwitchValue(id);

    auto& engine = processor.getEngine();
    const auto& filter = engine.filterSequence;
    // Each step is sent as an object of the sequence's per-step atomics, read one by one.
    emit("seqState", stepTable(
                         [&](size_t i)
                         {
                             return payload::object({{"cutoff", number(filter.cutoff[i].load())},
                                                     {"waveform", filter.waveform[i].load()},
                                                     {"merge", filter.merge[i].load()}});
                         }));
    // resonanceSequence feeds resSeqState, while resonatorSequence, a separate engine sequence,
    // feeds resSeqStepState below.
    const auto& resonance = engine.resonanceSequence;
    emit("resSeqState", stepTable(
                            [&](size_t i)
                            {
                                return payload::object({{"resonance", number(resonance.resonance[i].load())},
                                                        {"waveform", resonance.waveform[i].load()},
                                                        {"merge", resonance.merge[i].load()}});
                            }));
    const auto& drive = engine.driveSequence;
    emit("driveSeqState", stepTable(
                              [&](size_t i)
                              {
                                  return payload::object({{"drive", number(drive.drive[i].load())},
                                                          {"waveform", drive.waveform[i].load()},
                                                          {"satType", drive.satType[i].load()},
                                                          {"merge", drive.merge[i].load()}});
                              }));
    emit("seqLengthState", lengthPayload(filter.length.load()));
    emit("driveSeqLengthState", lengthPayload(drive.length.load()));

    // Three envelope instances, each with its own suffixed events.
    for (int k = 0; k < 3; ++k)
        emitEnvelopeInstanceState(k);

    const auto& freeze = engine.freezeSequence;
    emit("freezeSeqState", stepTable(
                               [&](size_t i)
                               {
                                   return payload::object({{"wet", number(freeze.wet[i].load())},
                                                           {"waveform", freeze.waveform[i].load()},
                                                           {"merge", freeze.merge[i].load()},
                                                           {"reverse", freeze.reverse[i].load()}});
                               }));
    emit("freezeSeqLengthState", lengthPayload(freeze.length.load()));
    emit("freezeGrainState", payload::object({{"ms", number(freeze.grainMs.load())}}));

    const auto& resonator = engine.resonatorSequence;
    emit("resSeqStepState",
         stepTable(
             [&](size_t i)
             {
                 return payload::object({{"pitch", resonator.pitch[i].load()},
                                         {"mode", resonator.mode[i].load()},
                                         {"mix", number(resonator.mix[i].load())},
                                         {"structure", number(resonator.structure[i].load())},
                                         {"brightness", number(resonator.brightness[i].load())},
                                         {"merge", resonator.merge[i].load()}});
             }));
    emit("resSeqLengthState", lengthPayload(resonator.length.load()));

    emit("tabOrderState", payload::object({{"order", processor.getChainOrderAsString()}}));
    // Sends the preset list without touching lastPresetStateCount, so a counter change still
    // triggers another list on the next tick.
    emitPresetList();
}

// Sends one envelope instance: its suffixed parameters, which also enter shown, then its steps,
// target configurations, length and CC number.
void PagePublisher::emitEnvelopeInstanceState(int k)
{
    for (auto* id : kEnvScaledIds)
        emitScaledValue(withInstanceSuffix(id, k));
    for (auto* id : kEnvSwitchIds)
        emitSwitchValue(withInstanceSuffix(id, k));

    const auto& env = processor.getEngine().envelopes[(size_t)k];
    emit(withInstanceSuffix("envSeqState", k),
         stepTable(
             [&](size_t i)
             {
                 return payload::object({{"value", number(env.steps.value[i].load())},
                                         {"waveform", env.steps.waveform[i].load()},
                                         {"merge", env.steps.merge[i].load()}});
             }));

    // One object per entry of env.targets, sent as a bare array rather than wrapped in an object.
    juce::Array<juce::var> targets;
    for (const auto& t : env.targets)
        targets.add(payload::object({{"depth", number(t.depth.load())},
                                     {"invert", t.invert.load()},
                                     {"min", number(t.min.load())},
                                     {"max", number(t.max.load())}}));
    emit(withInstanceSuffix("envTargetConfigState", k), targets);
    emit(withInstanceSuffix("envSeqLengthState", k), lengthPayload(env.steps.length.load()));
    emit(withInstanceSuffix("envCCNumber", k), payload::object({{"ccNumber", env.ccNumber.load()}}));
}

//==============================================================================
void PagePublisher::emitPresetList()
{
    juce::Array<juce::var> presets;
    for (const auto& info : processor.getPresetList())
        presets.add(payload::object({{"id", info.id},
                                     {"name", info.name},
                                     {"source", info.source},
                                     {"category", info.category},
                                     {"author", info.author},
                                     {"description", info.description},
                                     {"readOnly", info.readOnly}}));
    // Current preset ID and dirty flag ride along, so every list push also refreshes them on the
    // page.
    emit("presetCatalog", payload::object({{"presets", presets},
                                           {"currentPresetId", processor.getCurrentPresetId()},
                                           {"dirty", processor.presetDirty.load()}}));
}

void PagePublisher::emitPresetResult(const juce::String& operation,
                                     const KestrumAudioProcessor::PresetResult& result)
{
    // The operation string is passed back unchanged so the page can tell which request this result
    // answers.
    emit("presetOperationResult", payload::object({{"operation", operation},
                                                   {"ok", result.ok},
                                                   {"presetId", result.presetId},
                                                   {"error", result.error},
                                                   {"needsOverwrite", result.needsOverwrite}}));
}

} // namespace kestrum
