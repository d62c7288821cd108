/*
 * Checks UTF-8 byte by byte and turns outside text into a juce::String only after the bytes pass
 * that check. utf8Text drops a leading byte-order mark and cuts the text at the first NUL. It then
 * runs isWellFormedUtf8 and checks that the length fits an int before anything reaches the
 * decoder.
 */
#include "Utf8Text.h"

#include <cstring>
#include <limits>

namespace kestrum
{

bool isWellFormedUtf8(const char* bytes, size_t size)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < size)
    {
        const unsigned c = s[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned lo = 0x80, hi = 0xbf; // allowed range of the second byte
        // The lead byte sets how many continuation bytes follow and can narrow the range of the
        // second byte. E0 needs A0..BF and F0 needs 90..BF, which rules out overlong forms. F4
        // stops at 8F, which keeps the code point at or below U+10FFFF.
        if (c >= 0xc2 && c <= 0xdf)
            extra = 1;
        else if (c == 0xe0)
            extra = 2, lo = 0xa0;
        else if (c == 0xed)
            extra = 2, hi = 0x9f; // no surrogates
        else if (c >= 0xe1 && c <= 0xef)
            extra = 2;
        else if (c == 0xf0)
            extra = 3, lo = 0x90;
        else if (c == 0xf4)
            extra = 3, hi = 0x8f;
        else if (c >= 0xf1 && c <= 0xf3)
            extra = 3;
        else
            return false;
        // This rejects a sequence cut off at the end. With size 5, i 3 and extra 2, only 2 bytes
        // remain for a 3-byte sequence, so 2 <= 2 fails. The test subtracts because i < size
        // always holds here.
        if (size - i <= (size_t)extra)
            return false;
        if (s[i + 1] < lo || s[i + 1] > hi)
            return false;
        for (int k = 2; k <= extra; ++k)
            if (s[i + (size_t)k] < 0x80 || s[i + (size_t)k] > 0xbf)
                return false;
        i += (size_t)extra + 1;
    }
    return true;
}

std::optional<juce::String> utf8Text(const void* data, size_t size)
{
    const auto* text = static_cast<const char*>(data);
    if (text == nullptr)
        return juce::String();
    if (size >= 3 && std::memcmp(text, "\xef\xbb\xbf", 3) == 0)
        text += 3, size -= 3;
    if (const auto* nul = static_cast<const char*>(std::memchr(text, 0, size)))
        size = (size_t)(nul - text);
    if (!isWellFormedUtf8(text, size) || size > (size_t)std::numeric_limits<int>::max())
        return std::nullopt;
    return juce::String::fromUTF8(text, (int)size);
}

} // namespace kestrum
