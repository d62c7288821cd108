#pragma once

#include <juce_core/juce_core.h>

namespace kestrum
{

// Per-envelope names: the base name for instance 0, then "2" and "3".
inline juce::String withInstanceSuffix(juce::StringRef base, int instance)
{
    return instance == 0 ? juce::String(base) : juce::String(base) + juce::String(instance + 1);
}

} // namespace kestrum
