/*
 * Checks the exact sysex bytes the processor hands to the fixture's fake MIDI ports for each
 * request and command, and that bad values or images send nothing. Each test calls processor
 * methods, then drains what the ports collected with sent() and compares it with byte lists built
 * by request() or written out in full. Because each check expects only its own messages, every
 * call must be followed by a drain before the next one. The last tests cover destroying the
 * processor and a processor with no output.
 */
#include <gtest/gtest.h>
#include "ProcessorFixture.h"

using namespace juce;

namespace
{
    using Bytes = std::vector<int>;

    // Widens each raw byte to int, so that results compare with the literal lists and a failure
    // prints numbers rather than characters.
    Bytes bytesOf (const MidiMessage& m)
    {
        return Bytes (m.getRawData(), m.getRawData() + m.getRawDataSize());
    }

    // Builds a 17-byte request: the three-byte header and the body, padded with zeros to 16 bytes,
    // then F7. For example, { 0x06, 0x04, 0x05 } gives F0 04 18 06 04 05, then ten zeros, then F7.
    // A body longer than 13 bytes would be cut off by the resize.
    Bytes request (std::initializer_list<int> body)
    {
        Bytes b { 0xF0, 0x04, 0x18 };
        b.insert (b.end(), body);
        b.resize (16, 0);
        b.push_back (0xF7);
        return b;
    }

    struct SysexCommands : ProcessorFixture
    {
        // Takes everything the ports have collected since the last drain. This is why each case in
        // the loops below can expect exactly one message.
        std::vector<Bytes> sent()
        {
            std::vector<Bytes> result;
            for (auto& m : ports.takeSent())
                result.push_back (bytesOf (m));
            return result;
        }
    };
}

TEST_F (SysexCommands, RequestsAndCommandsHaveTheirExactBytes)
{
    auto& p = *processor;

    // For global commands, the fourth argument is sent only when the flag is true; otherwise its
    // byte is 00. The expected bytes for createAndSendSysex show three parsing rules: a double
    // blank gives a 00 byte, "1ff" gives FF and "zz9" gives 09.
    const struct { const char* label; std::function<void()> call; Bytes expected; } cases[] = {
        { "all presets",     [&] { p.requestAllPresets(); },         request ({ 0x06, 0x00 }) },
        { "edit buffer",     [&] { p.requestPanelSound(); },         request ({ 0x06, 0x03 }) },
        { "preset 5",        [&] { p.requestPreset (5); },           request ({ 0x06, 0x04, 0x05 }) },
        { "preset 127",      [&] { p.requestPreset (127); },         request ({ 0x06, 0x04, 0x7F }) },
        { "preset 0",        [&] { p.requestPreset (0); },           request ({ 0x06, 0x04, 0x00 }) },
        { "globals",         [&] { p.requestGlobal(); },             request ({ 0x06, 0x05 }) },
        { "store 10",        [&] { p.savePanelSoundToSlot (10); },   request ({ 0x06, 0x07, 0x0A }) },
        { "cv mapping",      [&] { p.requestCvMapping(); },          request ({ 0x22, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01 }) },
        { "global",          [&] { p.sendGlobalSysexToHardware (4, 2, false, 9); }, Bytes { 0xF0, 0x04, 0x18, 0x23, 0x04, 0x00, 0x02, 0x00, 0xF7 } },
        { "global with flag",[&] { p.sendGlobalSysexToHardware (4, 2, true, 9); },  Bytes { 0xF0, 0x04, 0x18, 0x23, 0x04, 0x01, 0x02, 0x09, 0xF7 } },
        { "knob mode",       [&] { p.sendGlobalSysexToHardware (1, 2, false, 0); }, Bytes { 0xF0, 0x04, 0x18, 0x23, 0x01, 0x00, 0x02, 0x00, 0xF7 } },
        { "cancel",          [&] { p.cancellGet(); },                Bytes { 0xF0, 0x04, 0x18, 0x28, 0xF7 } },
        { "two blanks",      [&] { p.createAndSendSysex ("F0 04  18 F7"); }, Bytes { 0xF0, 0x04, 0x00, 0x18, 0xF7 } },
        { "odd tokens",      [&] { p.createAndSendSysex ("f0 1ff zz9 F7"); }, Bytes { 0xF0, 0xFF, 0x09, 0xF7 } },
    };

    for (auto& c : cases)
    {
        c.call();
        const auto messages = sent();
        ASSERT_EQ (messages.size(), 1u) << c.label;
        EXPECT_EQ (messages[0], c.expected) << c.label;
    }
}

TEST_F (SysexCommands, ValuesThatDoNotFitADataByteAreNotSent)
{
    auto& p = *processor;

    // A data byte holds 0 to 127, so -1, 128 and 200 are refused before anything is sent.
    EXPECT_FALSE (p.requestPreset (-1));
    EXPECT_FALSE (p.requestPreset (128));
    EXPECT_FALSE (p.savePanelSoundToSlot (200));
    EXPECT_FALSE (p.sendGlobalSysexToHardware (-1, 0, false, 0));
    EXPECT_FALSE (p.sendGlobalSysexToHardware (2, 128, false, 0));
    EXPECT_FALSE (p.sendGlobalSysexToHardware (2, 1, true, -1));
    EXPECT_TRUE (sent().empty());

    // Without the flag the extra value is not sent, so it need not fit.
    EXPECT_TRUE (p.sendGlobalSysexToHardware (2, 1, false, -1));
    EXPECT_EQ (sent().size(), 1u);
}

TEST_F (SysexCommands, EditBufferWriteCarriesTheWholeImage)
{
    SysexReader preset;
    preset.setPresetName ("Send Me");
    preset.preset[40] = 10325;
    preset.fillMemoryFromPreset();
    const auto before = preset.getImage();

    processor->sendToPanelSound (preset);
    const auto messages = sent();
    ASSERT_EQ (messages.size(), 1u);

    // The expected message is the preset's own 381-byte image with byte 4 set to 05 and byte 22
    // set to 01. The final check shows that the preset's stored image is left unchanged.
    auto expected = Bytes (static_cast<const uint8*> (before.getData()), static_cast<const uint8*> (before.getData()) + before.getSize());
    expected[4] = 0x05;
    expected[22] = 0x01;
    EXPECT_EQ (messages[0], expected);
    EXPECT_EQ (messages[0].size(), 381u);
    EXPECT_EQ (messages[0][22], 0x01);
    EXPECT_EQ (preset.getImage(), before);
}

TEST_F (SysexCommands, EditBufferWriteTakesOnlyAPresetImage)
{
    SysexReader good;
    good.setPresetName ("Good");
    good.fillMemoryFromPreset();

    auto withImage = [&] (std::function<void (MemoryBlock&)> change)
    {
        auto image = good.getImage();
        change (image);
        SysexReader preset (good);
        preset.setImage (image);
        return preset;
    };

    // A bank file read as a preset keeps the whole file as its image.
    MemoryBlock bank (46625, true);
    bank.copyFrom (good.getImage().getData(), 0, 380);
    bank[46624] = (char) 0xF7;
    const auto bankFile = TestHome::getHome().getChildFile ("Dulox Bank.syx");
    ASSERT_TRUE (bankFile.replaceWithData (bank.getData(), bank.getSize()));

    // Together these cases require an image of exactly 381 bytes, ending in F7 at index 380, with
    // the expected maker byte at index 1, and with no 7F at index 100.
    const struct { const char* label; SysexReader preset; } refused[] = {
        { "empty image",         withImage ([] (auto& b) { b.reset(); }) },
        { "missing file",        SysexReader (TestHome::getHome().getChildFile ("nothing.syx")) },
        { "bank file",           SysexReader (bankFile) },
        { "header only",         withImage ([] (auto& b) { b.setSize (23); }) },
        { "one byte short",      withImage ([] (auto& b) { b.setSize (380); }) },
        { "no F7",               withImage ([] (auto& b) { b[380] = 0x00; }) },
        { "other maker",         withImage ([] (auto& b) { b[1] = 0x05; }) },
        { "word byte too big",   withImage ([] (auto& b) { b[100] = 0x7F; }) },
    };

    for (auto& c : refused)
    {
        processor->sendToPanelSound (c.preset);
        EXPECT_TRUE (sent().empty()) << c.label;
    }

    processor->sendToPanelSound (good);
    const auto messages = sent();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].size(), 381u);
}

TEST_F (SysexCommands, ClosingSendsTheCancelRequestWhileThePortIsOpen)
{
    // Destroying the processor must send the cancel request last, while the fixture's ports still
    // exist to record it.
    processor.reset();
    const auto messages = sent();
    ASSERT_FALSE (messages.empty());
    EXPECT_EQ (messages.back(), (Bytes { 0xF0, 0x04, 0x18, 0x28, 0xF7 }));
}

TEST_F (SysexCommands, NothingIsSentWithoutAnOutput)
{
    FakeMidiPorts noPorts;
    auto lonely = std::make_unique<PluginAudioProcessor>();
    lonely->requestGlobal();
    lonely->createCCMidiMessage (7, 100);
    EXPECT_TRUE (noPorts.takeSent().empty());
}
