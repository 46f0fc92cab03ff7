/*
 * Builds what the updater tests feed in: SysEx images, zipped firmware archives with a SHA-256
 * digest list, and the built-in definitions text. Around them it gives a message-loop pump, a
 * clock-scaling guard and a callback that records reports. makeImage and sha256Hex feed
 * writeFirmwareArchive, which writes through writeZip. makeUpdater parses a definitions text and
 * builds a FirmwareUpdater from its root. ScaledClock changes process-wide state, the updater
 * clock's scale and the port selector, for as long as it lives, and restores scale 1.0 and resets
 * the selector again when destroyed.
 */
#include "UpdaterFixtures.h"
#include "MIDIPortsSelector.h"
#include "UpdaterBinaryData.h"
#include <juce_cryptography/juce_cryptography.h>

using namespace juce;

namespace UpdaterTest
{
    String builtInDefinitions()
    {
        // Decodes the embedded bytes with their explicit size, so the text needs no terminating
        // zero.
        return String::fromUTF8 (UpdaterData::StateMachines_xml, UpdaterData::StateMachines_xmlSize);
    }

    String sha256Hex (const MemoryBlock& data)
    {
        return SHA256 (data).toHexString();
    }

    MemoryBlock makeImage (size_t bytes)
    {
        std::vector<uint8> image;
        image.reserve (bytes);
        // A fixed seed gives the same bytes for the same size on every call, so one image can be
        // rebuilt for its digest. A different size gives different content and so a different
        // digest.
        Random random (42);

        // Messages of 125 bytes; the last one shorter, never a lone byte.
        for (auto remaining = bytes; remaining > 0;)
        {
            // Each message adds exactly length bytes, so the image is exactly bytes long. For 251
            // bytes: first 125, leaving 126. The next 125 would leave a lone byte, so it shrinks
            // to 124, and a final 2-byte F0 F7 follows.
            auto length = jmin ((size_t) 125, remaining);

            if (remaining - length == 1)
                --length;

            const std::vector<uint8> head { 0xF0, 0x04, 0x18, 0x70 };
            // A short message keeps only as much of the four-byte head as fits before its closing
            // F7, so a 3-byte message is F0 04 F7.
            image.insert (image.end(), head.begin(), head.begin() + (std::ptrdiff_t) jmin ((size_t) 4, length - 1));

            for (size_t i = jmin ((size_t) 4, length - 1); i < length - 1; ++i)
                image.push_back ((uint8) random.nextInt (128));

            image.push_back (0xF7);
            remaining -= length;
        }

        return MemoryBlock (image.data(), image.size());
    }

    MemoryBlock text (const String& s)
    {
        return MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8());
    }

    void writeZip (const File& file, const std::vector<std::pair<String, MemoryBlock>>& entries)
    {
        ZipFile::Builder builder;

        for (auto& [name, data] : entries)
            builder.addEntry (new MemoryInputStream (data.getData(), data.getSize(), true), 9, name, Time::getCurrentTime());

        // FileOutputStream appends to an existing file, so any earlier archive is deleted first.
        file.deleteFile();
        FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        builder.writeToStream (out, nullptr);
    }

    File writeFirmwareArchive (const File& folder, const String& version, const MemoryBlock& image)
    {
        folder.createDirectory();
        const auto base = "dulox-fw-" + version;
        auto archive = folder.getChildFile (base + ".ofw");
        writeZip (archive, { { base + ".syx", image },
                             { base + ".sha", text (sha256Hex (image) + "  " + base + ".syx\n") } });
        return archive;
    }

    bool pumpUntil (std::function<bool()> condition, int timeoutMs)
    {
        const auto end = Time::getMillisecondCounter() + (uint32) timeoutMs;

        while (! condition())
        {
            // The condition is checked before each pump, so one already true returns at once. With
            // a condition that is never true, this just runs the loop for timeoutMs and returns
            // false.
            if (Time::getMillisecondCounter() > end)
                return false;

            // Slices of 5 ms let posted messages and timers run while the deadline is rechecked
            // often.
            MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    ScaledClock::ScaledClock (double scale)
    {
        UpdaterClock::setScale (scale);
        // The selector is reset so no port choice from an earlier test carries over into this one.
        MIDIPortsSelector::reset();
    }

    ScaledClock::~ScaledClock()
    {
        UpdaterClock::setScale (1.0);
        MIDIPortsSelector::reset();
    }

    void RecordingCallback::stateChanged (String, String next)                { states.add (next); }
    void RecordingCallback::updateTextField (String name, String t, bool)     { texts[name] = t; }
    void RecordingCallback::updateButton (String name, String t, bool e)      { texts[name] = t; buttonsEnabled[name] = e; }
    void RecordingCallback::print (String t)                                  { printed.add (t); }
    void RecordingCallback::downloadingProgress (double p)                    { progress.push_back (p); }

    std::unique_ptr<FirmwareUpdater> makeUpdater (const String& definitions, const StringArray& folders,
                                                  FirmwareUpdaterCallback* callback, const String& device)
    {
        // Parsing is bounded by the updater's own definitions limits, as for a file read by the
        // program.
        const auto document = BoundedXml::parse (definitions, FirmwareUpdater::definitionsLimits);
        return std::make_unique<FirmwareUpdater> (device, document.root.get(), folders, callback);
    }
}
