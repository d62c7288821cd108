#pragma once

// Byte-level changes to a stored input, as a fuzzer makes them, for a short seeded run in the
// normal build, where libFuzzer is not there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace kestrum::fuzz
{

class Mutator
{
public:
    using Bytes = std::vector<std::uint8_t>;

    explicit Mutator(std::uint64_t seed) : rng(seed) {}

    // One to four changes to input; other is spliced in now and then.
    Bytes mutate(const Bytes& input, const Bytes& other)
    {
        Bytes b = input;
        const int changes = 1 + (int)below(4);
        for (int i = 0; i < changes; ++i)
            change(b, other);
        return b;
    }

private:
    std::mt19937_64 rng;

    std::size_t below(std::size_t n) { return n == 0 ? 0 : (std::size_t)(rng() % n); }

    // Bytes that the readers treat specially: markup, quotes, a cut-off UTF-8 lead, NUL, extremes.
    std::uint8_t interestingByte()
    {
        static const std::uint8_t bytes[] = {0x00, 0xff, 0x7f, 0x80, '<', '>', '"', '/', '=', '&',
                                             '{', '}', '[', ']', ',', ':', '-', '9', 0xdc, 0xe2, 0xf4};
        return bytes[below(sizeof(bytes))];
    }

    void change(Bytes& b, const Bytes& other)
    {
        switch (below(b.empty() ? 2 : 8))
        {
        case 0: // insert a few bytes
        {
            const auto at = below(b.size() + 1);
            const auto n = 1 + below(8);
            for (std::size_t i = 0; i < n; ++i)
                b.insert(b.begin() + (std::ptrdiff_t)at, rng() % 2 ? interestingByte() : (std::uint8_t)rng());
            break;
        }
        case 1: // splice a piece of another input
        {
            if (other.empty())
                break;
            const auto from = below(other.size());
            const auto n = 1 + below(std::min<std::size_t>(64, other.size() - from));
            b.insert(b.begin() + (std::ptrdiff_t)below(b.size() + 1), other.begin() + (std::ptrdiff_t)from,
                     other.begin() + (std::ptrdiff_t)(from + n));
            break;
        }
        case 2:
            b[below(b.size())] ^= (std::uint8_t)(1u << below(8));
            break;
        case 3:
            b[below(b.size())] = interestingByte();
            break;
        case 4: // erase a range
        {
            const auto at = below(b.size());
            b.erase(b.begin() + (std::ptrdiff_t)at,
                    b.begin() + (std::ptrdiff_t)(at + 1 + below(std::min<std::size_t>(32, b.size() - at))));
            break;
        }
        case 5:
            b.resize(below(b.size()));
            break;
        case 6: // repeat a range
        {
            const auto at = below(b.size());
            const auto n = 1 + below(std::min<std::size_t>(64, b.size() - at));
            const Bytes piece(b.begin() + (std::ptrdiff_t)at, b.begin() + (std::ptrdiff_t)(at + n));
            b.insert(b.begin() + (std::ptrdiff_t)at, piece.begin(), piece.end());
            break;
        }
        default: // a 32-bit field set to an extreme
        {
            static const std::uint32_t values[] = {0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu, 0x10000u};
            const auto v = values[below(6)];
            const auto at = below(b.size());
            for (std::size_t i = 0; i < 4 && at + i < b.size(); ++i)
                b[at + i] = (std::uint8_t)(v >> (8 * i));
            break;
        }
        }
    }
};

} // namespace kestrum::fuzz
