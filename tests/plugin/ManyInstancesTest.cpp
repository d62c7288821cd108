// Many instances in one host process: each on its own audio thread with its own preset, while
// their editors' page logic opens and closes on the message thread. Instances share no mutable
// state, so each one's output must be bit for bit what it produces alone.
#include "ProcessorFixture.h"
#include "editor/PageEventHandlers.h"
#include "editor/PagePublisher.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <memory>
#include <random>
#include <thread>

using namespace kestrum::test;

namespace
{

constexpr int kInstances = 32;
constexpr int kBlockSize = 512;
constexpr int kBlocks = 60;
constexpr double kSampleRate = 48000.0;

class NoEditorActions : public kestrum::EditorActions
{
public:
    void applyUiScale(float) override {}
    void scheduleFullStatePush(int) override {}
    void exportEnvelopeMidi(int) override {}
};

// The editor's page logic without its web view.
struct PageLogic
{
    explicit PageLogic(KestrumAudioProcessor& p)
        : publisher(p, [this](const juce::Identifier&, const juce::var&) { ++emitted; }),
          handlers(p, publisher, actions)
    {
    }
    int emitted = 0;
    kestrum::PagePublisher publisher;
    NoEditorActions actions;
    kestrum::PageEventHandlers handlers;
};

// One instance set up the same way whether it runs alone or among the others.
std::unique_ptr<KestrumAudioProcessor> makeInstance(int index, const juce::Array<KestrumAudioProcessor::PresetInfo>& factory,
                                                    TestPlayHead& head)
{
    auto p = std::make_unique<KestrumAudioProcessor>();
    EXPECT_TRUE(p->loadPreset(factory[index % factory.size()].id).ok);
    // Past the catalogue's end, the same presets at another mix so every instance differs.
    if (index >= factory.size())
        setRaw(*p, "mix", 0.3f + 0.02f * (float)index);
    auto& engine = p->getEngine();
    engine.setRandomSeeds(1000 + index, 2000 + index);
    engine.envelopeProcessor.setRandomSeed(3000 + index);
    p->setPlayHead(&head);
    p->setRateAndBufferSizeDetails(kSampleRate, kBlockSize);
    p->prepareToPlay(kSampleRate, kBlockSize);
    return p;
}

std::vector<float> render(KestrumAudioProcessor& p)
{
    std::vector<float> out;
    out.reserve((size_t)(2 * kBlockSize * kBlocks));
    juce::AudioBuffer<float> buffer(2, kBlockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < kBlocks; ++block)
    {
        fillTestSignal(buffer, block * kBlockSize);
        midi.clear();
        p.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.insert(out.end(), buffer.getReadPointer(ch), buffer.getReadPointer(ch) + kBlockSize);
    }
    return out;
}

} // namespace

TEST(ManyInstances, ThirtyTwoInstancesOnTheirOwnThreadsSoundAsTheyDoAlone)
{
    juce::Array<KestrumAudioProcessor::PresetInfo> factory;
    {
        KestrumAudioProcessor lister;
        for (const auto& info : lister.getPresetList())
            if (info.source == "factory")
                factory.add(info);
    }
    ASSERT_GT(factory.size(), 1);

    TestPlayHead head;
    head.playing = true;
    head.bpm = 124.0;

    std::vector<std::vector<float>> alone;
    for (int i = 0; i < kInstances; ++i)
        alone.push_back(render(*makeInstance(i, factory, head)));

    std::vector<std::unique_ptr<KestrumAudioProcessor>> instances;
    for (int i = 0; i < kInstances; ++i)
        instances.push_back(makeInstance(i, factory, head));

    std::vector<std::vector<float>> together(kInstances);
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kInstances; ++i)
        threads.emplace_back([&, i]
                             {
                                 together[(size_t)i] = render(*instances[(size_t)i]);
                                 finished.fetch_add(1);
                             });

    // Meanwhile the message thread opens, ticks and closes editors on random instances.
    std::mt19937 random(7);
    std::vector<std::unique_ptr<PageLogic>> editors(kInstances);
    int opened = 0;
    while (finished.load() < kInstances)
    {
        const auto i = (size_t)std::uniform_int_distribution<int>(0, kInstances - 1)(random);
        if (editors[i] == nullptr)
        {
            editors[i] = std::make_unique<PageLogic>(*instances[i]);
            editors[i]->handlers.dispatch("fullStateRequest", juce::var(new juce::DynamicObject()));
            ++opened;
        }
        else if (std::uniform_int_distribution<int>(0, 2)(random) == 0)
            editors[i].reset();
        for (auto& e : editors)
            if (e != nullptr)
                e->publisher.tick(e->handlers.getVisibleEnvInstance());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (auto& t : threads)
        t.join();
    editors.clear();

    EXPECT_GT(opened, 0);
    EXPECT_NE(alone[0], alone[1]) << "the presets should sound different";
    for (int i = 0; i < kInstances; ++i)
    {
        ASSERT_EQ(together[(size_t)i].size(), alone[(size_t)i].size());
        EXPECT_TRUE(together[(size_t)i] == alone[(size_t)i])
            << "instance " << i << " (" << factory[i % factory.size()].id << ") sounds different among others";
    }
    for (auto& p : instances)
        p->setPlayHead(nullptr);
}

// The heap one instance holds once prepared for the largest rate and block size a host uses.
TEST(ManyInstances, MemoryOfOneInstanceAt192kHz)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers keep their own heap";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizers keep their own heap";
#endif
#endif
    // Large blocks come from mmap and count in hblkhd, not in uordblks.
    const auto heapInUse = [] { const auto m = mallinfo2(); return m.uordblks + m.hblkhd; };
    const auto before = heapInUse();
    auto p = std::make_unique<KestrumAudioProcessor>();
    p->setRateAndBufferSizeDetails(192000.0, 8192);
    p->prepareToPlay(192000.0, 8192);
    const auto bytes = (double)(heapInUse() - before);
    std::printf("one instance at 192 kHz: %.1f MB on the heap\n", bytes / (1024.0 * 1024.0));
    RecordProperty("instanceBytesAt192kHz", juce::String((juce::int64)bytes).toStdString());
    // A host opens dozens; far more than this would be a buffer sized by mistake.
    EXPECT_LT(bytes, 64.0 * 1024 * 1024);
}
