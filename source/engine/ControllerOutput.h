#pragma once

#include <array>
#include <cstddef>

namespace kestrum
{

struct ControllerMessage
{
    int channel = 1; // 1-based MIDI channel
    int controller = 0;
    int value = 0;
    int sampleOffset = 0;
};

// Fixed-capacity list of control changes produced during one block; the processor
// appends them to the host's MIDI buffer after the incoming events.
class ControllerOutput
{
public:
    static constexpr int kCapacity = 64;

    void clear() noexcept { count = 0; }
    bool add(int channel, int controller, int value, int sampleOffset) noexcept
    {
        if (count >= kCapacity)
            return false;
        messages[(std::size_t)count++] = {channel, controller, value, sampleOffset};
        return true;
    }
    int size() const noexcept { return count; }
    const ControllerMessage& operator[](int i) const noexcept { return messages[(std::size_t)i]; }

private:
    std::array<ControllerMessage, kCapacity> messages{};
    int count = 0;
};

} // namespace kestrum
