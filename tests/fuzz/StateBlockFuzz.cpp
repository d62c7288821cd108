// The host's state block: raw bytes, a well-formed "VC2!" wrapping around arbitrary text, a wrong
// length field, and real blocks cut short.
#include "fuzz/ProcessorChecks.h"
#include "Utf8Text.h"

#include <algorithm>
#include <cstring>

using namespace kestrum::fuzz;

namespace
{

juce::MemoryBlock wrapInHeader(const juce::MemoryBlock& text, std::uint32_t lengthField)
{
    juce::MemoryBlock block;
    block.append("VC2!", 4);
    const std::uint8_t length[4] = {(std::uint8_t)lengthField, (std::uint8_t)(lengthField >> 8),
                                    (std::uint8_t)(lengthField >> 16), (std::uint8_t)(lengthField >> 24)};
    block.append(length, 4);
    block.append(text.getData(), text.getSize());
    block.append("", 1);
    return block;
}

// Blocks a host would have stored: the default state and every factory preset.
const std::vector<juce::MemoryBlock>& realBlocks()
{
    static const std::vector<juce::MemoryBlock> blocks = []
    {
        std::vector<juce::MemoryBlock> list;
        KestrumAudioProcessor p;
        for (const auto& info : p.getPresetList())
        {
            p.loadPreset(info.id);
            list.emplace_back();
            p.getStateInformation(list.back());
        }
        return list;
    }();
    return blocks;
}

bool expectedToLoad(const juce::MemoryBlock& block)
{
    // JUCE's own reader is not the reference here: it reads past damaged UTF-8.
    if (block.getSize() <= 8 || std::memcmp(block.getData(), "VC2!", 4) != 0)
        return false;
    const auto* bytes = static_cast<const char*>(block.getData());
    const auto length = juce::ByteOrder::littleEndianInt(bytes + 4);
    const auto text = kestrum::utf8Text(bytes + 8, std::min<size_t>(length, block.getSize() - 8));
    const auto xml = text ? juce::parseXML(*text) : nullptr;
    return xml != nullptr && xml->getTagName().equalsIgnoreCase("Parameters");
}

} // namespace

KESTRUM_FUZZ_TARGET("state_block", fuzzStateBlock)
{
    ByteReader in(data, size);
    juce::MemoryBlock block;
    switch (in.byte() % 4)
    {
    case 0:
        block = in.restAsBlock();
        break;
    case 1:
    {
        const auto text = in.restAsBlock();
        block = wrapInHeader(text, (std::uint32_t)text.getSize());
        break;
    }
    case 2:
    {
        const auto lengthField = in.raw<std::uint32_t>();
        block = wrapInHeader(in.restAsBlock(), lengthField);
        break;
    }
    default:
    {
        const auto& real = realBlocks()[in.byte() % realBlocks().size()];
        const auto cut = (size_t)in.raw<std::uint16_t>() % (real.getSize() + 1);
        block = juce::MemoryBlock(real.getData(), cut);
        // Then a few bytes overwritten, as a damaged project file would have them.
        while (in.remaining() >= 3 && block.getSize() > 0)
        {
            const auto at = (size_t)in.raw<std::uint16_t>() % block.getSize();
            block[at] = (char)in.byte();
        }
        break;
    }
    }

    // Two processors for the whole run, as new ones cost more than the input; each input starts
    // from the state a new processor has, identity included.
    static KestrumAudioProcessor p, again;
    static const auto fresh = freshState();
    static const auto before = stateText(p);
    p.applyStateXml(*fresh, true);
    p.setStateInformation(block.getData(), (int)block.getSize());

    if (!expectedToLoad(block))
    {
        expectSameState(before, p, "a rejected state block changed the state");
        return;
    }

    checkInvariants(p, false);
    juce::MemoryBlock saved;
    p.getStateInformation(saved);
    again.setStateInformation(saved.getData(), (int)saved.getSize());
    expectSameState(stateText(p), again, "a saved state block does not load back identically");
    playBriefly(p);
}
