// Payloads of the port-handler link that a faulty or mismatched build could
// send, in the framework's binary value-tree form, and a way to write a frame
// of the link straight into one of its FIFOs.
#pragma once

#include <juce_core/juce_core.h>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace MalformedLinkMessages
{
    inline void add (juce::MemoryBlock& block, std::initializer_list<int> bytes)
    {
        for (auto b : bytes)
        {
            const auto byte = (char) b;
            block.append (&byte, 1);
        }
    }

    inline void addText (juce::MemoryBlock& block, const char* text)
    {
        block.append (text, std::strlen (text) + 1);
    }

    // Trees inside trees, this many levels deep: each level a type, no
    // property and one child.
    inline juce::MemoryBlock deepNesting (int levels)
    {
        const char level[] = { 'a', 0, 0x00, 0x01, 0x01 };
        const char leaf[] = { 'a', 0, 0x00, 0x00 };
        juce::MemoryOutputStream out ((size_t) levels * sizeof (level) + sizeof (leaf));

        for (int i = 0; i < levels; ++i)
            out.write (level, sizeof (level));

        out.write (leaf, sizeof (leaf));
        return out.getMemoryBlock();
    }

    // 17 bytes: a "MidiMessage" that declares 2^31 - 1 properties.
    inline juce::MemoryBlock manyProperties()
    {
        juce::MemoryBlock block;
        addText (block, "MidiMessage");
        add (block, { 0x04, 0xff, 0xff, 0xff, 0x7f });
        return block;
    }

    // 31 bytes: "MidiData" is an array that declares 2^31 - 1 elements.
    inline juce::MemoryBlock hugeArray()
    {
        juce::MemoryBlock block;
        addText (block, "MidiMessage");
        add (block, { 0x01, 0x01 });
        addText (block, "MidiData");
        add (block, { 0x01, 0x06, 0x07, 0x04, 0xff, 0xff, 0xff, 0x7f });
        return block;
    }

    // A text value that declares 2^31 - 1 bytes.
    inline juce::MemoryBlock hugeText()
    {
        juce::MemoryBlock block;
        addText (block, "openMidiOut");
        add (block, { 0x01, 0x01 });
        addText (block, "name");
        add (block, { 0x04, 0xff, 0xff, 0xff, 0x7f, 0x05, 'O', 'u', 't', 0 });
        return block;
    }

    // "MidiData" whose text declares two thousand million bytes of MIDI.
    inline juce::MemoryBlock hugeMidiData()
    {
        juce::MemoryBlock block;
        addText (block, "MidiMessage");
        add (block, { 0x01, 0x01 });
        addText (block, "MidiData");
        add (block, { 0x01, 0x0f, 0x05 });
        addText (block, "2000000000.AA");
        return block;
    }

    // The payload's first bytes only.
    inline juce::MemoryBlock truncated (const juce::MemoryBlock& whole, size_t size)
    {
        return juce::MemoryBlock (whole.getData(), juce::jmin (size, whole.getSize()));
    }

    // One frame of the link: magic number, size, payload.
    inline juce::MemoryBlock frame (juce::uint32 magic, const juce::MemoryBlock& payload)
    {
        juce::MemoryBlock block;
        const juce::uint32 header[2] = { juce::ByteOrder::swapIfBigEndian (magic),
                                         juce::ByteOrder::swapIfBigEndian ((juce::uint32) payload.getSize()) };
        block.append (header, sizeof (header));
        block.append (payload.getData(), payload.getSize());
        return block;
    }

    // Writes the bytes into the FIFO whole, while its reader reads; false
    // when nobody reads it or the write fails.
    inline bool writeInto (const juce::String& fifo, const juce::MemoryBlock& bytes)
    {
        const int fd = ::open (fifo.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

        if (fd < 0)
            return false;

        ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
        auto* data = static_cast<const char*> (bytes.getData());
        size_t written = 0;

        while (written < bytes.getSize())
        {
            const auto n = ::write (fd, data + written, bytes.getSize() - written);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                break;

            written += (size_t) n;
        }

        ::close (fd);
        return written == bytes.getSize();
    }
}
