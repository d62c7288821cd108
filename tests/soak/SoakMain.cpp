// kestrum-soak [--minutes M | --seconds S] [--seed N]: the processor under everything a host and
// a user do at once, for a while. Exits non-zero on any failure.
#include "soak/SoakRun.h"
#include "support/FileWatch.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    kestrum::soak::SoakOptions options;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String flag(argv[i]), value(argv[i + 1]);
        if (flag == "--minutes")
            options.seconds = value.getDoubleValue() * 60.0;
        else if (flag == "--seconds")
            options.seconds = value.getDoubleValue();
        else if (flag == "--seed")
            options.seed = (std::uint64_t)value.getLargeIntValue();
        else
        {
            std::fprintf(stderr, "usage: kestrum-soak [--minutes M | --seconds S] [--seed N]\n");
            return 2;
        }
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
        std::printf("soak: %.0f s, seed %llu\n", options.seconds, (unsigned long long)options.seed);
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
