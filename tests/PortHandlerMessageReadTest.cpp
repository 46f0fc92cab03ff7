// Reading the port-handler link's messages: every message the two sides
// write reads back as written, up to the largest MIDI data the link carries;
// anything beyond the link's bounds gives no tree and says why, at once and
// without allocating more than the payload.

#include <gtest/gtest.h>
#include "DuloxSysex.h"
#include "MalformedLinkMessages.h"
#include "PortHandlerMessage.h"

using namespace juce;

namespace
{
    // Builds a System Exclusive message whose size counts both framing bytes, so sysexOf (5) gives
    // f0 2a 2a 2a f7.
    MidiMessage sysexOf (int size)
    {
        // 0x2a has its top bit clear, so every byte between the framing bytes stays a valid MIDI
        // data byte.
        std::vector<uint8> bytes ((size_t) size, 0x2a);
        bytes.front() = 0xf0;
        bytes.back() = 0xf7;
        return MidiMessage (bytes.data(), size, 0.0);
    }
}

// Each tree is encoded, read back and compared, so a tree is accepted only when read reports no
// problem and gives an equivalent tree.
TEST (PortHandlerMessageRead, EveryMessageTheSidesWriteReadsBackAsWritten)
{
    // Covers the edge values: the largest MIDI data, 0x7fffffff as the third argument, a non-ASCII
    // port name, an empty name, and a type outside the link's own constants carrying bool, 64-bit,
    // double and void values.
    const ValueTree messages[] = {
        PortHandlerMessage::fromMidi (MidiMessage::controllerEvent (3, 7, 100), true),
        PortHandlerMessage::fromMidi (sysexOf (DuloxSysex::bankDumpSize), false, 12),
        PortHandlerMessage::fromMidi (sysexOf (PortHandlerMessage::largestMidiBytes), true, 0x7fffffff),
        ValueTree (PortHandlerMessage::midiMessagePartial, { { "numBytesSoFar", 46000 } }),
        ValueTree (PortHandlerMessage::openMidiIn, { { "name", String::fromUTF8 ("Orvo Dulox \xc3\xa9 2") } }),
        ValueTree (PortHandlerMessage::openMidiOut, { { "name", "" } }),
        ValueTree (PortHandlerMessage::rescanMidiPorts),
        ValueTree (PortHandlerMessage::init),
        ValueTree (PortHandlerMessage::quit),
        PortHandlerMessage::makeCancelSysex(),
        PortHandlerMessage::makeSysexProgress ({ 3, 1000, 46625 }),
        PortHandlerMessage::makeReply ("openMidiOut", true),
        ValueTree (PortHandlerMessage::workerConnected),
        // Plain values of other kinds are read too.
        ValueTree ("later", { { "flag", true }, { "off", false }, { "big", (int64) 1 << 40 }, { "ratio", 0.25 }, { "none", var() } }),
    };

    for (auto& message : messages)
    {
        const auto payload = PortHandlerMessage::encode (message);
        // Several trees share one loop, so the trace labels any failure with the tree's type and
        // its payload size.
        SCOPED_TRACE (message.getType().toString() + ", " + String ((int) payload.getSize()) + " bytes");
        const auto read = PortHandlerMessage::read (payload.getData(), payload.getSize());
        EXPECT_TRUE (read.problem.isEmpty()) << read.problem;
        // isEquivalentTo compares type, properties and children, not whether it is the same
        // object.
        EXPECT_TRUE (read.tree.isEquivalentTo (message));
    }

    // The largest MIDI data also comes out whole.
    const auto largest = PortHandlerMessage::encode (PortHandlerMessage::fromMidi (sysexOf (PortHandlerMessage::largestMidiBytes), false));
    // The largest MIDI data must fit within the largest payload, so the two bounds agree with each
    // other.
    EXPECT_LE (largest.getSize(), PortHandlerMessage::largestPayloadBytes);
    // Chains read into toMidi, so the whole path from bytes back to a MIDI message is checked, not
    // just the tree.
    const auto midi = PortHandlerMessage::toMidi (PortHandlerMessage::read (largest.getData(), largest.getSize()).tree);
    ASSERT_TRUE (midi.has_value());
    EXPECT_EQ (midi->getRawDataSize(), PortHandlerMessage::largestMidiBytes);
}

TEST (PortHandlerMessageRead, AnythingBeyondTheBoundsGivesNoTreeAndSaysWhy)
{
    using namespace MalformedLinkMessages;
    // A note-on for note 60 at velocity 100; the truncations and the added tail below start from
    // this payload.
    const auto good = PortHandlerMessage::encode (PortHandlerMessage::fromMidi (MidiMessage (0x90, 60, 100), false, 5));

    // The payload plus one byte, which read must report as one byte after the message.
    auto withTail = good;
    add (withTail, { 0x00 });

    // The type and property names are valid, so only the count of nine properties can cause the
    // refusal.
    auto nineProperties = ValueTree ("MidiMessage");

    for (int i = 0; i < 9; ++i)
        nineProperties.setProperty ("p" + String (i), i, nullptr);

    // Built by hand in the framework's binary tree form: the type, then 0x01 0x02 (a one-byte
    // count of two properties), then each name and its value.
    MemoryBlock sameTwice;
    addText (sameTwice, "openMidiOut");
    add (sameTwice, { 0x01, 0x02 });

    for (int i = 0; i < 2; ++i)
    {
        addText (sameTwice, "name");
        // A value of 3 bytes: kind 5 (text) followed by "A" and its terminating zero.
        add (sameTwice, { 0x01, 0x03, 0x05, 'A', 0 });
    }

    // A one-byte zero: no children.
    add (sameTwice, { 0x00 });

    MemoryBlock binaryValue, longName, badCount, textWithZero, noType, intOfThreeBytes;
    addText (binaryValue, "MidiMessage");
    add (binaryValue, { 0x01, 0x01 });
    addText (binaryValue, "MidiData");
    // MidiData stored as kind 8, a block of bytes, holding 0x01 0x02 rather than text.
    add (binaryValue, { 0x01, 0x03, 0x08, 0x01, 0x02, 0x00 });

    addText (longName, String::repeatedString ("n", 65).toRawUTF8());
    add (longName, { 0x00, 0x00 });

    addText (badCount, "quit");
    // The property count declares 5 bytes of size, one more than a 32-bit count needs.
    add (badCount, { 0x05, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00 });

    addText (textWithZero, "openMidiIn");
    add (textWithZero, { 0x01, 0x01 });
    addText (textWithZero, "name");
    // The value declares 5 bytes, but its text "A" ends at the first zero, with "B" still before
    // the declared end.
    add (textWithZero, { 0x01, 0x05, 0x05, 'A', 0, 'B', 0, 0x00 });

    // An empty type, zero properties and zero children.
    add (noType, { 0x00, 0x00, 0x00 });

    addText (intOfThreeBytes, "MidiMessagePartial");
    add (intOfThreeBytes, { 0x01, 0x01 });
    addText (intOfThreeBytes, "numBytesSoFar");
    // Kind 1 is an int, but the value holds only three bytes after the kind byte instead of four.
    add (intOfThreeBytes, { 0x01, 0x04, 0x01, 0x10, 0x20, 0x30, 0x00 });

    MemoryBlock notUtf8;
    add (notUtf8, { 'q', 0xff, 'x', 0, 0x00, 0x00 });

    // '6' written in two bytes: the framework takes it for UTF-8 and reads
    // it as another name than the one sent.
    MemoryBlock overlongName;
    addText (overlongName, "Type");
    add (overlongName, { 0x01, 0x01, '?', 0xc0, 0xb6, 't', 0, 0x00, 0x00 });

    // Each case has a label, a payload, and a piece of text that the reported problem must
    // contain.
    const struct { const char* what; MemoryBlock payload; const char* problem; } cases[] = {
        { "1 MB of nesting",                    deepNesting (200000),                        "larger than the link carries" },
        { "nesting within the size",            deepNesting (18000),                         "nested messages" },
        { "one level of nesting",               deepNesting (1),                             "nested messages" },
        { "2^31 - 1 properties in 17 bytes",    manyProperties(),                            "2147483647 properties" },
        { "nine properties",                    PortHandlerMessage::encode (nineProperties), "9 properties" },
        { "an array of 2^31 - 1 in 31 bytes",   hugeArray(),                                 "a value of kind 7" },
        { "a text longer than its message",     hugeText(),                                  "a value of 2147483647 bytes" },
        { "a block of bytes",                   binaryValue,                                 "a value of kind 8" },
        { "cut in the type",                    truncated (good, 5),                         "cut short" },
        { "cut in the count",                   truncated (good, 12),                        "cut short" },
        { "cut in a value",                     truncated (good, 30),                        "cut short" },
        { "cut before the child count",         truncated (good, good.getSize() - 1),        "cut short" },
        { "a byte after the message",           withTail,                                    "1 bytes after the message" },
        { "the same property twice",            sameTwice,                                   "the property \"name\" twice" },
        { "a name of 65 bytes",                 longName,                                    "a type of 65 bytes" },
        { "a count of 5 bytes",                 badCount,                                    "a count of 5 bytes" },
        { "a zero inside a text",               textWithZero,                                "does not end where its size says" },
        { "no type",                            noType,                                      "no type" },
        { "an int of three bytes",              intOfThreeBytes,                             "a value of kind 1 and 3 bytes" },
        { "a type that is not UTF-8",           notUtf8,                                     "not UTF-8" },
        { "a name in an overlong encoding",     overlongName,                                "a property name that is not UTF-8" },
        { "the keep-alive text",                MemoryBlock (PortHandlerMessage::keepAliveText, std::strlen (PortHandlerMessage::keepAliveText)), "cut short" },
        { "nothing",                            MemoryBlock(),                               "empty" },
    };

    // Every case must give an invalid tree along with its reason; a tree that is valid but partial
    // would fail here.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto read = PortHandlerMessage::read (c.payload.getData(), c.payload.getSize());
        EXPECT_FALSE (read.tree.isValid());
        EXPECT_TRUE (read.problem.contains (c.problem)) << read.problem;
    }
}

// A "MidiData" text is read only when it is the memory-block form of at most
// the largest MIDI data: the framework's own reader would allocate whatever
// size the text declares. Each one refused is counted as dropped.
TEST (PortHandlerMessageRead, MidiDataIsTakenOnlyInItsExactFormAndSize)
{
    // Wraps a MidiData text in a MIDI message tree, so each text below is checked alone.
    const auto tree = [] (const String& text) { return ValueTree (PortHandlerMessage::midiMessage, { { "MidiData", text } }); };
    // The framework's memory-block text is the byte count, a dot, then six bits per character, so
    // three bytes take four characters.
    const auto three = MemoryBlock ("\xb0\x07\x64", 3).toBase64Encoding();
    // The exact form must pass first; otherwise every refusal below would prove nothing.
    ASSERT_TRUE (PortHandlerMessage::toMidi (tree (three)).has_value());

    // Counts that are too large or negative, a missing dot, no characters, one character too few
    // or too many for three bytes, a blank, padding, and a leading plus sign.
    const char* const dropped[] = { "2000000000.AA", "-1.AA", "65537.", "3", "3.", "3.AAA", "3.AAAAA",
                                    "3.AA AA", "3.AA=A", "+3.AAAA" };
    // The dropped count is shared by the whole process, so only the change across this loop is
    // checked.
    const auto before = PortHandlerMessage::getNumDropped();

    for (auto* text : dropped)
        EXPECT_FALSE (PortHandlerMessage::toMidi (tree (text)).has_value()) << text;

    // Each refused text must add exactly one to the dropped count.
    EXPECT_EQ (PortHandlerMessage::getNumDropped() - before, (int) std::size (dropped));
}
