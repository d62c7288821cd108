#include "LowPassBatch.h"

#include <cstdint>
#include <cstring>

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#define KESTRUM_LANES_INLINE inline __attribute__((always_inline))
#else
#define KESTRUM_LANES_INLINE inline
#endif

namespace kestrum
{

namespace
{
using D2 = double __attribute__((vector_size(16)));
using L2 = std::int64_t __attribute__((vector_size(16)));
using D4 = double __attribute__((vector_size(32)));
using L4 = std::int64_t __attribute__((vector_size(32)));
KESTRUM_LANES_INLINE L2 rounded(D2 x) noexcept { return __builtin_convertvector(x, L2); }
KESTRUM_LANES_INLINE D2 converted(L2 x) noexcept { return __builtin_convertvector(x, D2); }
KESTRUM_LANES_INLINE L4 rounded(D4 x) noexcept { return __builtin_convertvector(x, L4); }
KESTRUM_LANES_INLINE D4 converted(L4 x) noexcept { return __builtin_convertvector(x, D4); }

template <typename D, typename L>
struct Lanes
{
    static constexpr int kCount = (int)(sizeof(D) / sizeof(double));

    KESTRUM_LANES_INLINE static D all(double v) noexcept { return D{} + v; }

    // sin and cos of 0 <= x < pi (fdlibm's kernels after a two-part reduction by pi/2).
    KESTRUM_LANES_INLINE static void sinCos(D x, D& s, D& c) noexcept
    {
        constexpr double pio2Hi = 1.57079632673412561417e+00, pio2Lo = 6.07710050650619224932e-11,
                         invPio2 = 6.36619772367581382433e-01;
        constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                         S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                         S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
        constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                         C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                         C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;

        const L k = rounded(x * invPio2 + 0.5);
        const D fn = converted(k);
        const D r = x - fn * pio2Hi;
        const D tail = fn * pio2Lo;
        const D y0 = r - tail;
        const D y1 = (r - y0) - tail;

        const D z = y0 * y0;
        const D v = z * y0;
        const D rs = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
        D sn = y0 - ((z * (0.5 * y1 - v * rs) - y1) - v * S1);
        const D rc = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
        L bits;
        std::memcpy(&bits, &y0, sizeof bits);
        const L high = (bits >> 32) & 0x7fffffff;
        const L quarterBits = (high - 0x00200000) << 32; // about z / 4, low word cleared
        D quarter;
        std::memcpy(&quarter, &quarterBits, sizeof quarter);
        quarter = high > 0x3fe90000 ? all(0.28125) : quarter;
        const D cSmall = 1.0 - (0.5 * z - (z * rc - y0 * y1));
        const D cLarge = (1.0 - quarter) - ((0.5 * z - quarter) - (z * rc - y0 * y1));
        D cs = high < 0x3FD33333 ? cSmall : cLarge;
        cs = high < 0x3e400000 ? all(1.0) : cs;
        sn = high < 0x3e400000 ? y0 : sn;

        const L quadrant = k & 3;
        s = quadrant == 0 ? sn : (quadrant == 1 ? cs : (quadrant == 2 ? -sn : -cs));
        c = quadrant == 0 ? cs : (quadrant == 1 ? -sn : (quadrant == 2 ? -cs : sn));
    }

    KESTRUM_LANES_INLINE static void run(const float* cutoff, const float* q, int n, double sampleRate, float* b0,
                                         float* b1, float* b2, float* a1, float* a2) noexcept
    {
        constexpr int N = kCount;
        for (int i = 0; i < n; i += N)
        {
            const int count = n - i < N ? n - i : N;
            D f{}, qd{};
            for (int l = 0; l < N; ++l)
            {
                f[l] = l < count ? (double)cutoff[i + l] : 1000.0;
                qd[l] = l < count ? (double)q[i + l] : 1.0;
            }
            const D w = 2.0 * 3.14159265358979323846 * f / sampleRate;
            D sw, cw;
            sinCos(w, sw, cw);
            const D alpha = sw / (2.0 * (qd < 0.01 ? all(0.01) : qd));
            const D a0 = 1.0 + alpha;
            const D vb0 = (1.0 - cw) / 2.0 / a0;
            const D vb1 = (1.0 - cw) / a0;
            const D va1 = -2.0 * cw / a0;
            const D va2 = (1.0 - alpha) / a0;
            for (int l = 0; l < count; ++l)
            {
                b0[i + l] = b2[i + l] = (float)vb0[l];
                b1[i + l] = (float)vb1[l];
                a1[i + l] = (float)va1[l];
                a2[i + l] = (float)va2[l];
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
