/*
 * Tests the firmware archive checks and the folder scan. checkFirmwareFile returns an archive's
 * version number, or -1 with a reason. makeUpdater collects the archives found in the given
 * folders. Archives are built as zips in memory: through a temporary file, by hand where one
 * compressed body must stand for many entries, or as sparse files for sizes no test should read.
 * The ArchiveFolders fixture empties the Desktop and dist folders under the test home before and
 * after each test, so every case sees only the archives it writes.
 */
#include "UpdaterFixtures.h"
#include "TestHome.h"
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace juce;
using namespace UpdaterTest;

namespace
{
    struct ArchiveFolders : ::testing::Test
    {
        File desktop = TestHome::getHome().getChildFile ("Desktop");
        File dist = TestHome::getHome().getChildFile ("dist");

        void SetUp() override    { desktop.deleteRecursively(); dist.deleteRecursively(); desktop.createDirectory(); dist.createDirectory(); }
        void TearDown() override { desktop.deleteRecursively(); dist.deleteRecursively(); }

        // The dist folder is passed before the Desktop; TheDesktopWinsForOneVersion shows that the
        // Desktop copy is kept when both hold one version.
        std::unique_ptr<FirmwareUpdater> collect()
        {
            return makeUpdater (builtInDefinitions(), { dist.getFullPathName(), desktop.getFullPathName() });
        }
    };

    // The stream does not copy the block, so zip must outlive the call.
    int check (const MemoryBlock& zip)
    {
        MemoryInputStream in (zip, false);
        return FirmwareUpdater::checkFirmwareFile (in);
    }

    // Goes through a temporary file because writeZip writes to a file; the file is removed once
    // its bytes are loaded.
    MemoryBlock zipOf (const std::vector<std::pair<String, MemoryBlock>>& entries)
    {
        auto file = File::createTempFile ("ofw");
        writeZip (file, entries);
        MemoryBlock data;
        file.loadFileAsData (data);
        file.deleteFile();
        return data;
    }
}

TEST (Archives, DigestCheckAndVersion)
{
    const auto a = makeImage (700), b = makeImage (300);
    const auto ha = sha256Hex (a), hb = sha256Hex (b);
    // Builds a digest list in the two line forms sha256sum writes: two spaces before the name, or
    // a space and an asterisk. da is listed for x/a.syx, db for b.syx.
    const auto listing = [&] (const String& da, const String& db) { return text (da + "  x/a.syx\n" + db + " *b.syx\n"); };

    struct Case { const char* what; std::vector<std::pair<String, MemoryBlock>> entries; int expected; };

    // A version packs as major·1000000 + minor·10000 + patch·100 + the p number, or 99 when there
    // is none: 2.0.1 gives 2000000 + 100 + 99 = 2000199. An archive with a digest list but no
    // image passes, while a listing whose digest or name does not match its image fails.
    const Case cases[] {
        { "valid", { { "x/a.syx", a }, { "b.syx", b }, { "dulox-fw-2.0.1.sha", listing (ha, hb) } }, 2000199 },
        { "upper-case digest", { { "x/a.syx", a }, { "b.syx", b }, { "dulox-fw-2.0.1.sha", listing (ha.toUpperCase(), hb) } }, 2000199 },
        { "bad digest", { { "x/a.syx", a }, { "b.syx", b }, { "dulox-fw-2.0.1.sha", listing (hb, hb) } }, -1 },
        { "image not listed", { { "x/a.syx", a }, { "c.syx", b }, { "dulox-fw-2.0.1.sha", listing (ha, hb) } }, -1 },
        { "no version", { { "x/a.syx", a }, { "b.syx", b }, { "firmware.sha", listing (ha, hb) } }, -1 },
        { "no image", { { "dulox-fw-1.0.0.sha", text ("nothing") } }, 1000099 },
        { "no digest list", { { "x/a.syx", a } }, -1 },
        { "version with p", { { "dulox-fw.1.2.3p4.sha", text ("") } }, 1020304 },
        { "empty version", { { "dulox-fw-.sha", text ("") } }, 99 },
        { "name only at the start", { { "b.syx", b }, { "v-1.0.0.sha", text ("b.syx  " + hb) } }, -1 },
        { "name inside a longer name", { { "a.syx", a }, { "v-1.0.0.sha", text (ha + "  xa.syx\n" + ha + "  a.syx\n") } }, -1 },
        { "entry leaving its folder", { { "../../a.syx", a }, { "v-1.0.0.sha", text (ha + "  ../../a.syx\n") } }, -1 },
        { "absolute entry", { { "/tmp/a.syx", a }, { "v-1.0.0.sha", text (ha + "  /tmp/a.syx\n") } }, -1 },
        { "last digest list counts", { { "a.syx", a }, { "v-9.0.0.sha", text ("") }, { "v-1.0.0.sha", text (ha + "  a.syx\n") } }, 1000099 },
    };

    for (auto& c : cases)
        EXPECT_EQ (check (zipOf (c.entries)), c.expected) << c.what;

    EXPECT_EQ (check (text ("not a zip")), -1);
    EXPECT_EQ (check (MemoryBlock()), -1);
}

TEST (Archives, VersionNumbersAndTheirTexts)
{
    // Each part takes two decimal places, so a part over 99 carries into the one before: 1.2.345
    // gives 1000000 + 20000 + 34500 + 99 = 1054599, which versionText writes back as 1.5.45. A
    // fourth part stands where p would, and a missing part counts as 0; with five parts the number
    // ends in 99.
    const std::pair<const char*, int> cases[] {
        { "1.1.0p0", 1010000 }, { "1.1.0", 1010099 }, { "2.3.10p4", 2031004 }, { "", 99 }, { "1.2", 1020099 },
        { "1.2.3.4", 1020304 }, { "1.2.3p4", 1020304 }, { "1.2.3.4.5", 1020399 }, { "1.2.345", 1054599 },
    };

    for (auto& [version, number] : cases)
        EXPECT_EQ (MIDIPortsSelector::stringVersionToInt (version), number) << version;

    // A p is written only when the last two digits are not 99.
    EXPECT_EQ (FirmwareUpdater::versionText (1054599), "1.5.45");
    EXPECT_EQ (FirmwareUpdater::versionText (1020304), "1.2.3p4");
    EXPECT_EQ (FirmwareUpdater::versionText (2000199), "2.0.1");
}

TEST_F (ArchiveFolders, ListingOrderSelectionAndNameKeys)
{
    writeFirmwareArchive (dist, "1.2.4", makeImage (100));
    writeFirmwareArchive (desktop, "1.2.3", makeImage (100));
    writeFirmwareArchive (desktop, "1.2.3p1", makeImage (100));
    writeFirmwareArchive (desktop, "1.2.345", makeImage (100));

    // Archives of other names are not opened: another device's, the key in
    // another case; the extension's case does not matter.
    writeFirmwareArchive (desktop, "7.0.0", makeImage (100)).moveFileTo (desktop.getChildFile ("other-fw-7.0.0.ofw"));
    writeFirmwareArchive (desktop, "8.0.0", makeImage (100)).moveFileTo (desktop.getChildFile ("Dulox-fw-8.0.0.ofw"));
    // Only the extension may differ in case: this one is listed, and as the highest version it is
    // the latest.
    writeFirmwareArchive (desktop, "9.0.0", makeImage (100)).moveFileTo (desktop.getChildFile ("dulox-fw-9.0.0.OFW"));
    // Named like an archive but not a zip: it is left out of the list without ending the scan.
    desktop.getChildFile ("dulox-fw-broken.ofw").replaceWithText ("not a zip");

    auto updater = collect();
    // The list runs by number, 1020301, 1020399, 1020499, 1054599, 9000099, and shows 1.2.345 by
    // its number's text.
    EXPECT_EQ (updater->getAvailableFirmwares(), StringArray ({ "1.2.3p1", "1.2.3", "1.2.4", "1.5.45", "9.0.0" }));
    EXPECT_EQ (updater->getLatestAvailableFirmware(), "9.0.0");

    updater->selectFirmware ("1.5.45");
    EXPECT_EQ (updater->getSelectedFirmwareVersion(), "1.5.45");
    EXPECT_NE (updater->getSelectedFirmwareStream(), nullptr);

    // A version not on the list leaves the earlier selection in place.
    updater->selectFirmware ("3.0.0");
    EXPECT_EQ (updater->getSelectedFirmwareVersion(), "1.5.45");
}

TEST_F (ArchiveFolders, TheDesktopWinsForOneVersion)
{
    writeFirmwareArchive (dist, "2.0.0", makeImage (100));
    // A different image size gives the Desktop copy a different file size, so the stream's length
    // shows which copy was opened.
    const auto onDesktop = writeFirmwareArchive (desktop, "2.0.0", makeImage (333));

    auto updater = collect();
    EXPECT_EQ (updater->getAvailableFirmwares(), StringArray ({ "2.0.0" }));

    updater->selectFirmware ("2.0.0");
    auto* stream = updater->getSelectedFirmwareStream();
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (stream->getTotalLength(), onDesktop.getSize());
}

TEST_F (ArchiveFolders, NoArchiveAnywhere)
{
    // A folder that does not exist is passed over; with nothing found, the latest version is an
    // empty text.
    auto updater = makeUpdater (builtInDefinitions(), { dist.getChildFile ("missing").getFullPathName(), desktop.getFullPathName() });
    EXPECT_TRUE (updater->getAvailableFirmwares().isEmpty());
    EXPECT_EQ (updater->getLatestAvailableFirmware(), "");
}

// Archives that pass the digest check yet cannot be installed safely are
// refused too, each with its reason, and an oversized entry is refused
// without reading it.
TEST (Archives, RefusedWithTheirReasons)
{
    const auto image = makeImage (1000);
    // Names the image dulox-fw-1.0.0.syx with the digest of whichever block is passed, so a case
    // can list a digest that does not match its image.
    const auto listing = [] (const MemoryBlock& m) { return text (sha256Hex (m) + "  dulox-fw-1.0.0.syx\n"); };

    // Messages of 125, 2049 and 125 bytes.
    MemoryBlock longMessage = makeImage (125);
    // 2049 bytes framed by F0 and F7 make one System Exclusive message, one byte over the 2048 the
    // reason names.
    std::vector<uint8> tooLong (2049, 0x11);
    tooLong.front() = 0xF0;
    tooLong.back() = 0xF7;
    longMessage.append (tooLong.data(), tooLong.size());
    longMessage.append (makeImage (125).getData(), 125);

    struct Case { const char* what; std::vector<std::pair<String, MemoryBlock>> entries; const char* reason; };

    const Case cases[] {
        { "empty image", { { "dulox-fw-1.0.0.syx", {} }, { "dulox-fw-1.0.0.sha", listing ({}) } }, "is empty" },
        { "not System Exclusive", { { "dulox-fw-1.0.0.syx", text ("abc") }, { "dulox-fw-1.0.0.sha", listing (text ("abc")) } },
          "not a run of System Exclusive messages" },
        { "wrong digest", { { "dulox-fw-1.0.0.syx", image }, { "dulox-fw-1.0.0.sha", listing (makeImage (10)) } }, "wrong digest" },
        { "unsafe name", { { "../dulox-fw-1.0.0.syx", image } }, "unsafe entry name" },
        { "a message longer than one event", { { "dulox-fw-1.0.0.syx", longMessage }, { "dulox-fw-1.0.0.sha", listing (longMessage) } },
          "holds a System Exclusive message of 2049 bytes, more than the 2048" },
    };

    for (auto& c : cases)
    {
        const auto zip = zipOf (c.entries);
        MemoryInputStream in (zip, false);
        String why;
        EXPECT_EQ (FirmwareUpdater::checkFirmwareFile (in, nullptr, &why), -1) << c.what;
        EXPECT_TRUE (why.contains (c.reason)) << c.what << ": " << why;
    }

    // A small archive whose image declares 1 GiB: refused at once.
    ZipFile::Builder builder;
    // Compression level 0 keeps the bytes as they are, so the size fields in the headers can be
    // patched in place.
    builder.addEntry (new MemoryInputStream (image, true), 0, "dulox-fw-1.0.0.syx", Time::getCurrentTime());
    builder.addEntry (new MemoryInputStream (listing (image), true), 0, "dulox-fw-1.0.0.sha", Time::getCurrentTime());
    MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    auto zip = out.getMemoryBlock();
    auto* b = static_cast<uint8*> (zip.getData());

    // Walks the bytes for zip signatures. It finds the local header at offset 0, which belongs to
    // the image since it was added first, and the first central-directory header, also the
    // image's. In each it sets the uncompressed-size field, at offset 22 and 24, to 1 GiB
    // little-endian. The i + 30 bound keeps every read and write inside the block.
    for (size_t i = 0; i + 30 <= zip.getSize(); ++i)
    {
        const auto signature = ByteOrder::littleEndianInt (b + i);
        const uint32 gib = ByteOrder::swapIfBigEndian ((uint32) 1 << 30);

        if (signature == 0x04034b50 && i == 0)
            memcpy (b + i + 22, &gib, 4);
        else if (signature == 0x02014b50)
        {
            memcpy (b + i + 24, &gib, 4);
            break;
        }
    }

    MemoryInputStream in (zip, false);
    String why;
    EXPECT_EQ (FirmwareUpdater::checkFirmwareFile (in, nullptr, &why), -1);
    // 4194304 bytes is 4 MiB; the refusal comes from the declared size, so the 1 GiB is never
    // inflated.
    EXPECT_TRUE (why.startsWith ("too large: 'dulox-fw-1.0.0.syx' holds 1073741824 bytes, more than the 4194304 bytes")) << why;
}

//==============================================================================
namespace
{
    // Hands out the bytes of another stream and counts them; never more than
    // the budget, so a reader that would take a whole huge file stops early.
    struct CountingStream final : InputStream
    {
        CountingStream (InputStream& s, int64 budgetBytes) : source (s), budget (budgetBytes) {}

        int64 getTotalLength() override          { return source.getTotalLength(); }
        // Reports exhaustion once the budget is spent, so a reader looping until the stream is
        // exhausted stops there as well.
        bool isExhausted() override              { return handed >= budget || source.isExhausted(); }
        int64 getPosition() override             { return source.getPosition(); }
        bool setPosition (int64 p) override      { return source.setPosition (p); }

        // Clamps each request to what the budget has left, so handed never passes the budget; a
        // negative count from the source adds nothing.
        int read (void* dest, int n) override
        {
            n = (int) jmin ((int64) n, budget - handed);

            if (n <= 0)
                return 0;

            const int got = source.read (dest, n);
            handed += jmax (0, got);
            return got;
        }

        InputStream& source;
        const int64 budget;
        int64 handed = 0;
    };

    // 21474836480 bytes, the length named in AHugeFileIsRefusedUnread's expected reason.
    constexpr int64 twentyGiB = (int64) 20 << 30;

    // A sparse file of this length (no disk is used for its holes), with
    // these bytes at its end.
    File sparseFile (const String& name, int64 length, const MemoryBlock& tail = {})
    {
        auto file = TestHome::getHome().getChildFile (name);
        file.deleteFile();
        FileOutputStream out (file);
        EXPECT_TRUE (out.openedOk());
        out.flush();
        // truncate grows the empty file to length without writing, leaving a hole; the tail is
        // then written through the still-open stream at length minus its size.
        EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) length), 0);

        if (! tail.isEmpty())
        {
            out.setPosition (length - (int64) tail.getSize());
            out.write (tail.getData(), tail.getSize());
        }

        return file;
    }

    // An end-of-directory record that says the list of entries starts at the
    // given offset.
    MemoryBlock endRecordPointingAt (uint32 directoryOffset, uint32 directorySize)
    {
        // 22 bytes: the signature, two disk numbers of 0, one entry on this disk and one in all,
        // the directory's size and offset, and no comment.
        MemoryOutputStream out;
        out.writeInt (0x06054b50);
        out.writeShort (0);
        out.writeShort (0);
        out.writeShort (1);
        out.writeShort (1);
        out.writeInt ((int) directorySize);
        out.writeInt ((int) directoryOffset);
        out.writeShort (0);
        return out.getMemoryBlock();
    }
}

// A file that is not a zip archive, or whose list of entries would be
// absurdly long, is refused from its last bytes: the rest is never read.
TEST (Archives, ANonZipIsRefusedFromItsEnd)
{
    struct Case { const char* what; MemoryBlock tail; const char* reason; };

    // The zeros case ends in no end record at all. The other two point the list of entries at
    // offset 0 and at 2 GiB into the 20 GiB file. An empty reason is contained in any text, so for
    // those two any reason will do as long as the archive is refused.
    const Case cases[] {
        { "zeros", {}, "not a zip archive" },
        { "end record pointing at the start", endRecordPointingAt (0, 46), "" },
        { "end record pointing at the middle", endRecordPointingAt (1u << 31, 46), "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = sparseFile ("sparse.ofw", twentyGiB, c.tail);
        FileInputStream in (file);
        ASSERT_TRUE (in.openedOk());
        // The 8 MiB budget caps what a check reading the whole file could take; the test still
        // asks for at most 2 MiB read.
        CountingStream counted (in, 8 << 20);

        String why;
        EXPECT_EQ (FirmwareUpdater::checkFirmwareFile (counted, nullptr, &why), -1);
        EXPECT_TRUE (why.contains (c.reason)) << why;
        EXPECT_LE (counted.handed, (int64) 2 << 20) << "bytes read";
        file.deleteFile();
    }
}

//==============================================================================
namespace
{
    MemoryBlock deflated (const MemoryBlock& data)
    {
        MemoryOutputStream out;

        {
            // Raw deflate, with no gzip or zlib header, is what a zip entry of method 8 holds. The
            // inner scope ends the compressor so it flushes into out before the block is taken.
            GZIPCompressorOutputStream z (out, 9, GZIPCompressorOutputStream::windowBitsRaw);
            z.write (data.getData(), data.getSize());
        }

        return out.getMemoryBlock();
    }

    // A zip written by hand, so one compressed body can stand for many
    // entries (the framework's reader does not check the CRC).
    struct RawEntry { String name; const MemoryBlock* body; uint32 size; };

    // Each body is held by pointer and must outlive the call; an entry's size is the uncompressed
    // size its headers declare.
    MemoryBlock handMadeZip (const std::vector<RawEntry>& entries)
    {
        MemoryOutputStream out;
        std::vector<uint32> offsets;

        // The fields that local and central headers share, in order: version needed, flags,
        // method, time and date, CRC, compressed size, declared size, name length and extra-field
        // length.
        auto sizesAndName = [&out] (const RawEntry& e)
        {
            out.writeShort (20);
            out.writeShort (0);
            out.writeShort (8);                 // deflated
            out.writeInt (0);                   // time and date
            out.writeInt (0);                   // CRC
            out.writeInt ((int) e.body->getSize());
            out.writeInt ((int) e.size);
            out.writeShort ((short) e.name.getNumBytesAsUTF8());
            out.writeShort (0);
        };

        for (auto& e : entries)
        {
            // Each local header's offset is kept for its central-directory entry.
            offsets.push_back ((uint32) out.getPosition());
            out.writeInt (0x04034b50);
            sizesAndName (e);
            out << e.name;
            out << *e.body;
        }

        const auto directory = (uint32) out.getPosition();

        for (size_t i = 0; i < entries.size(); ++i)
        {
            out.writeInt (0x02014b50);
            out.writeShort (20);
            sizesAndName (entries[i]);
            // Comment length, disk number and internal attributes, then external attributes and
            // the local header's offset.
            out.writeShort (0);
            out.writeShort (0);
            out.writeShort (0);
            out.writeInt (0);
            out.writeInt ((int) offsets[i]);
            out << entries[i].name;
        }

        const auto end = (uint32) out.getPosition();
        out.writeInt (0x06054b50);
        out.writeShort (0);
        out.writeShort (0);
        out.writeShort ((short) entries.size());
        out.writeShort ((short) entries.size());
        out.writeInt ((int) (end - directory));
        out.writeInt ((int) directory);
        out.writeShort (0);
        return out.getMemoryBlock();
    }
}

// The work one archive can cause is bounded before any of it is done: the
// number of images and the bytes inflated in all. An archive of a normal
// size passes.
TEST (Archives, TheWorkOfOneArchiveIsBounded)
{
    const int mib = 1 << 20;
    // Zeros deflate to a small fraction of their size, so many entries sharing one body keep the
    // archive small while declaring large sizes.
    const MemoryBlock zeros4MiB ((size_t) 4 * mib, true), zeros1KiB (1024, true);
    const auto big = deflated (zeros4MiB), small = deflated (zeros1KiB);
    const auto listing = deflated (text ("nothing"));

    auto archiveOf = [&] (int images, const MemoryBlock& body, uint32 size)
    {
        std::vector<RawEntry> entries;
        std::vector<String> names;

        for (int i = 0; i < images; ++i)
            entries.push_back ({ "dulox-fw-" + String (i) + ".syx", &body, size });

        // The digest list declares 7 bytes, the length of the text it deflates, so its size joins
        // the total.
        entries.push_back ({ "dulox-fw-1.0.0.sha", &listing, 7 });
        return handMadeZip (entries);
    };

    struct Case { const char* what; MemoryBlock zip; const char* reason; };

    // 500 or 17 images fail the count of 16. 5 images of 4 MiB pass the count, but they add up to
    // 5 × 4194304 + 7 = 20971527 bytes, over 16777216.
    const Case cases[] {
        // About 2 MB on disk, 2,000 MiB inflated.
        { "500 images of 4 MiB", archiveOf (500, big, (uint32) (4 * mib)), "too many images: 500, more than 16" },
        { "17 small images", archiveOf (17, small, 1024), "too many images: 17, more than 16" },
        { "5 images of 4 MiB", archiveOf (5, big, (uint32) (4 * mib)), "too large: its images and digest lists hold 20971527 bytes in all, more than the 16777216" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MemoryInputStream in (c.zip, false);
        String why;
        EXPECT_EQ (FirmwareUpdater::checkFirmwareFile (in, nullptr, &why), -1);
        EXPECT_TRUE (why.startsWith (c.reason)) << why;
    }

    // At the bounds: 16 images, and 3 images of 4 MiB (about six times the
    // firmware), each listed with its digest, pass.
    for (auto [count, size] : { std::pair<int, size_t> { 16, 1000 }, std::pair<int, size_t> { 3, (size_t) 4 * mib - 200 } })
    {
        std::vector<std::pair<String, MemoryBlock>> entries;
        String digests;

        // 3 × (4194304 − 200) = 12582312 bytes stays under the total, with each image under 4 MiB.
        // The images are named i0.syx and up, and the version 1020399 comes from the digest list's
        // name.
        for (int i = 0; i < count; ++i)
        {
            auto image = makeImage (size);
            entries.emplace_back ("i" + String (i) + ".syx", image);
            digests << sha256Hex (image) << "  i" << String (i) << ".syx\n";
        }

        entries.emplace_back ("dulox-fw-1.2.3.sha", text (digests));
        String why;
        EXPECT_EQ (check (zipOf (entries)), 1020399) << count << " images";
    }
}

//==============================================================================
// Only regular files are opened: opening a FIFO waits for a writer that
// never comes, and a device file is no archive. Each is refused with its
// reason and the good archive beside them is used.
TEST_F (ArchiveFolders, OnlyRegularFilesAreOpened)
{
    writeFirmwareArchive (desktop, "1.0.0", makeImage (100));
    const auto fifo = desktop.getChildFile ("dulox-fw-9.9.9.ofw");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // A link named like an archive that leads to a device file.
    ASSERT_TRUE (File ("/dev/zero").createSymbolicLink (desktop.getChildFile ("dulox-fw-9.9.8.ofw"), true));

    // Collected on another thread, so a scan stuck opening the FIFO fails the test after 30 s
    // rather than hanging it.
    auto pending = std::async (std::launch::async, [this] { return collect(); });

    if (pending.wait_for (std::chrono::seconds (30)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the collection still waits after 30 s";

        // Let a reader stuck in open() go: a writer comes and leaves.
        while (pending.wait_for (std::chrono::milliseconds (100)) != std::future_status::ready)
        {
            // Opening a FIFO's write end without blocking fails while no reader has it open, so
            // this is retried until the stuck reader's open returns.
            const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

            if (fd >= 0)
                ::close (fd);
        }
    }

    auto updater = pending.get();
    EXPECT_EQ (updater->getAvailableFirmwares(), StringArray ({ "1.0.0" }));

    std::map<String, String> refused;

    for (auto& r : updater->getRefusedArchives())
        refused[File (r.file).getFileName()] = r.reason;

    // operator[] gives an empty reason for a file that was not refused, so a missing refusal fails
    // here.
    EXPECT_EQ (refused["dulox-fw-9.9.9.ofw"], "not a regular file");
    EXPECT_EQ (refused["dulox-fw-9.9.8.ofw"], "not a regular file");
}

// A huge sparse file named like an archive is refused without being read.
TEST_F (ArchiveFolders, AHugeFileIsRefusedUnread)
{
    writeFirmwareArchive (desktop, "1.0.0", makeImage (100));
    const auto huge = desktop.getChildFile ("dulox-fw-9.9.9.ofw");
    // Made outside the Desktop and then moved in under an archive's name.
    sparseFile ("huge", twentyGiB).moveFileTo (huge);

    auto updater = collect();
    EXPECT_EQ (updater->getAvailableFirmwares(), StringArray ({ "1.0.0" }));
    ASSERT_EQ (updater->getRefusedArchives().size(), 1u);
    // 21474836480 bytes is the 20 GiB length and 67108864 is 64 MiB; the refusal is decided from
    // the file's size alone.
    EXPECT_EQ (updater->getRefusedArchives()[0].reason,
               "too large: 21474836480 bytes, more than the 67108864 bytes a firmware archive can have");
}
