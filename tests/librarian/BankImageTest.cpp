/*
 * Tests BankImage's fixed layout for a whole-bank sysex image, its check of whether an image may
 * be sent, and its conversion between a bank image and one preset file per slot. A helper builds a
 * valid bank by copying each simulated preset's data bytes into its slot, and the sendability test
 * changes that bank in one way per case and compares isSendable's verdict. The round-trip test
 * writes slot files from a dump, reads them back, rebuilds a bank from the folder, and checks
 * headers, slot data and the zeroed gaps. Further tests show that missing or malformed slot files
 * become zeroed slots, and that replaceFileContent fails without creating anything. Each test
 * works in a folder under TestHome that is wiped first.
 */
#include <gtest/gtest.h>
#include "BankImage.h"
#include "PluginProcessor.h"
#include "SimulatedDulox.h"
#include "TestHome.h"

using namespace juce;

namespace
{
    // Builds a bank image that isSendable should accept, so each case below differs from it by
    // exactly one change.
    MemoryBlock sendableBank()
    {
        // The block is zero-filled, so header bytes 4 to 31 and every slot's gap stay zero unless
        // written.
        MemoryBlock bank ((size_t) BankImage::size, true);
        // Begins with the SysEx start byte 0xF0; the sendability cases treat byte 1 as the maker
        // and byte 3 as the bank command.
        const uint8 start[] = { 0xF0, 0x04, 0x18, 0x01 };
        bank.copyFrom (start, 0, sizeof (start));

        for (int i = 0; i < BankImage::numSlots; ++i)
        {
            auto preset = SimulatedDulox::makePreset ("Slot " + String (i), i % 32);
            preset.fillMemoryFromPreset();
            // Skips the preset image's 32-byte header and takes its 348 data bytes. Slots start at
            // 32 and are 364 bytes apart, so slot 1 is at 396.
            bank.copyFrom (static_cast<const uint8*> (preset.getImage().getData()) + 32, BankImage::slotOffset (i), 348);
        }

        // Closes the SysEx with 0xF7. The last slot ends at 32 + 128 × 364 = 46624, which is size
        // - 1.
        bank[(size_t) BankImage::size - 1] = (char) 0xF7;
        return bank;
    }

    // Deletes and recreates the folder so files left by an earlier run cannot count toward this
    // one.
    File freshFolder (const char* name)
    {
        auto folder = TestHome::getHome().getChildFile (name);
        folder.deleteRecursively();
        folder.createDirectory();
        return folder;
    }
}

// 396 - 364 = 32, and 32 + 127 × 364 = 46260, so the slots are evenly spaced after a 32-byte
// header. Slot file names are three digits with leading zeros.
TEST (BankImage, LayoutOfTheImage)
{
    EXPECT_EQ (BankImage::size, 46625);
    EXPECT_EQ (BankImage::slotOffset (1), 396);
    EXPECT_EQ (BankImage::slotOffset (127), 46260);
    EXPECT_EQ (BankImage::slotFileName (7), "007.syx");
    EXPECT_EQ (BankImage::slotFileName (127), "127.syx");
}

TEST (BankImage, OnlyAWellFormedBankIsSendable)
{
    // Each case holds a label for the trace, one change to a sendable bank, and the verdict
    // isSendable must give.
    struct Case { const char* what; std::function<void (MemoryBlock&)> change; bool sendable; };

    // A 0x80 or an inner 0xF7 breaks the MIDI rule that data bytes stay below 0x80. The checksum
    // case masks to 0x3F so the byte stays a valid data byte but no longer matches. Offset 350 of
    // a slot lies in its 16-byte gap (348 to 363), which isSendable ignores.
    const Case cases[] =
    {
        { "well formed",            [] (MemoryBlock&) {},                                       true },
        { "one byte short",         [] (MemoryBlock& b) { b.setSize (b.getSize() - 1); },        false },
        { "one byte long",          [] (MemoryBlock& b) { b.append ("\x00", 1); },               false },
        { "no F7 at the end",       [] (MemoryBlock& b) { b[b.getSize() - 1] = 0x7F; },          false },
        { "other maker",            [] (MemoryBlock& b) { b[1] = 0x05; },                        false },
        { "not a bank command",     [] (MemoryBlock& b) { b[3] = 0x04; },                        false },
        { "a status byte inside",   [] (MemoryBlock& b) { b[20000] = (char) 0xF7; },             false },
        { "a data byte of 0x80",    [] (MemoryBlock& b) { b[32] = (char) 0x80; },                false },
        { "slots of zeros",         [] (MemoryBlock& b) { for (int i = 32; i < BankImage::size - 1; ++i) b[(size_t) i] = 0; }, false },
        { "a word out of its form", [] (MemoryBlock& b) { b[(size_t) BankImage::slotOffset (7) + 30] = 0x30; }, false },
        { "a checksum one off",     [] (MemoryBlock& b) { auto& c = b[(size_t) BankImage::slotOffset (127) + 347]; c = (char) ((c + 1) & 0x3F); }, false },
        { "something in a gap",     [] (MemoryBlock& b) { b[(size_t) BankImage::slotOffset (7) + 350] = 0x12; }, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh bank per case, so a change cannot carry over into the next case.
        auto bank = sendableBank();
        c.change (bank);
        EXPECT_EQ (BankImage::isSendable (bank.getData(), bank.getSize()), c.sendable);
    }
}

TEST (BankImage, SlotFilesCarryTheDumpsSlicesAndABankBuiltFromThemHasTheSameSlots)
{
    auto dump = sendableBank();

    for (int i = 0; i < BankImage::numSlots; ++i)
    {
        auto preset = SimulatedDulox::makePreset ("Slot " + String (i), i % 32);
        preset.fillMemoryFromPreset();
        dump.copyFrom (static_cast<const uint8*> (preset.getImage().getData()) + 32, BankImage::slotOffset (i), 348);
    }

    // writeSlotFiles reports how many files it wrote: one per slot, 128.
    const auto folder = freshFolder ("bank-image");
    EXPECT_EQ (BankImage::writeSlotFiles (folder, dump), 128);

    for (int i : { 0, 1, 64, 127 })
    {
        MemoryBlock file;
        ASSERT_TRUE (folder.getChildFile (BankImage::slotFileName (i)).loadFileAsData (file));
        // A slot file is 32 header bytes, 348 data bytes and a closing 0xF7, so 381 bytes with the
        // 0xF7 at index 380.
        ASSERT_EQ (file.getSize(), 381u);
        // Slot files differ from the bank header in byte 3 (0x04 instead of 0x01) and byte 4 (0x03
        // instead of 0x01).
        const uint8 header[] = { 0xF0, 0x04, 0x18, 0x04, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x60 };
        EXPECT_EQ (memcmp (file.getData(), header, sizeof (header)), 0);
        EXPECT_EQ ((uint8) file[31], 0x01);
        EXPECT_EQ ((uint8) file[380], 0xF7);
        EXPECT_EQ (memcmp (static_cast<const uint8*> (file.getData()) + 32,
                           static_cast<const uint8*> (dump.getData()) + BankImage::slotOffset (i), 348), 0);
        // Each slot file must also pass the processor's own check for a single preset image.
        EXPECT_TRUE (PluginAudioProcessor::isWellFormedPresetImage (static_cast<const uint8*> (file.getData()), file.getSize()));
    }

    // The rebuilt bank must have the dump's exact size and frame, and its gaps must be zero.
    const auto built = BankImage::buildFromSlotFiles (folder);
    ASSERT_EQ (built.getSize(), (size_t) BankImage::size);
    const uint8 header[] = { 0xF0, 0x04, 0x18, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x60 };
    EXPECT_EQ (memcmp (built.getData(), header, sizeof (header)), 0);
    EXPECT_EQ ((uint8) built[31], 0x01);
    EXPECT_EQ ((uint8) built[(size_t) BankImage::size - 1], 0xF7);

    for (int i = 0; i < BankImage::numSlots; ++i)
    {
        EXPECT_EQ (memcmp (static_cast<const uint8*> (built.getData()) + BankImage::slotOffset (i),
                           static_cast<const uint8*> (dump.getData()) + BankImage::slotOffset (i), 348), 0) << i;

        // Bytes 348 to 363 of each slot are the gap, which a build always leaves at zero.
        for (int g = 348; g < 364; ++g)
            ASSERT_EQ ((uint8) built[(size_t) (BankImage::slotOffset (i) + g)], 0) << i;
    }

    // A bank built from valid slot files must be one that may be sent.
    EXPECT_TRUE (BankImage::isSendable (built.getData(), built.getSize()));
}

// Only 000.syx is valid. 001 is too short, 002 lacks its closing 0xF7, and 003 and 127 do not
// exist; all of these slots must come out zeroed.
TEST (BankImage, ABuildLeavesMissingAndMalformedSlotFilesEmpty)
{
    const auto folder = freshFolder ("bank-build");
    auto preset = SimulatedDulox::makePreset ("Kept");
    ASSERT_TRUE (preset.writePresetToFile (folder.getChildFile ("000.syx")));
    folder.getChildFile ("001.syx").replaceWithText ("twelve bytes");   // short: never read past its end
    MemoryBlock noF7 (preset.getImage());
    // Index 380 is the closing 0xF7 of a 381-byte preset image.
    noF7[380] = 0x00;
    folder.getChildFile ("002.syx").replaceWithData (noF7.getData(), noF7.getSize());

    const auto built = BankImage::buildFromSlotFiles (folder);

    // Slot 0 starts at offset 32, the same offset as the data in a preset file.
    EXPECT_EQ (memcmp (static_cast<const uint8*> (built.getData()) + 32,
                       static_cast<const uint8*> (preset.getImage().getData()) + 32, 348), 0);

    for (int slot : { 1, 2, 3, 127 })
        for (int b = 0; b < 348; ++b)
            ASSERT_EQ ((uint8) built[(size_t) (BankImage::slotOffset (slot) + b)], 0) << slot;
}

// One target's parent is a plain file and the other target is a folder; neither write may succeed.
TEST (BankImage, AWriteThatCannotBeMadeReportsFailureAndCreatesNothing)
{
    const auto folder = freshFolder ("bank-unwritable");
    const auto notAFolder = folder.getChildFile ("plain file");
    notAFolder.replaceWithText ("x");
    const uint8 bytes[] = { 1, 2, 3 };

    EXPECT_FALSE (BankImage::replaceFileContent (notAFolder.getChildFile ("000.syx"), bytes, sizeof (bytes)));
    EXPECT_FALSE (BankImage::replaceFileContent (folder, bytes, sizeof (bytes)));   // a folder is no file
    // The plain file keeps its content, and the folder still holds only that one entry.
    EXPECT_EQ (notAFolder.loadFileAsString(), "x");
    EXPECT_EQ (folder.getNumberOfChildFiles (File::findFilesAndDirectories), 1);
}
