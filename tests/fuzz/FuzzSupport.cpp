/*
 * Gives every fuzz target a process-wide setup that runs at most once: a fresh temporary folder
 * becomes HOME and the working directory, is deleted at normal exit, and the JUCE GUI framework is
 * started. Failures go to stderr with the name set by setInputName, then the process aborts.
 */
#include "fuzz/FuzzSupport.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace kestrum::fuzz
{

namespace
{
juce::File& scratch()
{
    static juce::File folder;
    return folder;
}

juce::String& inputName()
{
    static juce::String name;
    return name;
}

void removeScratch()
{
    scratch().deleteRecursively();
}
} // namespace

juce::File scratchFolder()
{
    return scratch();
}

void initialiseOnce()
{
    // A function-local static runs its lambda once, even when first called from several threads,
    // so later calls return at once.
    static const bool done = []
    {
        // Presets, the scale file and any relative path stay inside a folder of our own.
        char pattern[] = "/tmp/kestrum-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        scratch() = juce::File(pattern);
        setenv("HOME", pattern, 1);
        unsetenv("XDG_CONFIG_HOME");
        if (chdir(pattern) != 0)
            std::abort();
        std::atexit(removeScratch);
        static auto* framework = new juce::ScopedJuceInitialiser_GUI(); // kept for the life of the process
        juce::ignoreUnused(framework);
        return true;
    }();
    (void)done;
}

void setInputName(const juce::String& name)
{
    inputName() = name;
}

void fail(const char* property, const juce::String& detail)
{
    std::fprintf(stderr, "\nFUZZ PROPERTY BROKEN: %s\n%s\n", property, detail.toRawUTF8());
    if (inputName().isNotEmpty())
        std::fprintf(stderr, "input: %s\n", inputName().toRawUTF8());
    std::fflush(stderr);
    std::abort();
}

} // namespace kestrum::fuzz
