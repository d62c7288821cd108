/*
 * Routes named events from the web page to the processor: parameter edits, step-sequence edits,
 * preset actions, gesture brackets, UI scale and which envelope instance is shown. On every call,
 * dispatch rebuilds the whole listener table and runs the first listener whose name matches. The
 * table holds the global listeners, then one set for each envelope instance 0..2, then the
 * visible-instance listener. Parameter changes go through setParameterNormalised. It wraps a lone
 * change in its own gesture unless the page opened one with paramGestureBegin. openGestures holds
 * the ids still open, and the destructor closes them. Most edits also mark the preset dirty.
 */
#include "editor/PageEventHandlers.h"

#include "InstanceSuffix.h"
#include "editor/RelayLayout.h"
#include "editor/UiScale.h"

#include <cmath>

namespace kestrum
{

namespace
{

using payload::getBool;
using payload::getFloat;
using payload::getInt;
using payload::has;

float clamp01(float v)
{
    return juce::jlimit(0.0f, 1.0f, v);
}

// Valid step indices run from 0 to kMaxSteps - 1. The step listeners skip anything else.
bool isStep(int step)
{
    return step >= 0 && step < kMaxSteps;
}

// Switches whose page events count as an edit even when the value does not change.
bool marksDirtyAfterToggle(const juce::String& id)
{
    for (auto* name : {"driveClipActive", "freezeGlobalActive", "freezeGlobalReverse", "resGlobalActive",
                       "limiterEnabled"})
        if (id == name)
            return true;
    return false;
}

// Gets the base relay name before the instance suffix is added, so one test covers all three
// envelope copies.
bool marksDirtyBeforeToggle(const juce::String& baseName)
{
    return baseName == "envExternalOut" || baseName.startsWith("envTarget");
}

template <typename Sequence> void applyLength(Sequence& sequence, const juce::var& p)
{
    if (!has(p, "length"))
        return;
    const int length = juce::jlimit(1, kMaxSteps, getInt(p, "length"));
    sequence.length.store(length);
    if (sequence.currentStep.load() >= length)
        sequence.currentStep.store(0);
}

// A step edit marks the state dirty, then stores each field of a valid step with its own
// atomic store so the audio thread never sees a torn value. Anything but an object is no edit.
template <typename StoreFields>
PageEventHandlers::Listener stepListener(KestrumAudioProcessor& processor, juce::String name,
                                         StoreFields store)
{
    // The processor is captured by reference, so the listener must not outlive it. An object whose
    // step is out of range still marks the preset dirty but stores nothing.
    return {std::move(name), [&processor, store](const juce::var& p)
            {
                if (p.getDynamicObject() == nullptr)
                    return;
                processor.markPresetDirty();
                const int step = getInt(p, "step");
                if (isStep(step))
                    store((size_t)step, p);
            }};
}

} // namespace

PageEventHandlers::PageEventHandlers(KestrumAudioProcessor& p, PagePublisher& pub, EditorActions& a)
    : processor(p), publisher(pub), actions(a)
{
}

PageEventHandlers::~PageEventHandlers()
{
    // A window closed mid-drag must not leave the host waiting for the end of a gesture.
    endAllGestures();
}

// Repeated begins for one id are ignored, and an id with no parameter is never recorded. Each
// recorded id therefore has exactly one open host gesture waiting for its end.
void PageEventHandlers::beginGesture(const juce::String& parameterId)
{
    if (openGestures.contains(parameterId))
        return;
    if (auto* parameter = processor.getValueTreeState().getParameter(parameterId))
    {
        openGestures.add(parameterId);
        parameter->beginChangeGesture();
    }
}

// An end for an id with no open gesture is dropped, so a stray end from the page never reaches the
// host.
void PageEventHandlers::endGesture(const juce::String& parameterId)
{
    if (!openGestures.contains(parameterId))
        return;
    // A copy: the caller's string may be the very element that removing it destroys.
    const auto id = parameterId;
    openGestures.removeString(id);
    if (auto* parameter = processor.getValueTreeState().getParameter(id))
        parameter->endChangeGesture();
}

// Ends the last entry each time. endGesture removes that entry, so the list shrinks until it is
// empty.
void PageEventHandlers::endAllGestures()
{
    while (!openGestures.isEmpty())
        endGesture(openGestures[openGestures.size() - 1]);
}

//==============================================================================
void PageEventHandlers::setParameterNormalised(const juce::String& parameterId, float normalised)
{
    // Inside a gesture the page opened, the value is just set. Otherwise begin and end wrap it, so
    // the host sees one complete edit. The publisher is told about the edit only when the
    // parameter exists.
    if (auto* parameter = processor.getValueTreeState().getParameter(parameterId))
    {
        const bool single = !openGestures.contains(parameterId);
        if (single)
            parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(normalised);
        if (single)
            parameter->endChangeGesture();
        publisher.notePageEdit(parameterId);
    }
}

// Marks the preset dirty before any check, so even an event without a usable value counts as an
// edit. The value arrives in the parameter's own range and convertTo0to1 maps it: on a linear
// 0..10 range, 2.5 becomes 0.25. A NaN value is dropped.
void PageEventHandlers::handleSliderEvent(const juce::String& parameterId, const juce::var& p)
{
    processor.markPresetDirty();
    if (!has(p, "value") || std::isnan((double)p.getProperty("value", {})))
        return;
    if (auto* parameter = processor.getValueTreeState().getParameter(parameterId))
        setParameterNormalised(parameterId, parameter->convertTo0to1(getFloat(p, "value")));
}

// Combo boxes follow the slider path, so their value is converted through the parameter's range in
// the same way.
void PageEventHandlers::handleComboBoxEvent(const juce::String& parameterId, const juce::var& p)
{
    handleSliderEvent(parameterId, p);
}

// Does not mark the preset dirty itself; the listeners that call it decide whether to. Any true
// value sets 1, otherwise 0.
void PageEventHandlers::handleToggleEvent(const juce::String& parameterId, const juce::var& p)
{
    if (!has(p, "value"))
        return;
    setParameterNormalised(parameterId, getBool(p, "value") ? 1.0f : 0.0f);
}

//==============================================================================
std::vector<PageEventHandlers::Listener> PageEventHandlers::globalListeners()
{
    std::vector<Listener> listeners;

    // Non-toggle relays go to the slider handler. Toggles named in marksDirtyAfterToggle mark the
    // preset dirty after applying a value. All other global toggles never mark it dirty.
    auto addParameterListener = [&](const RelayDescriptor& relay)
    {
        const juce::String id(relay.name);
        if (relay.kind != ControlKind::toggle)
            listeners.push_back({id, [this, id](const juce::var& p) { handleSliderEvent(id, p); }});
        else if (marksDirtyAfterToggle(id))
            listeners.push_back({id, [this, id](const juce::var& p)
                                 {
                                     handleToggleEvent(id, p);
                                     // Dirty only when a value was present, which is exactly when
                                     // handleToggleEvent changed something.
                                     if (has(p, "value"))
                                         processor.markPresetDirty();
                                 }});
        else
            listeners.push_back({id, [this, id](const juce::var& p) { handleToggleEvent(id, p); }});
    };
    // Order matters: dispatch runs the first listener with a matching name, so an earlier table
    // wins over a later one.
    for (const auto& relay : kGlobalRelaysFirst)
        addParameterListener(relay);
    for (const auto& relay : kGlobalRelaysSecond)
        addParameterListener(relay);

    // The step and length listeners keep references into the engine, which must outlive every
    // listener built here.
    auto& engine = processor.getEngine();

    // Step events.
    listeners.push_back(stepListener(processor, "seqStepUpdate",
                                     [&engine](size_t step, const juce::var& p)
                                     {
                                         auto& seq = engine.filterSequence;
                                         seq.cutoff[step].store(clamp01(getFloat(p, "cutoff")));
                                         seq.waveform[step].store(juce::jlimit(0, 5, getInt(p, "waveform")));
                                         seq.merge[step].store(getBool(p, "merge"));
                                     }));
    listeners.push_back(stepListener(processor, "resStepUpdate",
                                     [&engine](size_t step, const juce::var& p)
                                     {
                                         auto& seq = engine.resonanceSequence;
                                         seq.resonance[step].store(clamp01(getFloat(p, "resonance")));
                                         seq.waveform[step].store(juce::jlimit(0, 5, getInt(p, "waveform")));
                                         seq.merge[step].store(getBool(p, "merge"));
                                     }));
    listeners.push_back(stepListener(processor, "driveStepUpdate",
                                     [&engine](size_t step, const juce::var& p)
                                     {
                                         auto& seq = engine.driveSequence;
                                         seq.drive[step].store(clamp01(getFloat(p, "drive")));
                                         seq.waveform[step].store(juce::jlimit(0, 5, getInt(p, "waveform")));
                                         // Saturation type has its own range, 0..3.
                                         seq.satType[step].store(juce::jlimit(0, 3, getInt(p, "satType")));
                                         seq.merge[step].store(getBool(p, "merge"));
                                     }));
    listeners.push_back(stepListener(processor, "freezeStepUpdate",
                                     [&engine](size_t step, const juce::var& p)
                                     {
                                         auto& seq = engine.freezeSequence;
                                         seq.wet[step].store(clamp01(getFloat(p, "wet")));
                                         seq.waveform[step].store(juce::jlimit(0, 5, getInt(p, "waveform")));
                                         seq.merge[step].store(getBool(p, "merge"));
                                         seq.reverse[step].store(getBool(p, "reverse"));
                                     }));
    listeners.push_back(stepListener(processor, "resonatorStepUpdate",
                                     [&engine](size_t step, const juce::var& p)
                                     {
                                         auto& seq = engine.resonatorSequence;
                                         // Pitch is a whole number from -24 to 24, and the mode
                                         // runs 0..5. For example, 30 is stored as 24.
                                         seq.pitch[step].store(juce::jlimit(-24, 24, getInt(p, "pitch")));
                                         seq.mode[step].store(juce::jlimit(0, 5, getInt(p, "mode")));
                                         seq.mix[step].store(clamp01(getFloat(p, "mix")));
                                         seq.structure[step].store(clamp01(getFloat(p, "structure")));
                                         seq.brightness[step].store(clamp01(getFloat(p, "brightness")));
                                         seq.merge[step].store(getBool(p, "merge"));
                                     }));

    // The preset is marked dirty even when the event carries no length and nothing changes.
    auto addLengthListener = [&](const char* name, auto& sequence)
    {
        listeners.push_back({name, [this, &sequence](const juce::var& p)
                             {
                                 processor.markPresetDirty();
                                 applyLength(sequence, p);
                             }});
    };
    addLengthListener("seqLengthUpdate", engine.filterSequence);
    addLengthListener("driveSeqLengthUpdate", engine.driveSequence);
    addLengthListener("freezeSeqLengthUpdate", engine.freezeSequence);
    addLengthListener("resonatorSeqLengthUpdate", engine.resonatorSequence);

    // The grain time is clamped to 10..2000 ms, so 5 is stored as 10. An event without ms only
    // marks the preset dirty.
    listeners.push_back({"freezeGrainUpdate", [this, &engine](const juce::var& p)
                         {
                             processor.markPresetDirty();
                             if (has(p, "ms"))
                                 engine.freezeSequence.grainMs.store(
                                     juce::jlimit(10.0f, 2000.0f, getFloat(p, "ms")));
                         }});
    // The order string is passed on unparsed; setChainOrderFromString interprets it.
    listeners.push_back({"tabOrderUpdate", [this](const juce::var& p)
                         {
                             processor.markPresetDirty();
                             if (has(p, "order"))
                                 processor.setChainOrderFromString(payload::getString(p, "order"));
                         }});

    listeners.push_back({"presetSave", [this](const juce::var& p) { handlePresetSave(p); }});
    listeners.push_back({"presetLoad", [this](const juce::var& p) { handlePresetLoad(p); }});
    listeners.push_back({"presetDelete", [this](const juce::var& p) { handlePresetDelete(p); }});
    listeners.push_back({"presetListRequest", [this](const juce::var&) { publisher.emitPresetList(); }});
    // The page asks once its listeners are in place, so a slow start never misses the state.
    listeners.push_back({"fullStateRequest", [this](const juce::var&)
                         {
                             publisher.emitFullState();
                             // Runs after the full state is sent, so whatever pageStarted starts
                             // follows the page's first complete picture.
                             actions.pageStarted();
                         }});
    // The page names the parameter by id. Unknown ids fall through beginGesture and endGesture
    // without effect.
    listeners.push_back({"paramGestureBegin", [this](const juce::var& p)
                         { beginGesture(payload::getString(p, "id")); }});
    listeners.push_back({"paramGestureEnd", [this](const juce::var& p)
                         { endGesture(payload::getString(p, "id")); }});
    listeners.push_back({"uiScaleUpdate", [this](const juce::var& p) { handleUiScale(p); }});
    return listeners;
}

// Builds the listeners for one envelope with suffixed names. For example, "envStepUpdate" is used
// for instance 0 and "envStepUpdate2" for instance 1.
std::vector<PageEventHandlers::Listener> PageEventHandlers::instanceListeners(int instance)
{
    std::vector<Listener> listeners;
    auto& env = processor.getEngine().envelopes[(size_t)instance];
    auto name = [instance](const char* base) { return withInstanceSuffix(base, instance); };

    for (const auto& relay : kEnvInstanceRelays)
    {
        const auto id = name(relay.name);
        if (relay.kind != ControlKind::toggle)
            listeners.push_back({id, [this, id](const juce::var& p) { handleSliderEvent(id, p); }});
        else if (marksDirtyBeforeToggle(relay.name))
            listeners.push_back({id, [this, id](const juce::var& p)
                                 {
                                     processor.markPresetDirty();
                                     handleToggleEvent(id, p);
                                 }});
        else
            listeners.push_back({id, [this, id](const juce::var& p) { handleToggleEvent(id, p); }});
    }

    listeners.push_back(stepListener(processor, name("envStepUpdate"),
                                     [&env](size_t step, const juce::var& p)
                                     {
                                         env.steps.value[step].store(clamp01(getFloat(p, "value")));
                                         env.steps.waveform[step].store(
                                             juce::jlimit(0, 5, getInt(p, "waveform")));
                                         env.steps.merge[step].store(getBool(p, "merge"));
                                     }));
    listeners.push_back({name("envSeqLengthUpdate"), [this, &env](const juce::var& p)
                         {
                             processor.markPresetDirty();
                             applyLength(env.steps, p);
                         }});
    // The CC number is clamped to the MIDI range, so 200 is stored as 127.
    listeners.push_back({name("envCCNumberUpdate"), [this, &env](const juce::var& p)
                         {
                             processor.markPresetDirty();
                             if (has(p, "ccNumber"))
                                 env.ccNumber.store(juce::jlimit(0, 127, getInt(p, "ccNumber")));
                         }});
    // A non-object payload is ignored without marking dirty. A bad index still marks dirty but
    // stores nothing.
    listeners.push_back({name("envTargetConfigUpdate"), [this, &env](const juce::var& p)
                         {
                             if (p.getDynamicObject() == nullptr)
                                 return;
                             processor.markPresetDirty();
                             const int index = getInt(p, "index");
                             if (index < 0 || index >= kNumTargets)
                                 return;
                             auto& target = env.targets[(size_t)index];
                             target.depth.store(clamp01(getFloat(p, "depth")));
                             target.invert.store(getBool(p, "invert"));
                             // The engine relies on an ordered range, whatever the page sends.
                             const float a = clamp01(getFloat(p, "min"));
                             const float b = clamp01(getFloat(p, "max"));
                             // For example, min 0.8 and max 0.3 are stored as min 0.3 and max 0.8.
                             target.min.store(std::min(a, b));
                             target.max.store(std::max(a, b));
                         }});
    // Only raises a flag for the engine to act on; the payload is ignored.
    listeners.push_back({name("envMapLearn"), [&env](const juce::var&) { env.mapLearnRequest.store(true); }});
    listeners.push_back({name("envExportMidi"),
                         [this, instance](const juce::var&) { actions.exportEnvelopeMidi(instance); }});
    return listeners;
}

PageEventHandlers::Listener PageEventHandlers::uiInstanceListener()
{
    // Indices 0..2 pick the shown envelope, and any other index stores -1. A non-object payload
    // leaves the current choice alone.
    return {"envUiInstance", [this](const juce::var& p)
            {
                if (p.getDynamicObject() == nullptr)
                    return;
                const int index = getInt(p, "index");
                visibleEnvInstance = (index >= 0 && index <= 2) ? index : -1;
            }};
}

bool PageEventHandlers::dispatch(const juce::String& name, const juce::var& p)
{
    // The table is rebuilt on every call and searched in order. The first name match handles the
    // event, and false tells the caller that no listener took it.
    std::vector<Listener> all = globalListeners();
    for (int k = 0; k < 3; ++k)
    {
        auto more = instanceListeners(k);
        all.insert(all.end(), more.begin(), more.end());
    }
    all.push_back(uiInstanceListener());

    for (auto& listener : all)
        if (listener.name == name)
        {
            listener.handler(p);
            return true;
        }
    return false;
}

//==============================================================================
void PageEventHandlers::handlePresetSave(const juce::var& p)
{
    // Without a name nothing happens. The result always goes back to the page, but the list is
    // refreshed only after a successful save.
    if (!has(p, "name"))
        return;
    const auto result = processor.savePreset(payload::getString(p, "name"), getBool(p, "overwrite"));
    publisher.emitPresetResult("save", result);
    if (result.ok)
        publisher.emitPresetList();
}

void PageEventHandlers::handlePresetLoad(const juce::var& p)
{
    if (!has(p, "id"))
        return;
    const auto result = processor.loadPreset(payload::getString(p, "id"));
    publisher.emitPresetResult("load", result);
    // After a successful load the full state is pushed once more, through scheduleFullStatePush
    // with 50.
    if (result.ok)
        actions.scheduleFullStatePush(50);
}

void PageEventHandlers::handlePresetDelete(const juce::var& p)
{
    if (!has(p, "id"))
        return;
    const auto result = processor.deletePreset(payload::getString(p, "id"));
    publisher.emitPresetResult("delete", result);
    // The preset list is sent again only when the delete succeeded, so the page's list matches
    // what remains.
    if (result.ok)
        publisher.emitPresetList();
}

void PageEventHandlers::handleUiScale(const juce::var& p)
{
    if (!has(p, "scale"))
        return;
    // The requested scale is snapped first, and the same snapped value is both applied and saved.
    const float step = snapUiScale(getFloat(p, "scale"));
    actions.applyUiScale(step);
    writeUiScale(getUiScaleFile(), step); // a failed write only loses the setting for next time
}

} // namespace kestrum
