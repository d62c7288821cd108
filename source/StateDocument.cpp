// The state document: one XML tree that carries parameters, step data, envelopes and
// module order for host projects, user presets and factory presets.
#include "PluginProcessor.h"

#include "InstanceSuffix.h"
#include "Utf8Text.h"

#include "engine/ModuleId.h"
#include "engine/ParameterTable.h"

namespace
{

// boolAttr reads these values back through intAttr, so any non-zero integer counts as true.
juce::String boolText(bool b)
{
    return b ? "1" : "0";
}
// The framework's shortest round-trip text for the float widened to double.
juce::String floatText(float f)
{
    return juce::var((double)f).toString();
}

// Fails when the attribute is missing, when it has a leading minus, or when it is above last. A
// 64-bit parse keeps a huge value such as 4294967296 from wrapping into range through the int
// cast. For example, "3" with last 15 gives 3, and "16" fails. Text with no leading digits parses
// as 0 and so addresses the first slot.
bool stepIndex(const juce::XmlElement& step, const char* attribute, int last, int& index)
{
    if (!step.hasAttribute(attribute))
        return false;
    const auto text = step.getStringAttribute(attribute).trim();
    // Read as an unsigned integer: a sign makes it invalid rather than wrapping around.
    if (text.startsWithChar('-'))
        return false;
    const auto value = text.getLargeIntValue();
    if (value < 0 || value > last)
        return false;
    index = (int)value;
    return true;
}

// The fallback applies only when the attribute is missing. Text that is present but not numeric
// parses as 0.
float floatAttr(const juce::XmlElement& e, const char* name, float fallback)
{
    return e.hasAttribute(name) ? (float)e.getStringAttribute(name).getDoubleValue() : fallback;
}

// Just as with floatAttr, the fallback covers only a missing attribute, and text that is not
// numeric gives 0.
int intAttr(const juce::XmlElement& e, const char* name, int fallback)
{
    return e.hasAttribute(name) ? e.getStringAttribute(name).getIntValue() : fallback;
}

bool boolAttr(const juce::XmlElement& e, const char* name)
{
    return intAttr(e, name, 0) != 0;
}

// A document's parameter value as the parameter can hold it: clamped to its range and snapped to
// its steps, NaN as the default. A value the parameter holds as it is keeps its own number, so the
// saved document never names a value the plug-in does not use.
juce::var legalParameterValue(const juce::RangedAudioParameter& p, const juce::var& value)
{
    // Worked example for a float parameter on 0..1 with step 0.25: 0.3 is snapped to 0.25, and 1.8
    // is clamped to 1, both differing from the input and so replaced. An input of 0.5 is already
    // legal and keeps its original var.
    const double number = value;
    if (std::isnan(number))
        return p.convertFrom0to1(p.getDefaultValue());
    const auto& range = p.getNormalisableRange();
    const auto clamped = (float)juce::jlimit((double)range.start, (double)range.end, number);
    const float legal = p.convertFrom0to1(p.convertTo0to1(clamped));
    return juce::approximatelyEqual(legal, (float)number) ? juce::var(number) : juce::var(legal);
}

} // namespace

// Each slot's module id is clamped into range before indexing, so an out-of-range value still
// yields a valid name instead of reading past the table.
juce::String KestrumAudioProcessor::getChainOrderAsString() const
{
    juce::StringArray names;
    for (const auto& slot : engine.chainOrder)
        names.add(kestrum::kModuleNames[juce::jlimit(0, kestrum::kNumModules - 1, slot.load())]);
    return names.joinIntoString(",");
}

// All or nothing: the text needs exactly kNumModules non-empty tokens, each matching a module name
// once the token is lower-cased, with no repeats. On any failure the method returns before a slot
// is written, so the order is only stored once the list is known to be a permutation.
void KestrumAudioProcessor::setChainOrderFromString(const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens(text, ",", "");
    tokens.trim();
    tokens.removeEmptyStrings(true);
    if (tokens.size() != kestrum::kNumModules)
        return;

    int ids[kestrum::kNumModules];
    bool used[kestrum::kNumModules] = {};
    for (int slot = 0; slot < kestrum::kNumModules; ++slot)
    {
        const auto name = tokens[slot].toLowerCase();
        int found = -1;
        for (int m = 0; m < kestrum::kNumModules; ++m)
            if (name == kestrum::kModuleNames[m])
                found = m;
        if (found < 0 || used[found])
            return;
        used[found] = true;
        ids[slot] = found;
    }
    for (int slot = 0; slot < kestrum::kNumModules; ++slot)
        engine.chainOrder[(size_t)slot].store(ids[slot]);
}

std::unique_ptr<juce::XmlElement> KestrumAudioProcessor::createStateXml(bool includePresetIdentity)
{
    // The parameter children form the root. The engine's step data, which is not stored in
    // parameters, is added below as child elements.
    auto xml = apvts.copyState().createXml();
    if (xml == nullptr)
        return {};
    // Parameter values for the attributes below come from this copy, not the live atomics, so host
    // automation on the audio thread during a save cannot make the document disagree with itself.
    auto saved = [&xml](const juce::String& id, float fallback)
    {
        // A parameter missing from the copy yields the fallback, 8 for envelope time divisions and
        // 0 for freeze settings.
        const auto* param = xml->getChildByAttribute("id", id);
        return param != nullptr ? (float)param->getDoubleAttribute("value", fallback) : fallback;
    };

    const auto& fs = engine.filterSequence;
    auto* filter = xml->createNewChildElement("StepSequencer");
    filter->setAttribute("length", fs.length.load());
    // All kMaxSteps steps are written, whatever the length, so step values past the active length
    // survive a save and load.
    for (int i = 0; i < kestrum::kMaxSteps; ++i)
    {
        auto* step = filter->createNewChildElement("Step");
        step->setAttribute("index", i);
        step->setAttribute("cutoff", floatText(fs.cutoff[(size_t)i].load()));
        step->setAttribute("waveform", fs.waveform[(size_t)i].load());
        step->setAttribute("merge", boolText(fs.merge[(size_t)i].load()));
    }

    const auto& ds = engine.driveSequence;
    auto* drive = xml->createNewChildElement("DriveSequencer");
    drive->setAttribute("length", ds.length.load());
    for (int i = 0; i < kestrum::kMaxSteps; ++i)
    {
        auto* step = drive->createNewChildElement("Step");
        step->setAttribute("index", i);
        step->setAttribute("drive", floatText(ds.drive[(size_t)i].load()));
        step->setAttribute("waveform", ds.waveform[(size_t)i].load());
        step->setAttribute("satType", ds.satType[(size_t)i].load());
        step->setAttribute("merge", boolText(ds.merge[(size_t)i].load()));
    }

    const auto& rs = engine.resonanceSequence;
    auto* resonances = xml->createNewChildElement("StepSequencerResonances");
    for (int i = 0; i < kestrum::kMaxSteps; ++i)
    {
        auto* step = resonances->createNewChildElement("Step");
        step->setAttribute("index", i);
        step->setAttribute("resonance", floatText(rs.resonance[(size_t)i].load()));
        step->setAttribute("waveform", rs.waveform[(size_t)i].load());
        step->setAttribute("merge", boolText(rs.merge[(size_t)i].load()));
    }

    for (int e = 0; e < kestrum::kNumEnvInstances; ++e)
    {
        const auto& env = engine.envelopes[(size_t)e];
        // Instance 0 uses the plain element name and later instances add the shared suffix.
        // applyStateXml looks elements up with the same rule.
        auto* element = xml->createNewChildElement(kestrum::withInstanceSuffix("EnvelopeSequencer", e));
        element->setAttribute("length", env.steps.length.load());
        element->setAttribute("ccNumber", env.ccNumber.load());
        // The saved parameter value is copied into the element, rounded to an integer.
        // applyStateXml gives this attribute priority over the matching parameter child.
        element->setAttribute("envTimeDivision",
                              juce::roundToInt(saved(kestrum::withInstanceSuffix("envTimeDivision", e), 8.0f)));
        for (int i = 0; i < kestrum::kMaxSteps; ++i)
        {
            auto* step = element->createNewChildElement("EnvStep");
            step->setAttribute("i", i);
            step->setAttribute("value", floatText(env.steps.value[(size_t)i].load()));
            step->setAttribute("waveform", env.steps.waveform[(size_t)i].load());
            step->setAttribute("merge", boolText(env.steps.merge[(size_t)i].load()));
        }
        for (int t = 0; t < kestrum::kNumTargets; ++t)
        {
            const auto& target = env.targets[(size_t)t];
            auto* child = element->createNewChildElement("EnvTarget");
            child->setAttribute("i", t);
            child->setAttribute("depth", floatText(target.depth.load()));
            child->setAttribute("invert", boolText(target.invert.load()));
            child->setAttribute("min", floatText(target.min.load()));
            child->setAttribute("max", floatText(target.max.load()));
        }
    }

    const auto& fz = engine.freezeSequence;
    auto raw = [&saved](const char* id) { return saved(id, 0.0f); };
    auto* freeze = xml->createNewChildElement("FreezeSequencer");
    freeze->setAttribute("length", fz.length.load());
    freeze->setAttribute("grainMs", floatText(fz.grainMs.load()));
    // Switch-type freeze settings are written as "1" when their saved value is above 0.5, and as
    // "0" otherwise.
    freeze->setAttribute("grainSyncMode", boolText(raw("freezeGrainSyncMode") > 0.5f));
    freeze->setAttribute("freezeTimeDivision", juce::roundToInt(raw("freezeTimeDivision")));
    freeze->setAttribute("globalActive", boolText(raw("freezeGlobalActive") > 0.5f));
    freeze->setAttribute("globalWet", floatText(raw("freezeGlobalWet")));
    freeze->setAttribute("globalReverse", boolText(raw("freezeGlobalReverse") > 0.5f));
    for (int i = 0; i < kestrum::kMaxSteps; ++i)
    {
        auto* step = freeze->createNewChildElement("FreezeStep");
        step->setAttribute("i", i);
        step->setAttribute("wet", floatText(fz.wet[(size_t)i].load()));
        step->setAttribute("waveform", fz.waveform[(size_t)i].load());
        step->setAttribute("merge", boolText(fz.merge[(size_t)i].load()));
        step->setAttribute("reverse", boolText(fz.reverse[(size_t)i].load()));
    }

    const auto& res = engine.resonatorSequence;
    auto* resonator = xml->createNewChildElement("ResonatorSequencer");
    resonator->setAttribute("length", res.length.load());
    for (int i = 0; i < kestrum::kMaxSteps; ++i)
    {
        auto* step = resonator->createNewChildElement("ResonatorStep");
        step->setAttribute("i", i);
        step->setAttribute("pitch", res.pitch[(size_t)i].load());
        step->setAttribute("mode", res.mode[(size_t)i].load());
        step->setAttribute("mix", floatText(res.mix[(size_t)i].load()));
        step->setAttribute("structure", floatText(res.structure[(size_t)i].load()));
        step->setAttribute("brightness", floatText(res.brightness[(size_t)i].load()));
        step->setAttribute("merge", boolText(res.merge[(size_t)i].load()));
    }

    // The chain order is stored as comma-separated module names, not as numbers.
    xml->createNewChildElement("TabOrder")->setAttribute("order", getChainOrderAsString());

    xml->setAttribute("presetSchemaVersion", "2");
    // Host projects carry the preset id and dirty flag. User presets and the default document
    // leave them out.
    if (includePresetIdentity)
    {
        xml->setAttribute("currentPresetId", getCurrentPresetId());
        xml->setAttribute("presetDirty", boolText(presetDirty.load()));
    }
    return xml;
}

// The order of steps: check the root tag, suppress dirty tracking, reset the engine's step data,
// build a fresh parameter tree from the defaults, overlay the document's values, swap the tree in,
// then read the sequencer elements and the chain order, optionally the identity, and finally lift
// the suppression and move the generation.
bool KestrumAudioProcessor::applyStateXml(const juce::XmlElement& xml, bool restorePresetIdentity)
{
    // The tag is compared without regard to case. A mismatch returns before suppression is set, so
    // nothing is left half-changed.
    if (!xml.getTagName().equalsIgnoreCase(apvts.state.getType().toString()))
        return false;

    // Parameter changes from replaceState and setParameterRaw happen while this is set, so
    // markPresetDirty ignores them.
    suppressDirtyTracking = true;

    auto& e = engine;
    // Step data only: the sequencer clocks keep their place through a restore during playback.
    e.filterSequence.resetStepData();
    e.resonanceSequence.resetToDefaults();
    e.driveSequence.resetStepData();
    for (auto& env : e.envelopes)
    {
        env.steps.resetStepData();
        // The default CC base matches the fallback used below when a document omits ccNumber.
        env.ccNumber = 74 + env.instanceIndex;
        for (auto& t : env.targets)
            t.resetToDefaults();
    }
    e.freezeSequence.resetStepData();
    e.resonatorSequence.resetStepData();
    e.setDefaultChainOrder();

    // Every parameter starts at its default, so a partial document defines the whole state.
    auto defaults = juce::ValueTree::fromXml(defaultStateXml);
    // When the stored default document does not parse, the current state is the base, so
    // parameters the document leaves out keep their present values.
    if (!defaults.isValid())
        defaults = apvts.copyState();
    // Only children naming a registered parameter are copied, so ids that are no longer in the
    // layout are dropped.
    juce::ValueTree fresh(apvts.state.getType());
    for (int i = 0; i < defaults.getNumChildren(); ++i)
    {
        const auto child = defaults.getChild(i);
        if (apvts.getParameter(child.getProperty("id").toString()) != nullptr)
            fresh.appendChild(child.createCopy(), nullptr);
    }
    auto paramChild = [&fresh](const juce::String& id) { return fresh.getChildWithProperty("id", id); };

    // A root attribute named after a parameter also sets that parameter. Parameter children read
    // next take priority when both are present. Root attributes that are not parameter ids, such
    // as presetSchemaVersion, are ignored here.
    for (int i = 0; i < xml.getNumAttributes(); ++i)
    {
        const auto name = xml.getAttributeName(i);
        if (auto* parameter = apvts.getParameter(name))
            if (auto child = paramChild(name); child.isValid())
                child.setProperty("value",
                                  legalParameterValue(*parameter, xml.getAttributeValue(i).getDoubleValue()),
                                  nullptr);
    }

    // Sequencer elements show up as children here too. They carry no registered parameter id, so
    // they are skipped.
    const auto incoming = juce::ValueTree::fromXml(xml);
    for (int i = 0; i < incoming.getNumChildren(); ++i)
    {
        const auto child = incoming.getChild(i);
        const auto id = child.getProperty("id").toString();
        auto* parameter = id.isNotEmpty() ? apvts.getParameter(id) : nullptr;
        if (parameter == nullptr || !child.hasProperty("value"))
            continue;
        const auto& value = child.getProperty("value");
        if (value.isVoid())
            continue;
        if (auto target = paramChild(id); target.isValid())
            target.setProperty("value", legalParameterValue(*parameter, value), nullptr);
    }
    // The whole tree is swapped at once, so every parameter takes its value from fresh.
    apvts.replaceState(fresh);

    // Takes a plain value, converts it to the 0..1 form and notifies the host. An unknown id is
    // ignored.
    auto setParameterRaw = [this](const juce::String& id, float raw)
    {
        if (auto* p = apvts.getParameter(id))
            p->setValueNotifyingHost(p->convertTo0to1(raw));
    };

    if (const auto* filter = xml.getChildByName("StepSequencer"))
    {
        // Lengths are clamped to 1..16, and 16 is used when the attribute is missing. A step the
        // document leaves out keeps the value it got from the reset above, and when an index is
        // repeated the later element wins.
        e.filterSequence.length = juce::jlimit(1, 16, intAttr(*filter, "length", 16));
        for (const auto* step : filter->getChildWithTagNameIterator("Step"))
        {
            int i = 0;
            if (!stepIndex(*step, "index", 15, i))
                continue;
            e.filterSequence.cutoff[(size_t)i] = floatAttr(*step, "cutoff", 0.0f);
            e.filterSequence.waveform[(size_t)i] = intAttr(*step, "waveform", 0);
            e.filterSequence.merge[(size_t)i] = boolAttr(*step, "merge");
        }
    }

    if (const auto* drive = xml.getChildByName("DriveSequencer"))
    {
        e.driveSequence.length = juce::jlimit(1, 16, intAttr(*drive, "length", 16));
        for (const auto* step : drive->getChildWithTagNameIterator("Step"))
        {
            int i = 0;
            if (!stepIndex(*step, "index", 15, i))
                continue;
            e.driveSequence.drive[(size_t)i] = floatAttr(*step, "drive", 0.0f);
            e.driveSequence.waveform[(size_t)i] = intAttr(*step, "waveform", 0);
            e.driveSequence.satType[(size_t)i] = intAttr(*step, "satType", 0);
            e.driveSequence.merge[(size_t)i] = boolAttr(*step, "merge");
        }
    }

    if (const auto* resonances = xml.getChildByName("StepSequencerResonances"))
    {
        for (const auto* step : resonances->getChildWithTagNameIterator("Step"))
        {
            int i = 0;
            if (!stepIndex(*step, "index", 15, i))
                continue;
            e.resonanceSequence.resonance[(size_t)i] = floatAttr(*step, "resonance", 0.25f);
            e.resonanceSequence.waveform[(size_t)i] = intAttr(*step, "waveform", 0);
            e.resonanceSequence.merge[(size_t)i] = boolAttr(*step, "merge");
        }
    }

    for (int n = 0; n < kestrum::kNumEnvInstances; ++n)
    {
        auto& env = e.envelopes[(size_t)n];
        const auto* element = xml.getChildByName(kestrum::withInstanceSuffix("EnvelopeSequencer", n));
        const auto divisionId = kestrum::withInstanceSuffix("envTimeDivision", n);
        // This runs after replaceState, so an envelope element overrides the matching
        // time-division parameter even without its own attribute. For example, instance 0 with no
        // attribute and timeDivision at 5.6 gets 6, and instance 1 gets 8.
        if (element != nullptr && apvts.getParameter(divisionId) != nullptr)
        {
            int division =
                n == 0 ? juce::jlimit(0, 14,
                                      juce::roundToInt(apvts.getRawParameterValue("timeDivision")->load()))
                       : 8;
            if (element->hasAttribute("envTimeDivision"))
                division = juce::jlimit(0, 14, intAttr(*element, "envTimeDivision", division));
            setParameterRaw(divisionId, (float)division);
        }
        // Without its element, an envelope keeps its reset step data, CC number and targets.
        if (element == nullptr)
            continue;
        env.steps.length = juce::jlimit(1, 16, intAttr(*element, "length", 16));
        env.ccNumber = juce::jlimit(0, 127, intAttr(*element, "ccNumber", 74 + n));
        for (const auto* step : element->getChildWithTagNameIterator("EnvStep"))
        {
            int i = 0;
            if (!stepIndex(*step, "i", 15, i))
                continue;
            env.steps.value[(size_t)i] = floatAttr(*step, "value", 0.5f);
            env.steps.waveform[(size_t)i] = intAttr(*step, "waveform", 0);
            env.steps.merge[(size_t)i] = boolAttr(*step, "merge");
        }
        for (const auto* child : element->getChildWithTagNameIterator("EnvTarget"))
        {
            int t = 0;
            if (!stepIndex(*child, "i", kestrum::kNumTargets - 1, t))
                continue;
            auto& target = env.targets[(size_t)t];
            // Depth, min and max are each clamped to 0..1 on their own, and the order of min and
            // max is not checked.
            target.depth = juce::jlimit(0.0f, 1.0f, floatAttr(*child, "depth", 1.0f));
            target.min = juce::jlimit(0.0f, 1.0f, floatAttr(*child, "min", 0.0f));
            target.max = juce::jlimit(0.0f, 1.0f, floatAttr(*child, "max", 1.0f));
            target.invert = boolAttr(*child, "invert");
        }
    }

    if (const auto* freeze = xml.getChildByName("FreezeSequencer"))
    {
        e.freezeSequence.length = juce::jlimit(1, 16, intAttr(*freeze, "length", 16));
        // The grain length is clamped to 10..2000 ms, with 100 when it is missing.
        e.freezeSequence.grainMs = juce::jlimit(10.0f, 2000.0f, floatAttr(*freeze, "grainMs", 100.0f));
        // Each freeze setting overrides its parameter only when its attribute is present, so
        // otherwise the value from the parameter tree stands.
        if (freeze->hasAttribute("grainSyncMode"))
            setParameterRaw("freezeGrainSyncMode", intAttr(*freeze, "grainSyncMode", 0) != 0 ? 1.0f : 0.0f);
        if (freeze->hasAttribute("freezeTimeDivision"))
            setParameterRaw("freezeTimeDivision", (float)intAttr(*freeze, "freezeTimeDivision", 8));
        if (freeze->hasAttribute("globalActive"))
            setParameterRaw("freezeGlobalActive", intAttr(*freeze, "globalActive", 0) != 0 ? 1.0f : 0.0f);
        if (freeze->hasAttribute("globalWet"))
            setParameterRaw("freezeGlobalWet", floatAttr(*freeze, "globalWet", 0.0f));
        if (freeze->hasAttribute("globalReverse"))
            setParameterRaw("freezeGlobalReverse", intAttr(*freeze, "globalReverse", 0) != 0 ? 1.0f : 0.0f);
        for (const auto* step : freeze->getChildWithTagNameIterator("FreezeStep"))
        {
            int i = 0;
            if (!stepIndex(*step, "i", 15, i))
                continue;
            e.freezeSequence.wet[(size_t)i] = floatAttr(*step, "wet", 0.0f);
            e.freezeSequence.waveform[(size_t)i] = intAttr(*step, "waveform", 0);
            e.freezeSequence.merge[(size_t)i] = boolAttr(*step, "merge");
            e.freezeSequence.reverse[(size_t)i] = boolAttr(*step, "reverse");
        }
    }

    if (const auto* resonator = xml.getChildByName("ResonatorSequencer"))
    {
        auto& rs = e.resonatorSequence;
        rs.length = juce::jlimit(1, 16, intAttr(*resonator, "length", 16));
        for (const auto* step : resonator->getChildWithTagNameIterator("ResonatorStep"))
        {
            int i = 0;
            if (!stepIndex(*step, "i", 15, i))
                continue;
            // Pitch is clamped to ±24, mode to 0..5, and the continuous step values to 0..1.
            rs.pitch[(size_t)i] = juce::jlimit(-24, 24, intAttr(*step, "pitch", 0));
            rs.mode[(size_t)i] = juce::jlimit(0, 5, intAttr(*step, "mode", 0));
            rs.mix[(size_t)i] = juce::jlimit(0.0f, 1.0f, floatAttr(*step, "mix", 0.0f));
            rs.structure[(size_t)i] = juce::jlimit(0.0f, 1.0f, floatAttr(*step, "structure", 0.5f));
            rs.brightness[(size_t)i] = juce::jlimit(0.0f, 1.0f, floatAttr(*step, "brightness", 0.5f));
            rs.merge[(size_t)i] = boolAttr(*step, "merge");
        }
    }

    // A TabOrder that is malformed leaves the default order set during the reset, because
    // setChainOrderFromString returns without storing.
    if (const auto* order = xml.getChildByName("TabOrder"))
        setChainOrderFromString(order->getStringAttribute("order"));
    else
        e.setDefaultChainOrder();

    if (restorePresetIdentity)
    {
        // When currentPresetId is empty but a currentPreset name is present, it becomes a user id.
        // With neither, the id is cleared.
        auto id = xml.getStringAttribute("currentPresetId");
        if (id.isEmpty() && xml.getStringAttribute("currentPreset").isNotEmpty())
            id = "user:" + xml.getStringAttribute("currentPreset");
        setCurrentPresetId(id);
        presetDirty = xml.getBoolAttribute("presetDirty", false);
        // The counter moves so observers re-read both the restored id and the dirty flag.
        presetStateCounter.fetch_add(1);
    }

    suppressDirtyTracking = false;
    stateGeneration.fetch_add(1);
    return true;
}

void KestrumAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // copyXmlToBinary wraps the document in the header that setStateInformation checks.
    if (auto xml = createStateXml(true))
        copyXmlToBinary(*xml, destData);
}

void KestrumAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // The host's block: "VC2!", the text's length, then the state document as UTF-8.
    if (data == nullptr || sizeInBytes <= 8)
        return;
    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != 0x21324356u)
        return;
    // The stated length is clamped to the bytes actually supplied, so a larger claim cannot read
    // past the block.
    const auto length = juce::ByteOrder::littleEndianInt(bytes + 4);
    const auto available = (juce::uint32)(sizeInBytes - 8);
    const auto text = kestrum::utf8Text(bytes + 8, (size_t)juce::jmin(length, available));
    // Undecodable, empty or unparseable text returns without changing the state, and so does a
    // wrong root tag inside applyStateXml.
    if (!text.has_value() || text->isEmpty())
        return;
    if (auto xml = juce::parseXML(*text))
        applyStateXml(*xml, true);
}
