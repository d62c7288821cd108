#pragma once

#include "fuzz/FuzzTarget.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>

namespace kestrum::fuzz
{

// The private folder that HOME and the working directory point at while targets run.
juce::File scratchFolder();

// Names the input being replayed, so a failure says which stored file broke.
void setInputName(const juce::String& name);

// Reports a broken property with the input's consequence and stops: libFuzzer keeps the input.
[[noreturn]] void fail(const char* property, const juce::String& detail = {});

// Reads typed values from the front of the input; past the end everything reads as zero.
class ByteReader
{
public:
    ByteReader(const std::uint8_t* d, std::size_t n) : data(d), size(n) {}

    std::size_t remaining() const noexcept { return size - pos; }

    std::uint8_t byte() noexcept { return pos < size ? data[pos++] : 0; }

    template <typename T> T raw() noexcept
    {
        unsigned char bytes[sizeof(T)] = {};
        const auto n = std::min(sizeof(T), remaining());
        if (n > 0)
            std::memcpy(bytes, data + pos, n);
        pos += n;
        T value{};
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

    // Up to maxLength bytes as UTF-8 text (invalid sequences are kept as they come).
    juce::String text(std::size_t maxLength)
    {
        const auto n = std::min(maxLength, remaining());
        auto s = juce::String::fromUTF8(reinterpret_cast<const char*>(data + pos), (int)n);
        pos += n;
        return s;
    }

    juce::String rest() { return text(remaining()); }

    juce::MemoryBlock restAsBlock()
    {
        juce::MemoryBlock block(data + pos, remaining());
        pos = size;
        return block;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
};

} // namespace kestrum::fuzz
