#pragma once

#include "PluginProcessor.h"
#include "editor/PageEventHandlers.h"
#include "editor/PagePublisher.h"
#include "editor/PageView.h"
#include "editor/ParameterRelays.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <optional>

// The plug-in window: a web view showing the embedded page, fed by a timer.
class KestrumAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    private juce::Timer,
                                    private kestrum::EditorActions
{
public:
    explicit KestrumAudioProcessorEditor(KestrumAudioProcessor&);
    ~KestrumAudioProcessorEditor() override;

    void paint(juce::Graphics&) override;
    void resized() override;

    void emitFullStateAfterLoad();
    void handleEnvExportMidi(int instance);

    bool isPageLoaded() const noexcept { return pageLoaded; }
    int getVisibleEnvInstance() const noexcept { return pageEvents.getVisibleEnvInstance(); }
    float getUiScale() const noexcept { return uiScale; }

    struct EnvInstanceRelays
    {
        explicit EnvInstanceRelays(int instance) : relays(kestrum::kEnvInstanceRelays, instance) {}
        kestrum::RelayGroup relays;
    };

    struct EnvInstanceAttachments
    {
        kestrum::AttachmentGroup attachments;
    };

private:
    void timerCallback() override;
    juce::WebBrowserComponent::Options makeBrowserOptions();
    static std::optional<juce::WebBrowserComponent::Resource> resolveResource(const juce::String& path);

    void applyUiScale(float step) override;
    void scheduleFullStatePush(int delayMs) override;
    void exportEnvelopeMidi(int instance) override { handleEnvExportMidi(instance); }
    void pageStarted() override;
    void revealPage();

    void emitToPage(const juce::Identifier& name, const juce::var& payload);

    KestrumAudioProcessor& processorRef;

    // Page-facing logic, kept apart from the web view so it can be driven without one.
    kestrum::PagePublisher publisher;
    kestrum::PageEventHandlers pageEvents;

    // Relays before the web view: its options are built from them and it must go first.
    kestrum::RelayGroup firstRelays{kestrum::kGlobalRelaysFirst};
    std::array<EnvInstanceRelays, 3> envRelays{EnvInstanceRelays{0}, EnvInstanceRelays{1},
                                               EnvInstanceRelays{2}};
    kestrum::RelayGroup secondRelays{kestrum::kGlobalRelaysSecond};

    kestrum::AttachmentGroup firstAttachments;
    std::array<EnvInstanceAttachments, 3> envAttachments;
    kestrum::AttachmentGroup secondAttachments;

    kestrum::PageView webView;
    bool pageLoaded = false;
    // The view is kept to a single pixel until the page has drawn itself, so the browser's
    // blank white start is never seen.
    bool pageRevealed = false;
    int ticksSinceNavigation = 0;
    float uiScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KestrumAudioProcessorEditor)
};
