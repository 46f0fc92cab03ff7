#include "BankImage.h"
#include "PluginProcessor.h"

using namespace juce;

namespace
{
    // The header of an image the editor builds itself, and of every slot file.
    constexpr uint8 builtBankHeader[BankImage::headerSize] =
        { 0xF0, 0x04, 0x18, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x60,
          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01 };

    constexpr uint8 slotFileHeader[BankImage::headerSize] =
        { 0xF0, 0x04, 0x18, 0x04, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x60,
          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01 };
}

String BankImage::slotFileName (int slot)
{
    return String (slot).paddedLeft ('0', 3) + ".syx";
}

bool BankImage::isSendable (const void* data, size_t numBytes) noexcept
{
    if (data == nullptr || numBytes != (size_t) size)
        return false;

    auto* d = static_cast<const uint8*> (data);

    if (d[0] != 0xF0 || d[1] != 0x04 || d[2] != 0x18 || d[3] != 0x01 || d[numBytes - 1] != 0xF7)
        return false;

    for (size_t i = 1; i < numBytes - 1; ++i)
        if (d[i] >= 0x80)
            return false;

    return true;
}

MemoryBlock BankImage::slotFileImage (const MemoryBlock& bank, int slot)
{
    MemoryBlock image ((size_t) SysexReader::presetImageSize, true);
    image.copyFrom (slotFileHeader, 0, headerSize);

    const auto offset = (size_t) slotOffset (slot);

    if (slot >= 0 && offset + (size_t) slotDataSize <= bank.getSize())
        image.copyFrom (static_cast<const uint8*> (bank.getData()) + offset, headerSize, (size_t) slotDataSize);

    image[(size_t) SysexReader::presetImageSize - 1] = (char) 0xF7;
    return image;
}

MemoryBlock BankImage::buildFromSlotFiles (const File& folder)
{
    MemoryBlock bank ((size_t) size, true);

    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto file = folder.getChildFile (slotFileName (slot));
        MemoryBlock preset;

        if (file.existsAsFile() && file.loadFileAsData (preset)
             && PluginAudioProcessor::isWellFormedPresetImage (static_cast<const uint8*> (preset.getData()), preset.getSize()))
            bank.copyFrom (static_cast<const uint8*> (preset.getData()) + headerSize, slotOffset (slot), (size_t) slotDataSize);
    }

    bank.copyFrom (builtBankHeader, 0, headerSize);
    bank[(size_t) size - 1] = (char) 0xF7;
    return bank;
}

bool BankImage::replaceFileContent (const File& target, const void* data, size_t numBytes)
{
    if (target == File() || target.isDirectory() || ! target.getParentDirectory().createDirectory())
        return false;

    TemporaryFile temp (target, TemporaryFile::useHiddenFile);

    {
        FileOutputStream out (temp.getFile());

        if (! out.openedOk() || (numBytes > 0 && ! out.write (data, numBytes)))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temp.overwriteTargetFileWithTemporary();
}

int BankImage::writeSlotFiles (const File& folder, const MemoryBlock& bank, const std::function<void (int, bool)>& afterSlot)
{
    folder.createDirectory();
    int written = 0;

    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto image = slotFileImage (bank, slot);

        const bool ok = replaceFileContent (folder.getChildFile (slotFileName (slot)), image.getData(), image.getSize());

        if (ok)
            ++written;

        if (afterSlot)
            afterSlot (slot, ok);
    }

    return written;
}
