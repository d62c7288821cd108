#pragma once

#include "PluginProcessor.h"
#include "editor/PageEventHandlers.h"
#include "editor/PagePublisher.h"

#include <cstdlib>
#include <vector>

namespace kestrum::test
{

struct SentEvent
{
    juce::String name;
    juce::var payload;
};

// Points HOME at a fresh folder for the lifetime of a test, so user presets and the scale file
// never touch the real one.
class ScopedTemporaryHome
{
public:
    ScopedTemporaryHome()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("kestrum-editor-home", "", false))
    {
        folder.createDirectory();
        if (auto* old = std::getenv("HOME"))
            previous = old;
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTemporaryHome()
    {
        setenv("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    const juce::File& path() const noexcept { return folder; }

private:
    juce::File folder;
    juce::String previous;
};

class FakeEditorActions : public EditorActions
{
public:
    void applyUiScale(float step) override { scales.push_back(step); }
    void scheduleFullStatePush(int delayMs) override { pushDelays.push_back(delayMs); }
    void exportEnvelopeMidi(int instance) override { exports.push_back(instance); }

    std::vector<float> scales;
    std::vector<int> pushDelays;
    std::vector<int> exports;
};

// A processor with the editor's page logic wired to a recording sink instead of a web view.
struct PageBridgeFixture
{
    ScopedTemporaryHome home;
    KestrumAudioProcessor processor;
    std::vector<SentEvent> sent;
    PagePublisher publisher{processor, [this](const juce::Identifier& name, const juce::var& payload) {
                                sent.push_back({name.toString(), payload});
                            }};
    FakeEditorActions actions;
    PageEventHandlers events{processor, publisher, actions};

    bool send(const juce::String& name, const juce::var& payload) { return events.dispatch(name, payload); }
    kestrum::Engine& engine() { return processor.getEngine(); }

    juce::StringArray sentNames() const
    {
        juce::StringArray names;
        for (const auto& e : sent)
            names.add(e.name);
        return names;
    }

    const SentEvent* lastSent(const juce::String& name) const
    {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->name == name)
                return &*it;
        return nullptr;
    }

    float raw(const juce::String& id)
    {
        return processor.getValueTreeState().getRawParameterValue(id)->load();
    }
};

// Builds a page payload from JSON text, as the web view would deliver it.
inline juce::var json(const juce::String& text)
{
    return juce::JSON::parse(text);
}

} // namespace kestrum::test
