#pragma once

#include <atomic>
#include <cmath>
#include <functional>
#include <string>

namespace kestrum
{

// Looks up the atomic raw value of a parameter by identifier; called only while binding.
using ParameterResolver = std::function<const std::atomic<float>*(const std::string& id)>;

// NaN reads as 0: a host can store it in a parameter for a moment, and it must never reach a
// smoother or a filter state.
inline float readRaw(const std::atomic<float>* p) noexcept
{
    const float v = p != nullptr ? p->load(std::memory_order_relaxed) : 0.0f;
    return std::isnan(v) ? 0.0f : v;
}

inline bool isSwitchOn(float raw) noexcept { return raw > 0.5f; }

// Rounds half away from zero, then clamps to [0, count - 1].
inline int choiceIndex(float raw, int count) noexcept
{
    if (!std::isfinite(raw))
        return 0;
    const int idx = (int)std::round(raw);
    return idx < 0 ? 0 : (idx > count - 1 ? count - 1 : idx);
}

} // namespace kestrum
