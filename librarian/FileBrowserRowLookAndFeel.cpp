/*
 * Paints each row of the folder tree. A selected row gets a highlight. Then the plain or selected
 * folder picture is drawn in an icon column scaled to the row height, followed by the name in the
 * embedded typeface. Size and date columns appear only for files in rows wider than 450 pixels.
 * Colours come from the display component when it sets them, and otherwise from this
 * look-and-feel, which is where FileTreeBrowser puts its drag highlight.
 */
#include "FileBrowserRowLookAndFeel.h"
#include "PictureCache.h"
#include "BinaryData.h"

using namespace juce;

FileBrowserRowLookAndFeel::FileBrowserRowLookAndFeel()
{
    rowFont = Font (Typeface::createSystemTypefaceFor (BinaryData::Futura_ttf, (size_t) BinaryData::Futura_ttfSize)).withHeight (13.0f);
    folderImage = PictureCache::get (BinaryData::BrowserFolder_png, BinaryData::BrowserFolder_pngSize);
    folderSelectedImage = PictureCache::get (BinaryData::BrowserFolderSelected_png, BinaryData::BrowserFolderSelected_pngSize);
}

void FileBrowserRowLookAndFeel::drawFileBrowserRow (Graphics& g, int width, int height, const File&, const String& filename,
                                                    Image*, const String& fileSizeDescription, const String& fileTimeDescription,
                                                    bool isDirectory, bool isItemSelected, int,
                                                    DirectoryContentsDisplayComponent& dcc)
{
    auto colourFor = [&dcc, this] (int id)
    {
        if (auto* c = dynamic_cast<Component*> (&dcc); c != nullptr && c->isColourSpecified (id))
            return c->findColour (id);

        return findColour (id);
    };

    // The icon column is 32 pixels at a row height of 22 and grows with the row: a height of 33
    // gives 32 / (22/33) = 48.
    const float q = (float) (22.0 / (double) height);
    const int iconWidth = (int) (32.0f / q);

    if (isItemSelected)
        g.fillAll (colourFor (DirectoryContentsDisplayComponent::highlightColourId));

    g.drawImageWithin (isItemSelected ? folderSelectedImage : folderImage, 2, 2, iconWidth - 4, height - 4,
                       RectanglePlacement::centred | RectanglePlacement::onlyReduceInSize);

    g.setColour (colourFor (DirectoryContentsDisplayComponent::textColourId));
    g.setFont (rowFont.withHeight ((float) height * 0.6f));

    if (width > 450 && ! isDirectory)
    {
        // Example at width 500: the name fills up to 350, the size 350 to 392, and the date 400 to
        // 492.
        const int c1 = roundToInt ((float) width * 0.7f), c2 = roundToInt ((float) width * 0.8f);
        g.drawFittedText (filename, iconWidth, 0, c1 - iconWidth, height, Justification::centredLeft, 1, 1.0f);
        g.setFont (rowFont.withHeight ((float) height * 0.5f));
        g.setColour (Colours::darkgrey);
        g.drawFittedText (fileSizeDescription, c1, 0, c2 - c1 - 8, height, Justification::centredRight, 1, 1.0f);
        g.drawFittedText (fileTimeDescription, c2, 0, width - 8 - c2, height, Justification::centredRight, 1, 1.0f);
    }
    else
    {
        g.drawFittedText (filename, iconWidth, 0, width - iconWidth, height, Justification::centredLeft, 1, 1.0f);
    }
}
