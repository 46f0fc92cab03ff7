// The instrument's System Exclusive vocabulary in one place: the requests,
// commands and dump headers the editor sends, and which reply is which.
// Every message starts with F0 (System Exclusive), the maker byte 04 and the
// instrument's byte 18, then its command byte.
#pragma once

#include <juce_core/juce_core.h>

struct DuloxSysex
{
    // The instrument's preset slots.
    static constexpr int numSlots = 128;

    // The longest message between the editor and the instrument: the bank
    // dump, all slots in one System Exclusive message.
    static constexpr int bankDumpSize = 46625;

    static constexpr int headerLength = 3;
    static constexpr juce::uint8 header[headerLength] = { 0xF0, 0x04, 0x18 };

    // The first 32 bytes of a preset image (an edit-buffer dump, a preset or
    // slot file) and of a bank image the editor builds.
    static constexpr int imageHeaderSize = 32;
    static constexpr juce::uint8 presetImageHeader[imageHeaderSize] =
        { 0xF0, 0x04, 0x18, 0x04, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x60,
          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01 };
    static constexpr juce::uint8 bankImageHeader[imageHeaderSize] =
        { 0xF0, 0x04, 0x18, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x60,
          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01 };

    // Requests; the instrument answers each with a dump or a reply.
    static juce::MemoryBlock requestAllPresets();      // the bank dump
    static juce::MemoryBlock requestEditBuffer();      // an edit-buffer dump
    static juce::MemoryBlock requestSlot (int slot);   // a slot dump
    static juce::MemoryBlock requestGlobals();         // the globals reply
    static juce::MemoryBlock requestCvMapping();       // the CV-mapping reply

    // Commands; no reply. Values are data bytes (0..127): only their low
    // 8 bits are sent.
    static juce::MemoryBlock storeEditBuffer (int slot);
    static juce::MemoryBlock setGlobal (int setting, int value, bool flag, int extraValue);
    static juce::MemoryBlock cancel();
    static juce::MemoryBlock setCvMapping (int cvInput, int target);   // cvInput 0..2
    static juce::MemoryBlock restoreDefaultCvMapping();
    static juce::MemoryBlock startNoteCalibration();
    static juce::MemoryBlock stopNoteCalibration();
    static juce::MemoryBlock calibratePitchCv1V();
    static juce::MemoryBlock calibratePitchCv4V();
    static juce::MemoryBlock restoreDefaultCvCalibration();
    static juce::MemoryBlock restoreDefaultGlobals();

    // Dumps to the instrument: a preset image's first 23 bytes replaced by
    // the header that tells where it goes. The rest of the image is kept.
    static constexpr int dumpHeaderSize = 23;
    static void writeEditBufferHeader (juce::MemoryBlock& presetImage);             // into the edit buffer (the editor's preset menu)
    static void writeLibraryEditBufferHeader (juce::MemoryBlock& presetImage);      // into the edit buffer (the library page)
    static void writeSlotHeader (juce::MemoryBlock& presetImage, int slot);         // into a slot

    // Whether the bytes start with the instrument's header.
    static bool hasHeader (const void* data, size_t size) noexcept;

    enum class Reply
    {
        none,             // not one of the instrument's replies
        editBufferDump,   // 381 bytes
        slotDump,         // 381 bytes, slot in byte 5
        bankDump,
        globals,          // 183 bytes when whole
        cvMapping,
        releaseMode       // the instrument's own set-global message
    };

    struct Recognised
    {
        Reply kind = Reply::none;
        int slot = -1;   // for a slot dump
    };

    // Which reply the bytes of one whole message are.
    static Recognised recognise (const void* data, size_t size) noexcept;
};
