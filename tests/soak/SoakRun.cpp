/*
 * Runs the soak. The audio thread plays blocks while this thread, for the chosen time, picks
 * weighted random actions: parameter automation, page events through the real handlers, preset
 * saves, loads, renames and deletes, host state round trips, editor open and close, and audio
 * restarts. The message queue is pumped between actions. Each action that can move the output's
 * bounds holds an EditScope, so the audio side skips its ceiling check over that stretch. A second
 * processor, checker, reloads each saved preset and host state to confirm that the document comes
 * back identical. Failures collect in a list and end the run at 20; audio-thread failures are
 * added after that thread has stopped.
 */
#include "soak/SoakRun.h"

#include "editor/PluginEditor.h"

#include <limits>
#include <thread>

namespace juce::detail
{
// Declared here so pumpMessages can dispatch one queued message at a time itself.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace kestrum::soak
{

namespace
{
// Scoped so an action that returns early still closes its edit.
struct EditScope
{
    // begin and end always pair, so the counter is even whenever no action is under way.
    explicit EditScope(EditSequence& e) : edits(e) { edits.begin(); }
    ~EditScope() { edits.end(); }
    EditSequence& edits;
};

juce::String documentText(KestrumAudioProcessor& p, bool withIdentity)
{
    const auto xml = p.createStateXml(withIdentity);
    // A missing document becomes empty text, which then differs from any real one.
    return xml != nullptr ? xml->toString() : juce::String();
}

// Where two documents part, with some context.
juce::String difference(const juce::String& expected, const juce::String& actual)
{
    // i ends at the first differing character, or at the shorter length.
    int i = 0;
    while (i < expected.length() && i < actual.length() && expected[i] == actual[i])
        ++i;
    // Sixty characters either side; a first mismatch at 100 shows characters 40 to 159 of each.
    const int from = std::max(0, i - 60);
    return "\n    expected ..." + expected.substring(from, i + 60) + "\n    actual   ..." + actual.substring(from, i + 60);
}
} // namespace

SoakRun::PageSide::PageSide(KestrumAudioProcessor& p)
    : publisher(p,
                [this](const juce::Identifier&, const juce::var& payload)
                {
                    // The bridge sends every payload as JSON text.
                    juce::ignoreUnused(juce::JSON::toString(payload, true));
                    // Counts emitted payloads after serialising each one, as the bridge would, so
                    // unserialisable payloads show up here.
                    ++emitted;
                }),
      handlers(p, publisher, actions)
{
}

SoakRun::SoakRun(const SoakOptions& o)
    : options(o), random(o.seed), audio(processor, edits, o.seed + 1), payloads(processor, random)
{
    // The run, the audio thread and the engine each get their own stream, all derived from the one
    // seed.
    processor.getEngine().setRandomSeeds((std::int64_t)o.seed, (std::int64_t)o.seed + 2);
    // A throwaway page side, destroyed at the end of the constructor, collects the listener names
    // once: the global ones, those of instances 0 to 2, and the UI instance listener.
    PageSide names(processor);
    for (auto& l : names.handlers.globalListeners())
        listenerNames.add(l.name);
    for (int i = 0; i < 3; ++i)
        for (auto& l : names.handlers.instanceListeners(i))
            listenerNames.add(l.name);
    listenerNames.add(names.handlers.uiInstanceListener().name);
}

SoakRun::~SoakRun()
{
    audio.stop();
}

juce::StringArray SoakRun::run()
{
    // Prepared before start, which assumes the processor is ready for this rate and size.
    processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);
    audio.start(sampleRate, blockSize);

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.seconds);
    lastTick = std::chrono::steady_clock::now();
    nextWebViewToggle = lastTick;
    // Stops at the deadline or once 20 failures have collected, whichever comes first.
    while (std::chrono::steady_clock::now() < end && failures.size() < 20)
    {
        step();
        if (options.webView && std::chrono::steady_clock::now() >= nextWebViewToggle)
            toggleWebView();
        // Between 0 and 2 ms of message handling after each action.
        pumpMessages(integer(0, 2000));
    }
    // An editor still open is closed here, before the audio stops.
    if (editor != nullptr)
        toggleWebView();
    audio.stop();
    page.reset();
    // Counted only if pumpMessages saw the editor report its page as loaded.
    if (actions["web view open"] > 0 && actions["web view page loaded"] == 0)
        failures.add("the web view never showed its page");

    const auto& f = audio.failures();
    if (f.total() > 0)
        failures.add(juce::String(f.total()) + " audio-thread failures, first: " + juce::String(f.first.data()));
    return failures;
}

void SoakRun::step()
{
    // The editor's timer: a tick every 66 ms while the window is open.
    const auto now = std::chrono::steady_clock::now();
    // Ticks only while the page side exists and more than 66 ms have passed since the last tick.
    if (page != nullptr && now - lastTick > std::chrono::milliseconds(66))
    {
        lastTick = now;
        page->publisher.tick(page->handlers.getVisibleEnvInstance());
        count("editor tick");
    }

    // Out of 1000: 450 automation, 400 page events, 80 preset actions, 40 state round trips, 20
    // editor toggles and 10 audio restarts.
    const int choice = integer(0, 999);
    if (choice < 450)
        automate();
    else if (choice < 850)
        sendPageEvent();
    else if (choice < 930)
        presetAction();
    else if (choice < 970)
        hostStateRoundTrip();
    else if (choice < 990)
        toggleEditor();
    else
        restartAudio();
}

void SoakRun::automate()
{
    EditScope edit(edits);
    const auto& params = processor.getParameters();
    auto* p = params[integer(0, params.size() - 1)];
    float value = (float)std::uniform_real_distribution<double>(0.0, 1.0)(random);
    // Five draws in 20 replace the value with NaN, −3, 7.5 or ±infinity; the rest stay between 0
    // and 1.
    switch (integer(0, 19))
    {
    case 0: value = std::numeric_limits<float>::quiet_NaN(); break;
    case 1: value = -3.0f; break;
    case 2: value = 7.5f; break;
    case 3: value = std::numeric_limits<float>::infinity(); break;
    case 4: value = -std::numeric_limits<float>::infinity(); break;
    default: break;
    }
    // Half the changes are wrapped in a gesture, as a host writing automation would.
    const bool gesture = integer(0, 1) == 1;
    if (gesture)
        p->beginChangeGesture();
    p->setValueNotifyingHost(value);
    if (gesture)
        p->endChangeGesture();
    // Infinities fall under "out of range" because they compare outside 0 to 1.
    count(std::isnan(value) ? "automation NaN" : (value < 0.0f || value > 1.0f) ? "automation out of range"
                                                                                  : "automation");
}

void SoakRun::sendPageEvent()
{
    // Page events exist only while the page side is open.
    if (page == nullptr)
        return;
    EditScope edit(edits);
    const auto name = listenerNames[integer(0, listenerNames.size() - 1)];
    // Three events in four carry a valid payload.
    const bool valid = integer(0, 3) != 0;
    const auto payload = valid ? payloads.valid(name) : payloads.invalid(name);
    page->handlers.dispatch(name, payload);
    count(valid ? "page event" : "page event, invalid");
    if (name == "presetSave" && valid)
    {
        // "user:" is five characters, so the length test skips names that sanitise to nothing.
        const auto id = "user:" + KestrumAudioProcessor::sanitizePresetName(payload["name"].toString());
        if (id.length() > 5)
            expectPresetFileLoadsBack(id);
    }
}

void SoakRun::presetAction()
{
    EditScope edit(edits);
    // Four actions, one each: save, load, rename over another preset, delete.
    switch (integer(0, 3))
    {
    case 0:
    {
        const auto name = payloads.presetName();
        const auto result = processor.savePreset(name, integer(0, 1) == 1);
        count("preset save");
        if (result.ok)
            expectPresetFileLoadsBack(result.presetId);
        break;
    }
    case 1:
    {
        count(processor.loadPreset(payloads.presetId()).ok ? "preset load" : "preset load refused");
        break;
    }
    case 2:
    {
        // Renaming over another preset: load one, save it under a name that may exist, drop the old.
        const auto from = "user:" + KestrumAudioProcessor::sanitizePresetName(payloads.presetName());
        // If the source does not load, the action ends without being counted.
        if (!processor.loadPreset(from).ok)
            break;
        const auto to = processor.savePreset(payloads.presetName(), true);
        if (to.ok)
        {
            expectPresetFileLoadsBack(to.presetId);
            // When the new id equals the old one, deleting would remove the preset just saved.
            if (to.presetId != from)
                processor.deletePreset(from);
        }
        count("preset rename over");
        break;
    }
    default:
        count(processor.deletePreset(payloads.presetId()).ok ? "preset delete" : "preset delete refused");
        break;
    }
}

// The preset file, loaded elsewhere and written again, is the very same document.
void SoakRun::expectPresetFileLoadsBack(const juce::String& presetId)
{
    // The file name is the id without its "user:" prefix, plus ".xml".
    const auto file = KestrumAudioProcessor::getPresetsDirectory().getChildFile(presetId.fromFirstOccurrenceOf("user:", false, false) + ".xml");
    const auto xml = juce::parseXML(file);
    if (xml == nullptr)
    {
        fail("saved preset " + presetId + " does not parse");
        return;
    }
    if (!checker.loadPreset(presetId).ok)
    {
        fail("saved preset " + presetId + " does not load");
        return;
    }
    // The checker's state without identity must match the file's text exactly.
    if (const auto loaded = documentText(checker, false); loaded != xml->toString())
        fail("saved preset " + presetId + " does not load back identically" + difference(xml->toString(), loaded));
}

void SoakRun::hostStateRoundTrip()
{
    EditScope edit(edits);
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    const auto stored = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize());
    // Restores into the checker, so the processor under test is not touched by this check.
    checker.setStateInformation(block.getData(), (int)block.getSize());
    if (stored == nullptr)
        fail("a host state block does not parse");
    else if (const auto restored = documentText(checker, true); restored != stored->toString())
        fail("a host state block does not restore identically" + difference(stored->toString(), restored));

    // The host reloads this project, or an earlier one.
    savedBlocks.push_back(block);
    // Keeps the last eight blocks, so restores also reach earlier project states.
    if (savedBlocks.size() > 8)
        savedBlocks.erase(savedBlocks.begin());
    const auto& restore = savedBlocks[(size_t)integer(0, (int)savedBlocks.size() - 1)];
    // Sometimes cut short, as a damaged project would hand it over.
    const int size = integer(0, 4) == 0 ? integer(0, (int)restore.getSize()) : (int)restore.getSize();
    processor.setStateInformation(restore.getData(), size);
    count(size == (int)restore.getSize() ? "host state restore" : "host state restore, truncated");
}

void SoakRun::toggleEditor()
{
    if (page == nullptr)
    {
        page = std::make_unique<PageSide>(processor);
        // The page's first request on opening asks for the full state.
        page->handlers.dispatch("fullStateRequest", juce::var(new juce::DynamicObject()));
        count("editor open");
    }
    else
    {
        page.reset();
        count("editor close");
    }
}

// The host's message loop runs between actions, as it would between a user's clicks.
void SoakRun::pumpMessages(int microseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    // An empty queue sleeps 200 µs instead of spinning.
    while (std::chrono::steady_clock::now() < end)
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    // The page load is counted at most once for each opening of the editor.
    if (editor != nullptr && !webViewLoadCounted)
        if (auto* e = dynamic_cast<KestrumAudioProcessorEditor*>(editor.get()); e != nullptr && e->isPageLoaded())
        {
            webViewLoadCounted = true;
            count("web view page loaded");
        }
}

void SoakRun::toggleWebView()
{
    if (editor == nullptr)
    {
        editor.reset(processor.createEditorIfNeeded());
        if (editor == nullptr)
        {
            fail("the processor made no editor");
            return;
        }
        editor->setTopLeftPosition(0, 0);
        editor->setVisible(true);
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        webViewLoadCounted = false;
        count("web view open");
    }
    else
    {
        // The processor is told before the editor is destroyed.
        processor.editorBeingDeleted(editor.get());
        editor.reset();
        count("web view close");
    }
    // The next open or close comes 1 to 6 seconds later.
    nextWebViewToggle = std::chrono::steady_clock::now() + std::chrono::milliseconds(integer(1000, 6000));
}

void SoakRun::restartAudio()
{
    static const double rates[] = {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
    static const int sizes[] = {1, 2, 3, 16, 64, 128, 256, 441, 512, 1024, 2048, 4096, 8192};
    // One time in five, the rate and the block size are drawn freely within their ranges instead
    // of from the lists.
    sampleRate = integer(0, 4) == 0 ? std::uniform_real_distribution<double>(22050.0, 192000.0)(random)
                                    : rates[integer(0, (int)std::size(rates) - 1)];
    blockSize = integer(0, 4) == 0 ? integer(1, 8192) : sizes[integer(0, (int)std::size(sizes) - 1)];

    // As a host does it: processing stops, the processor is prepared again, processing resumes.
    audio.stop();
    processor.releaseResources();
    processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);
    audio.start(sampleRate, blockSize);
    count("audio restart");
}

void SoakRun::fail(const juce::String& what)
{
    failures.add(what);
}

juce::String SoakRun::summary() const
{
    juce::String s;
    // One line per counted action, with its name padded to 32 characters.
    for (const auto& [name, n] : actions)
        s << "  " << name.paddedRight(' ', 32) << n << "\n";
    s << "  " << juce::String("audio blocks").paddedRight(' ', 32) << audio.blocks() << "\n";
    s << "  " << juce::String("audio samples").paddedRight(' ', 32) << audio.samples() << "\n";
    return s;
}

} // namespace kestrum::soak
