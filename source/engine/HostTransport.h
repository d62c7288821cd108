#pragma once

namespace kestrum
{

// What the host told us about this block: only the tempo and the playing flag matter.
struct HostTransport
{
    bool hasPosition = false;
    bool isPlaying = false;
    bool hasTempo = false;
    double bpm = 120.0;
};

} // namespace kestrum
