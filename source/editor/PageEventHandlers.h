#pragma once

#include "PluginProcessor.h"
#include "editor/PagePublisher.h"

#include <functional>
#include <vector>

namespace kestrum
{

// What the page can ask of the window itself; the editor implements it, tests fake it.
class EditorActions
{
public:
    virtual ~EditorActions() = default;
    virtual void applyUiScale(float step) = 0;
    virtual void scheduleFullStatePush(int delayMs) = 0;
    virtual void exportEnvelopeMidi(int instance) = 0;
    // The page's script is running and has asked for the state.
    virtual void pageStarted() {}
};

// Applies the events the page sends to the processor. Independent of the web view so that
// every event can be driven directly with a payload.
class PageEventHandlers
{
public:
    using Handler = std::function<void(const juce::var&)>;
    struct Listener
    {
        juce::String name;
        Handler handler;
    };

    PageEventHandlers(KestrumAudioProcessor& processor, PagePublisher& publisher, EditorActions& actions);
    ~PageEventHandlers();

    // Listener groups in the order the web view registers them.
    std::vector<Listener> globalListeners();
    std::vector<Listener> instanceListeners(int instance);
    Listener uiInstanceListener();

    // Routes one event as the web view would; false when no listener has that name.
    bool dispatch(const juce::String& name, const juce::var& payload);

    int getVisibleEnvInstance() const noexcept { return visibleEnvInstance; }

    void handleSliderEvent(const juce::String& parameterId, const juce::var& payload);
    void handleComboBoxEvent(const juce::String& parameterId, const juce::var& payload);
    void handleToggleEvent(const juce::String& parameterId, const juce::var& payload);
    void handlePresetLoad(const juce::var& payload);

    // Host automation gestures: the page opens one around a drag; a change outside any gesture
    // is bracketed on its own so hosts recording in touch or latch mode see every edit.
    void beginGesture(const juce::String& parameterId);
    void endGesture(const juce::String& parameterId);
    void endAllGestures();
    bool isGestureOpen(const juce::String& parameterId) const { return openGestures.contains(parameterId); }

private:
    void setParameterNormalised(const juce::String& parameterId, float normalised);

    void handlePresetSave(const juce::var& payload);
    void handlePresetDelete(const juce::var& payload);
    void handleUiScale(const juce::var& payload);

    KestrumAudioProcessor& processor;
    PagePublisher& publisher;
    EditorActions& actions;
    int visibleEnvInstance = 0;
    juce::StringArray openGestures;
};

} // namespace kestrum
