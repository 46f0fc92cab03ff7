// One preset of the instrument: 116 16-bit words, and the 381-byte System
// Exclusive image that carries them (which is also the content of a preset
// file). The same three-byte word coding carries the 50 words of the
// instrument's globals reply.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include "DuloxSysex.h"

class SysexReader
{
public:
    static constexpr int numPresetWords = 116;
    static constexpr int numGlobalsWords = 50;
    static constexpr int headerSize = DuloxSysex::imageHeaderSize;   // 32
    static constexpr int presetImageSize = headerSize + 3 * numPresetWords + 1; // 381
    static constexpr int globalsReplySize = headerSize + 3 * numGlobalsWords + 1; // 183

    static constexpr int nameFirstWord = 1;
    static constexpr int nameLength = 16;
    static constexpr int categoryWord = 17;
    static constexpr int formatWord = 114;
    static constexpr int checksumWord = 115;
    static constexpr juce::uint16 presetFormat = 3;

    using PRESET = std::array<juce::uint16, numPresetWords>;
    using GLOBALS = std::array<juce::uint16, numGlobalsWords>;

    // The fixed header of a preset image.
    static constexpr const juce::uint8* presetHeader = DuloxSysex::presetImageHeader;

    SysexReader();

    // Reads a preset file. A missing or unreadable file gives an empty image.
    explicit SysexReader (const juce::File& fileToRead);

    // A preset whose file the caller has already read.
    SysexReader (const juce::File& sourceFile, const juce::MemoryBlock& content);

    SysexReader (const SysexReader&) = default;
    SysexReader& operator= (const SysexReader&) = default;

    void fillPresetFromMemory (const juce::MemoryBlock& data);
    void fillPresetFromSysex (const juce::MidiMessage& message);
    void fillGlobalsFromMemory (const juce::MemoryBlock& data);
    void fillGlobalsFromSysex (const juce::MidiMessage& message);

    // Forces the format word, recomputes the checksum and builds the image.
    void fillMemoryFromPreset();

    // Writes the preset image to the file as SafeFile replaces a file, so a
    // failed write never loses what was there. Returns true on success.
    bool writePresetToFile (const juce::File& target);
    bool writePresetToFile();

    // As writePresetToFile, a failure saying why ("the disk is full").
    juce::Result writePresetFile (const juce::File& target);

    const juce::File& getFile() const noexcept          { return file; }
    const juce::MemoryBlock& getImage() const noexcept  { return image; }

    // Replaces the image bytes as they are; the words stay as they were.
    void setImage (const juce::MemoryBlock& newImage)   { if (newImage.isEmpty()) image.reset(); else image = newImage; }

    juce::String getPresetName() const;
    void setPresetName (const juce::String& name);
    int getPresetCategory() const;
    void setPresetCategory (int category);

    void ComputePresetChecksum();
    void CheckPresetFormat();

    static void sx_encode (juce::uint16 word, juce::uint8* threeBytes) noexcept;

    // Feeds one byte to the group decoder. Returns true when a byte of a word
    // is complete and stores it in completedByte; isLowByte tells which half.
    bool sx_decode (juce::uint8 byte, bool reset, juce::uint8& completedByte, bool& isLowByte) noexcept;

    PRESET preset {};
    GLOBALS globals {};

private:
    template <size_t N>
    void fillWordsFromMemory (const juce::MemoryBlock& data, std::array<juce::uint16, N>& words);

    template <size_t N>
    void decodeWordsInto (const juce::MemoryBlock& data, std::array<juce::uint16, N>& words);

    juce::File file;
    juce::MemoryBlock image;

    juce::uint8 decoderPosition = 0, groupByte0 = 0, groupByte1 = 0;
};
