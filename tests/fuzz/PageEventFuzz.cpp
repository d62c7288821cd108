// Page events with arbitrary payloads through the editor's own handlers. One event per line:
// a listener name, a space and the JSON payload; a name no listener has picks one by its hash.
#include "editor/PageEventHandlers.h"
#include "editor/PagePublisher.h"
#include "fuzz/ProcessorChecks.h"
#include "Utf8Text.h"

using namespace kestrum::fuzz;

namespace
{

class NoEditorActions : public kestrum::EditorActions
{
public:
    void applyUiScale(float) override {}
    void scheduleFullStatePush(int) override {}
    void exportEnvelopeMidi(int) override {}
};

const juce::StringArray& listenerNames()
{
    static const juce::StringArray names = []
    {
        KestrumAudioProcessor p;
        kestrum::PagePublisher publisher(p, [](const juce::Identifier&, const juce::var&) {});
        NoEditorActions actions;
        kestrum::PageEventHandlers handlers(p, publisher, actions);
        juce::StringArray all;
        for (auto& l : handlers.globalListeners())
            all.add(l.name);
        for (int i = 0; i < 3; ++i)
            for (auto& l : handlers.instanceListeners(i))
                all.add(l.name);
        all.add(handlers.uiInstanceListener().name);
        return all;
    }();
    return names;
}

bool isPresetOperation(const juce::String& name)
{
    return name == "presetSave" || name == "presetLoad" || name == "presetDelete";
}

} // namespace

KESTRUM_FUZZ_TARGET("page_event", fuzzPageEvent)
{
    // Each input starts from the default state and without user presets, so no input depends on an
    // earlier one; the processor itself lives for the whole run, a fresh one costs more than the input.
    KestrumAudioProcessor::getPresetsDirectory().deleteRecursively();
    static KestrumAudioProcessor p;
    static const auto fresh = freshState();
    p.applyStateXml(*fresh, true);

    juce::var lastResult;
    kestrum::PagePublisher publisher(p,
                                     [&lastResult](const juce::Identifier& name, const juce::var& payload)
                                     {
                                         if (name.toString() == "presetOperationResult")
                                             lastResult = payload;
                                     });
    NoEditorActions actions;
    kestrum::PageEventHandlers handlers(p, publisher, actions);

    // The web view hands its messages over as UTF-8 text; other bytes never reach the handlers
    // (and JUCE's decoder would read past them).
    const auto text = kestrum::utf8Text(data, size);
    if (!text.has_value())
        return;
    juce::StringArray lines;
    lines.addLines(*text);
    int dispatched = 0;
    for (const auto& line : lines)
    {
        if (++dispatched > 16)
            break;
        auto name = line.upToFirstOccurrenceOf(" ", false, false);
        if (!listenerNames().contains(name))
            name = listenerNames()[(int)((juce::uint32)name.hashCode() % (juce::uint32)listenerNames().size())];
        const auto payload = juce::JSON::parse(line.fromFirstOccurrenceOf(" ", false, false));

        const bool notAnObject = payload.getDynamicObject() == nullptr;
        const auto before = isPresetOperation(name) ? stateText(p) : juce::String();
        const auto beforeDocument = notAnObject ? stateText(p, false) : juce::String();
        lastResult = juce::var();
        if (!handlers.dispatch(name, payload))
            fail("a listener name was not dispatched", name);

        if (notAnObject)
            expectSameState(beforeDocument, p, "an event without an object payload changed the state", false);
        if (isPresetOperation(name) && lastResult.isObject() && !(bool)lastResult["ok"])
            expectSameState(before, p, "a refused preset operation changed the state");
        checkInvariants(p, true);
    }
    // One editor tick after the events (a tick re-reads the whole preset catalogue when the state moved).
    publisher.tick(handlers.getVisibleEnvInstance());
    handlers.endAllGestures();
    playBriefly(p);
}
