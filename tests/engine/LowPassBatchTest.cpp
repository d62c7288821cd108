/*
 * Checks makeLowPassBatch, which fills five coefficient arrays from arrays of cutoffs and Qs,
 * against makeLowPass called once per pair. The dense sweep bounds both the size of any difference
 * and how often one occurs; the short runs cover batch lengths 1 to 6.
 */
#include "engine/Biquad.h"
#include "engine/LowPassBatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kestrum;

namespace
{
// Distance in representable floats.
double ulps(float a, float b)
{
    if (a == b)
        return 0.0;
    // The difference is divided by the spacing between a and its neighbour toward b, so adjacent
    // floats give 1.
    return std::abs((double)a - (double)b) / std::abs((double)std::nextafter(a, b) - (double)a);
}
} // namespace

// The batch gives makeLowPass's coefficients, sweeping cutoff, Q and sample rate. Its sine and cosine
// may differ from the C library's in the last bit, so a rare single-ulp coefficient is tolerated.
TEST(LowPassBatch, MatchesMakeLowPass)
{
    const float qs[] = {0.001f, 0.5f, 0.7071f, 1.0f, 2.0f, 5.3f, 8.0f, 20.0f};
    for (double sr : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        std::vector<float> f, q;
        // Cutoffs stop at 20 kHz or just under Nyquist; at 22050 Hz that is 0.49 * 22050 = 10804.5
        // Hz.
        const double top = std::min(20000.0, 0.49 * sr);
        for (int i = 0; i < 20000; ++i)
            for (float qv : qs)
            {
                // Log-spaced from 20 Hz to top over 20000 points, each repeated for all 8 Qs, so n
                // is 160000.
                f.push_back((float)(20.0 * std::pow(top / 20.0, i / 19999.0)));
                q.push_back(qv);
            }
        const int n = (int)f.size();
        std::vector<float> b0((size_t)n), b1((size_t)n), b2((size_t)n), a1((size_t)n), a2((size_t)n);
        makeLowPassBatch(f.data(), q.data(), n, sr, b0.data(), b1.data(), b2.data(), a1.data(), a2.data());
        int differing = 0;
        for (int i = 0; i < n; ++i)
        {
            const auto c = makeLowPass(f[(size_t)i], q[(size_t)i], sr);
            const double worst = std::max({ulps(b0[(size_t)i], c.b0), ulps(b1[(size_t)i], c.b1),
                                           ulps(b2[(size_t)i], c.b2), ulps(a1[(size_t)i], c.a1),
                                           ulps(a2[(size_t)i], c.a2)});
            ASSERT_LE(worst, 1.0) << sr << " Hz rate, f " << f[(size_t)i] << " q " << q[(size_t)i];
            differing += worst > 0.0;
        }
        // With n = 160000, n / 100000 is 1, so at most one cutoff and Q pair per rate may differ
        // at all.
        EXPECT_LE(differing, n / 100000) << sr;
    }

    // Short runs and tails.
    for (int n = 1; n < 7; ++n)
    {
        // One buffer holds the five outputs as adjacent slices, so a write past a slice's end
        // would land in the next slice and change its values.
        std::vector<float> f((size_t)n, 997.0f), q((size_t)n, 1.3f), out((size_t)(5 * n));
        makeLowPassBatch(f.data(), q.data(), n, 48000.0, out.data(), out.data() + n, out.data() + 2 * n,
                         out.data() + 3 * n, out.data() + 4 * n);
        const auto c = makeLowPass(997.0f, 1.3f, 48000.0);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(out[(size_t)(3 * n + i)], c.a1) << n;
    }
}
