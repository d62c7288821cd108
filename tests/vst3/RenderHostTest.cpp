// Runs the kestrum-render binary as a user would and checks what it leaves behind.
#include "RenderJob.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{

// exitCode stays -1 when the process could not be started. output holds stdout and stderr
// together, as one text.
struct RunResult
{
    int exitCode = -1;
    juce::String output;
};

// Runs the binary whose path is compiled in as KESTRUM_RENDER_BINARY, with the given arguments
// after it.
RunResult runRender(const juce::StringArray& args)
{
    juce::StringArray command;
    command.add(KESTRUM_RENDER_BINARY);
    command.addArray(args);
    juce::ChildProcess process;
    RunResult r;
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return r;
    // Reads until the child closes its output, then waits at most 120000 ms (two minutes) before
    // taking the exit code.
    r.output = process.readAllProcessOutput();
    process.waitForProcessToFinish(120000);
    r.exitCode = (int)process.getExitCode();
    return r;
}

} // namespace

TEST(RenderHost, RendersTheDemoToA24BitWavAndWritesMidi)
{
    juce::TemporaryFile wav(".wav"), mid(".mid");
    // Combines a tempo, two parameter overrides, a MIDI output file and --time in one run, so they
    // must all be accepted together.
    const auto r = runRender({"--out", wav.getFile().getFullPathName(), "--bpm", "140", "--param", "mix=0.4",
                              "--param", "envExternalOut=1", "--midi-out", mid.getFile().getFullPathName(),
                              "--time"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.output.contains("wrote"));
    // --time: the processor's CPU time and the real-time factor it gives.
    const auto timing = r.output.fromFirstOccurrenceOf("processBlock: ", false, false);
    EXPECT_GT(timing.getDoubleValue(), 0.0) << r.output;
    EXPECT_GT(timing.fromFirstOccurrenceOf("audio, ", false, false).getIntValue(), 1) << r.output;
    EXPECT_TRUE(timing.upToFirstOccurrenceOf("\n", false, false).endsWith("x real time")) << r.output;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(wav.getFile()));
    ASSERT_NE(reader, nullptr);
    // The output is expected to be 24-bit stereo at 48 kHz, and longer than 48000 samples, i.e.
    // more than one second.
    EXPECT_EQ(reader->bitsPerSample, 24u);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_EQ(reader->sampleRate, 48000.0);
    EXPECT_GT(reader->lengthInSamples, 48000);
    juce::Range<float> levels[2];
    // readMaxLevels fills one range per channel; only the left channel's maximum is checked
    // against 0.05.
    reader->readMaxLevels(0, reader->lengthInSamples, levels, 2);
    EXPECT_GT(levels[0].getEnd(), 0.05f) << "the demo must not be silent";

    juce::FileInputStream in(mid.getFile());
    juce::MidiFile midi;
    ASSERT_TRUE(midi.readFrom(in));
    EXPECT_EQ(midi.getNumTracks(), 1);
}

TEST(RenderHost, ListsAndLoadsFactoryPresets)
{
    const auto list = runRender({"--list-presets"});
    ASSERT_EQ(list.exitCode, 0);
    EXPECT_TRUE(list.output.contains("factory:init"));
    EXPECT_TRUE(list.output.contains("factory:kestrum-showcase"));

    // A preset document reaches the plug-in: a file that sets mix to 0 renders exactly like --param mix=0.
    juce::TemporaryFile presetFile(".xml"), viaPreset(".wav"), viaParam(".wav"), plain(".wav"), factory(".wav");
    // The preset sets only mix, so any difference from the --param render would come from how the
    // preset is loaded.
    presetFile.getFile().replaceWithText(R"(<Parameters><PARAM id="mix" value="0"/></Parameters>)");
    // Appends the output path, runs the host and returns the written file's bytes. The comparisons
    // below are byte for byte, so equal settings must give identical files.
    auto render = [](juce::StringArray args, const juce::File& out) {
        args.add("--out");
        args.add(out.getFullPathName());
        const auto r = runRender(args);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        juce::MemoryBlock data;
        out.loadFileAsData(data);
        return data;
    };
    const auto a = render({"--preset", presetFile.getFile().getFullPathName()}, viaPreset.getFile());
    const auto b = render({"--param", "mix=0"}, viaParam.getFile());
    const auto c = render({}, plain.getFile());
    const auto d = render({"--preset", "factory:gentle-glue"}, factory.getFile());
    // a equal to b but different from c shows the preset took effect: the default render does not
    // match mix=0.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(c, d) << "a factory preset changes the sound";
}

TEST(RenderHost, BadInputFailsWithOneLineAndLeavesNoFile)
{
    // createTempFile yields an unused name, which is then made into a directory holding every file
    // of this test.
    const auto dir = juce::File::createTempFile("kestrum-render-test");
    ASSERT_TRUE(dir.createDirectory());
    const auto out = dir.getChildFile("out.wav");
    const auto garbage = dir.getChildFile("garbage.wav");
    garbage.replaceWithText("not audio");
    const auto damaged = dir.getChildFile("damaged.xml");
    const char damagedText[] = "<Parameters mix=\"0.1\"/>\xe2\x82";
    // sizeof - 1 drops the literal's terminating zero, so the file ends on the two raw bytes after
    // the XML.
    damaged.replaceWithData(damagedText, sizeof(damagedText) - 1);

    const struct
    {
        juce::StringArray args;
        const char* expected;
    } cases[] = {
        {{"--param", "noSuchParam=1"}, "unknown parameter: noSuchParam"},
        {{"--param", "mix=loud"}, "is not a number"},
        {{dir.getChildFile("missing.wav").getFullPathName()}, "input file not found"},
        {{garbage.getFullPathName()}, "cannot read audio"},
        {{"--plugin", dir.getChildFile("None.vst3").getFullPathName()}, "plug-in not found"},
        {{"--block", "0"}, "--block needs"},
        {{"--frobnicate"}, "unknown option"},
        {{"--preset", "factory:no-such-preset"}, "factory preset not found"},
        {{"--preset", "user:../../etc/x"}, "invalid user preset name"},
        {{"--preset", garbage.getFullPathName()}, "not a Kestrum state document"},
        {{"--preset", damaged.getFullPathName()}, "not UTF-8"},
    };
    // Every case writes to the same out path, so the existence check shows that no failing run
    // leaves even a partial file behind.
    for (const auto& c : cases)
    {
        auto args = c.args;
        args.add("--out");
        args.add(out.getFullPathName());
        const auto r = runRender(args);
        EXPECT_NE(r.exitCode, 0) << c.expected;
        EXPECT_TRUE(r.output.contains(c.expected)) << r.output;
        // After trimming, the output must contain no newline: the error is exactly one line.
        EXPECT_EQ(r.output.trim().indexOfChar('\n'), -1) << "one line: " << r.output;
        EXPECT_FALSE(out.exists()) << c.expected;
    }

    // An unwritable output folder fails too.
    const auto r = runRender({"--out", dir.getChildFile("no/such/dir/out.wav").getFullPathName()});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.output.contains("cannot write")) << r.output;
    dir.deleteRecursively();
}

// A file name in another encoding reaches the program as bytes that are not UTF-8; the framework's
// strings would read past their end, so the command line refuses them.
TEST(RenderHost, ArgumentsThatAreNotUtf8AreRefused)
{
    const char* valid[] = {"kestrum-render", "--out", "caf\xc3\xa9.wav"};
    juce::StringArray args;
    // An empty return means success. The program name is not copied into args, so three argv
    // entries give two arguments.
    EXPECT_EQ(kestrum::render::readCommandLine(3, valid, args), "");
    ASSERT_EQ(args.size(), 2);
    EXPECT_EQ(args[1], juce::String::fromUTF8("caf\xc3\xa9.wav"));

    // Each byte string must be refused, and the message numbers the argument by its argv position,
    // 2.
    for (const char* bad : {"caf\xe9.wav", "\xf0", "a\xf0\x9f"})
    {
        const char* argv[] = {"kestrum-render", "--out", bad};
        juce::StringArray refused;
        EXPECT_EQ(kestrum::render::readCommandLine(3, argv, refused), "argument 2 is not valid UTF-8") << bad;
    }
}
