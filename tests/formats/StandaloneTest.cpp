// The standalone application on a desktop without an audio device: it opens its window, keeps
// running, and quits cleanly when the window is closed, leaving no helper process behind.
#include "support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/prctl.h>

#include <chrono>
#include <thread>
#include <vector>

using kestrum::test::VirtualDisplay;

namespace
{

// The process that says it owns a window (_NET_WM_PID); 0 if it does not say.
long windowOwner(Display* x, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr)
    {
        if (format == 32 && count == 1)
            pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

// The owner's top-level window with this title that is on screen; 0 if there is none.
Window findViewableWindow(Display* x, const char* title, pid_t owner)
{
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, root, &root, &parent, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        // JUCE writes the title as UTF8_STRING, which XFetchName does not return.
        XTextProperty name{};
        XWindowAttributes attributes{};
        if (XGetWMName(x, children[i], &name) != 0 && name.value != nullptr)
        {
            if (juce::String::fromUTF8((const char*)name.value, (int)name.nitems) == title &&
                windowOwner(x, children[i]) == owner &&
                XGetWindowAttributes(x, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                found = children[i];
            XFree(name.value);
        }
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// What a window manager sends when the user clicks the close button.
void askToClose(Display* x, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(x, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, window, False, NoEventMask, &event);
    XFlush(x);
}

// Our child processes other than the given one; orphans come to us while we are a subreaper.
std::vector<pid_t> childrenExcept(pid_t keep)
{
    std::vector<pid_t> found;
    for (const auto& entry : juce::File("/proc").findChildFiles(juce::File::findDirectories, false))
    {
        const auto pid = (pid_t)entry.getFileName().getIntValue();
        if (pid <= 0 || pid == keep)
            continue;
        const auto stat = entry.getChildFile("stat").loadFileAsString();
        const auto fields =
            juce::StringArray::fromTokens(stat.fromLastOccurrenceOf(")", false, false).trim(), " ", "");
        if (fields.size() > 1 && fields[0] != "Z" && (pid_t)fields[1].getIntValue() == getpid())
            found.push_back(pid);
    }
    return found;
}

template <typename Condition> bool waitFor(Condition&& condition, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

} // namespace

TEST(Standalone, StartsWithoutAudioDeviceAndQuitsCleanly)
{
    VirtualDisplay display;
    if (!display.running())
        GTEST_SKIP() << "No virtual display for the standalone application: " << display.whyNot();

    const auto home = juce::File::createTempFile("kestrum-standalone");
    ASSERT_TRUE(home.createDirectory());
    // An empty ALSA configuration defines no device, so no sound card is opened even where there is one.
    const auto alsaConfig = home.getChildFile("asound.conf");
    ASSERT_TRUE(alsaConfig.replaceWithText(""));

    Display* x = XOpenDisplay(display.name().toRawUTF8());
    ASSERT_NE(x, nullptr);
    // A desktop's window manager has made these atoms before any application starts; JUCE only
    // looks them up, and without them it does not offer or take the close request.
    for (auto* atom : {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING"})
        XInternAtom(x, atom, False);
    XSync(x, False);

    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t app = fork();
    if (app == 0)
    {
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv("DISPLAY", display.name().toRawUTF8(), 1);
        setenv("ALSA_CONFIG_PATH", alsaConfig.getFullPathName().toRawUTF8(), 1);
        unsetenv("WAYLAND_DISPLAY");
        // Started by name from PATH, as a shell or a desktop entry does: argv[0] holds no path.
        const auto path = juce::File(KESTRUM_STANDALONE).getParentDirectory().getFullPathName() + ":" +
                          juce::SystemStats::getEnvironmentVariable("PATH", "/usr/bin:/bin");
        setenv("PATH", path.toRawUTF8(), 1);
        execlp("Kestrum", "Kestrum", (char*)nullptr);
        _exit(127);
    }
    ASSERT_GT(app, 0);

    int status = 0;
    bool exited = false;
    auto hasExited = [&]
    {
        if (!exited && waitpid(app, &status, WNOHANG) == app)
            exited = true;
        return exited;
    };

    Window window = 0;
    waitFor([&] { return hasExited() || (window = findViewableWindow(x, "Kestrum", app)) != 0; }, 60000);
    EXPECT_FALSE(exited) << "the application ended on its own, status " << status;
    EXPECT_NE(window, 0u) << "no Kestrum window appeared";

    if (window != 0 && !exited)
    {
        // Long enough for the editor's page to load and the first telemetry ticks to run.
        EXPECT_FALSE(waitFor(hasExited, 4000)) << "the application ended on its own, status " << status;
        // The window may have been made again since (the title bar style is set after it opens).
        window = findViewableWindow(x, "Kestrum", app);
        ASSERT_NE(window, 0u) << "the Kestrum window went away";
        askToClose(x, window);
        EXPECT_TRUE(waitFor(hasExited, 30000)) << "the application did not quit after its window was closed";
    }
    XCloseDisplay(x);

    if (!hasExited())
    {
        kill(app, SIGKILL);
        waitpid(app, &status, 0);
    }
    else
    {
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
        // On the way out it keeps its device settings and the plug-in's state for next time.
        const auto settings = home.getChildFile(".config/Kestrum.settings").loadFileAsString();
        EXPECT_TRUE(settings.contains("filterState")) << settings;
    }

    // The web view's helper must not outlive the application.
    const auto leftovers = [&] { return childrenExcept(display.serverPid()); };
    EXPECT_TRUE(waitFor([&] { return leftovers().empty(); }, 5000))
        << leftovers().size() << " processes left";
    for (auto pid : leftovers())
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    home.deleteRecursively();
}
