#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main(int argc, char** argv)
{
    // JUCE is initialised once for the whole run, as a host would.
    juce::ScopedJuceInitialiser_GUI juceInit;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
