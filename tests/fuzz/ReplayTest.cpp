// Runs every fuzz target linked into this binary over its stored seeds and over the inputs that
// once broke it, so the normal build keeps each finding fixed; then fuzzes each briefly from them.
#include "fuzz/FuzzSupport.h"
#include "fuzz/Mutator.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdlib>

namespace
{

// Collects the files directly inside the target's subfolder of the corpus folder, then of the
// regressions folder, without descending further; a target with neither subfolder gets an empty
// list.
std::vector<juce::File> storedInputs(const char* target)
{
    std::vector<juce::File> files;
    for (const auto* folder : {KESTRUM_FUZZ_CORPUS, KESTRUM_FUZZ_REGRESSIONS})
        for (const auto& f : juce::File(folder).getChildFile(target).findChildFiles(juce::File::findFiles, false, "*"))
            files.push_back(f);
    return files;
}

// Returns the fallback when the variable is unset or empty; otherwise atof reads it, so text that
// is not a number gives 0, and KESTRUM_FUZZ_SMOKE_SECONDS=abc leaves a zero budget, no runs and a
// failed check on the run count.
double envNumber(const char* name, double fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != 0 ? std::atof(v) : fallback;
}

// A few seconds of seeded mutations of the stored inputs (KESTRUM_FUZZ_SMOKE_SECONDS, default 3;
// KESTRUM_FUZZ_SMOKE_SEED repeats a run). No sanitizer here: the targets' own checks decide.
class SmokeTest : public testing::Test
{
public:
    explicit SmokeTest(kestrum::fuzz::RegisteredTarget t) : target(t) {}

    void TestBody() override
    {
        // Every stored input is read into memory once, before the timed loop starts.
        std::vector<kestrum::fuzz::Mutator::Bytes> inputs;
        for (const auto& file : storedInputs(target.name))
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE(file.loadFileAsData(bytes)) << file.getFullPathName();
            const auto* d = static_cast<const std::uint8_t*>(bytes.getData());
            inputs.emplace_back(d, d + bytes.getSize());
        }
        ASSERT_FALSE(inputs.empty()) << "no stored inputs for " << target.name;

        const auto seed = (std::uint64_t)envNumber("KESTRUM_FUZZ_SMOKE_SEED", 1);
        const auto budget = std::chrono::duration<double>(envNumber("KESTRUM_FUZZ_SMOKE_SECONDS", 3));
        kestrum::fuzz::Mutator mutator(seed);
        const auto start = std::chrono::steady_clock::now();
        long runs = 0;
        while (std::chrono::steady_clock::now() - start < budget)
        {
            // The base walks the inputs in turn and the partner comes from (runs*7+3) modulo the
            // count: with 4 inputs, run 0 pairs 0 with 3, run 1 pairs 1 with 2, run 2 pairs 2 with
            // 1.
            const auto& base = inputs[(size_t)runs % inputs.size()];
            const auto& other = inputs[(size_t)(runs * 7 + 3) % inputs.size()];
            const auto input = mutator.mutate(base, other);
            // The label carries the 1-based run number and the seed, so a failing mutation can be
            // told apart and reached again with the same seed.
            kestrum::fuzz::setInputName("mutation " + juce::String(runs + 1) + " with KESTRUM_FUZZ_SMOKE_SEED="
                                        + juce::String((juce::int64)seed));
            target.run(input.data(), input.size());
            ++runs;
        }
        kestrum::fuzz::setInputName({});
        // The run count goes into the test's recorded properties, since how many runs fit in the
        // time budget depends on machine speed.
        RecordProperty("runs", (int)runs);
        EXPECT_GT(runs, 0);
    }

private:
    kestrum::fuzz::RegisteredTarget target;
};

class ReplayTest : public testing::Test
{
public:
    explicit ReplayTest(kestrum::fuzz::RegisteredTarget t) : target(t) {}

    // Each stored file runs once with its own path as the input name, corpus files before
    // regression files; an unreadable file stops the test.
    void TestBody() override
    {
        int replayed = 0;
        for (const auto* folder : {KESTRUM_FUZZ_CORPUS, KESTRUM_FUZZ_REGRESSIONS})
        {
            const auto dir = juce::File(folder).getChildFile(target.name);
            for (const auto& file : dir.findChildFiles(juce::File::findFiles, false, "*"))
            {
                juce::MemoryBlock bytes;
                ASSERT_TRUE(file.loadFileAsData(bytes)) << file.getFullPathName();
                kestrum::fuzz::setInputName(file.getFullPathName());
                target.run(static_cast<const std::uint8_t*>(bytes.getData()), bytes.getSize());
                ++replayed;
            }
        }
        kestrum::fuzz::setInputName({});
        EXPECT_GT(replayed, 0) << "no stored inputs for " << target.name;
    }

private:
    kestrum::fuzz::RegisteredTarget target;
};

} // namespace

// Each linked target gets a FuzzReplay test and a FuzzSmoke test, and the replay suite is
// registered first. Each factory lambda keeps its own copy of the target.
int main(int argc, char** argv)
{
    kestrum::fuzz::initialiseOnce();
    testing::InitGoogleTest(&argc, argv);
    for (const auto& target : kestrum::fuzz::registeredTargets())
        testing::RegisterTest("FuzzReplay", target.name, nullptr, nullptr, __FILE__, __LINE__,
                              [target]() -> testing::Test* { return new ReplayTest(target); });
    for (const auto& target : kestrum::fuzz::registeredTargets())
        testing::RegisterTest("FuzzSmoke", target.name, nullptr, nullptr, __FILE__, __LINE__,
                              [target]() -> testing::Test* { return new SmokeTest(target); });
    return RUN_ALL_TESTS();
}
