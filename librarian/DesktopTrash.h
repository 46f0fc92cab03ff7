// The desktop's trash can ($XDG_DATA_HOME/Trash, by default
// ~/.local/share/Trash): files and folders moved there can be restored by the
// desktop's file manager. The framework's own trash move gives up when the
// trash folder does not exist yet; this one creates it.
#pragma once

#include <juce_core/juce_core.h>

class DesktopTrash
{
public:
    static juce::File getTrashFolder();

    // Moves the file or folder into the trash with its restore record. On
    // failure the item stays where it was and the result says why. An item
    // whose name leaves no room for its record's name (the name and
    // ".trashinfo") goes in under the start of its name; the record keeps
    // the whole path it came from.
    static juce::Result moveToTrash (const juce::File& item);
};
