// Arbitrary bytes as a preset image, a globals reply and a preset file.
#include "SysexReader.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const juce::MemoryBlock block (data, size);

    SysexReader preset;
    preset.fillPresetFromMemory (block);
    preset.getPresetName();
    preset.getPresetCategory();
    preset.fillMemoryFromPreset();

    if (preset.getImage().getSize() != (size_t) SysexReader::presetImageSize)
        __builtin_trap();

    // Decoding what was built gives the same words back.
    SysexReader again;
    again.fillPresetFromMemory (preset.getImage());

    if (again.preset != preset.preset)
        __builtin_trap();

    SysexReader globals;
    globals.fillGlobalsFromMemory (block);

    // A reader keeps its group position between decodings.
    preset.fillPresetFromMemory (block);
    return 0;
}
