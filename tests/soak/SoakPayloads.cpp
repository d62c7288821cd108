/*
 * Builds page-event payloads from the run's shared random engine. valid gives the object the page
 * would send for a named event, matching the name exactly, by prefix or by substring. Parameter
 * values are drawn inside each parameter's own range. invalid returns a bare odd value, an empty
 * object, or a valid payload with some fields swapped for oddValue's absurd values. presetName and
 * presetId draw from small pools, so saves, loads and deletes keep landing on the same files. The
 * engine is held by reference, so every draw advances the run's one sequence.
 */
#include "soak/SoakPayloads.h"

#include "PluginProcessor.h"

#include <limits>

namespace kestrum::soak
{

SoakPayloads::SoakPayloads(KestrumAudioProcessor& p, std::mt19937_64& r) : processor(p), random(r) {}

juce::String SoakPayloads::presetName()
{
    // Includes case variants, padding and path separators, so sanitizePresetName and overwriting
    // are both exercised.
    static const char* names[] = {"Soak A", "Soak B", "soak a", "Soak-C_1", "Z", "  Padded  ", "../escape", "bad/name"};
    return names[integer(0, (int)std::size(names) - 1)];
}

juce::String SoakPayloads::presetId()
{
    // Cases 4 and 5 both take the default, so a user id built from the name pool comes up two
    // times in six.
    switch (integer(0, 5))
    {
    case 0: return "factory:init";
    case 1:
    {
        // An id the processor lists right now, so some loads and deletes hit real presets.
        const auto list = processor.getPresetList();
        return list[integer(0, list.size() - 1)].id;
    }
    case 2: return "factory:no-such-preset";
    case 3: return "user:../../outside";
    default: return "user:" + KestrumAudioProcessor::sanitizePresetName(presetName());
    }
}

juce::var SoakPayloads::stepPayload(const juce::String& name)
{
    // Fills every step field whatever the event, since the name is not used.
    auto* o = new juce::DynamicObject();
    o->setProperty("step", integer(0, 15));
    o->setProperty("waveform", integer(0, 6));
    o->setProperty("merge", coin());
    for (auto* field : {"cutoff", "resonance", "drive", "wet", "value", "mix", "structure", "brightness"})
        o->setProperty(field, uniform(0.0, 1.0));
    o->setProperty("satType", integer(0, 3));
    o->setProperty("reverse", coin());
    o->setProperty("pitch", integer(-24, 24));
    o->setProperty("mode", integer(0, 5));
    juce::ignoreUnused(name);
    return juce::var(o);
}

juce::var SoakPayloads::valid(const juce::String& name)
{
    auto* o = new juce::DynamicObject();
    // The var owns the object from here on, so it is freed even when a branch returns a different
    // payload.
    juce::var payload(o);
    // A registered parameter name gets a coin for booleans, or a 0 to 1 draw mapped through the
    // parameter's range; for example, an unskewed 0 to 10 range turns 0.25 into 2.5. Names matched
    // by nothing below get an empty object.
    if (auto* parameter = processor.getValueTreeState().getParameter(name))
    {
        const auto range = processor.getValueTreeState().getParameterRange(name);
        if (dynamic_cast<juce::AudioParameterBool*>(parameter) != nullptr)
            o->setProperty("value", coin());
        else
            o->setProperty("value", range.convertFrom0to1((float)uniform(0.0, 1.0)));
    }
    else if (name.contains("StepUpdate"))
        return stepPayload(name);
    else if (name.contains("LengthUpdate"))
        o->setProperty("length", integer(1, 16));
    else if (name == "freezeGrainUpdate")
        o->setProperty("ms", uniform(10.0, 2000.0));
    else if (name == "tabOrderUpdate")
    {
        juce::StringArray order{"filter", "saturation", "resonator", "freeze"};
        // Fisher–Yates shuffle: position i swaps with any position from 0 to i, so every order of
        // the four names is equally likely.
        for (int i = 3; i > 0; --i)
            order.getReference(i).swapWith(order.getReference(integer(0, i)));
        o->setProperty("order", order.joinIntoString(","));
    }
    else if (name == "presetSave")
    {
        o->setProperty("name", presetName());
        o->setProperty("overwrite", coin());
    }
    else if (name == "presetLoad" || name == "presetDelete")
        o->setProperty("id", presetId());
    else if (name.startsWith("paramGesture"))
    {
        const auto& params = processor.getParameters();
        // Parameters that are not ranged leave the object without an id.
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*>(params[integer(0, params.size() - 1)]))
            o->setProperty("id", p->getParameterID());
    }
    else if (name == "uiScaleUpdate")
        o->setProperty("scale", uniform(0.4, 1.0));
    else if (name.startsWith("envCCNumberUpdate"))
        o->setProperty("ccNumber", integer(0, 127));
    else if (name.startsWith("envTargetConfigUpdate"))
    {
        o->setProperty("index", integer(0, 8));
        o->setProperty("depth", uniform(0.0, 1.0));
        o->setProperty("invert", coin());
        o->setProperty("min", uniform(0.0, 1.0));
        o->setProperty("max", uniform(0.0, 1.0));
    }
    else if (name == "envUiInstance")
        o->setProperty("index", integer(-1, 2));
    return payload;
}

juce::var SoakPayloads::oddValue()
{
    // Ten kinds: void, text, a mixed array, ±infinity, NaN, a huge double, a negative integer, an
    // empty object and the largest 64-bit integer.
    switch (integer(0, 9))
    {
    case 0: return {};
    case 1: return "text";
    case 2: return juce::Array<juce::var>{1, "two", juce::var()};
    case 3: return std::numeric_limits<double>::infinity();
    case 4: return -std::numeric_limits<double>::infinity();
    case 5: return std::numeric_limits<double>::quiet_NaN();
    case 6: return 1.0e300;
    case 7: return -123456789;
    case 8: return juce::var(new juce::DynamicObject());
    default: return (juce::int64)std::numeric_limits<juce::int64>::max();
    }
}

juce::var SoakPayloads::invalid(const juce::String& name)
{
    // Cases 2 and 3 share the default, so half of all invalid payloads start from a valid one.
    switch (integer(0, 3))
    {
    case 0: return oddValue(); // no object at all
    case 1: return juce::var(new juce::DynamicObject());
    default:
    {
        // The right shape with one or more fields replaced by something absurd.
        auto payload = valid(name);
        auto* o = payload.getDynamicObject();
        if (o == nullptr)
            return payload;
        // Each field is replaced independently with a 1 in 4 chance, even if the valid payload
        // lacked it. The result can therefore gain extra fields, or keep none replaced.
        for (auto* field : {"value", "step", "length", "ms", "order", "name", "id", "scale", "ccNumber", "index",
                            "depth", "min", "max", "cutoff", "pitch", "mode", "waveform", "satType"})
            if (integer(0, 3) == 0)
                o->setProperty(field, oddValue());
        return payload;
    }
    }
}

} // namespace kestrum::soak
