/*
 * Numbers the four processing modules and gives each a lowercase name indexed by that number.
 */
#pragma once

namespace kestrum
{

enum ModuleId : int
{
    kModuleFilter = 0,
    kModuleSaturation = 1,
    kModuleResonator = 2,
    kModuleFreeze = 3
};

constexpr int kNumModules = 4;
constexpr const char* kModuleNames[kNumModules] = {"filter", "saturation", "resonator", "freeze"};

} // namespace kestrum
