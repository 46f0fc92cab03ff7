// Draws the maker's logo of the firmware updater's window (186 x 54 pixels)
// into the PNG file given on the command line.
#include <juce_gui_basics/juce_gui_basics.h>
#include "BinaryData.h"

int main (int argc, char* argv[])
{
    using namespace juce;

    if (argc != 2)
    {
        std::cerr << "usage: make_updater_logo <output.png>\n";
        return 2;
    }

    ScopedJuceInitialiser_GUI gui;
    auto typeface = Typeface::createSystemTypefaceFor (BinaryData::Futura_ttf, BinaryData::Futura_ttfSize);

    Image logo (Image::ARGB, 186, 54, true);
    Graphics g (logo);

    // A ring with a bar through it, then the word mark.
    g.setColour (Colour (0xffc89632));
    g.drawEllipse (4.0f, 5.0f, 44.0f, 44.0f, 6.0f);
    g.setColour (Colour (0xff1e1e1e));
    g.fillRect (20, 17, 12, 20);

    g.setFont (Font (typeface).withHeight (44.0f));
    g.drawText ("ORVO", Rectangle<int> (56, 2, 130, 50), Justification::centredLeft, false);

    File out (File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    out.deleteFile();
    FileOutputStream stream (out);
    return stream.openedOk() && PNGImageFormat().writeImageToStream (logo, stream) ? 0 : 1;
}
