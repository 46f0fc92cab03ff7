// Small helpers that lay out preset files for the library tests.
#pragma once

#include <juce_core/juce_core.h>
#include "SysexReader.h"
#include "TestHome.h"

namespace LibraryTestFiles
{
    // A fresh, empty folder under the test home.
    inline juce::File freshFolder (const juce::String& name)
    {
        auto folder = TestHome::getHome().getChildFile ("work").getChildFile (name);
        folder.deleteRecursively();
        folder.createDirectory();
        return folder;
    }

    // Writes a well-formed preset with that name and category.
    inline juce::File writePreset (const juce::File& file, const juce::String& name, int category = 0)
    {
        SysexReader preset;
        preset.setPresetName (name);
        preset.setPresetCategory (category);
        preset.writePresetToFile (file);
        return file;
    }

    inline juce::File writeBytes (const juce::File& file, int size, juce::uint8 fill = 0x11)
    {
        juce::MemoryBlock data ((size_t) size);
        data.fillWith (fill);
        file.getParentDirectory().createDirectory();
        file.replaceWithData (data.getData(), data.getSize());
        return file;
    }
}
