// Runs every fuzz target linked into this binary over its stored seeds and over the inputs that
// once broke it, so the normal build keeps each finding fixed.
#include "fuzz/FuzzSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{

class ReplayTest : public testing::Test
{
public:
    explicit ReplayTest(kestrum::fuzz::RegisteredTarget t) : target(t) {}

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

int main(int argc, char** argv)
{
    kestrum::fuzz::initialiseOnce();
    testing::InitGoogleTest(&argc, argv);
    for (const auto& target : kestrum::fuzz::registeredTargets())
        testing::RegisterTest("FuzzReplay", target.name, nullptr, nullptr, __FILE__, __LINE__,
                              [target]() -> testing::Test* { return new ReplayTest(target); });
    return RUN_ALL_TESTS();
}
