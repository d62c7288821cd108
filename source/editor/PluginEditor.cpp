/*
 * Hosts the page in the plugin window and wires three parts: relays and attachments for parameter
 * controls, PageEventHandlers for events coming from the page, and PagePublisher for events going
 * to it through emitToPage. Startup is staged by one timer: after kPageLoadDelayMs the first
 * callback navigates to the embedded page, switches to the tick interval and schedules the first
 * full push. The web view stays at 1x1 until the page reports it has started, plus a short delay,
 * or until the fallback tick count runs out. Every later tick sends the publisher's periodic
 * update for the visible envelope instance.
 */
#include "editor/PluginEditor.h"

#include "editor/EmbeddedResources.h"
#include "editor/EnvelopeMidiExport.h"
#include "editor/UiScale.h"

namespace
{
constexpr int kPageLoadDelayMs = 500;
// 66 ms gives about 15 ticks per second, so the 60-tick fallback reveals the page roughly 4
// seconds after navigation.
constexpr int kTickIntervalMs = 66;
constexpr int kFirstPushDelayMs = 300;
constexpr int kRevealDelayMs = 100;
// A page that never asks for its state is shown anyway after this many ticks.
constexpr int kRevealFallbackTicks = 60;
} // namespace

// makeBrowserOptions reads the relays and pageEvents, so those members must be declared before
// webView to be constructed first.
KestrumAudioProcessorEditor::KestrumAudioProcessorEditor(KestrumAudioProcessor& p)
    : AudioProcessorEditor(&p), processorRef(p),
      publisher(p, [this](const juce::Identifier& name, const juce::var& payload)
                { emitToPage(name, payload); }),
      pageEvents(p, publisher, *this), webView(makeBrowserOptions())
{
    auto& state = processorRef.getValueTreeState();
    // Attachments are made only after the web view exists, from relays already registered in its
    // options.
    firstAttachments = kestrum::AttachmentGroup(firstRelays, state);
    for (size_t i = 0; i < envRelays.size(); ++i)
        envAttachments[i].attachments = kestrum::AttachmentGroup(envRelays[i].relays, state);
    secondAttachments = kestrum::AttachmentGroup(secondRelays, state);

    addAndMakeVisible(webView);

    // The size comes before the limits: setting limits on a still empty editor first resizes it
    // to the minimum, and a host could act on that request after the real one.
    uiScale = kestrum::initialUiScale(kestrum::getUiScaleFile());
    setSize(kestrum::editorBoundsForScale(uiScale).getWidth(),
            kestrum::editorBoundsForScale(uiScale).getHeight());

    setResizable(true, false);
    // Limits run from half the base size up to the base size, with the ratio fixed to the base
    // width over height.
    setResizeLimits(kestrum::kEditorBaseWidth / 2, kestrum::kEditorBaseHeight / 2, kestrum::kEditorBaseWidth,
                    kestrum::kEditorBaseHeight);
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio((double)kestrum::kEditorBaseWidth /
                                         (double)kestrum::kEditorBaseHeight);

    // The first callback loads the page rather than ticking.
    startTimer(kPageLoadDelayMs);
}

KestrumAudioProcessorEditor::~KestrumAudioProcessorEditor()
{
    // No tick may run while the members below are torn down.
    stopTimer();
}

void KestrumAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
}

void KestrumAudioProcessorEditor::resized()
{
    // Until the reveal the page loads in a 1x1 view while paint fills the window with black.
    webView.setBounds(pageRevealed ? getLocalBounds() : juce::Rectangle<int>(0, 0, 1, 1));
}

void KestrumAudioProcessorEditor::pageStarted()
{
    // A moment for the page to draw the state it has just been sent.
    juce::Component::SafePointer<KestrumAudioProcessorEditor> safeThis(this);
    juce::Timer::callAfterDelay(kRevealDelayMs,
                                [safeThis]
                                {
                                    if (safeThis != nullptr)
                                        safeThis->revealPage();
                                });
}

void KestrumAudioProcessorEditor::revealPage()
{
    // Both the delayed reveal after pageStarted and the tick fallback can call this, so repeated
    // calls do nothing.
    if (pageRevealed)
        return;
    pageRevealed = true;
    resized();
}

juce::WebBrowserComponent::Options KestrumAudioProcessorEditor::makeBrowserOptions()
{
    auto options = juce::WebBrowserComponent::Options{}.withNativeIntegrationEnabled().withResourceProvider(
        [](const juce::String& path) { return resolveResource(path); });

    options = firstRelays.addTo(options);
    options = secondRelays.addTo(options);

    // Listeners go in this order: global ones, then each instance's relays and listeners, then the
    // UI instance listener.
    for (auto& listener : pageEvents.globalListeners())
        options = options.withEventListener(listener.name, listener.handler);

    for (int i = 0; i < 3; ++i)
    {
        options = envRelays[(size_t)i].relays.addTo(options);
        for (auto& listener : pageEvents.instanceListeners(i))
            options = options.withEventListener(listener.name, listener.handler);
    }

    auto uiInstance = pageEvents.uiInstanceListener();
    return options.withEventListener(uiInstance.name, uiInstance.handler);
}

std::optional<juce::WebBrowserComponent::Resource>
KestrumAudioProcessorEditor::resolveResource(const juce::String& path)
{
    return kestrum::resolveEmbeddedResource(path);
}

void KestrumAudioProcessorEditor::timerCallback()
{
    // Runs once: it navigates, then restarts the same timer at the tick interval.
    if (!pageLoaded)
    {
        pageLoaded = true;
        stopTimer();
        webView.goToURL(juce::WebBrowserComponent::getResourceProviderRoot());
        startTimer(kTickIntervalMs);
        scheduleFullStatePush(kFirstPushDelayMs);
        return;
    }

    // Ticks are counted only until the page is revealed.
    if (!pageRevealed && ++ticksSinceNavigation >= kRevealFallbackTicks)
        revealPage();
    publisher.tick(pageEvents.getVisibleEnvInstance());
}

void KestrumAudioProcessorEditor::emitFullStateAfterLoad()
{
    publisher.emitFullState();
}

void KestrumAudioProcessorEditor::scheduleFullStatePush(int delayMs)
{
    // The window may be closed before the delay elapses.
    juce::Component::SafePointer<KestrumAudioProcessorEditor> safeThis(this);
    juce::Timer::callAfterDelay(delayMs,
                                [safeThis]
                                {
                                    if (safeThis != nullptr)
                                        safeThis->emitFullStateAfterLoad();
                                });
}

void KestrumAudioProcessorEditor::emitToPage(const juce::Identifier& name, const juce::var& payload)
{
    webView.emitEventIfBrowserIsVisible(name, payload);
}

void KestrumAudioProcessorEditor::applyUiScale(float step)
{
    // Stores the step and resizes the window to the matching bounds.
    uiScale = step;
    const auto size = kestrum::editorBoundsForScale(step);
    setSize(size.getWidth(), size.getHeight());
}

void KestrumAudioProcessorEditor::handleEnvExportMidi(int instance)
{
    // Only instances 0 to 2 exist; anything else is ignored.
    if (instance < 0 || instance > 2)
        return;

    // Rendered now, so edits made while the dialog is open don't change the file.
    auto midi = kestrum::renderEnvelopeMidi(kestrum::EnvelopeExportSnapshot::capture(processorRef, instance),
                                            kestrum::drawExportRandomValues());

    // Shared ownership, captured in the callback, keeps the chooser alive until its asynchronous
    // result arrives.
    auto chooser = std::make_shared<juce::FileChooser>(
        "Export Envelope as MIDI", kestrum::defaultEnvelopeExportFile(instance), "*.mid", true);
    chooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                         [chooser, midi = std::move(midi)](const juce::FileChooser& fc)
                         {
                             const auto chosen = fc.getResult();
                             // An empty File means the dialog was cancelled.
                             if (chosen == juce::File())
                                 return;
                             const auto target = kestrum::withMidiExtension(chosen);
                             // Writes straight away unless midiExportReplacesUnchosenFile reports
                             // that the chosen file needs a confirmation first.
                             if (!kestrum::midiExportReplacesUnchosenFile(chosen))
                             {
                                 kestrum::writeMidiFileReplacing(midi, target);
                                 return;
                             }
                             auto options = juce::MessageBoxOptions::makeOptionsOkCancel(
                                 juce::MessageBoxIconType::WarningIcon, "Replace existing file?",
                                 "\"" + target.getFileName() + "\" already exists. Do you want to replace it?",
                                 "Replace", "Cancel");
                             juce::AlertWindow::showAsync(options,
                                                          [midi, target](int button)
                                                          {
                                                              // In an OK/Cancel box the first button, Replace,
                                                              // returns 1.
                                                              if (button == 1)
                                                                  kestrum::writeMidiFileReplacing(midi, target);
                                                          });
                         });
}
