/*
 * Runs the drive stage of a chunk in place: curve shaping, the stage's own dry/wet, output gain,
 * an optional soft clip and the mono copy, in that order. process picks one of three shaping paths
 * per chunk: a plain copy when no sample's drive reaches 0.0001, the lane tanh when every sample
 * uses the Saturator curve, and otherwise the per-sample curve object, whose setting both channels
 * share.
 */
#include "DriveModule.h"

#include "FloatMemo.h"
#include "Tanh.h"

#include <algorithm>
#include <cmath>

namespace kestrum
{

// Both channels in one pass, so the curve is set up once per sample.
void DriveModule::saturateEach(const float* inL, const float* inR, float* outL, float* outR, int n,
                               const ChunkControls& c, bool stereo) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        // Set again at every sample because drive and curve may change within the chunk; both
        // channels then use the same setting.
        curve.set(c.curve[i], c.drive[i]);
        outL[i] = curve.apply(inL[i]);
        if (stereo)
            outR[i] = curve.apply(inR[i]);
    }
}

// The Saturator, tanh(k x) / tanh(k) / sqrt(1 + D) with k = 1 + 19 D, for a chunk whose samples all use
// it. What depends only on the drive is worked out once for both channels.
void DriveModule::saturatorLanes(const float* inL, const float* inR, float* outL, float* outR, int n,
                                 const ChunkControls& c, bool stereo) noexcept
{
    float k[kChunkSize] = {}, norm[kChunkSize], level[kChunkSize];
    for (int i = 0; i < n; ++i)
    {
        const float D = c.drive[i];
        // D = 0.5 gives k = 10.5 and a level divisor of sqrt(1.5) ≈ 1.22.
        k[i] = 1.0f + 19.0f * D;
        level[i] = std::sqrt(1.0f + D);
    }
    // When every drive in the chunk has the same bits, tanh(k) is taken once instead of as an
    // array.
    bool steady = true;
    for (int i = 1; i < n; ++i)
        steady &= sameBits(c.drive[i], c.drive[0]);
    if (steady)
    {
        const float tk = tanhExact(k[0]);
        for (int i = 0; i < n; ++i)
            norm[i] = tk;
    }
    else
        tanhArray(k, norm, n);

    for (int ch = 0; ch < (stereo ? 2 : 1); ++ch)
    {
        const float* x = ch == 0 ? inL : inR;
        float* y = ch == 0 ? outL : outR;
        float kx[kChunkSize] = {}, t[kChunkSize];
        for (int i = 0; i < n; ++i)
            kx[i] = k[i] * x[i];
        tanhArray(kx, t, n);
        for (int i = 0; i < n; ++i)
        {
            // A normaliser at or below 0.0001 leaves the raw input instead of dividing by it;
            // samples whose own drive is under 0.0001 pass through unshaped, the same threshold
            // process uses for its bypass.
            const float shaped = (norm[i] <= 0.0001f ? x[i] : t[i] / norm[i]) / level[i];
            y[i] = c.drive[i] >= 0.0001f ? shaped : x[i];
        }
    }
}

bool DriveModule::process(float* left, float* right, int n, const ChunkControls& c, const Switches& s) noexcept
{
    if (s.enabled)
    {
        bool saturatorOnly = true, shaping = false;
        for (int i = 0; i < n; ++i)
        {
            saturatorOnly &= c.curve[i] == kSatSaturator;
            // One sample with a drive of at least 0.0001 is enough to run the shaping path for the
            // whole chunk.
            shaping |= c.drive[i] >= 0.0001f;
        }

        float yL[kChunkSize], yR[kChunkSize];
        if (!shaping) // every curve passes its input at a drive this small
        {
            std::copy(left, left + n, yL);
            std::copy(right, right + n, yR);
        }
        else if (saturatorOnly)
            saturatorLanes(left, right, yL, yR, n, c, s.stereo);
        else
            saturateEach(left, right, yL, yR, n, c, s.stereo);
        for (int i = 0; i < n; ++i)
        {
            const float xL = left[i], xR = right[i];
            // satMix 0 keeps the input and 1 the shaped signal; in mono the left result is written
            // to the right as well.
            const float wL = xL + (yL[i] - xL) * c.satMix[i];
            left[i] = wL;
            right[i] = s.stereo ? xR + (yR[i] - xR) * c.satMix[i] : wL;
        }
    }

    // The output gain applies even with the stage switched off.
    for (int i = 0; i < n; ++i)
    {
        left[i] *= c.outputGain[i];
        right[i] *= c.outputGain[i];
    }

    bool clipped = false;
    if (s.softClip)
        for (int i = 0; i < n; ++i)
        {
            // The flag tests the signal before clipping, so it reports samples above 0.9 going in,
            // not the clipped output.
            clipped |= std::abs(left[i]) > 0.9f || std::abs(right[i]) > 0.9f;
            left[i] = driveSoftClip(left[i]);
            right[i] = driveSoftClip(right[i]);
        }
    // Mono ends with right equal to left, whatever the gain and clip loops wrote there.
    if (!s.stereo)
        for (int i = 0; i < n; ++i)
            right[i] = left[i];
    return clipped;
}

} // namespace kestrum
