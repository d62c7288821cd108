#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <utility>

namespace kestrum
{

// Sends one named event to the page. The editor routes it to the web view; tests capture it.
using EmitFunction = std::function<void(const juce::Identifier&, const juce::var&)>;

namespace payload
{

// A field counts as present only when it exists and holds a value.
inline bool has(const juce::var& p, const juce::Identifier& field)
{
    auto* object = p.getDynamicObject();
    return object != nullptr && object->hasProperty(field) && !object->getProperty(field).isVoid();
}

// Absent fields read as zero, false or empty. A number beyond an int (the page may send any JSON
// number) is limited to the int range rather than converted, which would be undefined; NaN reads as 0.
inline int getInt(const juce::var& p, const juce::Identifier& field)
{
    const auto& value = p.getProperty(field, {});
    if (!value.isDouble())
        return (int)value;
    const auto number = (double)value;
    if (std::isnan(number))
        return 0;
    return (int)juce::jlimit((double)std::numeric_limits<int>::min(), (double)std::numeric_limits<int>::max(), number);
}

// NaN reads as 0: a clamp lets NaN through, and it would reach the sound and the saved document.
inline float getFloat(const juce::var& p, const juce::Identifier& field)
{
    const auto number = (double)p.getProperty(field, {});
    return std::isnan(number) ? 0.0f : (float)number;
}

inline bool getBool(const juce::var& p, const juce::Identifier& field)
{
    return (bool)p.getProperty(field, {});
}

// JUCE's number-to-text conversion of NaN is undefined, so NaN reads as empty.
inline juce::String getString(const juce::var& p, const juce::Identifier& field)
{
    const auto& value = p.getProperty(field, {});
    if (value.isDouble() && std::isnan((double)value))
        return {};
    return value.toString();
}

// An object whose properties keep the order given.
inline juce::var object(std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : fields)
        o->setProperty(name, value);
    return juce::var(o);
}

} // namespace payload
} // namespace kestrum
