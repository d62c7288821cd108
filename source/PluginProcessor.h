/*
 * Declares the processor that owns the engine, the parameter value tree and the controller-output
 * buffer, and that exposes the state-document and preset operations. The editor and other threads
 * watch the dirty flag, the preset-state counter and the state generation as atomics, and read the
 * preset id through a locked getter. The order of the member declarations is relied on: the engine
 * has to be declared before apvts.
 */
#pragma once

#include "engine/ControllerOutput.h"
#include "engine/Engine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <mutex>

// Display name of an envelope-instance parameter: unchanged for instance 0, "ENV 2 " / "ENV 3 " after.
juce::String envParamName(int instance, juce::StringRef base);

class KestrumAudioProcessor : public juce::AudioProcessor, public juce::AudioProcessorValueTreeState::Listener
{
public:
    KestrumAudioProcessor();
    ~KestrumAudioProcessor() override;

    // It is static because the constructor's initialiser list calls it before the object is
    // complete.
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    // The using-declaration keeps the double-precision processBlock overload visible next to this
    // override.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Kestrum"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    // The plug-in reports one fixed program, and preset handling takes place outside the host's
    // program interface.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    void parameterChanged(const juce::String& parameterID, float newValue) override;

    // The whole state as one document: host projects, user presets and factory presets.
    std::unique_ptr<juce::XmlElement> createStateXml(bool includePresetIdentity);
    // Returns false, changing nothing, when the root tag does not match the value tree's type.
    // Otherwise it rebuilds the whole state. The flag decides whether the preset id and dirty flag
    // are also read from the document.
    bool applyStateXml(const juce::XmlElement& xml, bool restorePresetIdentity);
    juce::String getChainOrderAsString() const;
    void setChainOrderFromString(const juce::String& text);
    // Captured once, in the constructor. It is the base for restores and the content of a factory
    // preset that carries no XML.
    const juce::String& getDefaultStateXml() const noexcept { return defaultStateXml; }

    // The id is "factory:" or "user:" followed by the name. The xml field is set only for
    // catalogue entries, and filePath only for user files.
    struct PresetInfo
    {
        juce::String id;
        juce::String name;
        juce::String source;
        juce::String category;
        juce::String author;
        juce::String description;
        bool readOnly = false;
        juce::File filePath;
        juce::String xml;
    };

    // needsOverwrite comes with ok still false, and it names the preset that already exists so the
    // caller can ask before saving again.
    struct PresetResult
    {
        bool ok = false;
        juce::String presetId;
        juce::String error;
        bool needsOverwrite = false;
    };

    // Nothing is created here. savePreset creates the folder the first time it is needed.
    static juce::File getPresetsDirectory();
    static juce::String sanitizePresetName(const juce::String& name);
    juce::Array<PresetInfo> getPresetList() const;

    // Preset operations behind the page's preset events; each returns the result to report.
    PresetResult savePreset(const juce::String& name, bool overwrite);
    PresetResult loadPreset(const juce::String& presetId);
    PresetResult deletePreset(const juce::String& presetId);

    // The embedded factory catalogue (JSON text).
    static juce::String getFactoryCatalogueJson();

    // Sets the dirty flag unless a load is in progress; the counter moves only on the clear-to-set edge.
    void markPresetDirty();

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return apvts; }
    kestrum::Engine& getEngine() noexcept { return engine; }
    kestrum::EngineTelemetry& getTelemetry() noexcept { return engine.telemetry(); }

    // It is cleared by a save or a load, set by parameter edits, and set again when the current
    // user preset is deleted.
    std::atomic<bool> presetDirty{false};
    // Moves on every change to the preset identity or the dirty flag, so an observer only has to
    // compare values between polls.
    std::atomic<int> presetStateCounter{0};
    // Stays true while applyStateXml rewrites parameters, so restores do not count as edits.
    std::atomic<bool> suppressDirtyTracking{false};

    // Moves whenever the whole state is replaced (host restore, preset load), from any thread,
    // so an open editor can show the new state.
    unsigned getStateGeneration() const noexcept { return stateGeneration.load(); }

    juce::String getCurrentPresetId() const;
    void setCurrentPresetId(const juce::String& id);

private:
    using ParamVector = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;
    static void addEnvTimeDivisionParam(ParamVector& params, int instance);
    static void addEnvInstanceCoreParams(ParamVector& params, int instance);
    static void addEnvInstanceTargetParams(ParamVector& params, int instance);
    static void addEnvInstanceLateParams(ParamVector& params, int instance);
    static void addEnvInstanceExternalParams(ParamVector& params, int instance);

    // Must stay declared before apvts. Members are built in declaration order, and the constructor
    // binds the engine to the value tree.
    kestrum::Engine engine;
    juce::AudioProcessorValueTreeState apvts;
    kestrum::ControllerOutput controllerOut;

    std::atomic<unsigned> stateGeneration{0};

    // The lock is recursive, so code that already holds it can still call the locked accessors.
    mutable std::recursive_mutex presetLock;
    juce::String currentPresetId{"factory:init"};

    // Holds exactly the ids registered in the constructor, so the destructor undoes that
    // registration and no more.
    juce::StringArray listenedParameterIds;
    juce::String defaultStateXml;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KestrumAudioProcessor)
};
