#pragma once

#include "ChunkControls.h"
#include "Saturation.h"

namespace kestrum
{

// The drive slot over a chunk: curve, own dry/wet, output gain and the optional soft clip, with the
// per-sample drive, curve, gain and mix of the chunk. Saturator runs of a single curve go through the
// lane tanh a chunk at a time; each sample gets exactly what the per-sample curve gives it.
class DriveModule
{
public:
    struct Switches
    {
        bool enabled = true;  // satEnabled
        bool stereo = true;   // a second channel exists
        bool softClip = false; // driveClipActive
    };

    // Processes n samples in place; returns true when the soft clip saw a sample above 0.9.
    bool process(float* left, float* right, int n, const ChunkControls& c, const Switches& s) noexcept;

private:
    void saturateEach(const float* inL, const float* inR, float* outL, float* outR, int n,
                      const ChunkControls& c, bool stereo) noexcept;
    void saturatorLanes(const float* inL, const float* inR, float* outL, float* outR, int n,
                        const ChunkControls& c, bool stereo) noexcept;

    SaturationCurve curve;
};

} // namespace kestrum
