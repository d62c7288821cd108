// A user preset file with arbitrary content, loaded the way the preset bar loads it.
#include "fuzz/ProcessorChecks.h"
#include "Utf8Text.h"

using namespace kestrum::fuzz;

KESTRUM_FUZZ_TARGET("state_document", fuzzStateDocument)
{
    const auto folder = KestrumAudioProcessor::getPresetsDirectory();
    folder.deleteRecursively();
    folder.createDirectory();
    const auto file = folder.getChildFile("Fuzzed.xml");
    file.replaceWithData(data, size);

    // Processors for the whole run; each input starts from the default state.
    static KestrumAudioProcessor p, again;
    static const auto fresh = freshState();
    static const auto before = stateText(p);
    p.applyStateXml(*fresh, true);
    const auto result = p.loadPreset("user:Fuzzed");

    const auto text = kestrum::utf8Text(data, size);
    const auto parsed = text ? juce::parseXML(*text) : nullptr;
    const bool loadable = parsed != nullptr && parsed->getTagName().equalsIgnoreCase("Parameters");
    if (result.ok != loadable)
        fail("preset load result disagrees with the document", result.error);
    if (!result.ok)
    {
        expectSameState(before, p, "a rejected preset file changed the state");
        return;
    }
    if (p.getCurrentPresetId() != "user:Fuzzed" || p.presetDirty.load())
        fail("a loaded preset is not the clean current preset", p.getCurrentPresetId());
    checkInvariants(p, false);

    // Saved again, the preset must load back to exactly this state.
    if (!p.savePreset("Again", true).ok)
        fail("saving a loaded preset failed");
    if (!again.loadPreset("user:Again").ok)
        fail("a saved preset does not load");
    expectSameState(stateText(p, false), again, "a saved preset does not load back identically", false);
    playBriefly(p);
}
