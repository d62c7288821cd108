#pragma once

#include "PluginProcessor.h"
#include "editor/PageEventHandlers.h"
#include "editor/PagePublisher.h"
#include "soak/SoakAudio.h"
#include "soak/SoakPayloads.h"

#include <chrono>
#include <map>
#include <memory>
#include <random>

namespace kestrum::soak
{

struct SoakOptions
{
    double seconds = 600.0;
    std::uint64_t seed = 1;
    // Also open and close the real editor with its web view (needs a display).
    bool webView = false;
};

// The message thread of a host and a user at once: automation, page events, preset files, state
// saves and restores, the editor opening and closing, and restarts at new rates and block sizes,
// all at random while the audio thread runs.
class SoakRun
{
public:
    explicit SoakRun(const SoakOptions& options);
    ~SoakRun();

    // Runs for the whole duration; returns the failures found, empty when none.
    juce::StringArray run();

    // How often each action ran, for the closing summary.
    juce::String summary() const;

private:
    class NoEditorActions : public EditorActions
    {
    public:
        void applyUiScale(float) override {}
        void scheduleFullStatePush(int) override {}
        void exportEnvelopeMidi(int) override {}
    };

    // The editor's page logic; the web view itself is left out.
    struct PageSide
    {
        explicit PageSide(KestrumAudioProcessor& p);
        std::int64_t emitted = 0;
        PagePublisher publisher;
        NoEditorActions actions;
        PageEventHandlers handlers;
    };

    void step();
    void automate();
    void sendPageEvent();
    void presetAction();
    void hostStateRoundTrip();
    void toggleEditor();
    void toggleWebView();
    void pumpMessages(int microseconds);
    void restartAudio();

    void expectPresetFileLoadsBack(const juce::String& presetId);
    void fail(const juce::String& what);
    void count(const char* action) { ++actions[action]; }
    int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

    SoakOptions options;
    std::mt19937_64 random;
    KestrumAudioProcessor processor;
    // Loads what was saved, apart from the processor under test.
    KestrumAudioProcessor checker;
    EditSequence edits;
    SoakAudioThread audio;
    SoakPayloads payloads;
    std::unique_ptr<PageSide> page;
    // The real editor, open for a few seconds at a time: each opening starts WebKit's helper.
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::chrono::steady_clock::time_point nextWebViewToggle;
    bool webViewLoadCounted = false;
    juce::StringArray listenerNames;
    std::vector<juce::MemoryBlock> savedBlocks;
    std::map<juce::String, int> actions;
    juce::StringArray failures;
    std::chrono::steady_clock::time_point lastTick;
    double sampleRate = 48000.0;
    int blockSize = 512;
};

} // namespace kestrum::soak
