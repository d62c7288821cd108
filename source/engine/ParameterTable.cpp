/*
 * Builds the plugin's fixed list of 101 parameter descriptors in host order, along with the label
 * lists that choice parameters show. Global parameters live in one table keyed by their 1-based
 * host position. Envelope parameters are generated per instance by the append functions, which add
 * an instance suffix to identifiers and an "ENV n" prefix to names. parameterDescriptors()
 * interleaves ranges of the global table with the envelope blocks so each global row lands at its
 * own host position, then checks the total count. Every table is a function-local static, built on
 * the first call and returned by reference after that.
 */
#include "ParameterTable.h"

#include <stdexcept>

namespace kestrum
{

// Indexed by target number: entry t pairs with entry t of kEnvTargetNames, and
// appendEnvTargetDescriptors emits the targets in this order for every instance.
const std::array<const char*, kNumModTargets> kEnvTargetIds = {
    "envTargetFilterCutoff", "envTargetFilterRes", "envTargetFilterMix",
    "envTargetSatDrive",     "envTargetSatMix",    "envTargetFreezeMix",
    "envTargetResMix",       "envTargetResStructure", "envTargetResBrightness"};

const std::array<const char*, kNumModTargets> kEnvTargetNames = {
    "Env -> Filter Cutoff", "Env -> Filter Resonance", "Env -> Filter Mix",
    "Env -> Sat Drive",     "Env -> Sat Mix",          "Env -> Freeze Mix",
    "Env -> Resonator Mix", "Env -> Resonator Structure", "Env -> Resonator Brightness"};

// Each list is built on the first call and then lives for the rest of the program, so the returned
// reference stays valid. A Choice descriptor's default value is an index into the list its
// ChoiceList selects.
const std::vector<std::string>& choiceLabels(ChoiceList list)
{
    static const std::vector<std::string> none;
    // Index 8 is "1/8", the default for every time-division choice in this file.
    static const std::vector<std::string> timeDivisions = {"1/1",  "1/2.", "1/2",   "1/4.", "1/2T",
                                                           "1/4",  "1/8.", "1/4T",  "1/8",  "1/16.",
                                                           "1/8T", "1/16", "1/16T", "1/32", "1/32T"};
    static const std::vector<std::string> waveforms = {"Sine",   "Triangle", "Sawtooth", "Ramp",
                                                       "Square", "Random",   "None"};
    static const std::vector<std::string> saturationTypes = {"Saturator", "Overdrive", "Distortion", "Fuzz"};
    static const std::vector<std::string> resonatorTypes = {"Modal", "String", "Sympathetic",
                                                            "Plate", "Tube",   "Bowed"};
    static const std::vector<std::string> limiterTypes = {"Soft Clip", "Hard Limit"};
    static const std::vector<std::string> sourceModes = {"Sequencer", "Follower"};
    switch (list)
    {
    case ChoiceList::TimeDivisions: return timeDivisions;
    case ChoiceList::Waveforms: return waveforms;
    case ChoiceList::SaturationTypes: return saturationTypes;
    case ChoiceList::ResonatorTypes: return resonatorTypes;
    case ChoiceList::LimiterTypes: return limiterTypes;
    case ChoiceList::EnvelopeSourceModes: return sourceModes;
    // None has no labels and falls through to the shared empty list, as does any value the switch
    // does not name.
    case ChoiceList::None: break;
    }
    return none;
}

std::string envParamId(int instance, const std::string& baseId)
{
    // Instance 0 keeps the bare base name. Instance 1 gets '2' and instance 2 gets '3', so
    // "envSlew" becomes "envSlew3" for instance 2.
    if (instance == 0)
        return baseId;
    return baseId + static_cast<char>('1' + instance);
}

std::string envDisplayName(int instance, const std::string& baseName)
{
    // Uses the same numbering as envParamId: for instance 1, "Envelope Slew" becomes "ENV 2
    // Envelope Slew".
    if (instance == 0)
        return baseName;
    return std::string("ENV ") + static_cast<char>('1' + instance) + " " + baseName;
}

namespace
{

// Only float parameters carry a step. The choice and bool helpers below store step 0 and keep the
// default as a raw number: an index, or 0/1.
ParameterDescriptor floatParam(std::string id, std::string name, float step, float def)
{
    return {std::move(id), std::move(name), ParameterKind::Float, step, def, ChoiceList::None};
}

ParameterDescriptor choiceParam(std::string id, std::string name, ChoiceList list, float def)
{
    return {std::move(id), std::move(name), ParameterKind::Choice, 0.0f, def, list};
}

ParameterDescriptor boolParam(std::string id, std::string name, bool def)
{
    // A bool default is stored as 1.0 or 0.0, which isSwitchOn's 0.5 threshold reads back as on or
    // off.
    return {std::move(id), std::move(name), ParameterKind::Bool, 0.0f, def ? 1.0f : 0.0f, ChoiceList::None};
}

// Pairs a global descriptor with the 1-based position it must take in parameterDescriptors().
struct GlobalRow
{
    int hostPosition;
    ParameterDescriptor descriptor;
};

const std::vector<GlobalRow>& globalRows()
{
    // Rows are in ascending position. The gaps are filled by envelope instance 0: position 3 is
    // its time division, 16 to 25 its ten core parameters, and 45 to 53 its nine target switches.
    static const std::vector<GlobalRow> rows = {
        {1, floatParam("mix", "Dry/Wet Mix", kCoarseStep, 0.5f)},
        {2, choiceParam("timeDivision", "Time Division", ChoiceList::TimeDivisions, 8)},
        {4, choiceParam("waveform", "LFO Waveform", ChoiceList::Waveforms, 0)},
        {5, floatParam("filterCutoff", "Filter Cutoff", kFineStep, 0.566f)},
        {6, floatParam("filterResonance", "Filter Resonance", kFineStep, 0.25f)},
        {7, boolParam("seqActive", "Sequencer Active", false)},
        {8, choiceParam("satType", "Saturation Type", ChoiceList::SaturationTypes, 0)},
        {9, floatParam("driveAmount", "Drive Amount", kCoarseStep, 0.0f)},
        {10, choiceParam("driveWaveform", "Drive Waveform", ChoiceList::Waveforms, 0)},
        {11, boolParam("driveSeqActive", "Drive Sequencer Active", false)},
        {12, boolParam("seqSmoothing", "Filter Seq Smoothing", false)},
        {13, boolParam("driveSeqSmoothing", "Drive Seq Smoothing", false)},
        {14, boolParam("driveClipActive", "Drive Soft Clip", false)},
        {15, floatParam("driveOutputLevel", "Drive Output Level", kFineStep, 0.75f)},
        {26, boolParam("freezeSeqActive", "Freeze Seq Active", false)},
        {27, boolParam("freezeSeqSmoothing", "Freeze Seq Smoothing", false)},
        {28, boolParam("freezeGrainSyncMode", "Freeze Grain Sync Mode", false)},
        {29, choiceParam("freezeTimeDivision", "Freeze Time Division", ChoiceList::TimeDivisions, 8)},
        {30, boolParam("freezeGlobalActive", "Freeze Global Active", false)},
        {31, floatParam("freezeGlobalWet", "Freeze Global Wet", kCoarseStep, 0.0f)},
        {32, boolParam("freezeGlobalReverse", "Freeze Global Reverse", false)},
        {33, choiceParam("resType", "Resonator Type", ChoiceList::ResonatorTypes, 0)},
        {34, floatParam("resPitch", "Resonator Pitch", kFineStep, 0.5f)},
        {35, floatParam("resStructure", "Resonator Structure", kFineStep, 0.5f)},
        {36, floatParam("resBrightness", "Resonator Brightness", kFineStep, 0.6f)},
        {37, floatParam("resMix", "Resonator Mix", kCoarseStep, 0.0f)},
        {38, boolParam("resGlobalActive", "Resonator Global Active", false)},
        {39, boolParam("resSeqActive", "Resonator Seq Active", false)},
        {40, boolParam("resSeqSmoothing", "Resonator Seq Smoothing", false)},
        {41, boolParam("filterEnabled", "Filter Enabled", true)},
        {42, boolParam("satEnabled", "Saturation Enabled", true)},
        {43, floatParam("filterMix", "Filter Mix", kCoarseStep, 1.0f)},
        {44, floatParam("satMix", "Saturation Mix", kCoarseStep, 1.0f)},
        {54, boolParam("limiterEnabled", "Limiter Enabled", false)},
        {55, choiceParam("limiterType", "Limiter Type", ChoiceList::LimiterTypes, 0)},
        {56, floatParam("limiterCeiling", "Limiter Ceiling", kCoarseStep, 1.0f)},
        {57, floatParam("limiterDrive", "Limiter Drive", kCoarseStep, 0.0f)},
    };
    return rows;
}

} // namespace

// Scans the whole table and keeps the rows whose position lies in the inclusive range first to
// last, in table order. A range that matches no rows appends nothing.
void appendGlobalDescriptors(std::vector<ParameterDescriptor>& out, int first, int last)
{
    for (const auto& row : globalRows())
        if (row.hostPosition >= first && row.hostPosition <= last)
            out.push_back(row.descriptor);
}

void appendEnvTimeDivisionDescriptors(std::vector<ParameterDescriptor>& out, int instance)
{
    out.push_back(choiceParam(envParamId(instance, "envTimeDivision"),
                              envDisplayName(instance, "Envelope Time Division"), ChoiceList::TimeDivisions, 8));
}

void appendEnvCoreDescriptors(std::vector<ParameterDescriptor>& out, int instance)
{
    auto id = [instance](const char* base) { return envParamId(instance, base); };
    auto name = [instance](const char* base) { return envDisplayName(instance, base); };
    out.push_back(boolParam(id("envSeqActive"), name("Envelope Seq Active"), false));
    if (instance == 0) // smoothing is shared by all instances, so it exists once, unsuffixed
        out.push_back(boolParam("envSeqSmoothing", "Envelope Seq Smoothing", false));
    // For instance 0 this block fills positions 16 to 25. Instances 1 and 2 skip the shared
    // smoothing switch and add nine parameters each.
    out.push_back(floatParam(id("envSlew"), name("Envelope Slew"), kCoarseStep, 0.0f));
    out.push_back(floatParam(id("envSwing"), name("Envelope Swing"), kCoarseStep, 0.0f));
    out.push_back(choiceParam(id("envSourceMode"), name("Envelope Source Mode"), ChoiceList::EnvelopeSourceModes, 0));
    out.push_back(floatParam(id("envFollowRise"), name("Envelope Follow Rise"), kFineStep, 0.5f));
    out.push_back(floatParam(id("envFollowFall"), name("Envelope Follow Fall"), kFineStep, 0.5f));
    out.push_back(boolParam(id("envFollowDelaySync"), name("Envelope Follow Delay Sync"), false));
    out.push_back(choiceParam(id("envFollowDelayDivision"), name("Envelope Follow Delay Division"),
                              ChoiceList::TimeDivisions, 8));
    out.push_back(floatParam(id("envFollowGain"), name("Envelope Follow Gain"), kFineStep, 0.25f));
}

void appendEnvTargetDescriptors(std::vector<ParameterDescriptor>& out, int instance)
{
    // Adds nine switches per instance, one per modulation target, all off by default.
    for (int t = 0; t < kNumModTargets; ++t)
        out.push_back(boolParam(envParamId(instance, kEnvTargetIds[(size_t)t]),
                                envDisplayName(instance, kEnvTargetNames[(size_t)t]), false));
}

void appendEnvLateDescriptors(std::vector<ParameterDescriptor>& out, int instance)
{
    out.push_back(floatParam(envParamId(instance, "envFollowDelay"), envDisplayName(instance, "Envelope Follow Delay"),
                             kFineStep, 0.0f));
}

void appendEnvExternalDescriptors(std::vector<ParameterDescriptor>& out, int instance)
{
    out.push_back(boolParam(envParamId(instance, "envExternalOut"),
                            envDisplayName(instance, "Envelope External MIDI Out"), false));
}

// The lambda runs once, on the first call. Order matters, because a descriptor's index in this
// vector is its host position minus one.
const std::vector<ParameterDescriptor>& parameterDescriptors()
{
    static const std::vector<ParameterDescriptor> all = [] {
        std::vector<ParameterDescriptor> v;
        // Fills positions 1-2, then 3 (time division), 4-15, 16-25 (envelope 0 core), 26-44, 45-53
        // (envelope 0 targets) and 54-57.
        appendGlobalDescriptors(v, 1, 2);
        appendEnvTimeDivisionDescriptors(v, 0);
        appendGlobalDescriptors(v, 4, 15);
        appendEnvCoreDescriptors(v, 0);
        appendGlobalDescriptors(v, 26, 44);
        appendEnvTargetDescriptors(v, 0);
        appendGlobalDescriptors(v, 54, 57);
        // Instances 1 and 2 each add 1 + 9 + 9 = 19 parameters, filling 58 to 95. The late and
        // external blocks then add three each, ending at 98 and 101.
        for (int i = 1; i < kNumEnvInstances; ++i)
        {
            appendEnvTimeDivisionDescriptors(v, i);
            appendEnvCoreDescriptors(v, i);
            appendEnvTargetDescriptors(v, i);
        }
        for (int i = 0; i < kNumEnvInstances; ++i)
            appendEnvLateDescriptors(v, i);
        for (int i = 0; i < kNumEnvInstances; ++i)
            appendEnvExternalDescriptors(v, i);
        // A wrong count, such as a global row added without changing kNumParameters, throws
        // std::logic_error from the first call. Because the static is then left uninitialised,
        // every later call retries and throws again.
        if (v.size() != (size_t)kNumParameters)
            throw std::logic_error("parameter table must hold 101 entries");
        return v;
    }();
    return all;
}

} // namespace kestrum
