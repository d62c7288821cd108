// The editor with the real web view, in a virtual X display.
#include "PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "support/VirtualDisplay.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>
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

// Every process below the given one, found through /proc.
std::vector<pid_t> descendantsOf(pid_t root)
{
    std::vector<std::pair<pid_t, pid_t>> parents;
    for (const auto& entry : juce::File("/proc").findChildFiles(juce::File::findDirectories, false))
    {
        const auto pid = entry.getFileName().getIntValue();
        if (pid <= 0)
            continue;
        // The parent is the second field after the parenthesised command name.
        const auto stat = entry.getChildFile("stat").loadFileAsString();
        const auto afterName = stat.fromLastOccurrenceOf(")", false, false).trim();
        const auto fields = juce::StringArray::fromTokens(afterName, " ", "");
        if (fields.size() > 1 && fields[0] != "Z")
            parents.push_back({(pid_t)pid, (pid_t)fields[1].getIntValue()});
    }
    std::vector<pid_t> found{root};
    for (size_t i = 0; i < found.size(); ++i)
        for (const auto& [pid, parent] : parents)
            if (parent == found[i])
                found.push_back(pid);
    found.erase(found.begin());
    return found;
}

bool isRunning(pid_t pid)
{
    const auto stat = juce::File("/proc/" + juce::String(pid) + "/stat").loadFileAsString();
    return stat.isNotEmpty() && !stat.fromLastOccurrenceOf(")", false, false).trim().startsWith("Z");
}

void signalAll(const std::vector<pid_t>& pids, int sig)
{
    for (auto pid : pids)
        kill(pid, sig);
}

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

// Waits until the page's mix readout and preset bar show the given texts. The page answers
// through two length events, which the test resets first.
bool pageShows(juce::WebBrowserComponent& browser, kestrum::Engine& engine, const juce::String& mixText,
               const juce::String& presetName)
{
    engine.filterSequence.length = 16;
    engine.driveSequence.length = 16;
    return pumpUntil(
        [&]
        {
            askPage(browser, "(document.querySelector('.mix .readout') || {}).textContent === '" + mixText + "'",
                    "seqLengthUpdate", 5);
            askPage(browser, "document.body && document.body.innerText.includes('" + presetName + "')",
                    "driveSeqLengthUpdate", 6);
            pumpFor(250);
            return engine.filterSequence.length == 5 && engine.driveSequence.length == 6;
        },
        15000);
}

// Each test gets its own X server; JUCE has not talked to any window system yet.
class EditorWebView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!display.running())
            GTEST_SKIP() << "No virtual display for the web view: " << display.whyNot();
        setenv("DISPLAY", display.name().toRawUTF8(), 1);
        unsetenv("WAYLAND_DISPLAY");
        // Lets the web view's helper re-execute this binary (see main) instead of loading it as a library.
        juce::JUCEApplicationBase::createInstance = &noApplication;
    }

    void TearDown() override { juce::JUCEApplicationBase::createInstance = nullptr; }

    static bool pageLoads(juce::AudioProcessorEditor& editor)
    {
        auto* e = dynamic_cast<KestrumAudioProcessorEditor*>(&editor);
        return e != nullptr && pumpUntil([e] { return e->isPageLoaded(); }, 15000);
    }

    // The web view's helper and WebKit's processes: everything this test started but its X server.
    std::vector<pid_t> webViewHelpers() const
    {
        std::vector<pid_t> helpers;
        for (auto pid : descendantsOf(getpid()))
            if (pid != display.serverPid())
                helpers.push_back(pid);
        return helpers;
    }

    kestrum::test::VirtualDisplay display;
};

} // namespace

TEST_F(EditorWebView, LoadsThePageExchangesEventsAndSurvivesReopening)
{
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
            EXPECT_TRUE(pageShows(*browser, engine, "37%", "Init"))
                << "mix readout shows the processor's 37%: " << (engine.filterSequence.length == 5)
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
}

// A page that starts late, reloads, or misses an outside change still ends up showing what the
// processor plays.
TEST_F(EditorWebView, ThePageCatchesUpAfterASlowStartAHostRestoreAndAReload)
{
    {
        juce::ScopedJuceInitialiser_GUI gui;
        KestrumAudioProcessor processor;
        auto* mix = processor.getValueTreeState().getParameter("mix");
        mix->setValueNotifyingHost(mix->convertTo0to1(0.37f));

        auto editor = openWindow(processor);
        auto* kestrumEditor = dynamic_cast<KestrumAudioProcessorEditor*>(editor.get());
        ASSERT_NE(kestrumEditor, nullptr);
        auto* browser = findBrowser(*editor);
        ASSERT_NE(browser, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return kestrumEditor->isPageLoaded(); }, 2000));

        // Freeze the web view's processes well past the timed push, as a loaded machine would. They
        // are resumed from another thread: the editor may block writing to a full pipe meanwhile.
        const auto helpers = descendantsOf(getpid());
        ASSERT_FALSE(helpers.empty());
        signalAll(helpers, SIGSTOP);
        std::thread resume([helpers] {
            juce::Thread::sleep(1500);
            signalAll(helpers, SIGCONT);
        });
        pumpFor(1600);
        resume.join();

        auto& engine = processor.getEngine();
        auto pageShowsState = [&](const juce::String& mixText, const juce::String& presetName)
        { return pageShows(*browser, engine, mixText, presetName); };
        EXPECT_TRUE(pageShowsState("37%", "Init")) << "after a slow start";

        // The host restores a project saved with another preset while the window is open.
        KestrumAudioProcessor saved;
        ASSERT_TRUE(saved.loadPreset("factory:acid-lantern").ok);
        juce::MemoryBlock block;
        saved.getStateInformation(block);
        processor.setStateInformation(block.getData(), (int)block.getSize());
        const auto mixText = juce::String(juce::roundToInt(
                                 processor.getValueTreeState().getRawParameterValue("mix")->load() * 100.0f)) +
                             "%";
        EXPECT_TRUE(pageShowsState(mixText, "Acid Lantern")) << "after a host restore";

        // A reload starts the page from scratch; it asks for the state again.
        browser->evaluateJavascript("location.reload()");
        pumpFor(500);
        EXPECT_TRUE(pageShowsState(mixText, "Acid Lantern")) << "after a reload";

        // Leaving the page is refused: it stays, still answering.
        browser->evaluateJavascript("location.href = 'about:blank'");
        pumpFor(300);
        browser->evaluateJavascript("history.back()");
        pumpFor(300);
        EXPECT_TRUE(pageShowsState(mixText, "Acid Lantern")) << "after trying to navigate away";
        EXPECT_EQ(browser->getBounds(), editor->getLocalBounds()) << "the page is shown";

        closeWindow(processor, editor);
        pumpFor(200);
    }
}

// When the process that owns the editor dies, the web view's helpers must not live on.
TEST_F(EditorWebView, HelperProcessesEndWithTheirOwner)
{
    const pid_t owner = fork();
    if (owner == 0)
    {
        execl("/proc/self/exe", "kestrum_editor_webview_tests", "--editor-owner", (char*)nullptr);
        _exit(127);
    }
    ASSERT_GT(owner, 0);

    // The helper and WebKit's own processes appear once the editor has loaded its page.
    std::vector<pid_t> helpers;
    for (int i = 0; i < 200 && helpers.size() < 2; ++i)
    {
        juce::Thread::sleep(100);
        helpers = descendantsOf(owner);
    }
    juce::Thread::sleep(1500);
    helpers = descendantsOf(owner);
    kill(owner, SIGKILL);
    waitpid(owner, nullptr, 0);
    ASSERT_FALSE(helpers.empty()) << "the editor started no helper";

    auto anyRunning = [&]
    {
        for (auto pid : helpers)
            if (isRunning(pid))
                return true;
        return false;
    };
    for (int i = 0; i < 100 && anyRunning(); ++i)
        juce::Thread::sleep(100);
    EXPECT_FALSE(anyRunning()) << "helpers still running 10 s after their owner was killed";
    signalAll(helpers, SIGKILL);
}

// A web view helper that dies (WebKit crashed, or it was killed) must not take the host with it:
// what the editor sends next goes to a closed pipe.
TEST_F(EditorWebView, TheHostSurvivesItsHelperDying)
{
    // As a host has it; a test runner may have it ignored, which would hide the fault.
    std::signal(SIGPIPE, SIG_DFL);
    juce::ScopedJuceInitialiser_GUI gui;
    KestrumAudioProcessor processor;
    auto editor = openWindow(processor);
    ASSERT_TRUE(pageLoads(*editor));
    pumpFor(500);

    const auto helpers = webViewHelpers();
    ASSERT_FALSE(helpers.empty()) << "the editor started no helper";
    signalAll(helpers, SIGKILL);
    for (auto pid : helpers)
        waitpid(pid, nullptr, 0);

    auto* mix = processor.getValueTreeState().getParameter("mix");
    for (int i = 0; i < 5; ++i)
    {
        mix->setValueNotifyingHost(0.1f * (float)i);
        if (auto* browser = findBrowser(*editor))
            browser->evaluateJavascript("1");
        pumpFor(200);
    }
    closeWindow(processor, editor);
    pumpFor(200);
}

// Closing the editor must not hang the host's message thread when the helper does not quit
// (stopped here, as a starved or wedged helper would be).
TEST_F(EditorWebView, ClosingNeverWaitsForAStuckHelper)
{
    juce::ScopedJuceInitialiser_GUI gui;
    KestrumAudioProcessor processor;
    auto editor = openWindow(processor);
    ASSERT_TRUE(pageLoads(*editor));

    const auto helpers = webViewHelpers();
    ASSERT_FALSE(helpers.empty()) << "the editor started no helper";
    signalAll(helpers, SIGSTOP);

    std::atomic<bool> closed{false};
    std::thread watchdog(
        [&closed]
        {
            for (int i = 0; i < 300 && !closed; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!closed)
            {
                std::fprintf(stderr, "closing the editor still hangs after 15 s\n");
                std::_Exit(1);
            }
        });
    closeWindow(processor, editor);
    closed = true;
    watchdog.join();
    signalAll(helpers, SIGKILL);
}

// The owner process of the orphan test: opens the editor and runs until it is killed.
int runEditorOwner()
{
    juce::JUCEApplicationBase::createInstance = &noApplication;
    juce::ScopedJuceInitialiser_GUI gui;
    KestrumAudioProcessor processor;
    auto editor = openWindow(processor);
    for (;;)
        pumpFor(1000);
}

int main(int argc, char** argv)
{
    // The web view's helper process starts this binary again with these arguments.
    if (argc >= 2 && juce::String(argv[1]) == "--juce-gtkwebkitfork-child")
        return juce_gtkWebkitMain(argc, argv);
    if (argc >= 2 && juce::String(argv[1]) == "--editor-owner")
        return runEditorOwner();

    unsetenv("XDG_CONFIG_HOME");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
