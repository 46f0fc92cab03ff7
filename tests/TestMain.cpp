#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "TestHome.h"
#include "PluginAudioProcessorEditor.h"

namespace
{
    struct JuceEnvironment : ::testing::Environment
    {
        void SetUp() override    { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override { initialiser.reset(); }
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    };
}

int main (int argc, char** argv)
{
    TestHome::setUp();

    // Editors made by tests open a presence pipe of this process's own, so
    // test processes running side by side never meet on the fixed name.
    PluginAudioProcessorEditor::setPresencePipeName ("dulox-test-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    const int result = RUN_ALL_TESTS();
    TestHome::tearDown();
    return result;
}
