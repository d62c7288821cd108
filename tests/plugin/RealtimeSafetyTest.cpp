// Counts heap allocations and mutex locks made by the audio path. The counters are
// global interposers in this test binary, switched on only around processBlock and
// only on the calling thread, so JUCE's own background threads do not count.
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace
{
thread_local bool counting = false;
std::atomic<int> allocations{0};
std::atomic<int> locks{0};

void* countedAlloc(std::size_t size)
{
    if (counting)
        allocations.fetch_add(1);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (counting)
        allocations.fetch_add(1);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

extern "C" int pthread_mutex_lock(pthread_mutex_t* m)
{
    using Fn = int (*)(pthread_mutex_t*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (counting)
        locks.fetch_add(1);
    return real(m);
}

using namespace kestrum::test;

TEST(RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    // Block sizes from one sample to the largest a host may send, at low and high rates.
    const struct
    {
        double sampleRate;
        int blockSize;
        int blocks;
    } runs[] = {{48000.0, 256, 400}, {22050.0, 1, 3000}, {192000.0, 8192, 12}};

    for (const auto& run : runs)
    {
        KestrumAudioProcessor p;
        TestPlayHead head;
        head.bpm = 128.0;
        p.setPlayHead(&head);
        p.prepareToPlay(run.sampleRate, run.blockSize);

        // Every module on, all sequencers running, envelopes sending controllers.
        const char* on[] = {"seqActive", "driveSeqActive", "freezeSeqActive", "freezeGlobalActive",
                            "resGlobalActive", "resSeqActive", "limiterEnabled", "driveClipActive",
                            "envSeqActive", "envTargetFilterCutoff", "envExternalOut", "envSeqActive2",
                            "envTargetResMix2", "envExternalOut3"};
        for (auto* id : on)
            setRaw(p, id, 1.0f);
        setRaw(p, "envSourceMode2", 1.0f);
        p.getEngine().envelopes[2].mapLearnRequest = true;

        juce::AudioBuffer<float> buffer(2, run.blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize(4096); // the host's buffer; the engine only appends a few controllers
        juce::Random random(42);

        int totalAllocations = 0, totalLocks = 0;
        for (int block = 0; block < run.blocks; ++block)
        {
            if (block % (run.blocks / 8) == 0)
                head.playing = !head.playing;
            if (block % 7 == 0)
            {
                setRaw(p, "filterCutoff", random.nextFloat());
                setRaw(p, "driveAmount", random.nextFloat());
                setRaw(p, "satType", (float)random.nextInt(4));
                setRaw(p, "resType", (float)random.nextInt(6));
                setRaw(p, "resPitch", random.nextFloat());
                setRaw(p, "mix", random.nextFloat());
                setRaw(p, "timeDivision", (float)random.nextInt(15));
                setRaw(p, "limiterType", (float)random.nextInt(2));
                setRaw(p, "freezeGrainSyncMode", (float)random.nextInt(2));
            }
            fillTestSignal(buffer, block * run.blockSize);
            midi.clear();

            allocations = 0;
            locks = 0;
            counting = true;
            p.processBlock(buffer, midi);
            counting = false;
            totalAllocations += allocations.load();
            totalLocks += locks.load();
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_TRUE(std::isfinite(buffer.getMagnitude(ch, 0, run.blockSize)));
        }
        EXPECT_EQ(totalAllocations, 0) << "block size " << run.blockSize;
        EXPECT_EQ(totalLocks, 0) << "block size " << run.blockSize;
        p.setPlayHead(nullptr);
    }
}
