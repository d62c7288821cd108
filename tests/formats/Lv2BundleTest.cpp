// The built Kestrum.lv2 next to the VST3: Debian's LV2 tools read it, and JUCE's LV2 host finds
// the same parameters, state and sound as its VST3 host does.
#include "PluginHost.h"
#include "RenderProcess.h"

#include <gtest/gtest.h>

using namespace kestrum::render;
using kestrum::test::openAudio;
using kestrum::test::runProgram;
using kestrum::test::runRenderHost;

namespace
{

const juce::String kUri = "https://brakkalabs.example/plugins/kestrum";

std::unique_ptr<juce::AudioPluginInstance> load(const char* bundle)
{
    auto result = loadPlugin(juce::File(bundle), 48000.0, 512);
    EXPECT_EQ(result.error, juce::String()) << bundle;
    return std::move(result.instance);
}

// Our own parameters as the LV2 host shows them: "des:<plug-in URI>:<identifier>".
juce::StringArray lv2ParameterIds(juce::AudioPluginInstance& plugin)
{
    juce::StringArray ids;
    for (auto* p : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
            if (hosted->getParameterID().startsWith("des:" + kUri + ":"))
                ids.add(hosted->getParameterID().fromLastOccurrenceOf(":", false, false));
    return ids;
}

bool toolExists(const juce::String& name)
{
    return runProgram({"sh", "-c", "command -v " + name}).exitCode == 0;
}

struct TempDir
{
    juce::File dir = juce::File::createTempFile("kestrum-formats");
    TempDir() { dir.createDirectory(); }
    ~TempDir() { dir.deleteRecursively(); }
};

} // namespace

TEST(Lv2Bundle, SameIdentityAndParametersAsTheVst3)
{
    auto lv2 = load(KESTRUM_LV2_BUNDLE);
    auto vst3 = load(KESTRUM_VST3_BUNDLE);
    ASSERT_NE(lv2, nullptr);
    ASSERT_NE(vst3, nullptr);

    const auto description = lv2->getPluginDescription();
    EXPECT_EQ(description.pluginFormatName, "LV2");
    EXPECT_EQ(description.fileOrIdentifier, kUri);
    EXPECT_EQ(description.name, "Kestrum");
    EXPECT_EQ(description.manufacturerName, "Brakka Labs");
    EXPECT_FALSE(description.isInstrument);
    EXPECT_TRUE(lv2->acceptsMidi());
    EXPECT_TRUE(lv2->producesMidi());
    EXPECT_EQ(lv2->getMainBusNumInputChannels(), 2);
    EXPECT_EQ(lv2->getMainBusNumOutputChannels(), 2);

    const auto ids = lv2ParameterIds(*lv2);
    EXPECT_EQ(ids.size(), 101);
    for (const auto& id : ids)
    {
        auto* mine = findParameter(*lv2, id);
        auto* theirs = findParameter(*vst3, id);
        ASSERT_NE(mine, nullptr) << id;
        ASSERT_NE(theirs, nullptr) << id << " is not a VST3 parameter";
        EXPECT_EQ(mine->getName(100), theirs->getName(100)) << id;
        EXPECT_NEAR(mine->getValue(), theirs->getValue(), 1e-6f) << id;
        EXPECT_NEAR(mine->getDefaultValue(), theirs->getDefaultValue(), 1e-6f) << id;
        EXPECT_EQ(mine->isDiscrete(), theirs->isDiscrete()) << id;
        if (theirs->isDiscrete())
            EXPECT_EQ(mine->getNumSteps(), theirs->getNumSteps()) << id;
    }
    EXPECT_EQ(findParameter(*lv2, "envSeqSmoothing2"), nullptr);
}

// A project saved by one format's host opens in the other: the block is the same document.
TEST(Lv2Bundle, StateDocumentsMoveBetweenFormats)
{
    auto lv2 = load(KESTRUM_LV2_BUNDLE);
    auto vst3 = load(KESTRUM_VST3_BUNDLE);
    ASSERT_NE(lv2, nullptr);
    ASSERT_NE(vst3, nullptr);

    const std::pair<const char*, float> edits[] = {{"filterCutoff", 0.25f}, {"resType", 4.0f}, {"mix", 0.6f}};
    for (auto [id, raw] : edits)
    {
        auto* p = findParameter(*vst3, id);
        ASSERT_NE(p, nullptr) << id;
        p->setValueNotifyingHost(rawToNormalised(*p, raw));
    }
    auto fromVst3 = readStateDocument(*vst3);
    ASSERT_NE(fromVst3, nullptr);
    ASSERT_EQ(fromVst3->getTagName(), "Parameters") << fromVst3->toString();

    applyStateDocument(*lv2, fromVst3->toString());
    auto inLv2 = readStateDocument(*lv2);
    ASSERT_NE(inLv2, nullptr);
    EXPECT_TRUE(inLv2->isEquivalentTo(fromVst3.get(), false)) << inLv2->toString();
    // The LV2 host learns the plug-in's parameter values from what it reports while it runs.
    lv2->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> silence(2, 512);
    silence.clear();
    juce::MidiBuffer midi;
    lv2->processBlock(silence, midi);
    for (auto [id, raw] : edits)
    {
        auto* p = findParameter(*lv2, id);
        ASSERT_NE(p, nullptr) << id;
        EXPECT_NEAR(p->getValue(), rawToNormalised(*p, raw), 1e-4f) << id;
    }

    // And back: a default instance of the VST3 takes the LV2's state as it is.
    auto fresh = load(KESTRUM_VST3_BUNDLE);
    ASSERT_NE(fresh, nullptr);
    applyStateDocument(*fresh, inLv2->toString());
    auto back = readStateDocument(*fresh);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isEquivalentTo(fromVst3.get(), false));
}

TEST(Lv2Bundle, ListedAndValidatedByLilv)
{
    ASSERT_TRUE(toolExists("lv2info") && toolExists("lv2ls")) << "lilv-utils is missing: run scripts/setup";
    const auto path = "LV2_PATH=" + juce::File(KESTRUM_LV2_BUNDLE).getParentDirectory().getFullPathName();

    const auto listed = runProgram({"env", path, "lv2ls"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.output.trim(), kUri);

    // lv2info reads every file of the bundle; a Turtle mistake or a dangling reference shows up
    // as an error or warning in its output.
    const auto info = runProgram({"env", path, "lv2info", kUri});
    EXPECT_EQ(info.exitCode, 0) << info.output;
    EXPECT_FALSE(info.output.containsIgnoreCase("error")) << info.output;
    EXPECT_FALSE(info.output.containsIgnoreCase("warning")) << info.output;
    EXPECT_TRUE(info.output.contains("Name:              Kestrum")) << info.output;
    EXPECT_TRUE(info.output.contains("Class:             Plugin")) << info.output;
    EXPECT_TRUE(info.output.contains("Author:            Brakka Labs")) << info.output;
    EXPECT_TRUE(info.output.contains("Author Email:      mailto:support@brakkalabs.example")) << info.output;
    EXPECT_TRUE(info.output.contains("Has latency:       yes")) << info.output;
    // lv2info does not print the version; hosts read it from the description.
    EXPECT_TRUE(juce::File(KESTRUM_LV2_BUNDLE)
                    .getChildFile("dsp.ttl")
                    .loadFileAsString()
                    .contains("doap:revision \"1.1.0\""));
    // A stereo input and output, and the event ports that carry MIDI in and out (the LV2 host's
    // acceptsMidi and producesMidi above read their declarations).
    for (auto* symbol : {"audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2", "in", "out"})
        EXPECT_TRUE(info.output.contains(juce::String("Symbol:      ") + symbol + "\n")) << symbol;
}

// The same state through both formats gives the same samples and the same controller messages.
// JUCE's LV2 wrapper prepares the processor when the host creates it, before the host restores
// the state, so the smoothed parameters glide from their defaults for their 20 ms ramp there;
// from then on the formats must agree to the sample.
TEST(Lv2Bundle, RendersTheSameAudioAndMidiAsTheVst3)
{
    struct Case
    {
        juce::StringArray options;
        int blockSize;
        bool sendsControllers;
    };
    const Case cases[] = {
        {{"--preset", "factory:tempo-ice", "--param", "envExternalOut=1"}, 512, true},
        {{"--stopped", "--block", "64", "--bpm", "96", "--param", "resGlobalActive=1", "--param", "resType=2",
          "--param", "resMix=0.6"},
         64,
         false},
    };
    constexpr double sampleRate = 48000.0;
    TempDir temp;
    int n = 0;
    for (const auto& c : cases)
    {
        const auto label = c.options.joinIntoString(" ");
        juce::File wav[2], midi[2];
        const char* bundles[2] = {KESTRUM_VST3_BUNDLE, KESTRUM_LV2_BUNDLE};
        for (int f = 0; f < 2; ++f)
        {
            const auto stem = juce::String(++n);
            wav[f] = temp.dir.getChildFile(stem + ".wav");
            midi[f] = temp.dir.getChildFile(stem + ".mid");
            juce::StringArray args{"--plugin",   bundles[f],
                                   "-o",         wav[f].getFullPathName(),
                                   "--midi-out", midi[f].getFullPathName()};
            args.addArray(c.options);
            const auto run = runRenderHost(args);
            ASSERT_EQ(run.exitCode, 0) << bundles[f] << "\n" << run.output;
        }

        auto a = openAudio(wav[0]);
        auto b = openAudio(wav[1]);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(a->lengthInSamples, b->lengthInSamples) << label;
        ASSERT_EQ(a->numChannels, 2u);
        ASSERT_EQ(b->numChannels, 2u);
        const auto length = (int)a->lengthInSamples;
        juce::AudioBuffer<float> x(2, length), y(2, length);
        a->read(&x, 0, length, 0, true, true);
        b->read(&y, 0, length, 0, true, true);
        const int settled = (int)(0.02 * sampleRate) + c.blockSize;
        ASSERT_GT(length, settled * 4) << label;
        float worst = 0.0f, loudest = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = settled; i < length; ++i)
            {
                worst = std::max(worst, std::abs(x.getSample(ch, i) - y.getSample(ch, i)));
                loudest = std::max(loudest, std::abs(x.getSample(ch, i)));
            }
        EXPECT_GT(loudest, 0.01f) << label;
        EXPECT_EQ(worst, 0.0f) << label;

        juce::MemoryBlock ma, mb;
        ASSERT_TRUE(midi[0].loadFileAsData(ma) && midi[1].loadFileAsData(mb)) << label;
        EXPECT_EQ(ma, mb) << label;
        juce::MidiFile file;
        juce::MemoryInputStream in(ma, false);
        ASSERT_TRUE(file.readFrom(in)) << label;
        int controllers = 0;
        for (int t = 0; t < file.getNumTracks(); ++t)
            for (auto* event : *file.getTrack(t))
                controllers += event->message.isController() ? 1 : 0;
        EXPECT_EQ(controllers > 0, c.sendsControllers)
            << label << ": " << controllers << " controller messages";
    }
}

// An LV2 copy in an LV2 folder hides a bundle with the same URI elsewhere; the render host says so.
TEST(Lv2Bundle, RenderHostNamesTheBundleThatHidesTheOneAskedFor)
{
    TempDir temp;
    const auto home = temp.dir.getChildFile("home");
    const juce::File bundle(KESTRUM_LV2_BUNDLE);
    ASSERT_TRUE(bundle.copyDirectoryTo(home.getChildFile(".lv2/Kestrum.lv2")));
    const auto run =
        runProgram({"env", "HOME=" + home.getFullPathName(), KESTRUM_RENDER_BINARY, "--plugin",
                    bundle.getFullPathName(), "-o", temp.dir.getChildFile("x.wav").getFullPathName()});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.output.trim(), "kestrum-render: another bundle of " + kUri +
                                     " in ~/.lv2, /usr/lib/lv2 or /usr/local/lib/lv2 hides " +
                                     bundle.getFullPathName());
    EXPECT_FALSE(temp.dir.getChildFile("x.wav").exists());
}
