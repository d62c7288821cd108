#include "EngineFixture.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>

using namespace kestrum;
using namespace kestrum::test;

// Measures the real-time factor of 10 s of stereo audio at 48 kHz, 512-sample blocks, with every
// module on (filter sequencer running, drive, global freeze, resonator) and the limiter on.
// Prints the factor; asserts only a loose floor so that debug/sanitizer builds still pass.
TEST(EnginePerformance, TenSecondsAllModulesOn)
{
    for (int model : {kResModal, kResPlate, kResString, kResSympathetic})
    {
        EngineFixture fx(48000.0);
        fx.set("filterEnabled", 1.0f);
        fx.set("seqActive", 1.0f);
        fx.set("timeDivision", 11.0f);
        fx.set("satEnabled", 1.0f);
        fx.set("driveAmount", 0.6f);
        fx.set("driveSeqActive", 1.0f);
        fx.set("freezeGlobalActive", 1.0f);
        fx.set("freezeGlobalWet", 0.4f);
        fx.set("resGlobalActive", 1.0f);
        fx.set("resType", (float)model);
        fx.set("resMix", 0.5f);
        fx.set("limiterEnabled", 1.0f);
        for (int i = 0; i < 16; ++i)
        {
            fx.engine->filterSequence.cutoff[(size_t)i] = 0.3f + 0.04f * (float)i;
            fx.engine->driveSequence.drive[(size_t)i] = 0.05f * (float)i;
        }
        fx.reprepare(48000.0);
        fx.transport.isPlaying = true;
        const int total = 480000, bs = 512;
        std::vector<float> l((size_t)bs), r((size_t)bs);
        RandomGenerator g(3);
        double seconds = 0.0;
        for (int done = 0; done < total; done += bs)
        {
            for (int i = 0; i < bs; ++i)
            {
                l[(size_t)i] = 0.3f * g.nextBipolar();
                r[(size_t)i] = 0.3f * g.nextBipolar();
            }
            float* ch[2] = {l.data(), r.data()};
            const auto t0 = std::chrono::steady_clock::now();
            fx.engine->process(ch, 2, bs, false, fx.transport, fx.controllers);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        const double factor = 10.0 / seconds;
        std::printf("[perf] resonator model %d: 10 s stereo at 48 kHz in %.3f s, real-time factor %.1fx\n", model,
                    seconds, factor);
        EXPECT_GT(factor, 1.0);
    }
}
