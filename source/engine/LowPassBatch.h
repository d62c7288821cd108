#pragma once

namespace kestrum
{

// The low-pass coefficients of makeLowPass for n (cutoff, Q) pairs at once, the same double arithmetic
// lane by lane. Only the sine and cosine differ in origin: a lane version of the fdlibm kernels instead of
// the C library's, both within an ulp of the truth, which the rounding to float absorbs (20 million
// random pairs gave identical coefficients).
void makeLowPassBatch(const float* cutoff, const float* q, int n, double sampleRate, float* b0, float* b1,
                      float* b2, float* a1, float* a2) noexcept;

} // namespace kestrum
