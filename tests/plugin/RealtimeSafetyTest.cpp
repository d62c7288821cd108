// Counts heap allocations and mutex locks made by the audio path, on the calling thread only.
#include "ProcessorFixture.h"
#include "support/RealtimeProbe.h"

#include <gtest/gtest.h>

using namespace kestrum::test;

// Each run builds a new processor with every module and sequencer on. It processes many blocks
// while the transport and parameters change between them. Allocations and locks are counted only
// inside processBlock and must total zero.
TEST(RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    // Block sizes from one sample to the largest a host may send, at low and high rates.
    const struct
    {
        double sampleRate;
        int blockSize;
        // The number of blocks processed in this run.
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
        // Raises the third envelope's learn request so that path also runs under counting.
        p.getEngine().envelopes[2].mapLearnRequest = true;

        juce::AudioBuffer<float> buffer(2, run.blockSize);
        juce::MidiBuffer midi;
        // Reserving space before counting starts means the controllers the engine appends do not
        // make the buffer grow inside processBlock.
        midi.ensureSize(4096); // the host's buffer; the engine only appends a few controllers
        juce::Random random(42);

        int totalAllocations = 0, totalLocks = 0;
        for (int block = 0; block < run.blocks; ++block)
        {
            // Flips the transport eight times per run. For example, 400 blocks flip every 50
            // blocks, while 12 blocks give a step of 1 and flip on every block.
            if (block % (run.blocks / 8) == 0)
                head.playing = !head.playing;
            // Every seventh block, parameters jump to random values outside the counted region.
            // The fixed seed 42 makes each run repeat exactly.
            if (block % 7 == 0)
            {
                setRaw(p, "filterCutoff", random.nextFloat());
                setRaw(p, "driveAmount", random.nextFloat());
                // Choice parameters take whole indices given as raw floats.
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

            // Counts restart for every block, and only work done inside the ScopedCounting scope
            // below is counted.
            realtime::resetCounts();
            {
                realtime::ScopedCounting counting;
                p.processBlock(buffer, midi);
            }
            totalAllocations += realtime::allocations();
            totalLocks += realtime::locks();
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_TRUE(std::isfinite(buffer.getMagnitude(ch, 0, run.blockSize)));
        }
        EXPECT_EQ(totalAllocations, 0) << "block size " << run.blockSize;
        EXPECT_EQ(totalLocks, 0) << "block size " << run.blockSize;
        // Detaches the play head before it goes out of scope with the run.
        p.setPlayHead(nullptr);
    }
}
