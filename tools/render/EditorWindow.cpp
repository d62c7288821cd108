#include "EditorWindow.h"

#include "PluginHost.h"

namespace kestrum::render
{

namespace
{

class PluginWindow : public juce::DocumentWindow
{
public:
    explicit PluginWindow(juce::AudioProcessorEditor* editor)
        : DocumentWindow("Kestrum", juce::Colours::black, DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar(true);
        setContentOwned(editor, true);
        setResizable(editor->isResizable(), false);
        centreWithSize(getWidth(), getHeight());
        setVisible(true);
    }

    void closeButtonPressed() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }
};

} // namespace

juce::String showEditorWindow(const juce::File& bundle, const juce::String& presetDocument)
{
    auto loaded = loadVst3(bundle, 48000.0, 512);
    if (loaded.instance == nullptr)
        return loaded.error;
    auto& plugin = *loaded.instance;
    applyStateDocument(plugin, presetDocument);
    plugin.prepareToPlay(48000.0, 512);

    auto* editor = plugin.createEditorIfNeeded();
    if (editor == nullptr)
        return "the plug-in did not create an editor";
    {
        PluginWindow window(editor);
        juce::MessageManager::getInstance()->runDispatchLoop();
    }
    plugin.releaseResources();
    return {};
}

} // namespace kestrum::render
