/*
 * Checks, splits and rebuilds the instrument's bank image against the per-slot preset files of a
 * bank folder. Bytes from the instrument pass through hasBankFrame and damagedSlots, which
 * isSendable combines. writeSlotFiles cuts a bank into slot files with slotFileImage, and
 * buildFromSlotFiles joins them again, checking each with isIntactSlotFile. Every offset comes
 * from slotOffset: slot 1's data start at 32 + 364 = 396. All members are static and share no
 * state.
 */
#include "BankImage.h"
#include "PluginProcessor.h"
#include "SafeFile.h"

using namespace juce;

String BankImage::slotFileName (int slot)
{
    // Slot 5 gives "005.syx"; slotNumberOf only accepts names with this three-digit padding.
    return String (slot).paddedLeft ('0', 3) + ".syx";
}

int BankImage::slotNumberOf (const File& file)
{
    const auto name = file.getFileName();

    // Seven characters leave exactly three before ".syx", so "5.syx" and "0005.syx" are rejected.
    // The digits-only test keeps getIntValue from reading a sign.
    if (name.length() != 7 || ! name.endsWith (".syx") || ! name.substring (0, 3).containsOnly ("0123456789"))
        return -1;

    const int slot = name.substring (0, 3).getIntValue();
    // Three digits reach 999, so "128.syx" passes the name test and is turned down here.
    return isPositiveAndBelow (slot, numSlots) ? slot : -1;
}

bool BankImage::hasBankFrame (const void* data, size_t numBytes) noexcept
{
    if (data == nullptr || numBytes != (size_t) size)
        return false;

    auto* d = static_cast<const uint8*> (data);

    // The header and the bank's command byte.
    if (std::memcmp (d, DuloxSysex::bankImageHeader, 4) != 0 || d[numBytes - 1] != 0xF7)
        return false;

    // The first and last bytes are skipped; every byte between must stay below 0x80.
    for (size_t i = 1; i < numBytes - 1; ++i)
        if (d[i] >= 0x80)
            return false;

    return true;
}

bool BankImage::isIntactSlotData (const uint8* data, size_t numBytes) noexcept
{
    if (data == nullptr || numBytes != (size_t) slotDataSize)
        return false;

    uint32 sum = 0;

    // numBytes is fixed at 348 above, so the 116 groups of three end exactly at the buffer's end.
    for (size_t i = 0; i < numBytes; i += 3)
    {
        if ((data[i] & 0xF0) != 0x40 || data[i + 1] > 0x3F || data[i + 2] > 0x3F)
            return false;

        // The codec's word: four bits from the first byte, six from each other.
        sum += (uint32) (((data[i] & 0x0F) << 12) | (data[i + 1] << 6) | data[i + 2]);
    }

    // Bytes 41 02 03 give (1 << 12) | (2 << 6) | 3 = 4227. Only the low 16 bits of the sum count,
    // so words may wrap.
    return (sum & 0xFFFFu) == 0;
}

Array<int> BankImage::damagedSlots (const void* data, size_t numBytes)
{
    Array<int> damaged;

    // The size test is inside the loop, so a null or wrong-sized image lists all 128 slots without
    // reading it.
    for (int slot = 0; slot < numSlots; ++slot)
        if (data == nullptr || numBytes != (size_t) size
             || ! isIntactSlotData (static_cast<const uint8*> (data) + slotOffset (slot), (size_t) slotDataSize))
            damaged.add (slot);

    return damaged;
}

bool BankImage::isSendable (const void* data, size_t numBytes)
{
    return hasBankFrame (data, numBytes) && damagedSlots (data, numBytes).isEmpty();
}

String BankImage::describeSlots (const Array<int>& slots)
{
    constexpr int named = 8;
    StringArray parts;

    for (int i = 0; i < jmin (named, slots.size()); ++i)
        parts.add (String (slots[i]).paddedLeft ('0', 3));

    auto text = parts.joinIntoString (", ");

    // With 20 slots, eight are named and " and 12 more" follows. An empty list gives an empty
    // string.
    if (slots.size() > named)
        text << " and " << (slots.size() - named) << " more";

    return text;
}

bool BankImage::isIntactSlotFile (const File& file)
{
    MemoryBlock preset;

    // The size is compared before loading, so an unrelated large file is never read.
    if (! file.existsAsFile() || file.getSize() != (int64) SysexReader::presetImageSize || ! file.loadFileAsData (preset))
        return false;

    const auto* d = static_cast<const uint8*> (preset.getData());
    return PluginAudioProcessor::isWellFormedPresetImage (d, preset.getSize())
            && isIntactSlotData (d + headerSize, (size_t) slotDataSize);
}

MemoryBlock BankImage::slotFileImage (const MemoryBlock& bank, int slot)
{
    // Zero-filled, so a slot that cannot be copied leaves 00 data between header and F7.
    MemoryBlock image ((size_t) SysexReader::presetImageSize, true);
    image.copyFrom (DuloxSysex::presetImageHeader, 0, headerSize);

    const auto offset = (size_t) slotOffset (slot);

    // slot >= 0 is tested first: a negative offset cast to size_t would be huge.
    if (slot >= 0 && offset + (size_t) slotDataSize <= bank.getSize())
        image.copyFrom (static_cast<const uint8*> (bank.getData()) + offset, headerSize, (size_t) slotDataSize);

    image[(size_t) SysexReader::presetImageSize - 1] = (char) 0xF7;
    return image;
}

MemoryBlock BankImage::buildFromSlotFiles (const File& folder, Array<int>* unusableSlots)
{
    MemoryBlock bank ((size_t) size, true);

    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto file = folder.getChildFile (slotFileName (slot));
        MemoryBlock preset;

        // The file is loaded again after isIntactSlotFile, and its size is rechecked before
        // copying.
        if (isIntactSlotFile (file) && file.loadFileAsData (preset) && preset.getSize() == (size_t) SysexReader::presetImageSize)
            bank.copyFrom (static_cast<const uint8*> (preset.getData()) + headerSize, slotOffset (slot), (size_t) slotDataSize);
        else if (unusableSlots != nullptr)
            unusableSlots->add (slot);
    }

    // Header and closing byte go in after the slots; the 16-byte gaps stay 00.
    bank.copyFrom (DuloxSysex::bankImageHeader, 0, headerSize);
    bank[(size_t) size - 1] = (char) 0xF7;
    return bank;
}

bool BankImage::replaceFileContent (const File& target, const void* data, size_t numBytes)
{
    // An empty File, a folder at the path, or a parent that cannot be made fails before writing.
    if (target == File() || target.isDirectory() || ! target.getParentDirectory().createDirectory())
        return false;

    return SafeFile::write (target, data, numBytes, SafeFile::Existing::replace).wasOk();
}

int BankImage::writeSlotFiles (const File& folder, const MemoryBlock& bank, const std::function<void (int, bool)>& afterSlot,
                               const std::function<bool (int)>& shouldWrite)
{
    folder.createDirectory();
    int written = 0;

    for (int slot = 0; slot < numSlots; ++slot)
    {
        // A skipped slot is neither counted nor reported to afterSlot.
        if (shouldWrite && ! shouldWrite (slot))
            continue;

        const auto image = slotFileImage (bank, slot);

        const bool ok = replaceFileContent (folder.getChildFile (slotFileName (slot)), image.getData(), image.getSize());

        if (ok)
            ++written;

        if (afterSlot)
            afterSlot (slot, ok);
    }

    return written;
}
