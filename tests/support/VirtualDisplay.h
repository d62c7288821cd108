// A private X server (Xvfb) on a free display number, stopped when this goes away.
#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <poll.h>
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
        start(xvfb);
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
    // The server picks a free display number itself and reports it once it listens (-displayfd), so
    // two tests starting servers at the same moment can never end up sharing one.
    void start(const juce::String& xvfb)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const auto writeEnd = juce::String(fds[1]);
        const pid_t child = fork();
        if (child == 0)
        {
            // A test that crashes must not leave its X server behind (holding its output open).
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            execl(xvfb.toRawUTF8(), "Xvfb", "-displayfd", writeEnd.toRawUTF8(), "-screen", "0", "1600x1200x24",
                  "-nolisten", "tcp", (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        if (child < 0)
        {
            close(fds[0]);
            return;
        }

        juce::String number;
        for (int waited = 0; waited < 10000 && !number.endsWithChar('\n');)
        {
            pollfd p{fds[0], POLLIN, 0};
            const int ready = poll(&p, 1, 100);
            waited += 100;
            if (ready < 0 && errno == EINTR)
                continue;
            char c = 0;
            if (ready > 0 && read(fds[0], &c, 1) == 1)
                number += juce::String::charToString(c);
            else if (ready > 0) // closed: the server gave up
                break;
        }
        close(fds[0]);
        if (number.endsWithChar('\n') && number.trim().containsOnly("0123456789"))
        {
            pid = child;
            displayName = ":" + number.trim();
            return;
        }
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }

    pid_t pid = -1;
    juce::String displayName;
    juce::String problem;
};

} // namespace kestrum::test
