#pragma once

#include "engine/ParameterTable.h"

#include <juce_core/juce_core.h>

namespace kestrum
{

// Per-envelope names (parameter ids, relays, page events, state elements): the base name for
// instance 0, then "2" and "3". The rule itself lives with the parameter table.
inline juce::String withInstanceSuffix(juce::StringRef base, int instance)
{
    return juce::String(envParamId(instance, juce::String(base).toStdString()));
}

} // namespace kestrum
