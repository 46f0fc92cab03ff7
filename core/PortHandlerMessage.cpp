#include "PortHandlerMessage.h"

using namespace juce;

MemoryBlock PortHandlerMessage::encode (const ValueTree& tree)
{
    MemoryOutputStream out (256);
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

ValueTree PortHandlerMessage::decode (const MemoryBlock& payload)
{
    return ValueTree::readFromData (payload.getData(), payload.getSize());
}

ValueTree PortHandlerMessage::fromMidi (const MidiMessage& message, bool withChannel, int ticket)
{
    ValueTree tree (midiMessage);

    if (withChannel && message.getChannel() > 0)
        tree.setProperty ("Channel", message.getChannel(), nullptr);

    tree.setProperty ("MidiData", MemoryBlock (message.getRawData(), (size_t) message.getRawDataSize()).toBase64Encoding(), nullptr);

    if (ticket > 0)
        tree.setProperty ("Ticket", ticket, nullptr);

    return tree;
}

int PortHandlerMessage::ticketOf (const ValueTree& tree)
{
    const auto* ticket = tree.getPropertyPointer ("Ticket");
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

    for (auto* name : { "Ticket", "Sent", "Total" })
        if (const auto* value = tree.getPropertyPointer (name); value == nullptr || ! value->isInt())
            return {};

    const SysexProgressReport report { (int) tree["Ticket"], (int) tree["Sent"], (int) tree["Total"] };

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

    MemoryBlock bytes;

    if (! bytes.fromBase64Encoding (text->toString())
         || ! isCompleteMidiMessage (static_cast<const uint8*> (bytes.getData()), bytes.getSize()))
        return {};

    return MidiMessage (bytes.getData(), (int) bytes.getSize(), 0.0);
}

bool PortHandlerMessage::isCompleteMidiMessage (const uint8* data, size_t size)
{
    if (data == nullptr || size == 0 || data[0] < 0x80)
        return false;

    if (data[0] == 0xf0)
    {
        if (size < 2 || data[size - 1] != 0xf7)
            return false;

        for (size_t i = 1; i + 1 < size; ++i)
            if (data[i] >= 0x80)
                return false;

        return true;
    }

    if (data[0] == 0xf7)
        return false;

    if (size != (size_t) MidiMessage::getMessageLengthFromFirstByte (data[0]))
        return false;

    for (size_t i = 1; i < size; ++i)
        if (data[i] >= 0x80)
            return false;

    return true;
}

ValueTree PortHandlerMessage::makeReply (const String& request, bool succeeded)
{
    return ValueTree (reply, { { "Message", request + (succeeded ? "-OK" : "-FAIL") } });
}
