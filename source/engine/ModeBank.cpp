#include "ModeBank.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#define KESTRUM_BANK_INLINE inline __attribute__((always_inline))
#else
#define KESTRUM_BANK_INLINE inline
#endif

namespace kestrum
{

namespace
{
using F4 = float __attribute__((vector_size(16)));
using F8 = float __attribute__((vector_size(32)));
} // namespace

template <typename F>
struct ModeBankLanes
{
    static constexpr int W = (int)(sizeof(F) / sizeof(float));
    static constexpr int kModes = ModeBank::kModes;

    KESTRUM_BANK_INLINE static F load(const float* p) noexcept
    {
        F v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    KESTRUM_BANK_INLINE static void store(float* p, F v) noexcept { std::memcpy(p, &v, sizeof v); }

    // Whether any lane of a comparison is true, from the lanes' sign bits at once (lane by lane it took
    // a third of the bank's time).
    template <typename Mask>
    KESTRUM_BANK_INLINE static bool anyLane(Mask m) noexcept
    {
#if defined(__x86_64__) && defined(__GNUC__)
        using Half = float __attribute__((vector_size(16)));
        using HalfBits = std::int32_t __attribute__((vector_size(16)));
        HalfBits folded;
        std::memcpy(&folded, &m, sizeof folded);
        if constexpr (W == 8) // the upper four lanes onto the lower
        {
            HalfBits upper;
            std::memcpy(&upper, reinterpret_cast<const char*>(&m) + sizeof upper, sizeof upper);
            folded |= upper;
        }
        Half asFloats;
        std::memcpy(&asFloats, &folded, sizeof asFloats);
        return __builtin_ia32_movmskps(asFloats) != 0;
#else
        bool any = false;
        for (int l = 0; l < W; ++l)
            any |= m[l] != 0;
        return any;
#endif
    }

    // outputs[i][j]: mode j's output at sample i of the run, one channel.
    KESTRUM_BANK_INLINE static void modes(ModeBank& b, int ch, const float* in, int n,
                                          float (*outputs)[kModes]) noexcept
    {
        for (int g = 0; g < kModes; g += W)
        {
            const F b0 = load(b.b0 + g), b1 = load(b.b1 + g), b2 = load(b.b2 + g), a1 = load(b.a1 + g),
                    a2 = load(b.a2 + g);
            F x1 = load(b.x1[ch] + g), x2 = load(b.x2[ch] + g), y1 = load(b.y1[ch] + g),
              y2 = load(b.y2[ch] + g);
            for (int i = 0; i < n; ++i)
            {
                const F x = F{} + in[i];
                F y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                const F magnitude = y < 0.0f ? -y : y; // NaN stays NaN and counts as a runaway
                const auto runaway = !(magnitude < BiquadState::kRunawayLimit);
                if (anyLane(runaway)) // cleared, as BiquadState::processGuarded does
                {
                    x1 = runaway ? F{} : x1;
                    x2 = runaway ? F{} : x2;
                    y1 = runaway ? F{} : y1;
                    y2 = runaway ? F{} : y2;
                    y = runaway ? F{} : y;
                }
                store(outputs[i] + g, y);
            }
            store(b.x1[ch] + g, x1);
            store(b.x2[ch] + g, x2);
            store(b.y1[ch] + g, y1);
            store(b.y2[ch] + g, y2);
        }
    }

    // sums[i] = ((0 + o[i][0] w[0]) + o[i][1] w[1]) + ... in mode order, W samples at a time.
    KESTRUM_BANK_INLINE static void sums(const float (*outputs)[kModes], int n, const float* w,
                                         float* result) noexcept
    {
        for (int i0 = 0; i0 < n; i0 += W)
        {
            F s{};
            for (int j = 0; j < kModes; ++j)
            {
                F column;
                for (int l = 0; l < W; ++l)
                    column[l] = outputs[i0 + l][j];
                s += column * w[j];
            }
            const int count = std::min(W, n - i0);
            for (int l = 0; l < count; ++l)
                result[i0 + l] = s[l];
        }
    }

    KESTRUM_BANK_INLINE static void run(ModeBank& b, const float* inL, const float* inR, int n, const float* w,
                                        float* sumsL, float* sumsR) noexcept
    {
        alignas(32) float outputs[ModeBank::kRunLength + W][kModes];
        for (int ch = 0; ch < 2; ++ch)
        {
            modes(b, ch, ch == 0 ? inL : inR, n, outputs);
            for (int i = n; i < n + W; ++i) // the last group's unused rows
                std::fill(outputs[i], outputs[i] + kModes, 0.0f);
            sums(outputs, n, w, ch == 0 ? sumsL : sumsR);
        }
    }
};

namespace
{
using Run = void (*)(ModeBank&, const float*, const float*, int, const float*, float*, float*) noexcept;

void run4(ModeBank& b, const float* inL, const float* inR, int n, const float* w, float* sL, float* sR) noexcept
{
    ModeBankLanes<F4>::run(b, inL, inR, n, w, sL, sR);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight lanes where the processor has AVX2; no FMA, so every lane rounds as the scalar code does.
__attribute__((target("avx2"))) void run8(ModeBank& b, const float* inL, const float* inR, int n, const float* w,
                                          float* sL, float* sR) noexcept
{
    ModeBankLanes<F8>::run(b, inL, inR, n, w, sL, sR);
}

Run chooseRun() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? run8 : run4;
}
#else
Run chooseRun() noexcept
{
    return run4;
}
#endif

// Chosen once when the library loads, never on the audio thread.
const Run runForThisProcessor = chooseRun();
} // namespace

void ModeBank::processRun(const float* inL, const float* inR, int n, const float* weights, float* sumsL,
                          float* sumsR) noexcept
{
    runForThisProcessor(*this, inL, inR, std::min(n, kRunLength), weights, sumsL, sumsR);
}

} // namespace kestrum
