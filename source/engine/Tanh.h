#pragma once

#include <cstdint>
#include <cstring>

#if defined(__GNUC__)
// Eight-lane helpers are only ever inlined into AVX2 code, so their ABI never applies.
#pragma GCC diagnostic ignored "-Wpsabi"
#define KESTRUM_LANE_INLINE inline __attribute__((always_inline))
#else
#define KESTRUM_LANE_INLINE inline
#endif

namespace kestrum
{

// tanh for float by the expm1-based method of fdlibm (Sun Microsystems; freely distributable), the
// method of glibc's tanhf and expm1f up to version 2.40: for every float the result equals that
// tanhf bit for bit. The engine's curves use this instead of the C library's so that they stay
// the same whatever library the host has, and so that the lane version below can work on several
// samples at once with exactly the same result per sample.
namespace tanh_detail
{
inline std::uint32_t bitsOf(float x) noexcept
{
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}
inline float floatOf(std::uint32_t u) noexcept
{
    float x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

constexpr float kLn2Hi = 6.9313812256e-01f, kLn2Lo = 9.0580006145e-06f, kInvLn2 = 1.4426950216e+00f;
constexpr float kQ1 = -3.3333335072e-02f, kQ2 = 1.5873016091e-03f, kQ3 = -7.9365076090e-05f,
                kQ4 = 4.0082177293e-06f, kQ5 = -2.0109921195e-07f;
constexpr float kTiny = 1.0e-30f;

// expm1 for the arguments tanh gives it (finite, |a| < 44).
inline float expm1ForTanh(float a) noexcept
{
    const std::uint32_t ha = bitsOf(a);
    const bool negative = (ha >> 31) != 0;
    const std::uint32_t hx = ha & 0x7fffffffu;
    if (hx >= 0x4195b844u && negative) // below -27 ln2
        return kTiny - 1.0f;

    float x = a, c = 0.0f;
    int k = 0;
    if (hx > 0x3eb17218u) // |a| > ln2 / 2: a = k ln2 + x
    {
        float hi, lo;
        if (hx < 0x3F851592u) // and below 1.5 ln2
        {
            hi = negative ? a + kLn2Hi : a - kLn2Hi;
            lo = negative ? -kLn2Lo : kLn2Lo;
            k = negative ? -1 : 1;
        }
        else
        {
            k = (int)(kInvLn2 * a + (negative ? -0.5f : 0.5f));
            const float t = (float)k;
            hi = a - t * kLn2Hi;
            lo = t * kLn2Lo;
        }
        x = hi - lo;
        c = (hi - x) - lo;
    }
    else if (hx < 0x33000000u) // |a| < 2^-25
        return a;

    const float hfx = 0.5f * x;
    const float hxs = x * hfx;
    const float r1 = 1.0f + hxs * (kQ1 + hxs * (kQ2 + hxs * (kQ3 + hxs * (kQ4 + hxs * kQ5))));
    float t = 3.0f - r1 * hfx;
    float e = hxs * ((r1 - t) / (6.0f - x * t));
    if (k == 0)
        return x - (x * e - hxs);
    e = (x * (e - c) - c);
    e -= hxs;
    if (k == -1)
        return 0.5f * (x - e) - 0.5f;
    if (k == 1)
        return x < -0.25f ? -2.0f * (e - (x + 0.5f)) : 1.0f + 2.0f * (x - e);
    const std::uint32_t exponent = (std::uint32_t)k << 23;
    if (k <= -2 || k > 56)
        return floatOf(bitsOf(1.0f - (e - x)) + exponent) - 1.0f;
    if (k < 23)
    {
        t = floatOf(0x3f800000u - (0x1000000u >> k)); // 1 - 2^-k
        return floatOf(bitsOf(t - (e - x)) + exponent);
    }
    t = floatOf((std::uint32_t)(0x7f - k) << 23); // 2^-k
    return floatOf(bitsOf((x - (e + t)) + 1.0f) + exponent);
}
} // namespace tanh_detail

inline float tanhExact(float x) noexcept
{
    using namespace tanh_detail;
    const std::uint32_t jx = bitsOf(x), ix = jx & 0x7fffffffu;
    const bool negative = (jx >> 31) != 0;
    if (ix >= 0x7f800000u) // inf or NaN
        return negative ? 1.0f / x - 1.0f : 1.0f / x + 1.0f;
    if (ix == 0)
        return x;
    if (ix < 0x24000000u) // |x| < 2^-55
        return x * (1.0f + x);
    float z;
    if (ix >= 0x41b00000u) // |x| >= 22
        z = 1.0f - kTiny;
    else if (ix >= 0x3f800000u) // |x| >= 1
        z = 1.0f - 2.0f / (expm1ForTanh(2.0f * floatOf(ix)) + 2.0f);
    else
    {
        const float t = expm1ForTanh(-2.0f * floatOf(ix));
        z = -t / (t + 2.0f);
    }
    return negative ? -z : z;
}

namespace tanh_detail
{
// Four and eight lanes; conversions outside the template (GCC 12 rejects __builtin_convertvector on
// dependent types).
using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));
using U4 = std::uint32_t __attribute__((vector_size(16)));
using F8 = float __attribute__((vector_size(32)));
using I8 = std::int32_t __attribute__((vector_size(32)));
using U8 = std::uint32_t __attribute__((vector_size(32)));
KESTRUM_LANE_INLINE I4 truncated(F4 x) noexcept { return __builtin_convertvector(x, I4); }
KESTRUM_LANE_INLINE F4 converted(I4 x) noexcept { return __builtin_convertvector(x, F4); }
KESTRUM_LANE_INLINE I8 truncated(F8 x) noexcept { return __builtin_convertvector(x, I8); }
KESTRUM_LANE_INLINE F8 converted(I8 x) noexcept { return __builtin_convertvector(x, F8); }
} // namespace tanh_detail

// The same per lane on a vector of N floats (GCC/Clang vector extensions): every path is worked out
// and the lane's own is kept, so each lane equals tanhExact of its input.
template <typename FloatLanes, typename IntLanes, typename BitLanes>
struct TanhLanesOf
{
    using F = FloatLanes;
    using I = IntLanes;
    using U = BitLanes;
    static constexpr int kLanes = (int)(sizeof(F) / sizeof(float));

    KESTRUM_LANE_INLINE static U bits(F x) noexcept
    {
        U u;
        std::memcpy(&u, &x, sizeof u);
        return u;
    }
    KESTRUM_LANE_INLINE static F floats(U u) noexcept
    {
        F x;
        std::memcpy(&x, &u, sizeof x);
        return x;
    }
    KESTRUM_LANE_INLINE static F all(float v) noexcept { return F{} + v; }

    KESTRUM_LANE_INLINE static F expm1ForTanh(F a) noexcept
    {
        using namespace tanh_detail;
        const U ha = bits(a);
        const I negative = (ha >> 31) != 0;
        const U hx = ha & 0x7fffffffu;

        const I general = hx >= 0x3F851592u;
        F kf = all(kInvLn2) * a + (negative ? all(-0.5f) : all(0.5f));
        kf = general ? kf : all(0.0f); // keeps the conversion defined in the lanes that do not use it
        I k = truncated(kf);
        const F tk = converted(k);
        const F hi = general ? a - tk * kLn2Hi : (negative ? a + kLn2Hi : a - kLn2Hi);
        const F lo = general ? tk * kLn2Lo : (negative ? all(-kLn2Lo) : all(kLn2Lo));
        k = general ? k : (negative ? I{} - 1 : I{} + 1);
        const I reduce = hx > 0x3eb17218u;
        const F xr = hi - lo;
        const F c = (hi - xr) - lo;
        const F x = reduce ? xr : a;
        k = reduce ? k : I{};

        const F hfx = 0.5f * x;
        const F hxs = x * hfx;
        const F r1 = 1.0f + hxs * (kQ1 + hxs * (kQ2 + hxs * (kQ3 + hxs * (kQ4 + hxs * kQ5))));
        const F t = 3.0f - r1 * hfx;
        F e = hxs * ((r1 - t) / (6.0f - x * t));
        const F r0 = x - (x * e - hxs); // k == 0
        e = (x * (e - c) - c);
        e -= hxs;

        const U exponent = (U)k << 23;
        const F twoToMinusK = floats((U)(0x7f - k) << 23);
        const I far = (k <= -2) | (k > 56);
        const I low = (k < 23) | far;
        // far: 1 - (e - x); 2 <= k < 23: (1 - 2^-k) - (e - x); 23 <= k <= 56: (x - (e + 2^-k)) + 1
        F y = low ? (far ? all(1.0f) : 1.0f - twoToMinusK) - (e - x) : (x - (e + twoToMinusK)) + 1.0f;
        y = floats(bits(y) + exponent);
        F r = far ? y - 1.0f : y;
        r = k == 1 ? (x < -0.25f ? -2.0f * (e - (x + 0.5f)) : 1.0f + 2.0f * (x - e)) : r;
        r = k == -1 ? 0.5f * (x - e) - 0.5f : r;
        r = k == 0 ? r0 : r;
        r = hx < 0x33000000u ? a : r;
        r = (hx >= 0x4195b844u) & negative ? all(kTiny - 1.0f) : r;
        return r;
    }

    KESTRUM_LANE_INLINE static F tanh(F x) noexcept
    {
        using namespace tanh_detail;
        const U jx = bits(x);
        const U ix = jx & 0x7fffffffu;
        const I negative = (jx >> 31) != 0;
        const I big = ix >= 0x3f800000u;
        const I inRange = ix < 0x41b00000u;
        const F ax = floats(ix);
        F a = big ? 2.0f * ax : -2.0f * ax;
        a = inRange ? a : all(0.0f);
        const F t = expm1ForTanh(a);
        const F d = (big ? all(2.0f) : -t) / (t + 2.0f);
        F z = big ? 1.0f - d : d;
        z = inRange ? z : all(1.0f - kTiny);
        z = negative ? -z : z;
        z = ix < 0x24000000u ? x * (1.0f + x) : z;
        z = ix == 0 ? x : z;
        const F special = negative ? 1.0f / x - 1.0f : 1.0f / x + 1.0f;
        return ix >= 0x7f800000u ? special : z;
    }
};

using TanhLanes4 = TanhLanesOf<tanh_detail::F4, tanh_detail::I4, tanh_detail::U4>;
using TanhLanes8 = TanhLanesOf<tanh_detail::F8, tanh_detail::I8, tanh_detail::U8>; // for AVX2 code only

// out[i] = tanhExact(in[i]); in and out may be the same array.
void tanhArray(const float* in, float* out, int n) noexcept;

} // namespace kestrum
