#pragma once

#include <array>
#include <string>
#include <vector>

namespace kestrum
{

enum class ParameterKind
{
    Float,
    Choice,
    Bool
};

enum class ChoiceList
{
    None,
    TimeDivisions,
    Waveforms,
    SaturationTypes,
    ResonatorTypes,
    LimiterTypes,
    EnvelopeSourceModes
};

constexpr float kCoarseStep = 0.01f;
constexpr float kFineStep = 0.001f;

struct ParameterDescriptor
{
    std::string id;
    std::string name;
    ParameterKind kind = ParameterKind::Float;
    float step = kCoarseStep; // floats only
    float defaultValue = 0.0f; // raw value: number, choice index, or 0/1
    ChoiceList choices = ChoiceList::None;
};

const std::vector<std::string>& choiceLabels(ChoiceList list);

// Identifier of an envelope-instance parameter: base name for instance 0, base + "2" / "3" after.
std::string envParamId(int instance, const std::string& baseId);
// Display name of an envelope-instance parameter: "ENV 2 " / "ENV 3 " prefix after instance 0.
std::string envDisplayName(int instance, const std::string& baseName);

// Blocks of one envelope instance, in host order within each block.
void appendEnvTimeDivisionDescriptors(std::vector<ParameterDescriptor>& out, int instance);
void appendEnvCoreDescriptors(std::vector<ParameterDescriptor>& out, int instance);
void appendEnvTargetDescriptors(std::vector<ParameterDescriptor>& out, int instance);
void appendEnvLateDescriptors(std::vector<ParameterDescriptor>& out, int instance);
void appendEnvExternalDescriptors(std::vector<ParameterDescriptor>& out, int instance);

// Rows of the global table from position `first` to `last` (host positions, 1-based).
void appendGlobalDescriptors(std::vector<ParameterDescriptor>& out, int first, int last);

// All 101 parameters in host order.
const std::vector<ParameterDescriptor>& parameterDescriptors();

constexpr int kNumParameters = 101;
constexpr int kNumEnvInstances = 3;
constexpr int kNumModTargets = 9;

// Target switch identifiers (base names) in target order, and their display names.
extern const std::array<const char*, kNumModTargets> kEnvTargetIds;
extern const std::array<const char*, kNumModTargets> kEnvTargetNames;

} // namespace kestrum
