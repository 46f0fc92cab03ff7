/*
 * Writes link messages as the framework's binary value tree and reads them back through
 * BoundedReader, which walks the payload in place and refuses anything the link does not carry.
 * decode drops the keep-alive text silently; any other failure goes to reportDropped.
 * reportDropped counts every drop but rate-limits the log lines through the file-level counters,
 * shared by all threads under a spin lock. fromMidi and toMidi carry MIDI bytes as memory-block
 * text, and toMidi vets that text before the framework decodes it. The sysex-progress and reply
 * helpers build and check the other trees.
 */
#include "PortHandlerMessage.h"
#include "DuloxSysex.h"
#include <atomic>

using namespace juce;

namespace
{
    // The framework's memory-block text: the byte count, a dot, then one
    // character per 6 bits.
    constexpr size_t memoryBlockTextLength (size_t numBytes)
    {
        size_t digits = 1;

        for (auto n = numBytes; n >= 10; n /= 10)
            ++digits;

        // The digits of the count, one for the dot, then the bits rounded up to whole characters:
        // 3 bytes give 1 + 1 + (24 + 5) / 6 = 6 characters, and 65536 bytes give 5 + 1 + 87382 =
        // 87388.
        return digits + 1 + (numBytes * 8 + 5) / 6;
    }

    // A "MidiMessage" as encode writes it, with every property it may have.
    constexpr size_t largestMidiMessageBytes()
    {
        const size_t intValue = 1 + 1 + 4;                                    // size, marker, value
        const size_t text = memoryBlockTextLength (PortHandlerMessage::largestMidiBytes) + 1;
        const size_t textValue = 1 + 3 + 1 + text;                            // size (3 bytes), marker, text with its zero
        // Each name is counted with its zero byte, since sizeof of a literal includes it. With
        // 65536 bytes of MIDI data this comes to 87444 bytes.
        return sizeof ("MidiMessage") + 1
                + sizeof ("Channel") + intValue
                + sizeof ("MidiData") + textValue
                + sizeof ("Ticket") + intValue
                + 1;                                                          // no children
    }

    // The bank dump must fit in the MIDI data that one "MidiMessage" carries.
    static_assert (PortHandlerMessage::largestMidiBytes >= DuloxSysex::bankDumpSize);
    // The largest "MidiMessage", about 87444 bytes, plus 1024 spare must stay within 98304 bytes,
    // so the reader never refuses a message that encode writes.
    static_assert (largestMidiMessageBytes() + 1024 <= PortHandlerMessage::largestPayloadBytes);

    // The framework's value markers (juce_Variant.cpp).
    enum Marker : uint8 { intMarker = 1, trueMarker = 2, falseMarker = 3, doubleMarker = 4,
                          textMarker = 5, int64Marker = 6 };

    // Walks the framework's binary value-tree form with every read bounded
    // by what is left of the payload.
    struct BoundedReader
    {
        const uint8* data;
        size_t left;
        // Only the first failure's reason is kept, because fail does not overwrite it; read hands
        // it back as the Read's problem.
        String problem;

        bool fail (const String& why)
        {
            if (problem.isEmpty())
                problem = why;

            return false;
        }

        bool take (const uint8*& bytes, size_t count)
        {
            // A failed take leaves data and left unchanged.
            if (count > left)
                return fail ("cut short");

            bytes = data;
            data += count;
            left -= count;
            return true;
        }

        // The framework's compressed int: a byte holding the sign and the
        // number of bytes (0..4), then those bytes, little-endian.
        bool compressedInt (int64& value)
        {
            const uint8* head = nullptr;

            if (! take (head, 1))
                return false;

            // The low seven bits give the byte count and the top bit gives the sign.
            const int numBytes = head[0] & 0x7f;

            if (numBytes > 4)
                return fail ("a count of " + String (numBytes) + " bytes");

            const uint8* bytes = nullptr;

            if (! take (bytes, (size_t) numBytes))
                return false;

            uint32 magnitude = 0;

            // The bytes are read from the last one down. Head 0x82 with bytes 0x34 0x12 gives a
            // magnitude of 0x1234, and the set sign bit makes the value -4660.
            for (int i = numBytes; --i >= 0;)
                magnitude = (magnitude << 8) | bytes[i];

            value = (head[0] & 0x80) != 0 ? -(int64) magnitude : (int64) magnitude;
            return true;
        }

        // A count that must lie in 0..largest.
        bool count (int& result, int largest, const char* what)
        {
            int64 value = 0;

            if (! compressedInt (value))
                return false;

            // A negative count is refused as well as one above largest.
            if (value < 0 || value > largest)
                return fail (String (value) + " " + what);

            result = (int) value;
            return true;
        }

        // Text that is UTF-8 as it is written: the framework's check lets
        // through forms it then reads as other characters (an overlong
        // encoding, for one), so the text must write back to the same bytes.
        static bool exactUtf8 (const char* chars, size_t length, String& result)
        {
            if (! CharPointer_UTF8::isValidString (chars, (int) length))
                return false;

            result = String::fromUTF8 (chars, (int) length);
            // The round trip must give back the same number of bytes and the same bytes; only then
            // is the text taken.
            return result.getNumBytesAsUTF8() == length
                && std::memcmp (result.toRawUTF8(), chars, length) == 0;
        }

        // UTF-8 text up to its zero byte, which must come within
        // largestBytes (when above 0) and within the payload.
        bool text (String& result, size_t largestBytes, const char* what)
        {
            // The zero byte is looked for only within what is left, so the search never runs past
            // the payload.
            const auto* end = static_cast<const uint8*> (std::memchr (data, 0, left));

            if (end == nullptr)
                return fail ("cut short");

            const auto length = (size_t) (end - data);

            // A largestBytes of 0 means only the payload bounds the text.
            if (largestBytes > 0 && length > largestBytes)
                return fail (String (what) + " of " + String ((int64) length) + " bytes");

            const auto* chars = reinterpret_cast<const char*> (data);

            if (! exactUtf8 (chars, length, result))
                return fail (String (what) + " that is not UTF-8");

            // The zero byte is consumed along with the text.
            data += length + 1;
            left -= length + 1;
            return true;
        }

        // One property value: an int, a text, and the few other plain
        // kinds; nothing that nests or holds a block of its own.
        bool value (var& result)
        {
            int64 declared = 0;

            if (! compressedInt (declared))
                return false;

            // The declared size covers the marker byte and the value's content. An int is declared
            // as 5: a marker of 1, then 4 bytes.
            if (declared < 0 || (uint64) declared > PortHandlerMessage::largestPayloadBytes)
                return fail ("a value of " + String (declared) + " bytes");

            // This check makes the take below certain to succeed, so its result is not tested.
            if ((uint64) declared > left)
                return fail ("cut short");

            // A size of 0 has no marker, and it reads as a void var.
            if (declared == 0)
            {
                result = var();
                return true;
            }

            const uint8* body = nullptr;
            take (body, (size_t) declared);
            const auto marker = body[0];
            const auto* content = body + 1;
            const auto contentSize = (size_t) declared - 1;

            // fail returns false, so sized is true only for the exact content size and otherwise
            // records the reason.
            const auto sized = [&] (size_t expected)
            {
                return contentSize == expected || fail ("a value of kind " + String ((int) marker) + " and "
                                                        + String ((int64) contentSize) + " bytes");
            };

            switch (marker)
            {
                case intMarker:
                    if (! sized (4)) return false;
                    result = (int) ByteOrder::littleEndianInt (content);
                    return true;

                case int64Marker:
                    if (! sized (8)) return false;
                    result = (int64) ByteOrder::littleEndianInt64 (content);
                    return true;

                case doubleMarker:
                {
                    if (! sized (8)) return false;
                    const auto bits = ByteOrder::littleEndianInt64 (content);
                    double number = 0;
                    // The bits are copied rather than cast, which keeps the IEEE layout the writer
                    // used.
                    std::memcpy (&number, &bits, sizeof (number));
                    result = number;
                    return true;
                }

                case trueMarker:
                case falseMarker:
                    if (! sized (0)) return false;
                    // A bool carries no content bytes; its marker alone says true or false.
                    result = marker == trueMarker;
                    return true;

                case textMarker:
                {
                    // The text and its zero byte, nothing after it.
                    if (contentSize == 0 || content[contentSize - 1] != 0
                         || std::memchr (content, 0, contentSize - 1) != nullptr)
                        return fail ("a text value that does not end where its size says");

                    const auto* chars = reinterpret_cast<const char*> (content);

                    String text;

                    if (! exactUtf8 (chars, contentSize - 1, text))
                        return fail ("a text value that is not UTF-8");

                    result = text;
                    return true;
                }

                default:
                    // Arrays, binary blocks, objects and anything unknown are refused here, so
                    // nothing that nests or allocates is read.
                    return fail ("a value of kind " + String ((int) marker));
            }
        }
    };

    // The log gets at most this many lines a second; the rest are counted
    // and said with the next line.
    constexpr int droppedLinesPerSecond = 50;
    // This counts every dropped message, including those not logged.
    std::atomic<int> numDroppedMessages { 0 };
    SpinLock droppedReportLock;
    // The window start is compared by unsigned subtraction, so the millisecond counter wrapping
    // around still gives the right elapsed time.
    uint32 droppedWindowStart = 0;   // guarded by droppedReportLock
    int droppedLinesInWindow = 0;    // guarded by droppedReportLock
    int droppedUnsaid = 0;           // guarded by droppedReportLock
}

MemoryBlock PortHandlerMessage::encode (const ValueTree& tree)
{
    MemoryOutputStream out (256);
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

PortHandlerMessage::Read PortHandlerMessage::read (const void* data, size_t size)
{
    // The size is checked before the data pointer, so an oversized null payload still reports its
    // size.
    if (size > largestPayloadBytes)
        return { {}, "larger than the link carries (" + String ((int64) largestPayloadBytes) + " bytes)" };

    if (data == nullptr || size == 0)
        return { {}, "empty" };

    // The reader starts with no problem recorded.
    BoundedReader in { static_cast<const uint8*> (data), size, {} };
    String type;

    if (! in.text (type, (size_t) largestNameBytes, "a type"))
        return { {}, in.problem };

    // A type of zero length is refused, since ValueTree needs a type to be valid.
    if (type.isEmpty())
        return { {}, "no type" };

    ValueTree tree (type);
    int numProperties = 0;

    if (! in.count (numProperties, largestPropertyCount, "properties"))
        return { {}, in.problem };

    for (int i = 0; i < numProperties; ++i)
    {
        String name;
        var value;

        if (! in.text (name, (size_t) largestNameBytes, "a property name") || ! in.value (value))
            return { {}, in.problem };

        if (name.isEmpty())
            return { {}, "a property without a name" };

        // A repeated name would otherwise silently overwrite the first value.
        if (tree.hasProperty (name))
            return { {}, "the property \"" + name + "\" twice" };

        tree.setProperty (name, value, nullptr);
    }

    int numChildren = 0;

    // Passing 0 as largest means any child count other than zero is refused.
    if (! in.count (numChildren, 0, "nested messages"))
        return { {}, in.problem };

    // The message must use every byte: "MidiMessage" followed by one stray byte reports "1 bytes
    // after the message".
    if (in.left != 0)
        return { {}, String ((int64) in.left) + " bytes after the message" };

    return { tree, {} };
}

ValueTree PortHandlerMessage::decode (const MemoryBlock& payload)
{
    const auto keepAliveSize = std::strlen (keepAliveText);

    // Both the size and the bytes must match exactly, and then no log line is written.
    if (payload.getSize() == keepAliveSize && payload.matches (keepAliveText, keepAliveSize))
        return {};

    auto result = read (payload.getData(), payload.getSize());

    if (result.problem.isNotEmpty())
        reportDropped (result.problem, payload.getSize());

    return result.tree;
}

void PortHandlerMessage::reportDropped (const String& problem, size_t size)
{
    numDroppedMessages.fetch_add (1);
    int unsaid = 0;

    {
        const SpinLock::ScopedLockType sl (droppedReportLock);
        const auto now = Time::getMillisecondCounter();

        // The window restarts once a second has passed since its start.
        if (now - droppedWindowStart >= 1000)
        {
            droppedWindowStart = now;
            droppedLinesInWindow = 0;
        }

        // Past 50 lines in one window, a drop is only counted for the next logged line.
        if (droppedLinesInWindow >= droppedLinesPerSecond)
        {
            ++droppedUnsaid;
            return;
        }

        ++droppedLinesInWindow;
        // This takes the count of unlogged drops and resets it, so each one is reported once.
        unsaid = std::exchange (droppedUnsaid, 0);
    }

    // Written outside the lock, so other threads never spin while the log is busy.
    Logger::writeToLog ("Port-handler link: a message of " + String ((int64) size) + " bytes was dropped: " + problem
                        + (unsaid > 0 ? " (and " + String (unsaid) + " more before it, not logged)" : String()));
}

int PortHandlerMessage::getNumDropped() noexcept
{
    return numDroppedMessages.load();
}

ValueTree PortHandlerMessage::fromMidi (const MidiMessage& message, bool withChannel, int ticket)
{
    ValueTree tree (midiMessage);

    // getChannel gives 0 for messages without a channel, such as System Exclusive, so those never
    // get a "Channel".
    if (withChannel && message.getChannel() > 0)
        tree.setProperty ("Channel", message.getChannel(), nullptr);

    tree.setProperty ("MidiData", MemoryBlock (message.getRawData(), (size_t) message.getRawDataSize()).toBase64Encoding(), nullptr);

    // A ticket of 0 or below leaves the property out, and ticketOf then reads 0.
    if (ticket > 0)
        tree.setProperty ("Ticket", ticket, nullptr);

    return tree;
}

int PortHandlerMessage::ticketOf (const ValueTree& tree)
{
    const auto* ticket = tree.getPropertyPointer ("Ticket");
    // A "Ticket" that is not a 32-bit int, a text or an int64 for example, counts as no ticket.
    return ticket != nullptr && ticket->isInt() && (int) *ticket > 0 ? (int) *ticket : 0;
}

ValueTree PortHandlerMessage::makeSysexProgress (const SysexProgressReport& report)
{
    return ValueTree (sysexProgress, { { "Ticket", report.ticket }, { "Sent", report.sent }, { "Total", report.total } });
}

std::optional<PortHandlerMessage::SysexProgressReport> PortHandlerMessage::toSysexProgress (const ValueTree& tree)
{
    if (! tree.hasType (sysexProgress))
        return {};

    // All three properties must be present as ints; anything else gives nothing.
    for (auto* name : { "Ticket", "Sent", "Total" })
        if (const auto* value = tree.getPropertyPointer (name); value == nullptr || ! value->isInt())
            return {};

    const SysexProgressReport report { (int) tree["Ticket"], (int) tree["Sent"], (int) tree["Total"] };

    // Sent equal to Total is allowed: it means the last byte was handed over.
    if (report.ticket <= 0 || report.total <= 0 || report.sent < 0 || report.sent > report.total)
        return {};

    return report;
}

std::optional<MidiMessage> PortHandlerMessage::toMidi (const ValueTree& tree)
{
    if (! tree.hasType (midiMessage))
        return {};

    const auto* text = tree.getPropertyPointer ("MidiData");

    if (text == nullptr || ! text->isString())
        return {};

    // The framework's reader trusts the declared size and allocates it: the
    // text is checked first.
    const auto midiData = text->toString();
    // In "3.xxxx" the declared part is "3" and the characters are "xxxx".
    const auto declared = midiData.upToFirstOccurrenceOf (".", false, false);
    const auto chars = midiData.fromFirstOccurrenceOf (".", false, false);
    // At most five digits keeps getIntValue from overflowing. The character count must equal what
    // the size needs, so 3 bytes need exactly (24 + 5) / 6 = 4 characters. The allowed set is the
    // framework's 64-character alphabet.
    const bool wellFormed = midiData.containsChar ('.')
                             && declared.length() >= 1 && declared.length() <= 5 && declared.containsOnly ("0123456789")
                             && declared.getIntValue() <= largestMidiBytes
                             && (size_t) chars.length() == ((size_t) declared.getIntValue() * 8 + 5) / 6
                             && chars.containsOnly (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+");

    if (! wellFormed)
    {
        reportDropped ("MIDI data that is not the text of at most " + String (largestMidiBytes) + " bytes",
                       (size_t) midiData.getNumBytesAsUTF8());
        return {};
    }

    MemoryBlock bytes;

    // The decoded bytes are checked again, so well-formed text holding a partial or joined message
    // still gives nothing, and that case is not logged.
    if (! bytes.fromBase64Encoding (midiData)
         || ! isCompleteMidiMessage (static_cast<const uint8*> (bytes.getData()), bytes.getSize()))
        return {};

    return MidiMessage (bytes.getData(), (int) bytes.getSize(), 0.0);
}

bool PortHandlerMessage::isCompleteMidiMessage (const uint8* data, size_t size)
{
    // The first byte must be a status byte.
    if (data == nullptr || size == 0 || data[0] < 0x80)
        return false;

    if (data[0] == 0xf0)
    {
        // The shortest System Exclusive message is F0 F7; every byte between them must be a data
        // byte, so a second F7 inside is refused.
        if (size < 2 || data[size - 1] != 0xf7)
            return false;

        for (size_t i = 1; i + 1 < size; ++i)
            if (data[i] >= 0x80)
                return false;

        return true;
    }

    // An F7 without its F0 is not a message on its own.
    if (data[0] == 0xf7)
        return false;

    // The length must be exactly what the status calls for: 0x90 needs 3 bytes, and 0xC0 needs 2.
    if (size != (size_t) MidiMessage::getMessageLengthFromFirstByte (data[0]))
        return false;

    for (size_t i = 1; i < size; ++i)
        if (data[i] >= 0x80)
            return false;

    return true;
}

ValueTree PortHandlerMessage::makeReply (const String& request, bool succeeded)
{
    // "init" with success gives the reply "init-OK"; a failure gives "init-FAIL".
    return ValueTree (reply, { { "Message", request + (succeeded ? "-OK" : "-FAIL") } });
}
