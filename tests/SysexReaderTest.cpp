/*
 * Checks SysexReader's preset codec against fixed bytes and against itself. A preset's words are
 * encoded into an image with fillMemoryFromPreset and decoded back with fillPresetFromMemory or
 * fillPresetFromSysex, and the tests compare words, names, categories and raw bytes across that
 * round trip. The image layout the tests rely on is a 32-byte header, then three bytes per word
 * starting at offset 32, then a closing F7: 381 bytes for 116 words. Further tests cover bank
 * files, missing files, and saving over files, folders and links in a scratch folder under the
 * test home. The fifty factory presets bundled as a zip are checked too.
 */
#include <gtest/gtest.h>
#include "SysexReader.h"
#include "TestHome.h"
#include "BinaryData.h"
#include <sys/stat.h>

using namespace juce;

namespace
{
    // Copies the block's bytes into a vector, so whole images compare with EXPECT_EQ and a failure
    // shows the bytes that differ.
    std::vector<uint8> bytesOf (const MemoryBlock& m)
    {
        auto* p = static_cast<const uint8*> (m.getData());
        return { p, p + m.getSize() };
    }

    // The exact image expected for a preset named "abc". It has 5 + 9 + 1 + 16 + 1 = 32 header
    // bytes, words 0 to 3, words 4 to 113 at three bytes each, words 114 and 115, then F7, which
    // makes 32 + 116 × 3 + 1 = 381 bytes.
    std::vector<uint8> goldenAbcImage()
    {
        std::vector<uint8> v { 0xF0, 0x04, 0x18, 0x04, 0x03 };
        v.insert (v.end(), 9, 0x00);
        v.push_back (0x60);
        v.insert (v.end(), 16, 0x00);
        v.push_back (0x01);
        for (uint8 b : { 0x40, 0x00, 0x00, 0x40, 0x01, 0x21, 0x40, 0x01, 0x22, 0x40, 0x01, 0x23 })
            v.push_back (b);
        // Words 4 through 113, 110 of them, each encoded as the same three bytes.
        for (int w = 4; w <= 113; ++w)
            for (uint8 b : { 0x40, 0x00, 0x00 })
                v.push_back (b);
        for (uint8 b : { 0x40, 0x00, 0x03, 0x4F, 0x3B, 0x17, 0xF7 })
            v.push_back (b);
        return v;
    }

    // Test files live in a "scratch" folder under the per-process test home, so nothing outside it
    // is touched; each test that needs the folder creates it itself.
    File scratch (const String& name) { return TestHome::getHome().getChildFile ("scratch").getChildFile (name); }

    // Reads every file entry of the zip embedded in the binary, as pairs of entry name and
    // contents.
    std::vector<std::pair<String, MemoryBlock>> factoryPresets()
    {
        // false: the stream reads the embedded array in place and keeps no copy of its own.
        MemoryInputStream in (BinaryData::Factory_Presets_zip, (size_t) BinaryData::Factory_Presets_zipSize, false);
        ZipFile zip (in);
        std::vector<std::pair<String, MemoryBlock>> result;

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            auto* entry = zip.getEntry (i);

            // Folder entries in the archive end with a slash and hold no preset.
            if (entry->filename.endsWithChar ('/'))
                continue;

            std::unique_ptr<InputStream> s (zip.createStreamForEntry (i));
            MemoryBlock data;
            s->readIntoMemoryBlock (data);
            result.emplace_back (entry->filename, data);
        }

        return result;
    }
}

// Encoding must give exactly the golden bytes, and decoding them must restore every word and the
// name.
TEST (SysexReader, GoldenAbcImage)
{
    SysexReader reader;
    reader.setPresetName ("abc");
    reader.fillMemoryFromPreset();

    EXPECT_EQ (bytesOf (reader.getImage()), goldenAbcImage());
    // Word 115 is the checksum word, whose value the other tests also check.
    EXPECT_EQ (reader.preset[115], 0xFED7);

    SysexReader decoded;
    decoded.fillPresetFromMemory (reader.getImage());
    EXPECT_EQ (decoded.preset, reader.preset);
    EXPECT_EQ (decoded.getPresetName(), "abc");
}

// A new reader already holds a full-size 381-byte image before any fill.
TEST (SysexReader, NewReaderIsEmpty)
{
    SysexReader reader;
    EXPECT_EQ (reader.getPresetName(), "");
    EXPECT_EQ (reader.getPresetCategory(), 0);
    EXPECT_EQ (reader.preset[114], 0);
    EXPECT_EQ (reader.getImage().getSize(), 381u);
}

// Each value goes into both word 40 and word 0, to show that none of the 16 bits is lost,
// including 65535 and a value with the top bit set.
TEST (SysexReader, WordsKeepAllSixteenBits)
{
    for (uint16 value : { (uint16) 10325, (uint16) 0, (uint16) 16383, (uint16) 65535, (uint16) 0x8001 })
    {
        SysexReader reader;
        reader.preset[40] = value;
        reader.preset[0] = value;
        reader.fillMemoryFromPreset();

        // For 10325 the bytes are pinned as well. 0x42, 0x21, 0x15 carry 2 × 4096 + 33 × 64 + 21 =
        // 10325: the first byte holds the top four bits above 0x40, and the next two bytes hold
        // six bits each.
        if (value == 10325)
        {
            // Word 40 starts 32 + 3 × 40 = 152 bytes into the image.
            auto* b = static_cast<const uint8*> (reader.getImage().getData()) + 32 + 3 * 40;
            EXPECT_EQ (b[0], 0x42); EXPECT_EQ (b[1], 0x21); EXPECT_EQ (b[2], 0x15);
        }

        SysexReader decoded;
        decoded.fillPresetFromMemory (reader.getImage());
        EXPECT_EQ (decoded.preset[40], value);
        EXPECT_EQ (decoded.preset[0], value);
    }
}

// Names keep at most 16 characters, reading a name skips zero words, and categories are capped at
// 128.
TEST (SysexReader, NameAndCategoryRules)
{
    SysexReader reader;
    reader.setPresetName ("ABCDEFGHIJKLMNOPQRST");
    // Twenty letters go in and the first sixteen are kept.
    EXPECT_EQ (reader.getPresetName(), "ABCDEFGHIJKLMNOP");

    // Words 1 to 3 are set directly, bypassing setPresetName. The zero in word 2 is skipped rather
    // than ending the name, which gives "ab".
    reader.setPresetName ({});
    reader.preset[1] = 'a';
    reader.preset[2] = 0;
    reader.preset[3] = 'b';
    EXPECT_EQ (reader.getPresetName(), "ab");

    // 200 is capped to 128, while 31 passes unchanged.
    reader.setPresetCategory (200);
    EXPECT_EQ (reader.getPresetCategory(), 128);
    reader.setPresetCategory (31);
    EXPECT_EQ (reader.getPresetCategory(), 31);

    // Every change keeps the 16-bit sum of the words at zero.
    uint32 sum = 0;
    // Sums in 32 bits and keeps only the low 16, so carries out of any single word do not matter.
    for (auto w : reader.preset) sum += w;
    EXPECT_EQ (sum & 0xFFFF, 0u);
}

// Decoding from a MIDI message recomputes word 115 instead of keeping the value received.
TEST (SysexReader, ReceivedChecksumIsReplaced)
{
    SysexReader reader;
    reader.setPresetName ("abc");
    reader.fillMemoryFromPreset();
    auto image = bytesOf (reader.getImage());
    // Offset 32 + 3 × 115 + 2 = 379 is the last byte of word 115, and the XOR changes the word's
    // value.
    image[32 + 3 * 115 + 2] ^= 0x15;   // break the checksum word

    SysexReader received;
    received.fillPresetFromSysex (MidiMessage (image.data(), (int) image.size()));
    // Still 0xFED7, the value computed for the untouched "abc" preset.
    EXPECT_EQ (received.preset[115], 0xFED7);
}

// Decoding keeps only whole words and stops at the end of the data or at F7; words it does not
// reach keep their earlier values.
TEST (SysexReader, ShortAndEmptyInputDecodeAsFarAsTheyGo)
{
    SysexReader full;
    full.setPresetName ("abc");
    full.fillMemoryFromPreset();
    auto image = bytesOf (full.getImage());

    SysexReader shortOne;
    // 39 bytes: the header, words 0 and 1, and one byte of word 2. That partial word is dropped,
    // so the name holds only word 1's letter.
    shortOne.fillPresetFromMemory (MemoryBlock (image.data(), 32 + 3 * 2 + 1));   // words 0 and 1, part of 2
    EXPECT_EQ (shortOne.getPresetName(), "a");

    SysexReader empty;
    const auto before = empty.preset;
    // An empty block changes no word.
    empty.fillPresetFromMemory ({});
    EXPECT_EQ (empty.preset, before);

    // A stray F7 stops decoding.
    image[32 + 3 * 2] = 0xF7;
    SysexReader stopped;
    stopped.fillPresetFromMemory (MemoryBlock (image.data(), image.size()));
    EXPECT_EQ (stopped.getPresetName(), "a");
}

// A file that holds a bank of presets is read as the preset in its first slot.
TEST (SysexReader, BankFileReadsAsItsFirstSlot)
{
    SysexReader first;
    first.setPresetName ("Slot Zero");
    first.setPresetCategory (5);
    first.preset[40] = 1234;
    // Word 114 is set to 0 here yet reads back as 3, because encoding writes 3 into it, as the
    // next test also shows.
    first.preset[114] = 0;
    first.fillMemoryFromPreset();

    // A bank: 32-byte header, 128 slots of 348 bytes plus a 16-byte gap, F7.
    MemoryBlock bank (46625, true);
    auto* b = static_cast<uint8*> (bank.getData());
    // The header of a single image is reused as the bank's header.
    memcpy (b, first.getImage().getData(), 32);
    for (int slot = 0; slot < 128; ++slot)
        memcpy (b + 32 + slot * 364, static_cast<const uint8*> (first.getImage().getData()) + 32, 348);
    b[46624] = 0xF7;

    const auto file = scratch ("Dulox Bank.syx");
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (bank.getData(), bank.getSize()));

    SysexReader fromBank (file);
    EXPECT_EQ (fromBank.getPresetName(), "Slot Zero");
    EXPECT_EQ (fromBank.getPresetCategory(), 5);
    EXPECT_EQ (fromBank.preset[40], 1234);
    EXPECT_EQ (fromBank.preset[114], 3);
    EXPECT_EQ (fromBank.getFile(), file);

    // A file that is not there gives no image at all, and every word 0.
    SysexReader missing (scratch ("nothing.syx"));
    EXPECT_EQ (missing.preset[114], 0);
    EXPECT_EQ (missing.getPresetName(), "");
    EXPECT_TRUE (missing.getImage().isEmpty());
    EXPECT_EQ (missing.getFile(), scratch ("nothing.syx"));
}

// writePresetToFile reports failure with false and leaves whatever was at the target as it was.
TEST (SysexReader, WritingAFileNeverLosesTheOldOne)
{
    const auto file = scratch ("Keep Me.syx");
    file.getParentDirectory().createDirectory();

    SysexReader reader;
    reader.setPresetName ("Keep Me");
    reader.preset[114] = 7;
    ASSERT_TRUE (reader.writePresetToFile (file));
    // 381 bytes, the size of one image. Writing also sets the reader's word 114 to 3, replacing
    // the 7.
    EXPECT_EQ (file.getSize(), 381);
    EXPECT_EQ (SysexReader (file).preset, reader.preset);
    EXPECT_EQ (reader.preset[114], 3);

    // A folder in the way, or a folder that cannot be written: reported, and
    // whatever was there stays.
    const auto folder = scratch ("Folder.syx");
    // create() makes "Folder.syx" a folder with a file inside, so a folder holds the target name.
    folder.getChildFile ("inside").create();
    EXPECT_FALSE (reader.writePresetToFile (folder));
    EXPECT_TRUE (folder.getChildFile ("inside").existsAsFile());

    const auto locked = scratch ("locked");
    locked.createDirectory();
    const auto old = locked.getChildFile ("Old.syx");
    ASSERT_TRUE (old.replaceWithText ("old content"));
    // The folder is read-only only for this one write and is made writable again at once, so
    // teardown can still delete it.
    locked.setReadOnly (true);
    const bool wrote = reader.writePresetToFile (old);
    locked.setReadOnly (false);

    // Root is not bound by these permission bits, so its write may succeed and these checks would
    // not hold.
    if (getuid() != 0)   // root writes anywhere
    {
        EXPECT_FALSE (wrote);
        EXPECT_EQ (old.loadFileAsString(), "old content");
    }
}

// A preset saved over another is replaced as every other file of the editor
// is: its permissions stay, a link to it stays a link, and no temporary name
// that a listing could show as a preset is ever used.
TEST (SysexReader, ASavedPresetKeepsItsPermissionsAndLinkAndUsesNoPresetLikeName)
{
    // Starts from an empty folder, so the final listing holds only what this test makes.
    const auto folder = scratch ("Saved");
    folder.deleteRecursively();
    folder.createDirectory();
    const auto file = folder.getChildFile ("W0000 Pad.syx"), link = folder.getChildFile ("Favourite.syx");

    SysexReader reader;
    reader.setPresetName ("Old");
    ASSERT_TRUE (reader.writePresetToFile (file));
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0640), 0);
    // The link holds a relative target, which resolves against the folder.
    ASSERT_EQ (::symlink ("W0000 Pad.syx", link.getFullPathName().toRawUTF8()), 0);

    reader.setPresetName ("New");
    // Saving through the link must write the file the link points to.
    ASSERT_TRUE (reader.writePresetToFile (link));

    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (SysexReader (file).getPresetName(), "New");
    struct stat info {};
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
    // Only the permission bits are compared; they were set to 0640 before the save.
    EXPECT_EQ (info.st_mode & 07777, 0640u);

    // What a save leaves in the folder is the preset and the link, nothing
    // ending in ".syx" besides.
    StringArray names;

    // Links are listed as themselves, not followed, so the link counts as one name of its own.
    for (auto& f : folder.findChildFiles (File::findFiles, false, "*", File::FollowSymlinks::no))
        names.add (f.getFileName());

    // Case-sensitive sort, so "Favourite.syx" comes before "W0000 Pad.syx".
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (", "), "Favourite.syx, W0000 Pad.syx");
}

// Every bundled factory preset must decode and re-encode to its exact bytes. Together they must be
// numbered 1 to 50 in word 0 and carry names that match their file names.
TEST (SysexReader, FactoryPresetsRoundTripByteForByte)
{
    const auto presets = factoryPresets();
    ASSERT_EQ (presets.size(), 50u);
    std::set<int> numbers;

    for (auto& [name, data] : presets)
    {
        ASSERT_EQ (data.getSize(), 381u) << name;

        SysexReader reader;
        reader.fillPresetFromMemory (data);
        reader.fillMemoryFromPreset();
        EXPECT_EQ (bytesOf (reader.getImage()), bytesOf (data)) << name;

        numbers.insert (reader.preset[0]);
        EXPECT_LE (reader.getPresetName().length(), 16);
        // An entry's path is fixed by the name stored in the preset's own words.
        EXPECT_EQ (name, "Factory Presets/" + reader.getPresetName() + ".syx");
    }

    // Fifty distinct numbers whose smallest is 1 and largest is 50 can only be exactly 1 to 50.
    EXPECT_EQ (numbers.size(), 50u);
    EXPECT_EQ (*numbers.begin(), 1);
    EXPECT_EQ (*numbers.rbegin(), 50);
}
