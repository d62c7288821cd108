/*
 * Builds a listening tour: the dry input is rendered through each factory catalogue entry, and the
 * results are written as WAVs, PNGs and an index.html. All output goes into a hidden staging
 * folder inside the target folder and is moved in only at the end. runTour does the work and
 * reports progress per preset. runTourCommand wraps it with a SIGINT handler, a terminal progress
 * bar and exit codes. The interrupted flag is shared between the signal handler and runTour's
 * cancel check. Every error leaves through the fail lambda, which deletes the staging folder and,
 * if this run created the target folder, that folder too.
 */
#include "PresetTour.h"

#include "RenderPicture.h"
#include "TourPage.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace kestrum::render
{

namespace
{

// The leading dot hides the staging folder, and the fixed prefix lets a later run find and delete
// leftovers.
const juce::String stagingPrefix = ".kestrum-tour-";

// Moves the finished files into the tour folder, index.html last so the page never names a missing file.
juce::String commit(const juce::File& staging, const juce::File& dir)
{
    auto files = staging.findChildFiles(juce::File::findFiles, false);
    // The comparator puts a file before another only when the second is index.html and the first
    // is not. The stable sort keeps the other files in their listed order.
    std::stable_sort(files.begin(), files.end(),
                     [](const juce::File& a, const juce::File& b)
                     { return a.getFileName() != "index.html" && b.getFileName() == "index.html"; });
    for (const auto& f : files)
    {
        const auto target = dir.getChildFile(f.getFileName());
        // Stops at the first file that cannot be moved. A folder with the same name as a file
        // counts as a failure rather than being replaced.
        if (target.isDirectory() || !f.moveFileTo(target))
            return "cannot replace " + target.getFullPathName();
    }
    return {};
}

} // namespace

TourSummary runTour(const RenderOptions& options, const TourProgress& progress,
                    const std::atomic<bool>* cancel)
{
    TourSummary summary;
    const auto dir = options.tourDir;

    juce::AudioBuffer<float> dry;
    double sampleRate = 0;
    // The input is loaded before any folder is touched, so a bad input leaves the filesystem as it
    // was.
    if (auto e = loadInputAudio(options, dry, sampleRate); e.isNotEmpty())
    {
        summary.error = e;
        return summary;
    }
    const auto catalogue = factoryCatalogue();
    const auto* presets = catalogue.getArray();
    if (presets == nullptr || presets->isEmpty())
    {
        summary.error = "the factory catalogue is empty";
        return summary;
    }

    if (dir.existsAsFile())
    {
        summary.error = "not a folder: " + dir.getFullPathName();
        return summary;
    }
    bool created = false;
    // Only one level is created, so the parent folder must already exist.
    if (!dir.isDirectory())
    {
        if (!dir.getParentDirectory().isDirectory())
        {
            summary.error = "cannot create " + dir.getFullPathName() + ": folder " +
                            dir.getParentDirectory().getFullPathName() + " does not exist";
            return summary;
        }
        if (!dir.createDirectory())
        {
            summary.error = "cannot create " + dir.getFullPathName();
            return summary;
        }
        // Remembered so that fail removes only a folder this run made.
        created = true;
    }
    // Leftovers of a tour that was killed before it could clean up.
    for (const auto& old : dir.findChildFiles(juce::File::findDirectories, false, stagingPrefix + "*"))
        old.deleteRecursively();

    // Staging gets a random 64-bit suffix written in hex.
    const auto staging = dir.getChildFile(
        stagingPrefix + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
    // Deleting staging first leaves a newly created target folder empty, so deleteFile can remove
    // it.
    auto fail = [&](const juce::String& error)
    {
        staging.deleteRecursively();
        if (created)
            dir.deleteFile(); // only removes it while empty
        summary.error = error;
        return summary;
    };
    // An unwritable folder is caught here, before any rendering time is spent.
    if (!staging.createDirectory() || !dir.hasWriteAccess())
        return fail("cannot write to " + dir.getFullPathName());

    TourHeader header;
    header.inputName =
        options.input == juce::File() ? juce::String("demo loop") : options.input.getFileName();
    header.subtitle = renderSubtitle(options, dry, sampleRate);
    header.dryWavFile = "00-dry.wav";
    header.dryLevels = measureLevels(dry, sampleRate);
    header.created = juce::Time::getCurrentTime().formatted("%Y-%m-%d %H:%M");
    if (auto e = writeWav(staging.getChildFile(header.dryWavFile), dry, sampleRate); e.isNotEmpty())
        return fail(e);

    // Progress is (i + f) / count; with 10 presets, preset index 3 half done reports 0.35.
    const int count = presets->size();
    std::vector<TourEntry> entries;
    for (int i = 0; i < count; ++i)
    {
        // Cancellation is polled once per preset, so an interrupt takes effect when the current
        // preset finishes.
        if (cancel != nullptr && cancel->load())
            return fail("interrupted; nothing written");
        const auto& p = presets->getReference(i);
        TourEntry entry;
        entry.id = p["id"].toString();
        entry.name = p["name"].toString();
        entry.category = p["category"].toString();
        entry.description = p["description"].toString();
        // The stem is a 1-based number padded to two digits plus a file-name-safe id, for example
        // "01-<id>", which keeps the files sorted in catalogue order.
        const auto stem =
            juce::String(i + 1).paddedLeft('0', 2) + "-" + juce::File::createLegalFileName(entry.id);
        entry.wavFile = stem + ".wav";
        entry.pngFile = stem + ".png";

        auto report = [&](double f)
        {
            if (progress)
                progress(((double)i + f) / count, entry.name);
        };
        report(0.0);
        // An entry with no xml renders the default state.
        const auto document =
            p["xml"].toString().isNotEmpty() ? p["xml"].toString() : juce::String("<Parameters/>");
        // Each preset gets a freshly loaded plug-in instance from renderThroughPlugin.
        auto rendered = renderThroughPlugin(options, dry, sampleRate, document, report);
        if (rendered.error.isNotEmpty())
            return fail(entry.name + ": " + rendered.error);
        entry.levels = measureLevels(rendered.audio, sampleRate);
        if (auto e = writeWav(staging.getChildFile(entry.wavFile), rendered.audio, sampleRate);
            e.isNotEmpty())
            return fail(e);

        PictureData picture;
        picture.input = &dry;
        picture.output = &rendered.audio;
        picture.sampleRate = sampleRate;
        picture.bpm = options.bpm;
        // Step lanes are drawn only when the plug-in's state could be read back.
        if (rendered.state != nullptr)
            picture.lanes = computeStepLanes(*rendered.state, {options.bpm, sampleRate, dry.getNumSamples(),
                                                               options.blockSize, options.playing});
        picture.title = entry.name;
        picture.subtitle = entry.category + "  \xc2\xb7  " + header.subtitle;
        picture.inputLevels = header.dryLevels;
        picture.outputLevels = entry.levels;
        if (auto e = writePng(drawRenderPicture(picture), staging.getChildFile(entry.pngFile));
            e.isNotEmpty())
            return fail(e);
        entries.push_back(std::move(entry));
    }

    // index.html is written only after every entry has succeeded, and commit then moves it in
    // last.
    if (!staging.getChildFile("index.html")
             .replaceWithText(makeTourPage(header, entries), false, false, "\n"))
        return fail("cannot write " + staging.getChildFile("index.html").getFullPathName());
    if (auto e = commit(staging, dir); e.isNotEmpty())
        return fail(e);
    staging.deleteRecursively();
    // The final report carries an empty preset name.
    if (progress)
        progress(1.0, {});
    summary.presets = (int)entries.size();
    summary.index = dir.getChildFile("index.html");
    return summary;
}

namespace
{

// Only an atomic store happens inside the signal handler, and runTour reads the flag between
// presets.
std::atomic<bool> interrupted{false};

void onInterrupt(int)
{
    interrupted.store(true);
}

} // namespace

int runTourCommand(const RenderOptions& options)
{
    const bool terminal = isatty(fileno(stderr)) != 0;
    // The previous SIGINT handler is kept and restored once the tour returns.
    auto previous = std::signal(SIGINT, onInterrupt);
    int lastShown = -1;
    juce::String lastName;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto progress = [&](double fraction, const juce::String& name)
    {
        if (!terminal)
            return;
        const int percent = (int)(fraction * 100.0);
        // Redraws when either the percentage or the preset name changes.
        if (percent == lastShown && name == lastName)
            return;
        lastShown = percent;
        lastName = name;
        // The name is padded to 28 columns so that a shorter name overwrites the tail of a longer
        // one.
        const int width = 30, filled = percent * width / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%  %-28s", std::string((size_t)filled, '#').c_str(),
                     std::string((size_t)(width - filled), '-').c_str(), percent, name.toRawUTF8());
        std::fflush(stderr);
    };
    const auto summary = runTour(options, progress, &interrupted);
    std::signal(SIGINT, previous);
    if (terminal && lastShown >= 0)
        std::fputs("\n", stderr);
    if (summary.error.isNotEmpty())
    {
        std::fprintf(stderr, "kestrum-render: %s\n", summary.error.toRawUTF8());
        // 130 is the shell convention of 128 plus SIGINT for a run stopped by Ctrl-C.
        return interrupted.load() ? 130 : 1;
    }
    std::printf("wrote a tour of %d presets to %s (%.1f s)\n", summary.presets,
                summary.index.getFullPathName().toRawUTF8(),
                (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);
    return 0;
}

} // namespace kestrum::render
