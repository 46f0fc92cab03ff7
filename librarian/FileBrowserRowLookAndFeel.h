// Draws the rows of the library's folder tree: a folder picture and the
// folder's name in the library's typeface.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class FileBrowserRowLookAndFeel : public juce::LookAndFeel_V2
{
public:
    FileBrowserRowLookAndFeel();

    void drawFileBrowserRow (juce::Graphics&, int width, int height,
                             const juce::File& file, const juce::String& filename, juce::Image* icon,
                             const juce::String& fileSizeDescription, const juce::String& fileTimeDescription,
                             bool isDirectory, bool isItemSelected, int itemIndex,
                             juce::DirectoryContentsDisplayComponent&) override;

    juce::Font rowFont;
    juce::Image folderImage, folderSelectedImage;
};
