#include <gtest/gtest.h>
#include <thread>
#include "PluginProcessor.h"
#include "FakeMidiPorts.h"
#include "TestHome.h"

using namespace juce;

namespace
{
    struct PluginState : ::testing::Test
    {
        void SetUp() override
        {
            TestHome::wipeConfig();
            HostInfo::setOverride ({}, {});
            OrvoPluginAudioProcessor::setActiveInstanceId (-1);
            ports.setPorts ({ "Orvo Dulox" }, { "Orvo Dulox" });
        }

        void TearDown() override { HostInfo::setOverride ({}, {}); }

        static MemoryBlock stateOf (PluginAudioProcessor& p) { MemoryBlock m; p.getStateInformation (m); return m; }

        static MemoryBlock withActiveFlag (MemoryBlock state, char flag)
        {
            auto* b = static_cast<char*> (state.getData());
            const int pos = (int) (state.getSize() - 5);   // the digit before "\"/>" and the zero
            b[pos] = flag;
            return state;
        }

        static bool sentEditBufferWrite (const std::vector<MidiMessage>& sent)
        {
            for (auto& m : sent)
                if (m.getRawDataSize() == 381 && m.getRawData()[3] == 0x04 && m.getRawData()[4] == 0x05)
                    return true;

            return false;
        }

        FakeMidiPorts ports;
    };
}

TEST_F (PluginState, FreshInstanceSavesTheSpecifiedForm)
{
    PluginAudioProcessor processor;
    const auto state = stateOf (processor);
    ASSERT_EQ (state.getSize(), 434u);

    auto* b = static_cast<const uint8*> (state.getData());
    EXPECT_EQ (b[0], 0xF0);
    EXPECT_EQ (b[380], 0xF7);
    const uint8 marker[] = { 0x56, 0x43, 0x32, 0x21, 0x2C, 0x00, 0x00, 0x00 };
    EXPECT_EQ (memcmp (b + 381, marker, sizeof (marker)), 0);
    EXPECT_EQ (String::fromUTF8 (reinterpret_cast<const char*> (b + 389), 44), "<PLUGINSETTINGS pluginInstanceIsActive=\"1\"/>");
    EXPECT_EQ (b[433], 0);

    // The framework reads the settings part back.
    auto xml = AudioProcessor::getXmlFromBinary (b + 381, 53);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("pluginInstanceIsActive"), 1);
}

TEST_F (PluginState, RestoresByteForByteIntoAnotherInstance)
{
    PluginAudioProcessor first;
    first.setParameter (16, 4095.0f / 16383.0f);   // a value the 14-bit word holds exactly
    first.setParameter (27, 9.0f / 20.0f);
    first.panelSound->setPresetName ("Saved Sound");
    const auto saved = stateOf (first);

    PluginAudioProcessor second;
    ports.takeSent();
    second.setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_EQ (stateOf (second), saved);
    for (int i = 0; i < 46; ++i)
        EXPECT_FLOAT_EQ (second.getParameter (i), first.getParameter (i)) << i;

    EXPECT_TRUE (second.panelSoundRequested);
    EXPECT_TRUE (second.uiNeedsRefresh);
    EXPECT_TRUE (sentEditBufferWrite (ports.takeSent()));
}

TEST_F (PluginState, LegacyPresetOnlyStateIsLoadedAndSent)
{
    PluginAudioProcessor source;
    source.setParameter (16, 0.5f);
    source.panelSound->fillMemoryFromPreset();
    const auto legacy = source.panelSound->getImage();
    ASSERT_EQ (legacy.getSize(), 381u);

    PluginAudioProcessor target;
    target.instanceIsActive = false;   // the older form does not look at the flag
    target.openMidiOut ("Orvo Dulox");
    ports.takeSent();

    target.instanceIsActive = false;
    target.setStateInformation (legacy.getData(), (int) legacy.getSize());
    EXPECT_NEAR (target.getParameter (16), 0.5f, 1.0e-4f);
    EXPECT_TRUE (target.panelSoundRequested);
}

// A state saved by an instance that did not hold the place: restored into
// one that talks beside the holder (no editor of its own has settled the
// place), it leaves that one quiet with its ports closed and the sound
// loaded; restored into the holder (a preset the user picks there), the
// holder keeps the place and the instrument gets the sound.
TEST_F (PluginState, AStateSavedBesideTheHolderNeverTakesThePlaceNorGivesItUp)
{
    PluginAudioProcessor source;
    source.setParameter (16, 0.75f);
    const auto state = withActiveFlag (stateOf (source), '0');

    for (const bool intoTheHolder : { false, true })
    {
        SCOPED_TRACE (intoTheHolder ? "restored into the holder" : "restored into an instance beside the holder");
        PluginAudioProcessor holder, target;
        OrvoPluginAudioProcessor::setActiveInstanceId (intoTheHolder ? target.instanceId : holder.instanceId);
        ASSERT_TRUE (target.isMidiOutputOpen());
        ports.takeSent();

        target.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_NEAR (target.getParameter (16), 0.75f, 1.0e-4f);
        EXPECT_EQ (target.instanceIsActive, intoTheHolder);
        EXPECT_EQ (target.isMidiOutputOpen(), intoTheHolder);
        EXPECT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), intoTheHolder ? target.instanceId : holder.instanceId);
        EXPECT_EQ (sentEditBufferWrite (ports.takeSent()), intoTheHolder);
    }
}

TEST_F (PluginState, ActiveStateTakesThePlaceFromTheHolder)
{
    auto holder = std::make_unique<PluginAudioProcessor>();
    auto restorer = std::make_unique<PluginAudioProcessor>();
    std::unique_ptr<AudioProcessorEditor> editor (holder->createEditor());
    ASSERT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), holder->instanceId);

    // A sound of the holder's own (a state with the image every instance
    // starts with carries none to send).
    holder->setParameter (16, 0.5f);
    const auto state = stateOf (*holder);
    ports.takeSent();
    restorer->setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), restorer->instanceId);
    EXPECT_TRUE (restorer->instanceIsActive);
    EXPECT_FALSE (holder->instanceIsActive);
    EXPECT_FALSE (holder->isMidiOutputOpen());
    EXPECT_TRUE (sentEditBufferWrite (ports.takeSent()));

    // The former holder no longer talks to the instrument.
    holder->setParameter (16, 0.9f);
    holder->requestGlobal();
    EXPECT_TRUE (ports.takeSent().empty());
}

TEST_F (PluginState, ProToolsSkipsAnUnnamedPreset)
{
    HostInfo::setOverride (HostInfo::Host::proTools);
    PluginAudioProcessor source;
    source.setParameter (16, 0.75f);
    const auto state = stateOf (source);   // the default preset has no name

    PluginAudioProcessor target;
    target.panelSoundRequested = true;
    ports.takeSent();
    target.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (target.panelSoundRequested);
    EXPECT_EQ (target.getParameter (16), 0.0f);
    EXPECT_TRUE (ports.takeSent().empty());

    // The unnamed sound is the edit-buffer image all the same, so saving
    // the project again keeps it.
    EXPECT_EQ (MemoryBlock (stateOf (target).getData(), 381), MemoryBlock (state.getData(), 381));
}

TEST_F (PluginState, SavedStateIsAlwaysOneWholeSound)
{
    // Two sounds that differ in every parameter word.
    SysexReader sounds[2];
    PluginAudioProcessor processor;
    auto& table = processor.parametersManager;

    for (int k = 0; k < 2; ++k)
    {
        for (int row = 0; row < table.getNumParameters(); ++row)
        {
            const bool isFloat = table.getProperty (row, "Type").toString() == "float";
            const int word = k == 0 ? 0 : (isFloat ? 16383 : (int) table.getMax (row));
            sounds[k].preset[(size_t) table.getProperty (row, "StructureID").toString().getIntValue()] = (uint16) word;
        }

        sounds[k].setPresetName (k == 0 ? "Low" : "High");
        sounds[k].fillMemoryFromPreset();
    }

    // What a state holds of each sound when nothing else is going on.
    MemoryBlock expected[2];

    for (int k = 0; k < 2; ++k)
    {
        processor.loadPreset (sounds[k], false);
        expected[k] = MemoryBlock (stateOf (processor).getData(), 381);
    }

    ASSERT_NE (expected[0], expected[1]);

    // The MIDI thread loads sound after sound while the host saves.
    std::atomic<bool> loading { true };
    std::thread midiThread ([&]
    {
        for (int i = 0; i < 600; ++i)
            processor.loadPreset (sounds[i % 2], false);

        loading = false;
    });

    int saves = 0, mixed = 0;

    while (loading)
    {
        const MemoryBlock sound (stateOf (processor).getData(), 381);
        mixed += (sound != expected[0] && sound != expected[1]) ? 1 : 0;
        ++saves;
    }

    midiThread.join();
    EXPECT_GT (saves, 0);
    EXPECT_EQ (mixed, 0) << "of " << saves << " saved states";
}

TEST_F (PluginState, DamagedStatesNeverLoadABrokenSound)
{
    PluginAudioProcessor source;
    source.setParameter (16, 0.75f);
    source.panelSound->setPresetName ("Good");
    const auto good = stateOf (source);

    auto damaged = [&] (std::function<void (std::vector<uint8>&)> change)
    {
        auto* p = static_cast<const uint8*> (good.getData());
        std::vector<uint8> bytes (p, p + good.getSize());
        change (bytes);
        return bytes;
    };

    const struct { const char* label; std::vector<uint8> data; bool soundTaken; } cases[] = {
        { "no F0",              damaged ([] (auto& b) { b[0] = 0x00; }),               false },
        { "no F7",              damaged ([] (auto& b) { b[380] = 0x00; }),             false },
        { "word byte too big",  damaged ([] (auto& b) { b[100] = 0x7F; }),             false },
        { "wrong maker",        damaged ([] (auto& b) { b[1] = 0x05; }),               false },
        { "truncated to 380",   damaged ([] (auto& b) { b.resize (380); }),            false },
        { "settings damaged",   damaged ([] (auto& b) { b[381] = 0x00; }),             true },
        { "settings cut short", damaged ([] (auto& b) { b.resize (390); }),            true },
        { "settings garbage",   damaged ([] (auto& b) { for (size_t i = 389; i < b.size(); ++i) b[i] = 0xFF; }), true },
        // A multi-byte character cut off inside an unclosed attribute once
        // made the XML parser read past the end of the text.
        { "settings bad UTF-8", damaged ([] (auto& b) { b.resize (429); b.insert (b.end(), { 0xE5, 0xD0, 0xC1, 0xFF }); }), true },
    };

    for (auto& c : cases)
    {
        PluginAudioProcessor target;
        target.setStateInformation (c.data.data(), (int) c.data.size());
        EXPECT_EQ (target.panelSound->getPresetName() == "Good", c.soundTaken) << c.label;
        EXPECT_EQ (target.getParameter (16) > 0.7f, c.soundTaken) << c.label;
        EXPECT_TRUE (target.instanceIsActive) << c.label;
    }

    PluginAudioProcessor target;
    target.setStateInformation (nullptr, 0);
    target.setStateInformation (good.getData(), -5);
    EXPECT_EQ (target.getParameter (16), 0.0f);
}
