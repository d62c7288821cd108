#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace kestrum
{

// True when the bytes are well-formed UTF-8 (no cut-off or overlong sequence, no surrogate).
bool isWellFormedUtf8(const char* bytes, size_t size);

// Text from outside (a host's state block, a preset file) as a String, or nothing when it is not
// UTF-8. JUCE's decoder trusts a lead byte and reads past the end of a damaged sequence, so such
// bytes must never reach it. A leading byte-order mark is skipped; the text ends at the first NUL.
std::optional<juce::String> utf8Text(const void* data, size_t size);

} // namespace kestrum
