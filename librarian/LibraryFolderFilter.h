// The filter of the library's folder tree. A folder reached through a link
// can be the same folder as one above it in the tree ("Up -> ..",
// "Here -> ."); listing what is inside it would show that folder again and
// again without end. Such a folder is shown, but nothing inside it is.
#pragma once

#include <juce_core/juce_core.h>

class LibraryFolderFilter : public juce::FileFilter
{
public:
    LibraryFolderFilter() : juce::FileFilter ("Folders") {}

    // The tree lists folders only.
    bool isFileSuitable (const juce::File&) const override   { return false; }

    // Every folder is shown, but not the contents of a folder that repeats
    // one above it.
    bool isDirectorySuitable (const juce::File& folder) const override;

    // True when the folder, followed through its links, is the same as a
    // folder above it on its path.
    static bool repeatsAFolderAbove (const juce::File& folder);
};
