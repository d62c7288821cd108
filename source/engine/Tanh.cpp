#include "Tanh.h"

namespace kestrum
{

namespace
{
template <typename Lanes>
KESTRUM_LANE_INLINE void tanhRun(const float* in, float* out, int n) noexcept
{
    constexpr int N = Lanes::kLanes;
    typename Lanes::F x;
    int i = 0;
    for (; i + N <= n; i += N)
    {
        std::memcpy(&x, in + i, sizeof x);
        x = Lanes::tanh(x);
        std::memcpy(out + i, &x, sizeof x);
    }
    if (i < n)
    {
        float tail[N] = {};
        std::memcpy(tail, in + i, sizeof(float) * (size_t)(n - i));
        std::memcpy(&x, tail, sizeof x);
        x = Lanes::tanh(x);
        std::memcpy(tail, &x, sizeof x);
        std::memcpy(out + i, tail, sizeof(float) * (size_t)(n - i));
    }
}

void tanhRun4(const float* in, float* out, int n) noexcept
{
    tanhRun<TanhLanes4>(in, out, n);
}

using TanhRun = void (*)(const float*, float*, int) noexcept;

#if defined(__x86_64__) && defined(__GNUC__)
// Eight lanes where the processor has AVX2. No FMA: every lane keeps the plain multiply-then-add.
__attribute__((target("avx2"))) void tanhRun8(const float* in, float* out, int n) noexcept
{
    tanhRun<TanhLanes8>(in, out, n);
}

TanhRun chooseTanhRun() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? tanhRun8 : tanhRun4;
}
#else
TanhRun chooseTanhRun() noexcept
{
    return tanhRun4;
}
#endif

// Chosen once when the library loads, never on the audio thread.
const TanhRun tanhRunForThisProcessor = chooseTanhRun();
} // namespace

void tanhArray(const float* in, float* out, int n) noexcept
{
    tanhRunForThisProcessor(in, out, n);
}

} // namespace kestrum
