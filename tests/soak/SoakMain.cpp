// kestrum-soak [--minutes M | --seconds S] [--seed N] [--web-view]: the processor under everything
// a host and a user do at once, for a while. Exits non-zero on any failure. --web-view also opens
// and closes the real editor, on an X server of its own.
#include "soak/SoakRun.h"
#include "support/FileWatch.h"
#include "support/VirtualDisplay.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

extern "C" int juce_gtkWebkitMain(int argc, const char* const* argv);

namespace
{
juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}
} // namespace

int main(int argc, char** argv)
{
    // The web view's helper process starts this binary again with these arguments.
    if (argc >= 2 && juce::String(argv[1]) == "--juce-gtkwebkitfork-child")
        return juce_gtkWebkitMain(argc, argv);

    kestrum::soak::SoakOptions options;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String flag(argv[i]);
        const juce::String value(i + 1 < argc ? argv[i + 1] : "");
        if (flag == "--web-view")
        {
            options.webView = true;
            continue;
        }
        if (flag == "--minutes" && value.isNotEmpty())
            options.seconds = value.getDoubleValue() * 60.0;
        else if (flag == "--seconds" && value.isNotEmpty())
            options.seconds = value.getDoubleValue();
        else if (flag == "--seed" && value.isNotEmpty())
            options.seed = (std::uint64_t)value.getLargeIntValue();
        else
        {
            std::fprintf(stderr, "usage: kestrum-soak [--minutes M | --seconds S] [--seed N] [--web-view]\n");
            return 2;
        }
        ++i;
    }

    std::unique_ptr<kestrum::test::VirtualDisplay> display;
    if (options.webView)
    {
        display = std::make_unique<kestrum::test::VirtualDisplay>();
        if (!display->running())
        {
            std::fprintf(stderr, "soak: no display for the web view: %s\n", display->whyNot().toRawUTF8());
            return 2;
        }
        setenv("DISPLAY", display->name().toRawUTF8(), 1);
        unsetenv("WAYLAND_DISPLAY");
        // Lets the web view's helper re-execute this binary (see above) instead of loading it as a library.
        juce::JUCEApplicationBase::createInstance = &noApplication;
        // The helper runs WebKit and GTK, which are not built for the sanitizers: they keep memory
        // until exit by design and synchronise in ways ThreadSanitizer cannot see, so reports from
        // that process say nothing about Kestrum. This process has read its options already.
        const auto appendOption = [](const char* variable, const char* option)
        {
            const char* current = std::getenv(variable);
            setenv(variable, (juce::String(current != nullptr ? current : "") + ":" + option).toRawUTF8(), 1);
        };
        appendOption("ASAN_OPTIONS", "detect_leaks=0");
        appendOption("TSAN_OPTIONS", "report_bugs=0");
    }

    // Every file the run writes belongs below a folder of its own: HOME and the working directory.
    char pattern[] = "/tmp/kestrum-soak-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0)
        return 2;
    setenv("HOME", pattern, 1);
    unsetenv("XDG_CONFIG_HOME");
    kestrum::test::filewatch::allowOnlyBelow(pattern);

    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        std::printf("soak: %.0f s, seed %llu%s\n", options.seconds, (unsigned long long)options.seed,
                    options.webView ? ", with the web view" : "");
        std::fflush(stdout);
        kestrum::soak::SoakRun soak(options);
        auto failures = soak.run();
        for (const auto& path : kestrum::test::filewatch::violations())
            failures.add("wrote outside its folder: " + juce::String(path));
        std::printf("%s", soak.summary().toRawUTF8());
        if (!kestrum::test::filewatch::isActive())
            std::printf("  (file watch off in this build)\n");
        for (const auto& f : failures)
            std::printf("FAILED: %s\n", f.toRawUTF8());
        status = failures.isEmpty() ? 0 : 1;
        std::printf("soak: %s\n", status == 0 ? "passed" : "FAILED");
    }
    juce::File(pattern).deleteRecursively();
    return status;
}
