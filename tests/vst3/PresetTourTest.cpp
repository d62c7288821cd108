// The --tour command end to end: files, the page in Chromium, and failures that leave nothing behind.
#include "PresetTour.h"
#include "RenderPicture.h"
#include "RenderProcess.h"

#include <gtest/gtest.h>

using namespace kestrum::render;
using kestrum::test::openAudio;
using kestrum::test::runProgram;
using kestrum::test::runRenderHost;
using kestrum::test::writeTestWav;

namespace
{

// Each test gets its own fresh temporary folder, which is removed with all its contents when the
// test ends.
struct TempDir
{
    juce::File dir = juce::File::createTempFile("kestrum-tour-test");
    TempDir() { dir.createDirectory(); }
    ~TempDir() { dir.deleteRecursively(); }
};

// A short mono input at 44.1 kHz: a tone with a decaying noise burst on every beat.
juce::AudioBuffer<float> shortInput(double rate, double seconds)
{
    // The sample count truncates: at 44100 Hz for 1.5 s that is 66150 samples, the length every
    // render must keep.
    juce::AudioBuffer<float> audio(1, (int)(rate * seconds));
    // A fixed seed gives the same noise on every run.
    juce::Random random(7);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const double t = i / rate;
        // Position within a 0.5 s beat, 120 per minute; the burst decays as exp(-30 t), to about
        // 5% after 0.1 s.
        const double beat = std::fmod(t, 0.5);
        audio.setSample(0, i,
                        0.3f * (float)std::sin(juce::MathConstants<double>::twoPi * 330.0 * t) +
                            0.4f * (random.nextFloat() * 2.0f - 1.0f) * (float)std::exp(-beat * 30.0));
    }
    return audio;
}

// Everything under a folder, hidden files included, with sizes.
juce::String listing(const juce::File& dir)
{
    juce::StringArray names;
    // Recursive, with folders marked by a slash and files by =size, then sorted, so two listings
    // match only when the same tree holds files of the same sizes.
    for (const auto& f : dir.findChildFiles(juce::File::findFilesAndDirectories, true, "*"))
        names.add(f.getRelativePathFrom(dir) + (f.isDirectory() ? "/" : "=" + juce::String(f.getSize())));
    names.sort(false);
    return names.joinIntoString(" ");
}

juce::var catalogue()
{
    return factoryCatalogue();
}

} // namespace

// Renders a tour into a folder left by an earlier tour, then checks the files on disk and what the
// page does with them.
TEST(PresetTour, ShortInputGivesEveryPresetAPlayerAndAPicture)
{
    TempDir temp;
    const auto input = temp.dir.getChildFile("loop.wav");
    const double rate = 44100.0;
    const auto audio = shortInput(rate, 1.5);
    ASSERT_TRUE(writeTestWav(input, audio, rate));

    // An earlier tour's folder: its files are replaced, anything else stays as it was.
    const auto dir = temp.dir.getChildFile("tour");
    ASSERT_TRUE(dir.createDirectory());
    // notes.txt is not a tour file, so it must come through unchanged.
    dir.getChildFile("notes.txt").replaceWithText("keep me");
    dir.getChildFile("03-bass-weight.wav").replaceWithText("an old render");
    dir.getChildFile(".kestrum-tour-0123").createDirectory(); // left by a killed tour

    const auto r = runRenderHost({"--tour", dir.getFullPathName(), input.getFullPathName(), "--bpm", "100"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The summary line must report the whole catalogue of 25.
    EXPECT_TRUE(r.output.contains("25 presets")) << r.output;
    EXPECT_EQ(dir.getChildFile("notes.txt").loadFileAsString(), "keep me");
    EXPECT_FALSE(dir.getChildFile(".kestrum-tour-0123").exists());

    const auto presets = catalogue();
    ASSERT_EQ(presets.size(), 25);
    // The folder must hold exactly these names: the dry input, the page, the kept notes and, for
    // each preset, a two-digit number from 01 plus its id, so the third preset gives 03-<id>.wav
    // and 03-<id>.png; any other file, the old 03 render included unless its name is one of these,
    // fails the comparison.
    juce::StringArray expected{"00-dry.wav", "index.html", "notes.txt"};
    for (int i = 0; i < presets.size(); ++i)
    {
        const auto stem = juce::String(i + 1).paddedLeft('0', 2) + "-" + presets[i]["id"].toString();
        expected.add(stem + ".wav");
        expected.add(stem + ".png");
    }
    expected.sort(false);
    juce::StringArray found;
    // Not recursive, but hidden entries are listed too, so a leftover work folder would also fail
    // the match.
    for (const auto& f : dir.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        found.add(f.getFileName());
    found.sort(false);
    EXPECT_EQ(found.joinIntoString(" "), expected.joinIntoString(" "));

    for (const auto& name : expected)
    {
        const auto file = dir.getChildFile(name);
        if (name.endsWith(".wav"))
        {
            const auto reader = openAudio(file);
            ASSERT_NE(reader, nullptr) << name;
            // A mono input renders to stereo at the input's rate and exact length.
            EXPECT_EQ(reader->sampleRate, rate) << name;
            EXPECT_EQ(reader->numChannels, 2u) << name;
            EXPECT_EQ(reader->lengthInSamples, audio.getNumSamples()) << name;
        }
        else if (name.endsWith(".png"))
        {
            const auto image = juce::ImageFileFormat::loadFrom(file);
            EXPECT_TRUE(image.isValid()) << name;
            EXPECT_EQ(image.getWidth(), kPictureWidth) << name;
            EXPECT_EQ(image.getHeight(), kPictureHeight) << name;
        }
    }

    // The page in Chromium, opened from disk as a producer would.
    const auto check = runProgram(
        {KESTRUM_NODE_ENV, "node", KESTRUM_TOUR_PAGE_CHECK, dir.getFullPathName(), KESTRUM_WEBUI_DIR}, 180000);
    // The checker opens the tour page in the browser and prints one JSON object describing what it
    // saw.
    ASSERT_EQ(check.exitCode, 0) << check.output;
    const auto page = juce::JSON::parse(check.output);
    ASSERT_TRUE(page.isObject()) << check.output;
    EXPECT_EQ(page["errors"].size(), 0) << check.output;

    // Expected section order: the dry input first, then each category in the order the catalogue
    // first uses it.
    juce::StringArray categories{"Dry input"}, names;
    for (int i = 0; i < presets.size(); ++i)
    {
        categories.addIfNotAlreadyThere(presets[i]["category"].toString());
        // Each shown preset is its two-digit number followed directly by its name, with no
        // separator.
        names.add(juce::String(i + 1).paddedLeft('0', 2) + presets[i]["name"].toString());
    }
    juce::StringArray sections, shown;
    for (const auto& s : *page["sections"].getArray())
        sections.add(s.toString());
    for (const auto& s : *page["presets"].getArray())
        shown.add(s.toString());
    EXPECT_EQ(sections.joinIntoString("|"), categories.joinIntoString("|")) << "grouped in catalogue order";
    EXPECT_EQ(shown.joinIntoString("|"), names.joinIntoString("|"));

    ASSERT_EQ(page["audio"].size(), 26) << "the dry input and every preset";
    EXPECT_EQ(page["audio"][0]["src"].toString(), "00-dry.wav");
    for (const auto& a : *page["audio"].getArray())
    {
        // Each of the 26 players must have loaded far enough to play, without a media error, and
        // last 1.5 s within 10 ms.
        EXPECT_EQ(a["ready"].toString(), "canplay") << a["src"].toString();
        EXPECT_EQ((int)a["error"], 0) << a["src"].toString();
        EXPECT_NEAR((double)a["duration"], 1.5, 0.01) << a["src"].toString();
    }
    ASSERT_EQ(page["played"].size(), 26);
    for (const auto& p : *page["played"].getArray())
    {
        EXPECT_FALSE((bool)p["paused"]) << p["src"].toString();
        EXPECT_GT((double)p["time"], 0.0) << p["src"].toString();
        // At each recorded play, no other player may be running.
        EXPECT_EQ((int)p["othersPlaying"], 0) << "one player at a time";
    }
    ASSERT_EQ(page["images"].size(), 25);
    for (const auto& img : *page["images"].getArray())
    {
        EXPECT_EQ((int)img["width"], kPictureWidth) << img["src"].toString();
        EXPECT_EQ((int)img["height"], kPictureHeight) << img["src"].toString();
    }
    // Every request the page made must start with the folder's file URL plus a slash, so nothing
    // loads from outside the tour folder.
    const auto folder = juce::URL(dir).toString(false);
    ASSERT_GT(page["requests"].size(), 0);
    for (const auto& url : *page["requests"].getArray())
        EXPECT_TRUE(url.toString().startsWith(folder + "/"))
            << "request outside the tour: " << url.toString();
}

TEST(PresetTour, BadInputFailsWithOneLineAndLeavesNoFiles)
{
    TempDir temp;
    const auto input = temp.dir.getChildFile("in.wav");
    ASSERT_TRUE(writeTestWav(input, shortInput(48000.0, 0.5), 48000.0));
    const auto garbage = temp.dir.getChildFile("garbage.wav");
    garbage.replaceWithText("not audio");
    const auto aFile = temp.dir.getChildFile("a-file");
    aFile.replaceWithText("x");
    const auto existing = temp.dir.getChildFile("existing");
    existing.createDirectory();
    existing.getChildFile("01-init.wav").replaceWithText("an old render");
    const auto fresh = temp.dir.getChildFile("fresh");

    // Each case gives the extra arguments, the tour folder and text that the single error line
    // must contain.
    const struct
    {
        juce::StringArray args;
        juce::File tour;
        const char* expected;
    } cases[] = {
        {{temp.dir.getChildFile("missing.wav").getFullPathName()}, fresh, "input file not found"},
        {{garbage.getFullPathName()}, fresh, "cannot read audio"},
        {{input.getFullPathName()}, temp.dir.getChildFile("no/such/folder"), "does not exist"},
        {{input.getFullPathName()}, aFile, "not a folder"},
        {{input.getFullPathName(), "--preset", "factory:init"}, fresh, "cannot be combined with --preset"},
        {{input.getFullPathName(), "-o", "x.wav"}, fresh, "cannot be combined with -o"},
        {{input.getFullPathName(), "--time"}, fresh, "cannot be combined with --time"},
        // Fails once the folder and its hidden work folder exist: both must go again.
        {{input.getFullPathName(), "--plugin", temp.dir.getChildFile("None.vst3").getFullPathName()},
         fresh,
         "plug-in not found"},
        {{input.getFullPathName(), "--plugin", temp.dir.getChildFile("None.vst3").getFullPathName()},
         existing,
         "plug-in not found"},
        {{temp.dir.getChildFile("missing.wav").getFullPathName()}, existing, "input file not found"},
    };
    for (const auto& c : cases)
    {
        // The whole temporary folder is listed before and after, so a case passes only if it
        // leaves no new folder, fresh or a hidden work folder included, and changes no file.
        const auto before = listing(temp.dir);
        auto args = c.args;
        args.addArray({"--tour", c.tour.getFullPathName()});
        const auto r = runRenderHost(args);
        EXPECT_NE(r.exitCode, 0) << c.expected;
        EXPECT_TRUE(r.output.contains(c.expected)) << r.output;
        // After trimming, the output may hold no newline, which means exactly one line.
        EXPECT_EQ(r.output.trim().indexOfChar('\n'), -1) << "one line: " << r.output;
        EXPECT_EQ(listing(temp.dir), before) << c.expected;
    }
}

// Runs the tour in this process rather than through the render host, so it can be cancelled
// partway through.
TEST(PresetTour, InterruptedTourLeavesTheFolderAsItWas)
{
    TempDir temp;
    const auto input = temp.dir.getChildFile("in.wav");
    ASSERT_TRUE(writeTestWav(input, shortInput(48000.0, 0.5), 48000.0));
    const auto dir = temp.dir.getChildFile("tour");
    dir.createDirectory();
    dir.getChildFile("01-init.wav").replaceWithText("an old render");
    const auto before = listing(dir);

    RenderOptions options;
    options.plugin = juce::File(KESTRUM_TEST_BUNDLE);
    options.input = input;
    options.tourDir = dir;
    // Handed to runTour; the progress callback below sets it once a third distinct preset name has
    // been reported.
    std::atomic<bool> cancel{false};
    juce::StringArray seen;
    const auto summary = runTour(
        options,
        [&](double, const juce::String& name)
        {
            seen.addIfNotAlreadyThere(name);
            if (seen.size() == 3)
                cancel = true;
        },
        &cancel);
    // The interrupted tour must report this error and leave the folder, with its old render, as it
    // was.
    EXPECT_EQ(summary.error, "interrupted; nothing written");
    EXPECT_EQ(listing(dir), before);
}
