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
    static constexpr int numSlots = 128;
    static constexpr int headerSize = SysexReader::headerSize;                 // 32
    static constexpr int slotDataSize = 3 * SysexReader::numPresetWords;       // 348
    static constexpr int slotStride = slotDataSize + 16;                       // 364
    static constexpr int size = headerSize + numSlots * slotStride + 1;        // 46625

    static int slotOffset (int slot) noexcept   { return headerSize + slotStride * slot; }

    // "000.syx" .. "127.syx".
    static juce::String slotFileName (int slot);

    // A bank image the instrument can be sent: exactly 46625 bytes, F0 04 18 01
    // at the start, F7 at the end and no other byte with the top bit set.
    static bool isSendable (const void* data, size_t numBytes) noexcept;

    // The 381-byte slot file image of slot i of a bank image (the slot file
    // header, the slot's data bytes, F7). Slots past the image's end get no
    // data bytes (they stay 00).
    static juce::MemoryBlock slotFileImage (const juce::MemoryBlock& bank, int slot);

    // A bank image built from the 128 slot files of a folder, with the header
    // the editor writes itself; missing files and files that are not a
    // well-formed preset image leave their slot 00.
    static juce::MemoryBlock buildFromSlotFiles (const juce::File& folder);

    // Writes the 128 slot files of a bank image into the folder (created when
    // missing), each through a temporary file beside it, so a failed write
    // leaves the old file. afterSlot, when given, is called after each slot
    // with whether its file was written. Returns the number of files written.
    static int writeSlotFiles (const juce::File& folder, const juce::MemoryBlock& bank,
                               const std::function<void (int slot, bool written)>& afterSlot = {});

    // Writes bytes to a file through a temporary file beside it; the target
    // is only replaced once the new content is complete.
    static bool replaceFileContent (const juce::File& target, const void* data, size_t numBytes);
};
