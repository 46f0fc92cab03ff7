/*
 * Tests how the processor takes MIDI coming from the instrument. Knob controllers become host
 * parameter values and are not sent back. Program changes ask for a slot, or load the slot file
 * under the Logic host override. Preset dumps load into the panel sound or are kept in the bank
 * folder. Globals, CV mapping and release-mode replies fill the preferences or the mapping names.
 * Each test hands a message to receive, then checks parameters, processor flags, preferences and
 * what the fixture's ports recorded as sent. The same checks show that an inactive instance, or a
 * short or malformed reply, leaves them untouched.
 */
#include <gtest/gtest.h>
#include "ProcessorFixture.h"
#include "OrvoAutomationTimers.h"

using namespace juce;

namespace
{
    // The vector is taken by value, so a temporary from reply or globalsReply can be passed in
    // directly.
    MidiMessage sysex (std::vector<uint8> bytes) { return MidiMessage (bytes.data(), (int) bytes.size()); }

    // A reply of the given length with the instrument's header, command and byte 5.
    std::vector<uint8> reply (int command, int length, int byte5 = 0)
    {
        // Bytes not set below stay zero. Tests rely on that for fields such as the CV targets and
        // the globals words they leave untouched.
        std::vector<uint8> b ((size_t) length, 0);
        b[0] = 0xF0; b[1] = 0x04; b[2] = 0x18; b[3] = (uint8) command; b[5] = (uint8) byte5;
        // The terminator is written after byte 5, so it is the last byte whatever byte5 holds.
        b.back() = 0xF7;
        return b;
    }

    // Maps word index to value. Each word is three bytes from offset 32, so {23, 1} is encoded
    // into bytes 101 to 103.
    std::vector<uint8> globalsReply (std::map<int, int> words)
    {
        // 183 bytes is the globals length the processor takes. The 182-byte test below shows that
        // any other length is only reported.
        auto b = reply (0x07, 183);

        for (auto [index, value] : words)
            SysexReader::sx_encode ((uint16) value, b.data() + 32 + 3 * index);

        // Sets 0x40 on the first byte of each of the 50 words, OR-ed in so the encoded value bits
        // stay. The 50 words end at byte 32 + 150 = 182, just before the terminator.
        for (int w = 0; w < 50; ++w)
            b[(size_t) (32 + 3 * w)] |= 0x40;

        return b;
    }

    // Adds two shortcuts to the fixture that supplies processor, ports and index.
    struct IncomingMidi : ProcessorFixture
    {
        // Calls the handler directly with no source device, as if the message came from the open
        // MIDI input.
        void receive (const MidiMessage& m) { processor->handleIncomingMidiMessage (nullptr, m); }
        PreferencesFile& prefs() { return *processor->preferences; }
    };
}

// Knob values on any channel become host values. Nothing is echoed to the ports, and the cutoff
// gesture is still open right after.
TEST_F (IncomingMidi, KnobMovesBecomeHostValuesAndAreNotSentBack)
{
    // Expected mappings: 64 on the cutoff gives 64/127. LFOClockDivider 7 gives level 1 of 20,
    // which is 0.05, while 6 and below give 0. Glide switches between 63 and 64.
    const struct { int channel, controller, value; const char* name; float host; } cases[] = {
        { 1,  19, 64,  "FilterCutoffFreq", 64.0f / 127.0f },
        { 5,  19, 127, "FilterCutoffFreq", 1.0f },            // any channel
        { 1,  86, 127, "LFOClockDivider",  1.0f },            // level 20
        { 1,  86, 6,   "LFOClockDivider",  0.0f },            // level 0
        { 1,  86, 7,   "LFOClockDivider",  1.0f / 20.0f },    // level 1
        { 1,  65, 63,  "Glide",            0.0f },
        { 1,  65, 64,  "Glide",            1.0f },
        { 16, 85, 110, "LfoShape",         1.0f },
        { 1,  89, 127, "FilterVelocitySens", 1.0f },
    };

    for (auto& c : cases)
    {
        receive (MidiMessage::controllerEvent (c.channel, c.controller, c.value));
        EXPECT_FLOAT_EQ (processor->getParameter (index (c.name)), c.host) << c.name << " " << c.value;
        // Cleared after each case so every case must raise its own refresh.
        EXPECT_TRUE (processor->uiNeedsRefresh);
        processor->uiNeedsRefresh = false;
    }

    // The whole batch sent nothing, so no incoming knob value went back to the instrument.
    EXPECT_TRUE (ports.takeSent().empty());
    EXPECT_TRUE (processor->sendToHardware);
    // The test never waits, so the gesture begun by the first cutoff case has not yet timed out.
    EXPECT_TRUE (processor->automationTimers->isGestureOpen (index ("FilterCutoffFreq")));
}

// A host that saw a knob's gesture begin must see it end, even when the
// instance goes before the gesture's time is up.
TEST_F (IncomingMidi, AGestureStillOpenWhenTheInstanceGoesIsEnded)
{
    // Records which parameter indices began and ended a gesture. The other two overrides do
    // nothing and are there only to fill in the listener interface.
    struct Gestures : AudioProcessorListener
    {
        void audioProcessorParameterChanged (AudioProcessor*, int, float) override {}
        void audioProcessorChanged (AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (AudioProcessor*, int i) override { begun.push_back (i); }
        void audioProcessorParameterChangeGestureEnd (AudioProcessor*, int i) override { ended.push_back (i); }
        std::vector<int> begun, ended;
    } gestures;

    processor->addListener (&gestures);
    receive (MidiMessage::controllerEvent (1, 19, 64));
    receive (MidiMessage::controllerEvent (1, 65, 64));
    ASSERT_EQ (gestures.begun.size(), 2u);

    // Destroying the processor while both knob gestures are open must end each of them. The
    // listener is declared before the reset, so it is still alive to hear the ends.
    processor.reset();
    auto ended = gestures.ended;
    // Both lists are sorted because teardown may end the gestures in either order. Comparing the
    // sorted vectors checks that the same indices were ended, each as often as it began.
    std::sort (ended.begin(), ended.end());
    auto begun = gestures.begun;
    std::sort (begun.begin(), begun.end());
    EXPECT_EQ (ended, begun);
}

TEST_F (IncomingMidi, LsbControllersAndUnknownMessagesChangeNoParameter)
{
    const auto before = processor->getParameter (index ("FilterCutoffFreq"));
    // A cutoff LSB alone must not move the host value, which follows the MSB controller only.
    receive (MidiMessage::controllerEvent (1, 51, 100));   // the cutoff's LSB
    receive (MidiMessage::controllerEvent (1, 126, 100));  // no parameter
    receive (MidiMessage::noteOn (1, 60, (uint8) 100));
    receive (MidiMessage::pitchWheel (1, 1000));
    EXPECT_EQ (processor->getParameter (index ("FilterCutoffFreq")), before);
    EXPECT_TRUE (ports.takeSent().empty());
}

// With instanceIsActive false, a controller, a program change and a globals reply all change
// nothing and send nothing.
TEST_F (IncomingMidi, InactiveInstanceIgnoresEverything)
{
    processor->instanceIsActive = false;
    receive (MidiMessage::controllerEvent (1, 19, 100));
    receive (MidiMessage::programChange (1, 5));
    receive (sysex (globalsReply ({ { 23, 1 } })));
    // This check relies on the cutoff starting at 0 in the fixture.
    EXPECT_EQ (processor->getParameter (index ("FilterCutoffFreq")), 0.0f);
    EXPECT_EQ (processor->currentSlot, -1);
    EXPECT_FALSE (prefs().containsKey ("FirmwareVersion"));
    EXPECT_FALSE (processor->uiNeedsRefresh);
    EXPECT_TRUE (ports.takeSent().empty());
}

// A program change on channel 3 sets currentSlot and sends a single 17-byte request. Slot 42 is
// 0x2A at byte 5, and the channel does not appear in it.
TEST_F (IncomingMidi, ProgramChangeAsksForTheSlot)
{
    receive (MidiMessage::programChange (3, 42));
    EXPECT_EQ (processor->currentSlot, 42);

    const auto sent = ports.takeSent();
    ASSERT_EQ (sent.size(), 1u);
    const uint8 expected[] = { 0xF0, 0x04, 0x18, 0x06, 0x04, 0x2A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF7 };
    EXPECT_EQ (MemoryBlock (sent[0].getRawData(), (size_t) sent[0].getRawDataSize()), MemoryBlock (expected, sizeof (expected)));
}

TEST_F (IncomingMidi, ProgramChangeInLogicLoadsTheSlotFile)
{
    // Under this host the slot is read from the bank folder instead of being asked for, so nothing
    // is sent.
    HostInfo::setOverride (HostInfo::Host::logic);

    SysexReader slot;
    slot.setPresetName ("Slot Forty Two");
    // 16383 is the largest 14-bit word, so the cutoff's host value must come out at exactly 1.0.
    slot.preset[34] = 16383;   // cutoff
    ASSERT_TRUE (slot.writePresetToFile (processor->hardwareBankFolder.getChildFile ("042.syx")));

    receive (MidiMessage::programChange (1, 42));
    EXPECT_EQ (processor->currentSlot, 42);
    EXPECT_EQ (processor->panelSound->getPresetName(), "Slot Forty Two");
    EXPECT_FLOAT_EQ (processor->getParameter (index ("FilterCutoffFreq")), 1.0f);
    EXPECT_TRUE (ports.takeSent().empty());
}

TEST_F (IncomingMidi, EditBufferDumpLoadsWithoutSending)
{
    SysexReader preset;
    preset.setPresetName ("From The Dulox");
    // 8191 of 16383 is 0.49997, within the tolerance of 0.5 checked below.
    preset.preset[34] = 8191;
    preset.preset[55] = 1;
    preset.fillMemoryFromPreset();
    auto image = preset.getImage();
    // Byte 4 set to 0x03 is the form the recogniser tests take as an edit buffer dump.
    static_cast<uint8*> (image.getData())[4] = 0x03;

    receive (MidiMessage (image.getData(), (int) image.getSize()));
    EXPECT_EQ (processor->panelSound->getPresetName(), "From The Dulox");
    EXPECT_NEAR (processor->getParameter (index ("FilterCutoffFreq")), 0.5f, 1.0e-4f);
    EXPECT_EQ (processor->getParameter (index ("Glide")), 1.0f);
    EXPECT_TRUE (ports.takeSent().empty());
    EXPECT_TRUE (processor->uiNeedsRefresh);
}

TEST_F (IncomingMidi, SlotDumpsAreKeptInTheBankFolder)
{
    SysexReader preset;
    preset.setPresetName ("Slot Five");
    preset.preset[34] = 16383;
    preset.fillMemoryFromPreset();
    auto image = preset.getImage();
    auto* b = static_cast<uint8*> (image.getData());
    // Command 0x05 with the slot at byte 5 makes this a slot dump. Slot 5 is kept as the
    // zero-padded file 005.syx.
    b[3] = 0x05;
    b[5] = 5;

    receive (MidiMessage (image.getData(), (int) image.getSize()));
    const auto file = processor->hardwareBankFolder.getChildFile ("005.syx");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (SysexReader (file).getPresetName(), "Slot Five");
    EXPECT_EQ (processor->currentSlot, 5);
    EXPECT_EQ (processor->panelSound->getPresetName(), "Slot Five");

    // While slot dumps are not followed they are stored but not loaded.
    processor->followSlotDumps = false;
    // Slot 0 must still be kept as 000.syx while currentSlot and the panel sound stay on slot 5.
    b[5] = 0;
    preset.setPresetName ("Slot Zero");
    receive (MidiMessage (image.getData(), (int) image.getSize()));
    EXPECT_TRUE (processor->hardwareBankFolder.getChildFile ("000.syx").existsAsFile());
    EXPECT_EQ (processor->currentSlot, 5);
    EXPECT_EQ (processor->panelSound->getPresetName(), "Slot Five");
}

TEST_F (IncomingMidi, GlobalsReplyFillsThePreferences)
{
    // Word to key, as checked below: 5 gives MIDI_CH_IN, 3 KNOB_MODE, 8 MIDI_IN_TRANSPOSE, 2
    // RELEASE_MODE and 13 PolyVoiceMax. Word 4 gives currentSlot, and words 23 to 25 give the
    // version 1.2.3. 14BIT_OUTPUT reads 0 from a word left unset.
    receive (sysex (globalsReply ({ { 5, 3 }, { 3, 2 }, { 8, 24 }, { 2, 1 }, { 13, 16 }, { 4, 17 },
                                    { 23, 1 }, { 24, 2 }, { 25, 3 } })));

    EXPECT_EQ (prefs().getValue ("MIDI_CH_IN"), "3");
    EXPECT_EQ (prefs().getValue ("KNOB_MODE"), "2");
    EXPECT_EQ (prefs().getValue ("MIDI_IN_TRANSPOSE"), "24");
    EXPECT_EQ (prefs().getValue ("RELEASE_MODE"), "1");
    EXPECT_EQ (prefs().getValue ("PolyVoiceMax"), "16");
    // This key's word was never set, so its expected 0 comes from the zero-filled reply.
    EXPECT_EQ (prefs().getValue ("14BIT_OUTPUT"), "0");
    EXPECT_EQ (prefs().getValue ("FirmwareVersion"), "1.2.3");
    EXPECT_TRUE (prefs().getBoolValue ("HardwareIsConnected"));
    EXPECT_EQ (processor->currentSlot, 17);

    // Saved at once: another reader sees the values.
    auto reread = PropertiesFile (prefs().getFile(), PropertiesFile::Options());
    EXPECT_EQ (reread.getValue ("MIDI_CH_IN"), "3");

    // Channel messages follow the new channel.
    processor->createCCMidiMessage (7, 1);
    // The stored MIDI_CH_IN of 3 gives channel 4 on outgoing messages: the stored value counts
    // from 0 and JUCE channels count from 1.
    EXPECT_EQ (ports.takeSent().back().getChannel(), 4);
}

TEST_F (IncomingMidi, GlobalsReplyOfAnotherLengthIsReported)
{
    // Any length other than 183 is reported in FirmwareVersion with the length. Connected is still
    // set, while no global is taken and no refresh is raised.
    receive (sysex (reply (0x07, 182)));
    EXPECT_EQ (prefs().getValue ("FirmwareVersion"), "Invalid sysex: 182");
    EXPECT_TRUE (prefs().getBoolValue ("HardwareIsConnected"));
    EXPECT_FALSE (processor->uiNeedsRefresh);
    EXPECT_FALSE (prefs().containsKey ("KNOB_MODE"));
}

TEST_F (IncomingMidi, CvMappingNamesTheTargets)
{
    // In a 30-byte reply the three targets sit at bytes 17, 19 and 23.
    auto b = reply (0x22, 30);
    b[17] = 17;   // Filter Cutoff Freq.
    // A target with no matching parameter is named "Default".
    b[19] = 99;   // no such parameter
    b[23] = 38;   // Glide
    receive (sysex (b));

    EXPECT_EQ (processor->cvMappingNames[0], "Filter Cutoff Freq.");
    EXPECT_EQ (processor->cvMappingNames[1], "Default");
    EXPECT_EQ (processor->cvMappingNames[2], "Glide");
    EXPECT_FALSE (processor->uiNeedsRefresh);
}

TEST_F (IncomingMidi, ReleaseModeReport)
{
    // Byte 6 of 0 gives "0", and any other value, such as 5, gives "1".
    const std::pair<int, const char*> cases[] = { { 1, "1" }, { 0, "0" }, { 5, "1" } };

    for (auto [byte6, expected] : cases)
    {
        auto b = reply (0x23, 9);
        // Byte 4 is expected to have no effect on how the release mode is read.
        b[4] = 0x11;   // any global
        b[6] = (uint8) byte6;
        receive (sysex (b));
        EXPECT_EQ (prefs().getValue ("RELEASE_MODE"), expected);
    }
}

TEST_F (IncomingMidi, ShortRepliesAreIgnored)
{
    const std::vector<std::vector<uint8>> shortOnes = {
        { 0xF0, 0xF7 },
        { 0xF0, 0x04, 0x18, 0xF7 },
        { 0xF0, 0x04, 0x18, 0x07, 0x00, 0xF7 },          // globals without byte 5 and 6
    };

    for (auto& bytes : shortOnes)
        receive (sysex (bytes));

    // At 23 bytes the third target's byte 23 is missing. The whole reply is dropped, so even the
    // first name stays empty.
    auto cv = reply (0x22, 23);   // one byte short of the third target
    cv[17] = 17;
    receive (sysex (cv));

    EXPECT_FALSE (prefs().containsKey ("FirmwareVersion"));
    EXPECT_EQ (processor->cvMappingNames[0], "");
    EXPECT_TRUE (ports.takeSent().empty());
}
