#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // User folders must follow the HOME that each test sets.
    unsetenv("XDG_CONFIG_HOME");
    juce::ScopedJuceInitialiser_GUI juceInit;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
