/*
 * Builds the plug-in's parameter layout from the engine's descriptor tables, hands each
 * parameter's atomic value to the engine, and runs the engine once per audio block with the host's
 * transport, adding the engine's controller output to the block's MIDI as CC events. The
 * constructor's order matters: the value tree must exist before the engine binds to its
 * parameters, then a listener goes on each state child that names a registered parameter so edits
 * mark the preset dirty, and last a default state document is captured for later restores. The
 * dirty flag and its counter are atomics, while the current preset id sits behind a recursive
 * lock.
 */
#include "PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "engine/ParameterTable.h"

namespace
{

// Every parameter gets version 1 of its id. Float parameters always use a 0..1 range snapped to
// the descriptor's step. A choice default is truncated to an index, so 2.9 gives 2. A bool default
// is true only above 0.5, so 0.5 gives false.
std::unique_ptr<juce::RangedAudioParameter> makeParameter(const kestrum::ParameterDescriptor& d)
{
    const juce::ParameterID id{juce::String(d.id), 1};
    switch (d.kind)
    {
    case kestrum::ParameterKind::Float:
        return std::make_unique<juce::AudioParameterFloat>(
            id, juce::String(d.name), juce::NormalisableRange<float>(0.0f, 1.0f, d.step), d.defaultValue);
    case kestrum::ParameterKind::Choice:
    {
        juce::StringArray labels;
        for (const auto& label : kestrum::choiceLabels(d.choices))
            labels.add(juce::String(label));
        return std::make_unique<juce::AudioParameterChoice>(id, juce::String(d.name), labels,
                                                            (int)d.defaultValue);
    }
    case kestrum::ParameterKind::Bool:
        return std::make_unique<juce::AudioParameterBool>(id, juce::String(d.name), d.defaultValue > 0.5f);
    }
    return {};
}

// The descriptor function fills a scratch vector, and each entry is converted in append order, so
// the order of the table becomes the order of the layout.
template <typename AppendFn>
void appendBlock(std::vector<std::unique_ptr<juce::RangedAudioParameter>>& params, AppendFn&& append)
{
    std::vector<kestrum::ParameterDescriptor> block;
    append(block);
    for (const auto& d : block)
        params.push_back(makeParameter(d));
}

} // namespace

// Both the naming rule and the instance numbering come from envDisplayName in the parameter table.
juce::String envParamName(int instance, juce::StringRef base)
{
    return juce::String(kestrum::envDisplayName(instance, juce::String(base).toStdString()));
}

// Each of these add helpers appends one descriptor group for one envelope instance. Where the
// groups land among the global ranges is decided only by createParameterLayout.
void KestrumAudioProcessor::addEnvTimeDivisionParam(ParamVector& params, int instance)
{
    appendBlock(params, [instance](auto& v) { kestrum::appendEnvTimeDivisionDescriptors(v, instance); });
}

void KestrumAudioProcessor::addEnvInstanceCoreParams(ParamVector& params, int instance)
{
    appendBlock(params, [instance](auto& v) { kestrum::appendEnvCoreDescriptors(v, instance); });
}

void KestrumAudioProcessor::addEnvInstanceTargetParams(ParamVector& params, int instance)
{
    appendBlock(params, [instance](auto& v) { kestrum::appendEnvTargetDescriptors(v, instance); });
}

void KestrumAudioProcessor::addEnvInstanceLateParams(ParamVector& params, int instance)
{
    appendBlock(params, [instance](auto& v) { kestrum::appendEnvLateDescriptors(v, instance); });
}

void KestrumAudioProcessor::addEnvInstanceExternalParams(ParamVector& params, int instance)
{
    appendBlock(params, [instance](auto& v) { kestrum::appendEnvExternalDescriptors(v, instance); });
}

// The append order is the parameter order the host sees, so moving or resizing any block renumbers
// every parameter after it. The global ranges are passed through unchanged as first and last
// bounds to appendGlobalDescriptors.
juce::AudioProcessorValueTreeState::ParameterLayout KestrumAudioProcessor::createParameterLayout()
{
    ParamVector params;
    auto globals = [&params](int first, int last)
    { appendBlock(params, [first, last](auto& v) { kestrum::appendGlobalDescriptors(v, first, last); }); };
    // Instance 0's three early groups are interleaved with the global ranges, while later
    // instances are appended only after the last global range.
    globals(1, 2);
    addEnvTimeDivisionParam(params, 0);
    globals(4, 15);
    addEnvInstanceCoreParams(params, 0);
    globals(26, 44);
    addEnvInstanceTargetParams(params, 0);
    globals(54, 57);
    for (int i = 1; i < kestrum::kNumEnvInstances; ++i)
    {
        addEnvTimeDivisionParam(params, i);
        addEnvInstanceCoreParams(params, i);
        addEnvInstanceTargetParams(params, i);
    }
    // The late and external groups of all instances come last, with every late group placed before
    // any external group.
    for (int i = 0; i < kestrum::kNumEnvInstances; ++i)
        addEnvInstanceLateParams(params, i);
    for (int i = 0; i < kestrum::kNumEnvInstances; ++i)
        addEnvInstanceExternalParams(params, i);
    return {params.begin(), params.end()};
}

// The engine member is declared before apvts, so it already exists when the layout is built. The
// parameters exist only once apvts has been constructed.
KestrumAudioProcessor::KestrumAudioProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, "Parameters", createParameterLayout())
{
    // The engine asks for each parameter by id and keeps the atomic that the value tree owns.
    // getRawParameterValue returns null for an id that is not registered.
    engine.bindParameters([this](const std::string& id) -> const std::atomic<float>*
                          { return apvts.getRawParameterValue(juce::String(id)); });
    engine.setDefaultChainOrder();

    // Listeners are added only for state children whose id names a registered parameter. The ids
    // are recorded so the destructor removes exactly the same set.
    for (int i = 0; i < apvts.state.getNumChildren(); ++i)
    {
        const auto id = apvts.state.getChild(i).getProperty("id").toString();
        if (id.isNotEmpty() && apvts.getParameter(id) != nullptr)
        {
            apvts.addParameterListener(id, this);
            listenedParameterIds.add(id);
        }
    }

    // This runs after the engine is bound and its chain order is set, so the captured document
    // holds every parameter default and the engine's initial step data, with no preset identity.
    // applyStateXml and the fallback Init preset build on it.
    if (auto defaults = createStateXml(false))
        defaultStateXml = defaults->toString();
}

KestrumAudioProcessor::~KestrumAudioProcessor()
{
    for (const auto& id : listenedParameterIds)
        apvts.removeParameterListener(id, this);
}

// Only stereo in and stereo out are accepted; mono or surround layouts are refused.
bool KestrumAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo() &&
           layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
}

void KestrumAudioProcessor::prepareToPlay(double sampleRate, int)
{
    engine.prepare(sampleRate);
}

// Without a play head, or without a position from the host, the transport keeps its
// default-constructed fields. Tempo is marked present only when the host reports a BPM.
void KestrumAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    kestrum::HostTransport transport;
    if (auto* playHead = getPlayHead())
    {
        if (const auto position = playHead->getPosition())
        {
            transport.hasPosition = true;
            transport.isPlaying = position->getIsPlaying();
            if (const auto bpm = position->getBpm())
            {
                transport.hasTempo = true;
                transport.bpm = *bpm;
            }
        }
    }

    // The buffer's cleared flag is passed along, so the engine can tell that the input is marked
    // silent.
    const bool flaggedSilent = buffer.hasBeenCleared();
    // The output list is cleared every block, so it carries only the messages from this block.
    controllerOut.clear();
    engine.process(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(),
                   flaggedSilent, transport, controllerOut);

    // Incoming events stay in the MIDI buffer. Each controller event is added beside them at its
    // own sample offset within the block.
    for (int i = 0; i < controllerOut.size(); ++i)
    {
        const auto& m = controllerOut[i];
        midi.addEvent(juce::MidiMessage::controllerEvent(m.channel, m.controller, m.value), m.sampleOffset);
    }
}

juce::AudioProcessorEditor* KestrumAudioProcessor::createEditor()
{
    return new KestrumAudioProcessorEditor(*this);
}

// When a NaN has no matching parameter, the code falls through and only marks the preset dirty.
// Resetting to the default goes through setValueNotifyingHost, which reaches this listener again
// with a real value, and that second call does the marking.
void KestrumAudioProcessor::parameterChanged(const juce::String& parameterID, float newValue)
{
    // A host that sends NaN gets the default back; NaN would otherwise stay in the saved state.
    if (std::isnan(newValue))
        if (auto* parameter = apvts.getParameter(parameterID))
        {
            parameter->setValueNotifyingHost(parameter->getDefaultValue());
            return;
        }
    markPresetDirty();
}

// exchange returns the old flag, so the counter moves only on the change from clean to dirty. For
// example, ten edits after a load raise it once.
void KestrumAudioProcessor::markPresetDirty()
{
    if (suppressDirtyTracking.load())
        return;
    if (!presetDirty.exchange(true))
        presetStateCounter.fetch_add(1);
}

// The lock guards the id string against reads and writes from other threads.
juce::String KestrumAudioProcessor::getCurrentPresetId() const
{
    std::lock_guard<std::recursive_mutex> lock(presetLock);
    return currentPresetId;
}

void KestrumAudioProcessor::setCurrentPresetId(const juce::String& id)
{
    std::lock_guard<std::recursive_mutex> lock(presetLock);
    currentPresetId = id;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KestrumAudioProcessor();
}
