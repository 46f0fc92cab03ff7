/*
 * Holds one preset as 16-bit words next to its raw System Exclusive image, and converts between
 * the two. The fill methods copy a message or file into the image and decode the bytes after the
 * header into words, three bytes to a word, then recompute the checksum word. fillMemoryFromPreset
 * goes the other way: it re-encodes every word after presetHeader and ends the image with 0xF7.
 * The name and category setters change words in place and then refresh the checksum, and
 * writePresetFile rebuilds the image before handing it to SafeFile.
 */
#include "SysexReader.h"
#include "SafeFile.h"

using namespace juce;

SysexReader::SysexReader()
    : image ((size_t) presetImageSize, true)
{
    // Each setter recomputes the checksum, so a fresh reader starts with an empty name, category 0
    // and a matching checksum.
    setPresetName ({});
    setPresetCategory (0);
}

SysexReader::SysexReader (const File& fileToRead)
    : file (fileToRead)
{
    // A file that cannot be read leaves the image empty (and every word 0):
    // an empty image is how the rest of the editor tells "no preset".
    if (file.existsAsFile())
    {
        MemoryBlock data;

        if (file.loadFileAsData (data))
        {
            // The image keeps the file's bytes exactly as they were read; CheckPresetFormat then
            // changes the format word only if it differs.
            fillPresetFromMemory (data);
            CheckPresetFormat();
        }
    }
}

// The image is sized here first, yet empty content still resets it in fillWordsFromMemory.
SysexReader::SysexReader (const File& sourceFile, const MemoryBlock& content)
    : file (sourceFile),
      image ((size_t) presetImageSize, true)
{
    fillPresetFromMemory (content);
    CheckPresetFormat();
}

//==============================================================================
void SysexReader::sx_encode (uint16 word, uint8* out) noexcept
{
    // A word is split into four, six and six bits: bits 15-12 go in the first byte with 0x40 set,
    // and bits 11-6 and 5-0 go in the next two. Each byte stays below 0x80, as SysEx data bytes
    // must.
    out[0] = (uint8) (0x40 | ((word >> 12) & 0x0F));
    out[1] = (uint8) ((word >> 6) & 0x3F);
    out[2] = (uint8) (word & 0x3F);
}

bool SysexReader::sx_decode (uint8 byte, bool reset, uint8& completedByte, bool& isLowByte) noexcept
{
    if (reset)
        decoderPosition = 0;

    // The position and both group bytes are members, so a group can span calls. The high byte is
    // ready after a group's second byte and the low byte after its third.
    switch (decoderPosition)
    {
        case 0:
            groupByte0 = byte;
            decoderPosition = 1;
            return false;

        case 1:
            groupByte1 = byte;
            decoderPosition = 2;
            // The & 0xFF drops the shifted 0x40 flag. For the word 0x1234 the bytes are 0x41, 0x08
            // and 0x34, giving (0x410 | 0x02) & 0xFF = 0x12.
            completedByte = (uint8) (((groupByte0 << 4) | (groupByte1 >> 2)) & 0xFF);
            isLowByte = false;
            return true;

        default:
            decoderPosition = 0;
            // Continuing the 0x1234 example: (0x08 << 6 | 0x34) & 0xFF = 0x34.
            completedByte = (uint8) (((groupByte1 << 6) | byte) & 0xFF);
            isLowByte = true;
            return true;
    }
}

template <size_t N>
void SysexReader::decodeWordsInto (const MemoryBlock& data, std::array<uint16, N>& words)
{
    auto* bytes = static_cast<const uint8*> (data.getData());
    const auto size = data.getSize();
    size_t wordIndex = 0;
    // Starts from whatever the groups left behind; the first completed high byte overwrites it
    // before any word is stored.
    uint8 highByte = (uint8) ((((groupByte0 << 4) | (groupByte1 >> 2))) & 0xFF);

    for (size_t i = 0; i < size && wordIndex < N; ++i)
    {
        const auto b = bytes[i];

        // 0xF0 restarts the grouping, so a new message's data begins at the first byte of a group.
        if (b == 0xF0)
            decoderPosition = 0;

        // Header bytes are skipped. Decoding stops after N words or at 0xF7, whichever comes
        // first, and words the data does not reach keep their earlier values.
        if (i >= (size_t) headerSize)
        {
            uint8 completed = 0;
            bool isLow = false;

            if (sx_decode (b, false, completed, isLow))
            {
                if (isLow)
                    words[wordIndex++] = (uint16) ((highByte << 8) | completed);
                else
                    highByte = completed;
            }
        }

        if (b == 0xF7)
            break;
    }
}

void SysexReader::fillPresetFromMemory (const MemoryBlock& data)
{
    fillWordsFromMemory (data, preset);
}

void SysexReader::fillPresetFromSysex (const MidiMessage& message)
{
    fillPresetFromMemory (MemoryBlock (message.getRawData(), (size_t) message.getRawDataSize()));
}

void SysexReader::fillGlobalsFromMemory (const MemoryBlock& data)
{
    fillWordsFromMemory (data, globals);
}

template <size_t N>
void SysexReader::fillWordsFromMemory (const MemoryBlock& data, std::array<uint16, N>& words)
{
    // Empty data leaves the words as they were and only empties the image.
    if (data.isEmpty())
    {
        image.reset();   // (copying an empty block would hand memcpy null pointers)
        return;
    }

    image = data;
    decodeWordsInto (data, words);
    ComputePresetChecksum();
}

void SysexReader::fillGlobalsFromSysex (const MidiMessage& message)
{
    fillGlobalsFromMemory (MemoryBlock (message.getRawData(), (size_t) message.getRawDataSize()));
}

//==============================================================================
void SysexReader::ComputePresetChecksum()
{
    // The checksum word is zeroed before summing so that its old value does not count; the stored
    // value makes all the words sum to 0 modulo 65536. Example: a sum of 0x12345 keeps 0x2345 and
    // stores 0xDCBB.
    preset[checksumWord] = 0;
    uint32 sum = 0;

    for (auto w : preset)
        sum += w;

    preset[checksumWord] = (uint16) ((65536u - (sum & 0xFFFFu)) & 0xFFFFu);
}

void SysexReader::CheckPresetFormat()
{
    // The checksum is recomputed only when the format word actually changes.
    if (preset[formatWord] != presetFormat)
    {
        preset[formatWord] = presetFormat;
        ComputePresetChecksum();
    }
}

void SysexReader::fillMemoryFromPreset()
{
    CheckPresetFormat();
    ComputePresetChecksum();

    uint8 bytes[presetImageSize];
    memcpy (bytes, presetHeader, headerSize);

    for (int w = 0; w < numPresetWords; ++w)
        sx_encode (preset[(size_t) w], bytes + headerSize + 3 * w);

    // The last byte of the image is always the closing 0xF7, after the header and three bytes for
    // each word.
    bytes[presetImageSize - 1] = 0xF7;
    image.replaceAll (bytes, sizeof (bytes));
}

bool SysexReader::writePresetToFile (const File& target)
{
    return writePresetFile (target).wasOk();
}

Result SysexReader::writePresetFile (const File& target)
{
    // The words and the image are brought up to date before the target checks, so even a failed
    // write leaves the image matching the words.
    preset[formatWord] = presetFormat;
    ComputePresetChecksum();
    fillMemoryFromPreset();

    if (target == File())
        return Result::fail ("there is no file name");

    if (target.isDirectory())
        return Result::fail ("a folder of that name is in the way");

    if (auto folder = target.getParentDirectory().createDirectory(); folder.failed())
        return Result::fail ("its folder could not be made (" + folder.getErrorMessage() + ")");

    // The one safe replace of the project: a hidden temporary name that no
    // listing takes for a preset, read back before it takes the name.
    return SafeFile::write (target, image, SafeFile::Existing::replace);
}

bool SysexReader::writePresetToFile()
{
    return writePresetToFile (file);
}

//==============================================================================
String SysexReader::getPresetName() const
{
    String name;

    // A zero word is skipped, not treated as an end, so characters after a zero inside the name
    // are still read.
    for (int i = 0; i < nameLength; ++i)
        if (auto w = preset[(size_t) (nameFirstWord + i)])
            name << (juce_wchar) w;

    return name;
}

void SysexReader::setPresetName (const String& name)
{
    for (int i = 0; i < nameLength; ++i)
        preset[(size_t) (nameFirstWord + i)] = 0;

    auto p = name.getCharPointer();

    // Each character keeps only its low 16 bits. Characters beyond nameLength are dropped, and
    // unused name words stay 0.
    for (int i = 0; i < nameLength && ! p.isEmpty(); ++i)
        preset[(size_t) (nameFirstWord + i)] = (uint16) ((uint32) p.getAndAdvance() & 0xFFFFu);

    ComputePresetChecksum();
}

int SysexReader::getPresetCategory() const
{
    // Any value above 128 reads as 128.
    return jmin ((int) preset[categoryWord], 128);
}

void SysexReader::setPresetCategory (int category)
{
    // All 16 bits are stored, so getPresetCategory returns 128 for any value set above it.
    preset[categoryWord] = (uint16) (category & 0xFFFF);
    ComputePresetChecksum();
}

