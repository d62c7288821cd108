/*
 * Runs the interactive mode. It loads the input audio and the plug-in, applies the preset document
 * and any parameter overrides, and starts a LivePlayer that feeds the plug-in in real time. It can
 * also attach an AutomationLog, then shows the plug-in's editor in a window and blocks in the
 * message loop until that window is closed. Each setup failure returns its message early. After
 * the loop ends, the player is stopped and the plug-in's resources are released.
 */
#include "EditorWindow.h"

#include "LivePlayer.h"
#include "PluginHost.h"

#include <cstdio>

namespace kestrum::render
{

namespace
{

// Prints what a DAW recording automation would receive, one line per event.
class AutomationLog : private juce::AudioProcessorParameter::Listener
{
public:
    // Registers with every parameter the plug-in lists at construction. The destructor walks the
    // same list to deregister.
    explicit AutomationLog(juce::AudioPluginInstance& p) : plugin(p)
    {
        for (auto* parameter : plugin.getParameters())
            parameter->addListener(this);
    }

    ~AutomationLog() override
    {
        for (auto* parameter : plugin.getParameters())
            parameter->removeListener(this);
    }

private:
    // The display name: the formats publish their identifiers hashed or prefixed.
    juce::String idOf(int index) const
    {
        // The array subscript yields nullptr for an out-of-range index, and then the bare index
        // number is printed instead.
        auto* parameter = plugin.getParameters()[index];
        return parameter != nullptr ? parameter->getName(64).quoted() : juce::String(index);
    }

    // Each line is flushed at once, so a process reading stdout sees every event as it happens.
    void parameterValueChanged(int index, float value) override
    {
        std::printf("value %s %.6f\n", idOf(index).toRawUTF8(), (double)value);
        std::fflush(stdout);
    }

    void parameterGestureChanged(int index, bool starting) override
    {
        std::printf("%s %s\n", starting ? "begin" : "end", idOf(index).toRawUTF8());
        std::fflush(stdout);
    }

    juce::AudioPluginInstance& plugin;
};

class PluginWindow : public juce::DocumentWindow
{
public:
    explicit PluginWindow(juce::AudioProcessorEditor* editor)
        : DocumentWindow("Kestrum", juce::Colours::black, DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar(true);
        // The window takes ownership of the editor and deletes it when it is destroyed.
        setContentOwned(editor, true);
        setResizable(editor->isResizable(), false);
        centreWithSize(getWidth(), getHeight());
        setVisible(true);
    }

    // Closing the window only ends runDispatchLoop in showEditorWindow, which then carries on with
    // its teardown.
    void closeButtonPressed() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }
};

} // namespace

juce::String showEditorWindow(const RenderOptions& options, const juce::String& presetDocument)
{
    juce::AudioBuffer<float> input;
    double sampleRate = options.demoSampleRate;
    // sampleRate is passed to loadInputAudio by reference. Whatever it holds afterwards is used
    // for the plug-in and the player.
    if (auto e = loadInputAudio(options, input, sampleRate); e.isNotEmpty())
        return e;

    auto loaded = loadPlugin(options.plugin, sampleRate, 512);
    if (loaded.instance == nullptr)
        return loaded.error;
    auto& plugin = *loaded.instance;
    applyStateDocument(plugin, presetDocument);
    for (const auto& [id, raw] : options.parameters)
    {
        auto* parameter = findParameter(plugin, id);
        if (parameter == nullptr)
            return "unknown parameter: " + id;
        // Raw option values are converted to the parameter's normalised range before being set,
        // and the host is notified as for a user edit.
        parameter->setValueNotifyingHost(rawToNormalised(*parameter, raw));
    }

    LivePlayer player(plugin, std::move(input), sampleRate, options.bpm, options.playing);
    player.start();
    if (!player.isUsingAudioDevice())
        std::fputs("kestrum-render: no audio device; playing silently in real time\n", stderr);

    // The log is created after the overrides above are applied, so those initial values are not
    // printed as automation.
    std::unique_ptr<AutomationLog> automationLog;
    if (options.logAutomation)
        automationLog = std::make_unique<AutomationLog>(plugin);

    auto* editor = plugin.createEditorIfNeeded();
    if (editor == nullptr)
        return "the plug-in did not create an editor";
    {
        // The inner scope destroys the window, and with it the editor, before the player stops and
        // the plug-in releases its resources.
        PluginWindow window(editor);
        juce::MessageManager::getInstance()->runDispatchLoop();
    }
    player.stop();
    plugin.releaseResources();
    return {};
}

} // namespace kestrum::render
