// The editor with the real web view, in a virtual X display.
#include "PluginProcessor.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

extern "C" int juce_gtkWebkitMain(int argc, const char* const* argv);

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{

// Runs the message loop for a while, or until the condition holds.
template <typename Condition> bool pumpUntil(Condition&& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (done())
            return true;
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(2);
    }
    return done();
}

void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

// A private X server on the first free display number; stopped with the test.
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        const auto xvfb = findXvfb();
        if (xvfb.isEmpty())
        {
            problem = "Xvfb is not installed";
            return;
        }
        for (int n = 91; n < 160 && pid <= 0; ++n)
        {
            if (juce::File("/tmp/.X11-unix/X" + juce::String(n)).exists() ||
                juce::File("/tmp/.X" + juce::String(n) + "-lock").exists())
                continue;
            start(xvfb, n);
        }
        if (pid <= 0 && problem.isEmpty())
            problem = "no display server could be started";
    }

    ~VirtualDisplay()
    {
        if (pid > 0)
        {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    bool running() const noexcept { return pid > 0; }
    const juce::String& whyNot() const noexcept { return problem; }
    const juce::String& name() const noexcept { return displayName; }

private:
    static juce::String findXvfb()
    {
        for (auto& folder :
             juce::StringArray::fromTokens(juce::SystemStats::getEnvironmentVariable("PATH", ""), ":", ""))
        {
            const auto candidate = juce::File(folder).getChildFile("Xvfb");
            if (candidate.existsAsFile())
                return candidate.getFullPathName();
        }
        return {};
    }

    void start(const juce::String& xvfb, int n)
    {
        const auto display = ":" + juce::String(n);
        const pid_t child = fork();
        if (child == 0)
        {
            execl(xvfb.toRawUTF8(), "Xvfb", display.toRawUTF8(), "-screen", "0", "1280x1100x24", "-nolisten",
                  "tcp", (char*)nullptr);
            _exit(127);
        }
        if (child < 0)
            return;

        const juce::File socket("/tmp/.X11-unix/X" + juce::String(n));
        for (int i = 0; i < 100; ++i)
        {
            if (socket.exists())
            {
                pid = child;
                displayName = display;
                return;
            }
            if (waitpid(child, nullptr, WNOHANG) == child)
                return; // this number was taken after all; try the next
            juce::Thread::sleep(50);
        }
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }

    pid_t pid = -1;
    juce::String displayName;
    juce::String problem;
};

juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}

// Script results do not come back reliably from this web view back end, so the page answers
// through its own event bridge: a check that holds sends a length event the processor can see.
void askPage(juce::WebBrowserComponent& browser, const juce::String& condition, const juce::String& event,
             int length)
{
    browser.evaluateJavascript("if (" + condition + ") window.__JUCE__.backend.emitEvent('" + event +
                               "', {length: " + juce::String(length) + "});");
}

juce::WebBrowserComponent* findBrowser(juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* browser = dynamic_cast<juce::WebBrowserComponent*>(child))
            return browser;
    return nullptr;
}

std::unique_ptr<juce::AudioProcessorEditor> openWindow(KestrumAudioProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    editor->setTopLeftPosition(0, 0);
    editor->setVisible(true);
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    return editor;
}

void closeWindow(KestrumAudioProcessor& processor, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    processor.editorBeingDeleted(editor.get());
    editor.reset();
}

constexpr const char* kMixShowsProcessorValue =
    "(document.querySelector('.mix .readout') || {}).textContent === '37%'";
constexpr const char* kPresetBarShowsInit = "document.body && document.body.innerText.includes('Init')";

} // namespace

TEST(EditorWebView, LoadsThePageExchangesEventsAndSurvivesReopening)
{
    VirtualDisplay display;
    if (!display.running())
        GTEST_SKIP() << "No virtual display for the web view: " << display.whyNot();

    setenv("DISPLAY", display.name().toRawUTF8(), 1);
    unsetenv("WAYLAND_DISPLAY");
    // Lets the web view's helper re-execute this binary (see main) instead of loading it as a library.
    juce::JUCEApplicationBase::createInstance = &noApplication;

    {
        juce::ScopedJuceInitialiser_GUI gui;
        KestrumAudioProcessor processor;
        auto* mix = processor.getValueTreeState().getParameter("mix");
        mix->setValueNotifyingHost(mix->convertTo0to1(0.37f));

        // WebKit's first start on a fresh machine can outlast the 300 ms push; warm it up once so
        // the rounds below measure the editor, not the browser's cold start.
        {
            auto warmUp = openWindow(processor);
            if (auto* e = dynamic_cast<KestrumAudioProcessorEditor*>(warmUp.get()))
                pumpUntil([&] { return e->isPageLoaded(); }, 5000);
            pumpFor(3000);
            closeWindow(processor, warmUp);
        }

        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE("window " + std::to_string(round + 1));
            auto editor = openWindow(processor);
            auto* kestrumEditor = dynamic_cast<KestrumAudioProcessorEditor*>(editor.get());
            ASSERT_NE(kestrumEditor, nullptr);
            auto* browser = findBrowser(*editor);
            ASSERT_NE(browser, nullptr);

            ASSERT_TRUE(pumpUntil([&] { return kestrumEditor->isPageLoaded(); }, 2000));

            // The full-state push lands 300 ms after navigation; allow for a slow first start of the engine.
            auto& engine = processor.getEngine();
            const bool rendered = pumpUntil(
                [&]
                {
                    askPage(*browser, kMixShowsProcessorValue, "seqLengthUpdate", 5);
                    askPage(*browser, kPresetBarShowsInit, "driveSeqLengthUpdate", 6);
                    pumpFor(250);
                    return engine.filterSequence.length == 5 && engine.driveSequence.length == 6;
                },
                15000);
            EXPECT_TRUE(rendered) << "mix readout shows the processor's 37%: "
                                  << (engine.filterSequence.length == 5)
                                  << ", preset bar shows Init: " << (engine.driveSequence.length == 6);

            // The page announces which envelope panel it shows when it starts: none on the first tab.
            EXPECT_EQ(kestrumEditor->getVisibleEnvInstance(), -1);

            engine.filterSequence.length = 16;
            engine.driveSequence.length = 16;
            closeWindow(processor, editor);
            pumpFor(200);
        }

        // Closed between navigation and the delayed state push: the push must not reach the dead editor.
        auto editor = openWindow(processor);
        auto* kestrumEditor = dynamic_cast<KestrumAudioProcessorEditor*>(editor.get());
        ASSERT_TRUE(pumpUntil([&] { return kestrumEditor->isPageLoaded(); }, 2000));
        closeWindow(processor, editor);
        pumpFor(800);
    }

    juce::JUCEApplicationBase::createInstance = nullptr;
}

int main(int argc, char** argv)
{
    // The web view's helper process starts this binary again with these arguments.
    if (argc >= 2 && juce::String(argv[1]) == "--juce-gtkwebkitfork-child")
        return juce_gtkWebkitMain(argc, argv);

    unsetenv("XDG_CONFIG_HOME");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
