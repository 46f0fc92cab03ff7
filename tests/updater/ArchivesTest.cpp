#include "UpdaterFixtures.h"
#include "TestHome.h"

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

        std::unique_ptr<FirmwareUpdater> collect()
        {
            return makeUpdater (builtInDefinitions(), { dist.getFullPathName(), desktop.getFullPathName() });
        }
    };

    int check (const MemoryBlock& zip)
    {
        MemoryInputStream in (zip, false);
        return FirmwareUpdater::checkFirmwareFile (in);
    }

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
    const auto listing = [&] (const String& da, const String& db) { return text (da + "  x/a.syx\n" + db + " *b.syx\n"); };

    struct Case { const char* what; std::vector<std::pair<String, MemoryBlock>> entries; int expected; };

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
    const std::pair<const char*, int> cases[] {
        { "1.1.0p0", 1010000 }, { "1.1.0", 1010099 }, { "2.3.10p4", 2031004 }, { "", 99 }, { "1.2", 1020099 },
        { "1.2.3.4", 1020304 }, { "1.2.3p4", 1020304 }, { "1.2.3.4.5", 1020399 }, { "1.2.345", 1054599 },
    };

    for (auto& [version, number] : cases)
        EXPECT_EQ (MIDIPortsSelector::stringVersionToInt (version), number) << version;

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
    writeFirmwareArchive (desktop, "9.0.0", makeImage (100)).moveFileTo (desktop.getChildFile ("dulox-fw-9.0.0.OFW"));
    desktop.getChildFile ("dulox-fw-broken.ofw").replaceWithText ("not a zip");

    auto updater = collect();
    EXPECT_EQ (updater->getAvailableFirmwares(), StringArray ({ "1.2.3p1", "1.2.3", "1.2.4", "1.5.45", "9.0.0" }));
    EXPECT_EQ (updater->getLatestAvailableFirmware(), "9.0.0");

    updater->selectFirmware ("1.5.45");
    EXPECT_EQ (updater->getSelectedFirmwareVersion(), "1.5.45");
    EXPECT_NE (updater->getSelectedFirmwareStream(), nullptr);

    updater->selectFirmware ("3.0.0");
    EXPECT_EQ (updater->getSelectedFirmwareVersion(), "1.5.45");
}

TEST_F (ArchiveFolders, TheDesktopWinsForOneVersion)
{
    writeFirmwareArchive (dist, "2.0.0", makeImage (100));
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
    const auto listing = [] (const MemoryBlock& m) { return text (sha256Hex (m) + "  dulox-fw-1.0.0.syx\n"); };

    struct Case { const char* what; std::vector<std::pair<String, MemoryBlock>> entries; const char* reason; };

    const Case cases[] {
        { "empty image", { { "dulox-fw-1.0.0.syx", {} }, { "dulox-fw-1.0.0.sha", listing ({}) } }, "is empty" },
        { "not System Exclusive", { { "dulox-fw-1.0.0.syx", text ("abc") }, { "dulox-fw-1.0.0.sha", listing (text ("abc")) } },
          "not a run of System Exclusive messages" },
        { "wrong digest", { { "dulox-fw-1.0.0.syx", image }, { "dulox-fw-1.0.0.sha", listing (makeImage (10)) } }, "wrong digest" },
        { "unsafe name", { { "../dulox-fw-1.0.0.syx", image } }, "unsafe entry name" },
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
    builder.addEntry (new MemoryInputStream (image, true), 0, "dulox-fw-1.0.0.syx", Time::getCurrentTime());
    builder.addEntry (new MemoryInputStream (listing (image), true), 0, "dulox-fw-1.0.0.sha", Time::getCurrentTime());
    MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    auto zip = out.getMemoryBlock();
    auto* b = static_cast<uint8*> (zip.getData());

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
    EXPECT_TRUE (why.startsWith ("too large: 'dulox-fw-1.0.0.syx' holds 1073741824 bytes, more than the 4194304 bytes")) << why;
}
