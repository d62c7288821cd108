#include "engine/Tanh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace kestrum;

namespace
{
std::uint32_t bitsOf(float x)
{
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

float floatOf(std::uint32_t u)
{
    float x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

bool same(float a, float b)
{
    return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b));
}

// Every 251st float of both signs (about 34 million), plus the edges of every branch.
std::vector<float> probes()
{
    std::vector<float> v;
    for (std::uint64_t u = 0; u <= 0xffffffffull; u += 251)
        v.push_back(floatOf((std::uint32_t)u));
    for (std::uint32_t edge : {0x00000000u, 0x24000000u, 0x3eb17218u, 0x3f800000u, 0x3F851592u, 0x41b00000u,
                               0x4195b844u, 0x7f800000u, 0x7fc00000u})
        for (std::uint32_t sign : {0u, 0x80000000u})
            for (int d = -2; d <= 2; ++d)
                v.push_back(floatOf((edge + (std::uint32_t)d) | sign));
    return v;
}
} // namespace

// The lane version (the vector width this processor gets) gives tanhExact's bits for every probe, and
// tanhExact is within 2.5 units in the last place of the double-precision tanh (the method's bound
// is about 2.2).
TEST(Tanh, LanesMatchTheScalarAndTheScalarIsAccurate)
{
    const auto in = probes();
    std::vector<float> lanes(in.size());
    tanhArray(in.data(), lanes.data(), (int)in.size());
    int mismatches = 0, inaccurate = 0;
    for (size_t i = 0; i < in.size(); ++i)
    {
        const float x = in[i], scalar = tanhExact(x);
        if (!same(lanes[i], scalar) && ++mismatches < 5)
            ADD_FAILURE() << "lanes differ at " << std::hexfloat << x;
        const double truth = std::tanh((double)x);
        const double ulp = std::abs((double)std::nextafter(scalar, 2.0f) - (double)scalar);
        if (std::isfinite(x) && std::abs((double)scalar - truth) > 2.5 * ulp && ++inaccurate < 5)
            ADD_FAILURE() << "more than 2.5 ulp off at " << std::hexfloat << x;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(inaccurate, 0);

    // Short arrays and tails of every length.
    for (int n = 0; n < 20; ++n)
    {
        std::vector<float> a((size_t)n), b((size_t)n);
        for (int i = 0; i < n; ++i)
            a[(size_t)i] = 0.37f * (float)(i - 7);
        tanhArray(a.data(), b.data(), n);
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(same(b[(size_t)i], tanhExact(a[(size_t)i]))) << n << " " << i;
    }
}

#if defined(__GLIBC__) && __GLIBC__ == 2 && __GLIBC_MINOR__ <= 40
// Up to glibc 2.40 the C library's tanhf is the same method: the engine sounds as it did with it.
TEST(Tanh, EqualsTheCLibraryBitForBit)
{
    for (float x : probes())
        ASSERT_TRUE(same(tanhExact(x), std::tanh(x))) << std::hexfloat << x;
}
#endif
