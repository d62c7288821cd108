/*
 * Lists, as compile-time tables, every parameter the editor relays to the page, each as a name and
 * a control kind. The editor builds one relay group from the first global table, one per envelope
 * instance from the instance table (three instances), then one from the second global table, so
 * relays register in that order: 14 + 3 × 21 + 24 = 101 in all. Adding a parameter means adding an
 * entry and raising the table's size argument; a size larger than the entries leaves trailing
 * descriptors with a null name and the slider kind, and a smaller one fails to compile.
 */
#pragma once

#include <array>

namespace kestrum
{

// Kind of control a relay stands for; every descriptor carries one, and the tables use all three.
enum class ControlKind
{
    slider,
    choice,
    toggle
};

// One table entry; both fields are literals, so whole tables stay constexpr and need no
// construction at start-up.
struct RelayDescriptor
{
    const char* name; // also the parameter ID and the page's event name
    // The engine reads toggle entries as switches and choice entries as indices (seqActive through
    // switchOn, waveform through choiceIndex), so the kind follows how the parameter is read.
    ControlKind kind;
};

// Global relays registered before the envelope instances.
inline constexpr std::array<RelayDescriptor, 14> kGlobalRelaysFirst{{
    {"mix", ControlKind::slider},
    {"timeDivision", ControlKind::choice},
    {"waveform", ControlKind::choice},
    {"filterCutoff", ControlKind::slider},
    {"filterResonance", ControlKind::slider},
    {"seqActive", ControlKind::toggle},
    {"satType", ControlKind::choice},
    {"driveAmount", ControlKind::slider},
    {"driveOutputLevel", ControlKind::slider},
    {"driveWaveform", ControlKind::choice},
    {"driveSeqActive", ControlKind::toggle},
    {"driveClipActive", ControlKind::toggle},
    {"seqSmoothing", ControlKind::toggle},
    {"driveSeqSmoothing", ControlKind::toggle},
}};

// Global relays registered after the envelope instances.
inline constexpr std::array<RelayDescriptor, 24> kGlobalRelaysSecond{{
    {"envSeqSmoothing", ControlKind::toggle},
    {"freezeSeqActive", ControlKind::toggle},
    {"freezeSeqSmoothing", ControlKind::toggle},
    {"freezeGrainSyncMode", ControlKind::toggle},
    {"freezeTimeDivision", ControlKind::choice},
    {"freezeGlobalActive", ControlKind::toggle},
    {"freezeGlobalWet", ControlKind::slider},
    {"freezeGlobalReverse", ControlKind::toggle},
    {"resType", ControlKind::choice},
    {"resPitch", ControlKind::slider},
    {"resStructure", ControlKind::slider},
    {"resBrightness", ControlKind::slider},
    {"resMix", ControlKind::slider},
    {"resGlobalActive", ControlKind::toggle},
    {"resSeqActive", ControlKind::toggle},
    {"resSeqSmoothing", ControlKind::toggle},
    {"filterEnabled", ControlKind::toggle},
    {"satEnabled", ControlKind::toggle},
    {"limiterEnabled", ControlKind::toggle},
    {"limiterType", ControlKind::choice},
    {"limiterCeiling", ControlKind::slider},
    {"limiterDrive", ControlKind::slider},
    {"filterMix", ControlKind::slider},
    {"satMix", ControlKind::slider},
}};

// Relays of one envelope instance, by base name; the last nine are the target switches in target order.
inline constexpr std::array<RelayDescriptor, 21> kEnvInstanceRelays{{
    {"envSeqActive", ControlKind::toggle},
    {"envExternalOut", ControlKind::toggle},
    {"envTimeDivision", ControlKind::choice},
    {"envSlew", ControlKind::slider},
    {"envSwing", ControlKind::slider},
    {"envSourceMode", ControlKind::choice},
    {"envFollowGain", ControlKind::slider},
    {"envFollowRise", ControlKind::slider},
    {"envFollowFall", ControlKind::slider},
    {"envFollowDelay", ControlKind::slider},
    {"envFollowDelaySync", ControlKind::toggle},
    {"envFollowDelayDivision", ControlKind::choice},
    {"envTargetFilterCutoff", ControlKind::toggle},
    {"envTargetFilterRes", ControlKind::toggle},
    {"envTargetFilterMix", ControlKind::toggle},
    {"envTargetSatDrive", ControlKind::toggle},
    {"envTargetSatMix", ControlKind::toggle},
    {"envTargetFreezeMix", ControlKind::toggle},
    {"envTargetResMix", ControlKind::toggle},
    {"envTargetResStructure", ControlKind::toggle},
    {"envTargetResBrightness", ControlKind::toggle},
}};

} // namespace kestrum
