// Every System Exclusive message the editor builds for the instrument, byte
// for byte, and how each reply the instrument sends is taken.
#include <gtest/gtest.h>
#include "ProcessorFixture.h"
#include "BankImage.h"
#include "DuloxSysex.h"

using namespace juce;

namespace
{
    // Renders bytes as uppercase hex pairs separated by single spaces, so {0xF0, 0x04} becomes "F0
    // 04". Every expected string below is written in this form.
    String hexOf (const void* data, size_t size)
    {
        return String::toHexString (data, (int) size, 1).toUpperCase();
    }

    String hexOf (const MidiMessage& m)    { return hexOf (m.getRawData(), (size_t) m.getRawDataSize()); }
    String hexOf (const MemoryBlock& b)    { return hexOf (b.getData(), b.getSize()); }

    // Builds raw bytes from the same spaced form that hexOf produces.
    MemoryBlock fromHex (const String& hex)
    {
        MemoryBlock b;
        b.loadFromHexString (hex);
        return b;
    }

    // A named preset image with the instrument's header, then the given
    // bytes 3 to 5 and length.
    MemoryBlock presetReply (const String& name, int command, int byte4, int byte5, int length = SysexReader::presetImageSize)
    {
        // Starts from a real preset image so the name and body are well formed, then overwrites
        // only bytes 3 to 5 and the length.
        SysexReader preset;
        preset.setPresetName (name);
        preset.fillMemoryFromPreset();
        auto image = preset.getImage();
        image[3] = (char) command;
        image[4] = (char) byte4;
        image[5] = (char) byte5;
        // setSize zero-fills any growth. Cutting to 380 drops the last byte, and the terminator is
        // then rewritten at byte 379.
        image.setSize ((size_t) length, true);
        image[(size_t) length - 1] = (char) 0xF7;
        return image;
    }

    MemoryBlock reply (int command, int length, int byte5 = 0, int byte6 = 0)
    {
        // Zero-filled, so only the fields set here differ from 0.
        MemoryBlock b ((size_t) length, true);
        b[0] = (char) 0xF0; b[1] = 0x04; b[2] = 0x18; b[3] = (char) command;
        b[5] = (char) byte5;
        b[6] = (char) byte6;
        // Written last, so the terminator ends the block whatever byte5 and byte6 hold.
        b[(size_t) length - 1] = (char) 0xF7;
        return b;
    }

    struct InstrumentMessages : ProcessorFixture
    {
        // Joins every message ports.takeSent returned with " | ". A builder that sends two
        // messages, or none, then fails the comparison.
        String sentHex()
        {
            StringArray all;

            for (auto& m : ports.takeSent())
                all.add (hexOf (m));

            return all.joinIntoString (" | ");
        }

        // What the processor made of a reply: the one thing it changed.
        String kindTakenFor (const MemoryBlock& bytes)
        {
            // Removing the bank folder means any slot file found afterwards was written by this
            // reply.
            processor->hardwareBankFolder.deleteRecursively();
            processor->preferences->setValue ("FirmwareVersion", "untouched");
            processor->preferences->setValue ("RELEASE_MODE", "untouched");
            processor->cvMappingNames[0] = "untouched";
            processor->setupPageNeedsRecall = false;
            const auto nameBefore = processor->panelSound->getPresetName();

            processor->handleIncomingMidiMessage (nullptr, MidiMessage (bytes.getData(), (int) bytes.getSize()));

            StringArray kinds;

            // A slot dump also changes the panel sound's name. Requiring that no folder exists
            // keeps a slot dump from also counting as an edit buffer.
            if (processor->panelSound->getPresetName() != nameBefore && ! processor->hardwareBankFolder.exists())
                kinds.add ("edit buffer");

            for (auto& f : processor->hardwareBankFolder.findChildFiles (File::findFiles, false))
                kinds.add ("slot " + String (BankImage::slotNumberOf (f)));

            // This is an else because a globals reply also writes RELEASE_MODE. Release mode
            // counts only when the version was left untouched.
            if (processor->preferences->getValue ("FirmwareVersion") != "untouched")
                kinds.add ("globals");
            else if (processor->preferences->getValue ("RELEASE_MODE") != "untouched")
                kinds.add ("release mode");

            if (processor->cvMappingNames[0] != "untouched")
                kinds.add ("cv mapping");

            // "none" means the reply touched none of the four markers.
            return kinds.isEmpty() ? "none" : kinds.joinIntoString (", ");
        }
    };
}

// Request builders send one 17-byte message: the header bytes, 06, then a sub-command byte, a slot
// byte, ten zeros and F7. For example, requestPreset (127) puts 7F in the slot byte.
TEST_F (InstrumentMessages, EveryBuilderGivesItsBytes)
{
    auto& p = *processor;
    const String request = "F0 04 18 06 ";
    const String tenZeros = "00 00 00 00 00 00 00 00 00 00 F7";

    SysexReader preset;
    preset.setPresetName ("Pinned");
    preset.fillMemoryFromPreset();

    // The last four cases compare only leading bytes plus the size, since the image bodies vary. A
    // bank built from a missing folder is still 46625 bytes and ends in F7.
    const struct { const char* label; std::function<String()> call; String bytes; } cases[] = {
        { "all presets",       [&] { p.requestAllPresets(); return sentHex(); },         request + "00 00 " + tenZeros },
        { "edit buffer",       [&] { p.requestPanelSound(); return sentHex(); },         request + "03 00 " + tenZeros },
        { "slot 0",            [&] { p.requestPreset (0); return sentHex(); },           request + "04 00 " + tenZeros },
        { "slot 127",          [&] { p.requestPreset (127); return sentHex(); },         request + "04 7F " + tenZeros },
        { "globals",           [&] { p.requestGlobal(); return sentHex(); },             request + "05 00 " + tenZeros },
        { "store in slot 10",  [&] { p.savePanelSoundToSlot (10); return sentHex(); },   request + "07 0A " + tenZeros },
        { "cv mapping",        [&] { p.requestCvMapping(); return sentHex(); },          "F0 04 18 22 01 00 00 00 00 00 00 00 00 00 01 00 F7" },
        { "set global",        [&] { p.sendGlobalSysexToHardware (4, 2, false, 9); return sentHex(); }, "F0 04 18 23 04 00 02 00 F7" },
        { "set global, flag",  [&] { p.sendGlobalSysexToHardware (127, 126, true, 125); return sentHex(); }, "F0 04 18 23 7F 01 7E 7D F7" },
        { "cancel",            [&] { p.cancellGet(); return sentHex(); },                "F0 04 18 28 F7" },
        { "edit buffer write, its header",
          [&] { p.sendToPanelSound (preset); auto s = ports.takeSent(); return s.size() == 1 ? hexOf (s[0].getRawData(), 23) + " / " + String (s[0].getRawDataSize()) : String ("not one message"); },
          "F0 04 18 04 05 00 00 00 00 00 00 00 00 00 60 00 00 00 00 00 00 00 01 / 381" },
        { "preset image header",
          [&] { return hexOf (SysexReader::presetHeader, SysexReader::headerSize); },
          "F0 04 18 04 03 00 00 00 00 00 00 00 00 00 60 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01" },
        { "built bank, its frame",
          [&] { auto b = BankImage::buildFromSlotFiles (TestHome::getHome().getChildFile ("no bank")); return hexOf (b.getData(), 32) + " / " + String ((int) b.getSize()) + " / " + hexOf (static_cast<const uint8*> (b.getData()) + b.getSize() - 1, 1); },
          "F0 04 18 01 01 00 00 00 00 00 00 00 00 00 60 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 / 46625 / F7" },
        { "slot file of a bank, its header",
          [&] { auto f = BankImage::slotFileImage (MemoryBlock ((size_t) BankImage::size, true), 3); return hexOf (f.getData(), 32) + " / " + String ((int) f.getSize()); },
          "F0 04 18 04 03 00 00 00 00 00 00 00 00 00 60 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 / 381" },
    };

    // The label names the failing builder, because the cases share one loop.
    for (auto& c : cases)
        EXPECT_EQ (c.call(), c.bytes) << c.label;
}

// Only the processor's reaction is observed here. So a 182-byte globals reply still counts as
// "globals" through its Invalid sysex version, while a bank dump the recogniser knows changes none
// of the markers.
TEST_F (InstrumentMessages, EveryReplyIsTakenForWhatItIs)
{
    const struct { const char* label; MemoryBlock bytes; String kind; } cases[] = {
        { "edit buffer dump",                 presetReply ("Edit", 0x04, 0x03, 0x00),        "edit buffer" },
        { "edit buffer dump, byte 5 set",     presetReply ("Edit", 0x04, 0x03, 0x01),        "none" },
        { "edit buffer dump, one byte short", presetReply ("Edit", 0x04, 0x03, 0x00, 380),   "none" },
        { "slot dump",                        presetReply ("Slot", 0x05, 0x05, 9),           "slot 9" },
        { "slot dump, other byte 4",          presetReply ("Slot", 0x05, 0x03, 127),         "slot 127" },
        { "slot dump, slot out of range",     presetReply ("Slot", 0x05, 0x05, 0x80),        "none" },
        { "slot dump, short",                 reply (0x05, 17, 9),                           "none" },
        { "globals",                          reply (0x07, 183),                             "globals" },
        { "globals of another length",        reply (0x07, 182),                             "globals" },
        { "globals, byte 5 set",              reply (0x07, 183, 1),                          "none" },
        { "cv mapping",                       reply (0x22, 24),                              "cv mapping" },
        { "cv mapping, short",                reply (0x22, 23),                              "none" },
        { "cv mapping, byte 5 set",           reply (0x22, 24, 1),                           "none" },
        { "release mode",                     reply (0x23, 9, 0, 1),                         "release mode" },
        { "release mode, byte 5 set",         reply (0x23, 9, 1, 1),                         "none" },
        { "bank dump (the library's)",        reply (0x01, BankImage::size),                 "none" },
        { "another maker",                    fromHex ("F0 05 18 07 00 00 00 F7"),           "none" },
        { "six bytes",                        fromHex ("F0 04 18 07 00 F7"),                 "none" },
        { "unknown command",                  reply (0x30, 17),                              "none" },
    };

    for (auto& c : cases)
        EXPECT_EQ (kindTakenFor (c.bytes), c.kind) << c.label;
}

// The DuloxSysex builders must give the same bytes as the processor's own request and store
// messages in the test above.
TEST_F (InstrumentMessages, OneHomeBuildsEveryMessage)
{
    using S = DuloxSysex;
    const String request = "F0 04 18 06 ";
    const String tenZeros = "00 00 00 00 00 00 00 00 00 00 F7";
    // The common start of every CV mapping write. After it come target and value byte pairs.
    const String cvPrefix = "F0 04 18 18 00 00 00 00 00 00 00 00 00 00 01 00 ";

    // Fills a 381-byte image with 0x41 before the writer runs, so any header byte it skipped would
    // show as 41. The result also shows that the size is unchanged and the first byte past
    // dumpHeaderSize still holds 41.
    const auto headerOf = [] (std::function<void (MemoryBlock&)> write)
    {
        MemoryBlock image ((size_t) SysexReader::presetImageSize, true);
        image.fillWith (0x41);
        write (image);
        return hexOf (image.getData(), DuloxSysex::dumpHeaderSize) + " / " + String ((int) image.getSize())
                 + " / " + hexOf (static_cast<const uint8*> (image.getData()) + DuloxSysex::dumpHeaderSize, 1);
    };

    // For setGlobal, a false flag gives 00 at byte 5 and 00 at byte 7, dropping the 9. A true flag
    // gives 01 at byte 5 and the last argument at byte 7.
    const struct { const char* label; String bytes, expected; } cases[] = {
        { "all presets",          hexOf (S::requestAllPresets()),    request + "00 00 " + tenZeros },
        { "edit buffer",          hexOf (S::requestEditBuffer()),    request + "03 00 " + tenZeros },
        { "slot 5",               hexOf (S::requestSlot (5)),        request + "04 05 " + tenZeros },
        { "globals",              hexOf (S::requestGlobals()),       request + "05 00 " + tenZeros },
        { "store in slot 127",    hexOf (S::storeEditBuffer (127)),  request + "07 7F " + tenZeros },
        { "cv mapping request",   hexOf (S::requestCvMapping()),     "F0 04 18 22 01 00 00 00 00 00 00 00 00 00 01 00 F7" },
        { "set global",           hexOf (S::setGlobal (4, 2, false, 9)), "F0 04 18 23 04 00 02 00 F7" },
        { "set global, flag",     hexOf (S::setGlobal (4, 2, true, 9)),  "F0 04 18 23 04 01 02 09 F7" },
        { "cancel",               hexOf (S::cancel()),               "F0 04 18 28 F7" },
        { "cv 1",                 hexOf (S::setCvMapping (0, 0x41)), cvPrefix + "78 41 F7" },
        { "cv 2",                 hexOf (S::setCvMapping (1, 3)),    cvPrefix + "79 03 F7" },
        { "cv 3",                 hexOf (S::setCvMapping (2, 0)),    cvPrefix + "7B 00 F7" },
        { "cv defaults",          hexOf (S::restoreDefaultCvMapping()), cvPrefix + "78 00 79 00 7B 00 F7" },
        { "note calibration",     hexOf (S::startNoteCalibration()), "F0 04 18 12 10 6E F7" },
        { "stop calibration",     hexOf (S::stopNoteCalibration()),  "F0 04 18 13 F7" },
        { "pitch cv 1 V",         hexOf (S::calibratePitchCv1V()),   "F0 04 18 19 01 F7" },
        { "pitch cv 4 V",         hexOf (S::calibratePitchCv4V()),   "F0 04 18 1A 01 F7" },
        { "cv calibration",       hexOf (S::restoreDefaultCvCalibration()), "F0 04 18 24 F7" },
        { "global defaults",      hexOf (S::restoreDefaultGlobals()), "F0 04 18 1D F7" },
        { "edit buffer write",    headerOf ([] (auto& i) { S::writeEditBufferHeader (i); }),
                                  "F0 04 18 04 05 00 00 00 00 00 00 00 00 00 60 00 00 00 00 00 00 00 01 / 381 / 41" },
        { "library edit buffer write", headerOf ([] (auto& i) { S::writeLibraryEditBufferHeader (i); }),
                                  "F0 04 18 04 03 00 00 00 00 00 00 00 00 00 60 00 00 00 00 00 00 00 01 / 381 / 41" },
        { "slot 9 write",         headerOf ([] (auto& i) { S::writeSlotHeader (i, 9); }),
                                  "F0 04 18 05 03 09 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 / 381 / 41" },
        { "preset image header",  hexOf (S::presetImageHeader, S::imageHeaderSize),
                                  "F0 04 18 04 03 00 00 00 00 00 00 00 00 00 60 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01" },
        { "bank image header",    hexOf (S::bankImageHeader, S::imageHeaderSize),
                                  "F0 04 18 01 01 00 00 00 00 00 00 00 00 00 60 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01" },
    };

    for (auto& c : cases)
        EXPECT_EQ (c.bytes, c.expected) << c.label;
}

// recognise sorts raw bytes into a Reply kind and a slot. The slot is -1 for every kind but
// slotDump.
TEST_F (InstrumentMessages, OneFunctionTellsTheRepliesApart)
{
    using R = DuloxSysex::Reply;

    // A set byte 5 rejects each kind except slot dumps, where it is the slot. 0x80 is past the
    // last slot, 127, so it is rejected. An empty block is also rejected.
    const struct { const char* label; MemoryBlock bytes; R kind; int slot; } cases[] = {
        { "edit buffer dump",                 presetReply ("Edit", 0x04, 0x03, 0x00),        R::editBufferDump, -1 },
        { "edit buffer dump, byte 5 set",     presetReply ("Edit", 0x04, 0x03, 0x01),        R::none, -1 },
        { "edit buffer dump, one byte short", presetReply ("Edit", 0x04, 0x03, 0x00, 380),   R::none, -1 },
        { "slot dump",                        presetReply ("Slot", 0x05, 0x05, 9),           R::slotDump, 9 },
        { "slot dump, first slot",            presetReply ("Slot", 0x05, 0x05, 0),           R::slotDump, 0 },
        { "slot dump, other byte 4",          presetReply ("Slot", 0x05, 0x03, 127),         R::slotDump, 127 },
        { "slot dump, slot out of range",     presetReply ("Slot", 0x05, 0x05, 0x80),        R::none, -1 },
        { "slot dump, short",                 reply (0x05, 17, 9),                           R::none, -1 },
        { "bank dump",                        reply (0x01, BankImage::size),                 R::bankDump, -1 },
        { "bank dump, byte 5 set",            reply (0x01, BankImage::size, 1),              R::none, -1 },
        { "globals",                          reply (0x07, 183),                             R::globals, -1 },
        { "globals of another length",        reply (0x07, 182),                             R::globals, -1 },
        { "globals, byte 5 set",              reply (0x07, 183, 1),                          R::none, -1 },
        { "cv mapping",                       reply (0x22, 24),                              R::cvMapping, -1 },
        { "cv mapping, byte 5 set",           reply (0x22, 24, 1),                           R::none, -1 },
        { "release mode",                     reply (0x23, 9, 0, 1),                         R::releaseMode, -1 },
        { "release mode, byte 5 set",         reply (0x23, 9, 1, 1),                         R::none, -1 },
        { "another maker",                    fromHex ("F0 05 18 07 00 00 00 F7"),           R::none, -1 },
        { "another device",                   fromHex ("F0 04 19 07 00 00 00 F7"),           R::none, -1 },
        { "six bytes",                        fromHex ("F0 04 18 07 00 F7"),                 R::none, -1 },
        { "nothing",                          MemoryBlock(),                                 R::none, -1 },
        { "unknown command",                  reply (0x30, 17),                              R::none, -1 },
    };

    // Both the kind and the slot are checked for each case, so a slot dump read with the wrong
    // slot fails too.
    for (auto& c : cases)
    {
        const auto r = DuloxSysex::recognise (c.bytes.getData(), c.bytes.getSize());
        EXPECT_EQ (r.kind, c.kind) << c.label;
        EXPECT_EQ (r.slot, c.slot) << c.label;
    }
}
