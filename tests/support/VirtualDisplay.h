// A private X server (Xvfb) on the first free display number, stopped when this goes away.
#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrum::test
{

class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        const auto xvfb = findProgram("Xvfb");
        if (xvfb.isEmpty())
        {
            problem = "Xvfb is not installed";
            return;
        }
        for (int n = 160; n < 240 && pid <= 0; ++n)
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

    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool running() const noexcept { return pid > 0; }
    pid_t serverPid() const noexcept { return pid; }
    const juce::String& whyNot() const noexcept { return problem; }
    const juce::String& name() const noexcept { return displayName; }

    static juce::String findProgram(const juce::String& program)
    {
        for (auto& folder :
             juce::StringArray::fromTokens(juce::SystemStats::getEnvironmentVariable("PATH", ""), ":", ""))
        {
            const auto candidate = juce::File(folder).getChildFile(program);
            if (candidate.existsAsFile())
                return candidate.getFullPathName();
        }
        return {};
    }

private:
    void start(const juce::String& xvfb, int n)
    {
        const auto display = ":" + juce::String(n);
        const pid_t child = fork();
        if (child == 0)
        {
            // A test that crashes must not leave its X server behind (holding its output open).
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            execl(xvfb.toRawUTF8(), "Xvfb", display.toRawUTF8(), "-screen", "0", "1600x1200x24", "-nolisten",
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

} // namespace kestrum::test
