// The instrument's bank of 128 preset slots as one System Exclusive image of
// 46625 bytes: a 32-byte header, then for each slot its 348 data bytes (the
// preset's 116 words) followed by a 16-byte gap, then F7. The slot files of
// the bank folder are the 381-byte preset images of the slots.
#pragma once

#include <juce_core/juce_core.h>
#include "SysexReader.h"
#include <functional>

struct BankImage
{
    static constexpr int numSlots = DuloxSysex::numSlots;
    static constexpr int headerSize = SysexReader::headerSize;                 // 32
    static constexpr int slotDataSize = 3 * SysexReader::numPresetWords;       // 348
    static constexpr int slotStride = slotDataSize + 16;                       // 364
    static constexpr int size = headerSize + numSlots * slotStride + 1;        // 46625
    static_assert (size == DuloxSysex::bankDumpSize);

    static int slotOffset (int slot) noexcept   { return headerSize + slotStride * slot; }

    // "000.syx" .. "127.syx".
    static juce::String slotFileName (int slot);

    // The slot a file of the bank folder stands for: its name is exactly
    // "NNN.syx" with NNN from 000 to 127. Anything else (hidden temporary
    // files, other presets) is no slot: -1.
    static int slotNumberOf (const juce::File& file);

    // Whether the image has a bank's frame: exactly 46625 bytes, F0 04 18 01
    // at the start, F7 at the end and no other byte with the top bit set.
    static bool hasBankFrame (const void* data, size_t numBytes) noexcept;

    // Whether 348 bytes are one preset's 116 words as the instrument sends
    // them: every group in the codec's coded form (40..4F, then two bytes
    // below 40) and the words adding up to 0 (mod 65536), as the checksum
    // word makes them.
    static bool isIntactSlotData (const juce::uint8* data, size_t numBytes) noexcept;

    // The slots of a 46625-byte image whose data are not one intact preset
    // (form or checksum wrong), in order.
    // An image of another size has every slot damaged.
    static juce::Array<int> damagedSlots (const void* data, size_t numBytes);

    // A bank image the instrument can be sent: the frame above and all 128
    // slots intact.
    static bool isSendable (const void* data, size_t numBytes);

    // "005", "005, 007" or "005, 007, ... and 12 more": slots named for a
    // message.
    static juce::String describeSlots (const juce::Array<int>& slots);

    // Whether a slot file holds one intact 381-byte preset image.
    static bool isIntactSlotFile (const juce::File& file);

    // The 381-byte slot file image of slot i of a bank image (the slot file
    // header, the slot's data bytes, F7). Slots past the image's end get no
    // data bytes (they stay 00).
    static juce::MemoryBlock slotFileImage (const juce::MemoryBlock& bank, int slot);

    // A bank image built from the 128 slot files of a folder, with the header
    // the editor writes itself. Slots whose file is missing or not an intact
    // preset stay 00 and are listed in unusableSlots when it is given.
    static juce::MemoryBlock buildFromSlotFiles (const juce::File& folder, juce::Array<int>* unusableSlots = nullptr);

    // Writes the 128 slot files of a bank image into the folder (created when
    // missing), each through a temporary file beside it, so a failed write
    // leaves the old file. Slots for which shouldWrite (when given) answers
    // false are left alone. afterSlot, when given, is called after each slot
    // written or tried with whether its file was written. Returns the number
    // of files written.
    static int writeSlotFiles (const juce::File& folder, const juce::MemoryBlock& bank,
                               const std::function<void (int slot, bool written)>& afterSlot = {},
                               const std::function<bool (int slot)>& shouldWrite = {});

    // Writes bytes to a file as SafeFile replaces one; the target is only
    // replaced once the new content is complete.
    static bool replaceFileContent (const juce::File& target, const void* data, size_t numBytes);
};
