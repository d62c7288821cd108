#include "LowPassBatch.h"

#include "DoubleLanes.h"

#include <cstdint>
#include <cstring>

namespace kestrum
{

namespace
{
using namespace lanes;

template <typename D, typename L>
struct Lanes : DoubleLanes<D, L>
{
    using DoubleLanes<D, L>::kCount;
    using DoubleLanes<D, L>::all;
    using DoubleLanes<D, L>::sinCos;

    // N coefficient sets. Divisions are the slow part, so there is one: with d = 2Q + sin w,
    // b1 = (1 - cos w) 2Q / d, a1 = -2 cos w 2Q / d, a2 = (2Q - sin w) / d, which are the cookbook's
    // ratios over a0 = 1 + sin w / 2Q. The doubles may differ from the cookbook's order of operations in
    // the last bits; the floats they round to practically never do. b0 = b2 is b1 halved, exactly.
    KESTRUM_LANES_INLINE static void sets(const float* cutoff, const float* q, double radiansPerHz, float* b0,
                                          float* b1, float* b2, float* a1, float* a2) noexcept
    {
        D f, qd;
        for (int l = 0; l < kCount; ++l)
        {
            f[l] = (double)cutoff[l];
            qd[l] = (double)q[l];
        }
        const D w = f * radiansPerHz;
        D sw, cw;
        sinCos(w, sw, cw);
        const D twoQ = 2.0 * (qd < 0.01 ? all(0.01) : qd);
        const D inverse = 1.0 / (twoQ + sw);
        const D vb1 = (1.0 - cw) * twoQ * inverse;
        const D va1 = -2.0 * cw * twoQ * inverse;
        const D va2 = (twoQ - sw) * inverse;
        for (int l = 0; l < kCount; ++l)
        {
            b0[l] = b2[l] = (float)(vb1[l] * 0.5);
            b1[l] = (float)vb1[l];
            a1[l] = (float)va1[l];
            a2[l] = (float)va2[l];
        }
    }

    KESTRUM_LANES_INLINE static void run(const float* cutoff, const float* q, int n, double sampleRate, float* b0,
                                         float* b1, float* b2, float* a1, float* a2) noexcept
    {
        constexpr int N = kCount;
        const double radiansPerHz = 2.0 * 3.14159265358979323846 / sampleRate;
        int i = 0;
        for (; i + N <= n; i += N)
            sets(cutoff + i, q + i, radiansPerHz, b0 + i, b1 + i, b2 + i, a1 + i, a2 + i);
        if (i < n) // the tail, padded with a harmless set
        {
            float f[N], qd[N], c0[N], c1[N], c2[N], d1[N], d2[N];
            for (int l = 0; l < N; ++l)
            {
                f[l] = i + l < n ? cutoff[i + l] : 1000.0f;
                qd[l] = i + l < n ? q[i + l] : 1.0f;
            }
            sets(f, qd, radiansPerHz, c0, c1, c2, d1, d2);
            for (int l = 0; i + l < n; ++l)
            {
                b0[i + l] = c0[l];
                b1[i + l] = c1[l];
                b2[i + l] = c2[l];
                a1[i + l] = d1[l];
                a2[i + l] = d2[l];
            }
        }
    }
};

using Run = void (*)(const float*, const float*, int, double, float*, float*, float*, float*, float*) noexcept;

void run2(const float* f, const float* q, int n, double sr, float* b0, float* b1, float* b2, float* a1,
          float* a2) noexcept
{
    Lanes<D2, L2>::run(f, q, n, sr, b0, b1, b2, a1, a2);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four lanes where the processor has AVX2; no FMA, so every lane rounds as the scalar code does.
__attribute__((target("avx2"))) void run4(const float* f, const float* q, int n, double sr, float* b0, float* b1,
                                          float* b2, float* a1, float* a2) noexcept
{
    Lanes<D4, L4>::run(f, q, n, sr, b0, b1, b2, a1, a2);
}

Run chooseRun() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? run4 : run2;
}
#else
Run chooseRun() noexcept
{
    return run2;
}
#endif

// Chosen once when the library loads, never on the audio thread.
const Run runForThisProcessor = chooseRun();
} // namespace

void makeLowPassBatch(const float* cutoff, const float* q, int n, double sampleRate, float* b0, float* b1,
                      float* b2, float* a1, float* a2) noexcept
{
    runForThisProcessor(cutoff, q, n, sampleRate, b0, b1, b2, a1, a2);
}

} // namespace kestrum
