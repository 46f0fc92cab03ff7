// The editor talking to the simulated instrument: requests at opening, the
// setup page filled from the instrument's reply, and a knob turned on the
// instrument moving its control on screen.
#include "EditorFixture.h"
#include "SimulatedDulox.h"

using namespace juce;

namespace
{
    // Fixture giving each test a fresh configuration, its own simulated instrument and a
    // processor; each test creates the editor itself.
    struct EditorWithInstrument : ::testing::Test
    {
        void SetUp() override
        {
            // Static state is reset before the instrument and processor below are constructed.
            TestHome::wipeConfig();
            HostInfo::setOverride ({}, {});
            OrvoPluginAudioProcessor::setActiveInstanceId (-1);
            // A random 64-bit suffix makes the pipe name differ from run to run.
            PluginAudioProcessorEditor::setPresencePipeName ("dulox-editor-test-" + String (Random::getSystemRandom().nextInt64()));
            PluginAudioProcessorEditor::setDialogsForNewEditors (&dialogs);
            dulox = std::make_unique<SimulatedDulox>();
            processor = std::make_unique<PluginAudioProcessor>();
        }

        void TearDown() override
        {
            // The editor goes before the processor that created it, and the static dialogs pointer
            // is cleared afterwards because `dialogs` dies with the fixture.
            editor.reset();
            processor.reset();
            dulox.reset();
            PluginAudioProcessorEditor::setDialogsForNewEditors (nullptr);
        }

        // True if any message the instrument received begins with the given bytes; the size check
        // stops std::equal from reading past a shorter message.
        bool received (std::initializer_list<uint8> prefix) const
        {
            for (const auto& m : dulox->received())
                if (m.getRawDataSize() >= (int) prefix.size() && std::equal (prefix.begin(), prefix.end(), m.getRawData()))
                    return true;

            return false;
        }

        ScriptedDialogs dialogs;
        std::unique_ptr<SimulatedDulox> dulox;
        std::unique_ptr<PluginAudioProcessor> processor;
        std::unique_ptr<PluginAudioProcessorEditor> editor;
    };
}

TEST_F (EditorWithInstrument, OpeningAsksTheInstrumentAndTheSetupPageShowsItsAnswer)
{
    dulox->setGlobal (7, 1);     // KB_PRIORITY: "High Note"
    dulox->setGlobal (8, 30);    // MIDI_IN_TRANSPOSE: "6"
    dulox->setCvTargets ({ 0x41, 0, 0 });
    // Emptied so that only messages sent once the editor opens are counted.
    dulox->clearReceived();

    editor.reset (static_cast<PluginAudioProcessorEditor*> (processor->createEditor()));

    // Both requests must go out on opening.
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return received ({ 0xF0, 0x04, 0x18, 0x06, 0x05 })
                                               && received ({ 0xF0, 0x04, 0x18, 0x06, 0x03 }); }));

    editor->getTab (4)->setToggleState (true, sendNotificationSync);
    auto* page = editor->getPreferencesPage();

    // The page is filled from the instrument's reply later, so it is polled rather than read once.
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return page->getGlobalCombo ("MIDI_IN_TRANSPOSE")->getText() == "6"; }));
    EXPECT_EQ (page->getGlobalCombo ("KB_PRIORITY")->getText(), "High Note");
    // Read without pumping, relying on the reply having been applied by the time the transpose
    // combo changed.
    EXPECT_EQ (page->getFirmwareLabel()->getText(), "FIRMWARE VERSION : 1.0.0");
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return page->getCvMappingCombo (0)->getText() == "Mod Wheel"; }));

    // A setting changed on the page reaches the instrument.
    auto* knobMode = page->getGlobalCombo ("KNOB_MODE");
    // Combo ID 3 is expected to arrive on the instrument as value 2 in global 3.
    knobMode->setSelectedId (3, sendNotificationSync);
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return dulox->global (3) == 2; }));
}

TEST_F (EditorWithInstrument, KnobTurnedOnTheInstrumentMovesItsControl)
{
    editor.reset (static_cast<PluginAudioProcessorEditor*> (processor->createEditor()));
    editor->getTab (0)->setToggleState (true, sendNotificationSync);

    auto* knob = EditorFixture::find<Slider> (editor->getMainPage(), "VCO1Level");
    ASSERT_NE (knob, nullptr);
    const double before = knob->getValue();

    ASSERT_TRUE (dulox->turnKnob ("VCO1Level", 12000));
    // Waiting for a move above 0.1 keeps a small drift from passing as the update; 12000 on a
    // 0..16383 scale should then read about 0.7325.
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return std::abs (knob->getValue() - before) > 0.1; }));
    EXPECT_NEAR (knob->getValue(), 12000.0 / 16383.0, 0.01);
}
