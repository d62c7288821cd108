#pragma once

#include <cstdint>
#include <cstring>

#if defined(__GNUC__)
// Wide lanes are only inlined into code built for them, so their ABI never applies.
#pragma GCC diagnostic ignored "-Wpsabi"
#define KESTRUM_LANES_INLINE inline __attribute__((always_inline))
#else
#define KESTRUM_LANES_INLINE inline
#endif

// Doubles two or four at a time (GCC vector extensions), with the same IEEE arithmetic per lane as
// the scalar code; no FMA, so each lane rounds as a scalar double would.
namespace kestrum::lanes
{
using D2 = double __attribute__((vector_size(16)));
using L2 = std::int64_t __attribute__((vector_size(16)));
using D4 = double __attribute__((vector_size(32)));
using L4 = std::int64_t __attribute__((vector_size(32)));
template <typename D, typename L>
struct DoubleLanes
{
    static constexpr int kCount = (int)(sizeof(D) / sizeof(double));

    KESTRUM_LANES_INLINE static D all(double v) noexcept { return D{} + v; }

    // floor(y) for 0 <= y < 2^51, as a double and as an integer, by the rounding of y + 1.5 x 2^52;
    // exact, and without the lane-by-lane conversions that four-lane int64 needs before AVX-512.
    KESTRUM_LANES_INLINE static void floorOf(D y, D& floored, L& integer) noexcept
    {
        constexpr double shift = 0x1.8p52;
        D t = y + shift;
        D f = t - shift;
        const L above = f > y;
        f = above ? f - 1.0 : f;
        t = f + shift;
        L tb, sb;
        const D shiftAll = all(shift);
        std::memcpy(&tb, &t, sizeof tb);
        std::memcpy(&sb, &shiftAll, sizeof sb);
        floored = f;
        integer = tb - sb;
    }

    // sin and cos of 0 <= x <= 2 pi (fdlibm's kernels after a two-part reduction by pi/2).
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

        D fn;
        L k;
        floorOf(x * invPio2 + 0.5, fn, k);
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
};

} // namespace kestrum::lanes
