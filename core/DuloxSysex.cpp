/*
 * Builds each outgoing message as the three header bytes, a body cut to low bytes and a closing
 * F7. Requests use a fixed 13-byte body, the CV-mapping commands a shared prefix plus a tail, and
 * dumps overwrite an existing image's first 23 bytes. recognise checks the header and bytes 3 to 6
 * of an incoming message to name its reply.
 */
#include "DuloxSysex.h"

using namespace juce;

namespace
{
    // Command bytes (byte 3).
    enum : uint8
    {
        bankCommand       = 0x01,
        presetCommand     = 0x04,   // edit buffer
        slotCommand       = 0x05,
        requestCommand    = 0x06,
        globalsCommand    = 0x07,
        noteCalibrationStartCommand = 0x12,
        noteCalibrationStopCommand  = 0x13,
        cvMappingCommand  = 0x18,
        pitchCv1VCommand  = 0x19,
        pitchCv4VCommand  = 0x1A,
        restoreGlobalsCommand = 0x1D,
        cvMappingRequestCommand = 0x22,
        setGlobalCommand  = 0x23,
        restoreCvCalibrationCommand = 0x24,
        cancelCommand     = 0x28
    };

    // What a request asks for (byte 4).
    enum : uint8
    {
        allPresets = 0x00,
        editBuffer = 0x03,
        oneSlot    = 0x04,
        globals    = 0x05,
        storeEditBufferInSlot = 0x07
    };

    constexpr int presetImageSize = 381;

    MemoryBlock message (std::initializer_list<int> body)
    {
        MemoryBlock m (DuloxSysex::header, (size_t) DuloxSysex::headerLength);

        for (auto b : body)
        {
            // Only the low byte is kept: a value of 300 is sent as 44.
            const auto byte = (uint8) (b & 0xFF);
            m.append (&byte, 1);
        }

        const uint8 end = 0xF7;
        m.append (&end, 1);
        return m;
    }

    // A 17-byte request: command, what, a value, ten zeros.
    MemoryBlock request (int what, int value = 0)
    {
        // 3 header bytes, 13 body bytes and F7 make 17; value carries the slot for the slot
        // request and for storing the edit buffer.
        return message ({ requestCommand, what, value, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    }

    // The CV-mapping commands share their first twelve bytes after the header.
    MemoryBlock cvMapping (std::initializer_list<int> tail)
    {
        auto m = message ({ cvMappingCommand, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0 });
        // Dropping the F7 that message appended lets the tail follow the shared prefix:
        // setCvMapping ends up 19 bytes long, restoreDefaultCvMapping 23.
        m.setSize (m.getSize() - 1);   // no F7 yet

        for (auto b : tail)
        {
            const auto byte = (uint8) (b & 0xFF);
            m.append (&byte, 1);
        }

        const uint8 end = 0xF7;
        m.append (&end, 1);
        return m;
    }

    constexpr uint8 cvTargets[3] = { 0x78, 0x79, 0x7B };

    void writeDumpHeader (MemoryBlock& image, uint8 command, uint8 where, int slot, bool marked)
    {
        // Starts zeroed, so every byte not set below is sent as 0.
        uint8 h[DuloxSysex::dumpHeaderSize] = {};
        std::memcpy (h, DuloxSysex::header, (size_t) DuloxSysex::headerLength);
        h[3] = command;
        h[4] = where;
        h[5] = (uint8) (slot & 0xFF);
        h[14] = marked ? 0x60 : 0x00;
        h[22] = 0x01;

        // An image shorter than 23 bytes is first grown with zeros, so copyFrom never writes past
        // its end; a longer image keeps everything after byte 22.
        if (image.getSize() < sizeof (h))
            image.setSize (sizeof (h), true);

        image.copyFrom (h, 0, sizeof (h));
    }
}

MemoryBlock DuloxSysex::requestAllPresets()      { return request (allPresets); }
MemoryBlock DuloxSysex::requestEditBuffer()      { return request (editBuffer); }
MemoryBlock DuloxSysex::requestSlot (int slot)   { return request (oneSlot, slot); }
MemoryBlock DuloxSysex::requestGlobals()         { return request (globals); }
MemoryBlock DuloxSysex::storeEditBuffer (int slot) { return request (storeEditBufferInSlot, slot); }

MemoryBlock DuloxSysex::requestCvMapping()
{
    // The instrument's reply carries this same command byte, which recognise reports as the
    // CV-mapping reply.
    return message ({ cvMappingRequestCommand, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0 });
}

MemoryBlock DuloxSysex::setGlobal (int setting, int value, bool flag, int extraValue)
{
    // With flag false, the flag byte and the extra value are both 0: setGlobal (3, 10, false, 99)
    // sends the body 23 03 00 0A 00.
    return message ({ setGlobalCommand, setting, flag ? 1 : 0, value, flag ? extraValue : 0 });
}

MemoryBlock DuloxSysex::cancel()                       { return message ({ cancelCommand }); }
// cvInput is clamped to 0..2 before indexing, so an input of 5 selects the third target.
MemoryBlock DuloxSysex::setCvMapping (int cvInput, int target) { return cvMapping ({ cvTargets[jlimit (0, 2, cvInput)], target }); }
MemoryBlock DuloxSysex::restoreDefaultCvMapping()      { return cvMapping ({ cvTargets[0], 0, cvTargets[1], 0, cvTargets[2], 0 }); }
MemoryBlock DuloxSysex::startNoteCalibration()         { return message ({ noteCalibrationStartCommand, 0x10, 0x6E }); }
MemoryBlock DuloxSysex::stopNoteCalibration()          { return message ({ noteCalibrationStopCommand }); }
MemoryBlock DuloxSysex::calibratePitchCv1V()           { return message ({ pitchCv1VCommand, 0x01 }); }
MemoryBlock DuloxSysex::calibratePitchCv4V()           { return message ({ pitchCv4VCommand, 0x01 }); }
MemoryBlock DuloxSysex::restoreDefaultCvCalibration()  { return message ({ restoreCvCalibrationCommand }); }
MemoryBlock DuloxSysex::restoreDefaultGlobals()        { return message ({ restoreGlobalsCommand }); }

void DuloxSysex::writeEditBufferHeader (MemoryBlock& image)          { writeDumpHeader (image, presetCommand, 0x05, 0, true); }
void DuloxSysex::writeLibraryEditBufferHeader (MemoryBlock& image)   { writeDumpHeader (image, presetCommand, 0x03, 0, true); }
void DuloxSysex::writeSlotHeader (MemoryBlock& image, int slot)      { writeDumpHeader (image, slotCommand, 0x03, slot, false); }

bool DuloxSysex::hasHeader (const void* data, size_t size) noexcept
{
    // Null data, or fewer than three bytes, never matches.
    return data != nullptr && size >= (size_t) headerLength && std::memcmp (data, header, (size_t) headerLength) == 0;
}

DuloxSysex::Recognised DuloxSysex::recognise (const void* data, size_t size) noexcept
{
    // Bytes 3 to 6 (command, what, slot or 0, value) tell the replies apart.
    if (size < 7 || ! hasHeader (data, size))
        return {};

    const auto* d = static_cast<const uint8*> (data);
    const bool zeroAt5 = d[5] == 0;

    switch (d[3])
    {
        case presetCommand:
            if (zeroAt5 && size == (size_t) presetImageSize)
                return { Reply::editBufferDump };
            break;

        case slotCommand:
            // A slot dump needs no zero at byte 5: that byte is the slot, and a value of 128 or
            // more is rejected.
            if (size == (size_t) presetImageSize && d[5] < numSlots)
                return { Reply::slotDump, d[5] };
            break;

        // These replies are told apart by their command and a zero at byte 5 alone, at any length.
        case bankCommand:       if (zeroAt5) return { Reply::bankDump };     break;
        case globalsCommand:    if (zeroAt5) return { Reply::globals };      break;
        case cvMappingRequestCommand: if (zeroAt5) return { Reply::cvMapping }; break;
        case setGlobalCommand:  if (zeroAt5) return { Reply::releaseMode };  break;
        default: break;
    }

    return {};
}
