/*
 * Command-line entry point: it prepares the window system and JUCE, reads and parses the arguments
 * into RenderOptions, then runs exactly one mode. Mode checks run in a fixed order. A parse error
 * exits with 2. Then come --list-presets, --gui, --help and --tour. Anything else is a one-shot
 * render that draws a progress bar on a terminal and prints a summary on stdout. Failures inside a
 * mode exit with 1.
 */
#include "EditorWindow.h"
#include "PresetTour.h"
#include "RenderJob.h"
#include "WindowSystem.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#ifndef KESTRUM_DEFAULT_PLUGIN
// With no build-time default, the plug-in path stays empty and a render finds no bundle unless
// --plugin names one.
#define KESTRUM_DEFAULT_PLUGIN ""
#endif

int main(int argc, char* argv[])
{
    // Before JUCE first talks to the X server, which it does as it starts.
    kestrum::render::prepareBareWindowSystem();
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    kestrum::render::RenderOptions options;
    // Set before parsing, so a --plugin argument replaces it.
    options.plugin = juce::File(KESTRUM_DEFAULT_PLUGIN);
    bool showHelp = false;
    auto error = kestrum::render::readCommandLine(argc, argv, args);
    if (error.isEmpty())
        error = kestrum::render::parseArguments(args, options, showHelp);
    if (error.isNotEmpty())
    {
        std::fprintf(stderr, "kestrum-render: %s\n", error.toRawUTF8());
        // Exit code 2 marks a command-line mistake, apart from the 1 used when a mode fails.
        return 2;
    }
    if (options.listPresets)
    {
        std::fputs(kestrum::render::listFactoryPresets().toRawUTF8(), stdout);
        return 0;
    }
    if (options.showGui)
    {
        juce::String document;
        // The editor gets an empty document when no preset was asked for.
        if (options.preset.isNotEmpty())
            if (auto e = kestrum::render::resolvePresetDocument(options.preset, document); e.isNotEmpty())
            {
                std::fprintf(stderr, "kestrum-render: %s\n", e.toRawUTF8());
                return 1;
            }
        if (auto e = kestrum::render::showEditorWindow(options, document); e.isNotEmpty())
        {
            std::fprintf(stderr, "kestrum-render: %s\n", e.toRawUTF8());
            return 1;
        }
        return 0;
    }
    // Help is checked after --list-presets and --gui, and parsing stops at -h, so either flag
    // given before -h still takes effect.
    if (showHelp)
    {
        std::fputs(kestrum::render::usageText().toRawUTF8(), stdout);
        return 0;
    }
    if (options.tourDir != juce::File())
        return kestrum::render::runTourCommand(options);

    // The bar is drawn only when stderr is a terminal, so a redirected log gets no carriage-return
    // lines.
    const bool terminal = isatty(fileno(stderr)) != 0;
    int lastShown = -1;
    auto progress = [&](double fraction) {
        if (!terminal)
            return;
        // The bar redraws only when the whole percentage changes; for example, fractions 0.531 and
        // 0.539 both give 53 and draw once.
        const int percent = (int)(fraction * 100.0);
        if (percent == lastShown)
            return;
        lastShown = percent;
        // Integer division: at 53 percent, 53 * 40 / 100 fills 21 of the 40 cells.
        const int width = 40, filled = percent * width / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string((size_t)filled, '#').c_str(),
                     std::string((size_t)(width - filled), '-').c_str(), percent);
        std::fflush(stderr);
    };

    const auto summary = kestrum::render::runRender(options, progress);
    // Ends the bar's line only if a bar was drawn.
    if (terminal && lastShown >= 0)
        std::fputs("\n", stderr);
    if (summary.error.isNotEmpty())
    {
        std::fprintf(stderr, "kestrum-render: %s\n", summary.error.toRawUTF8());
        return 1;
    }
    // The peak uses the same -120 dB floor that LevelFigures uses for digital silence.
    std::printf("wrote %s (%.2f s at %.0f Hz, peak %.1f dBFS)\n", options.output.getFullPathName().toRawUTF8(),
                (double)summary.samples / summary.sampleRate, summary.sampleRate,
                juce::Decibels::gainToDecibels(summary.peak, -120.0f));
    if (options.midiOutput != juce::File())
        std::printf("wrote %s (%d MIDI events)\n", options.midiOutput.getFullPathName().toRawUTF8(), summary.midiEvents);
    if (options.picture != juce::File())
        std::printf("wrote %s\n", options.picture.getFullPathName().toRawUTF8());
    if (options.reportTime)
    {
        const double audioSeconds = (double)summary.samples / summary.sampleRate;
        // The max keeps a CPU time measured as zero from dividing by zero; it gives a very large
        // factor instead.
        std::printf("processBlock: %.3f s CPU for %.2f s of audio, %.0fx real time\n", summary.processCpuSeconds,
                    audioSeconds, audioSeconds / std::max(summary.processCpuSeconds, 1.0e-9));
    }
    return 0;
}
