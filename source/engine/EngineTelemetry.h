#pragma once

#include <array>
#include <atomic>

namespace kestrum
{

// Values the audio thread publishes for the editor's timer. All lock-free.
struct EngineTelemetry
{
    std::atomic<float> inputPeakLeft{0.0f}, inputPeakRight{0.0f};
    std::atomic<float> outputPeakLeft{0.0f}, outputPeakRight{0.0f};
    std::atomic<bool> driveClipping{false};
    std::array<std::atomic<float>, 9> envTargetValues{};
    std::array<std::atomic<float>, 3> envOutputs{};
    std::atomic<double> hostTempo{120.0};
};

} // namespace kestrum
