#pragma once

namespace kestrum
{

// Samples per chunk: the block driver works out the control values of a chunk, then runs each module
// over the whole chunk in chain order.
constexpr int kChunkSize = 64;

// The per-sample control values of one chunk.
struct ChunkControls
{
    float mix[kChunkSize];

    // Filter: cutoff and Q, the low-pass coefficients they give, and the module's own dry/wet.
    float cutoffHz[kChunkSize], q[kChunkSize];
    float b0[kChunkSize], b1[kChunkSize], b2[kChunkSize], a1[kChunkSize], a2[kChunkSize];
    float filterMix[kChunkSize];

    // Drive.
    float drive[kChunkSize];
    int curve[kChunkSize];
    float outputGain[kChunkSize]; // the smoothed level first, then the gain
    float satMix[kChunkSize];

    // Resonator (only while it is switched on): smoothed pitch, then the values it renders with.
    float resPitch[kChunkSize];
    float resFrequency[kChunkSize], resStructure[kChunkSize], resBrightness[kChunkSize], resMix[kChunkSize];
    int resModel[kChunkSize];
};

} // namespace kestrum
