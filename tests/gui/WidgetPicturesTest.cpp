// Renders the overlays, the preset selector and the font look-and-feels into
// <build dir>/pictures/ for a person to look at, and checks that none of
// them comes out blank.
#include "ProcessorFixture.h"
#include "ComboboxDigitalFont.h"
#include "ComboboxDigitalFontBig.h"
#include "ComboboxFuturaFont.h"
#include "PresetSelector.h"
#include "ProgressWindow.h"
#include "WarningWindow.h"
#include "GuiTestUtils.h"
#include "ScriptedDialogs.h"

#include <set>

using namespace juce;
using namespace GuiTest;

namespace
{
    // Backdrop and sheet colours; amber and legend are also the colours the checks below look for
    // in the rendered pictures.
    const Colour panel (0xff1e1f22), amber (200, 150, 50), legend (0xffe8e4da);

    // A stand-in for the editor behind the overlays: a dark panel with a
    // header and a few light marks, so the dimming shows.
    struct Backdrop : Component
    {
        Backdrop() { setSize (880, 620); }

        void paint (Graphics& g) override
        {
            g.fillAll (panel);
            g.setColour (Colour (0xff2c2d31));
            g.fillRect (0, 0, 880, 76);
            g.setColour (legend);
            g.setFont (20.0f);
            g.drawText ("DULOX EDITOR", 20, 20, 300, 36, Justification::centredLeft);

            for (int i = 0; i < 6; ++i)
                g.drawEllipse ((float) (80 + i * 130), 300.0f, 90.0f, 90.0f, 3.0f);
        }
    };

    // Counts distinct ARGB values on every second pixel in each direction, a cheap sign that a
    // picture is not blank or flat; an 880 x 620 image gives 440 x 310 samples.
    int distinctColours (const Image& image)
    {
        std::set<uint32> seen;

        for (int y = 0; y < image.getHeight(); y += 2)
            for (int x = 0; x < image.getWidth(); x += 2)
                seen.insert (image.getPixelAt (x, y).getARGB());

        return (int) seen.size();
    }

    // The editor makes LookAndFeel_V3 the default while it is open; the
    // pictures show the overlays as they look there.
    struct EditorDefaultLook
    {
        // The default look-and-feel is a global pointer, so the destructor resets it to null
        // rather than leave it pointing at the member look as that is destroyed.
        EditorDefaultLook()  { LookAndFeel::setDefaultLookAndFeel (&look); }
        ~EditorDefaultLook() { LookAndFeel::setDefaultLookAndFeel (nullptr); }
        LookAndFeel_V3 look;
    };

    using WidgetPictures = ProcessorFixture;
}

TEST (WidgetPicturesOfOverlays, WarningNotices)
{
    EditorDefaultLook look;

    // Each type is drawn on a fresh backdrop, and its picture is named after the type.
    for (int type : { 0, 1, 2, 3 })
    {
        Backdrop editor;
        WarningWindow warning (&editor, type);
        editor.addAndMakeVisible (warning);

        const auto image = snapshot (editor);
        EXPECT_TRUE (areaHasColour (image, warning.messageLabel->getBounds(), Colours::white, 30)) << type;
        // More than 8 colours rules out a picture of only one or two flat fills.
        EXPECT_GT (distinctColours (image), 8) << type;
        EXPECT_TRUE (savePicture (image, "WarningWindow-" + String (type)).existsAsFile());
    }
}

TEST_F (WidgetPictures, ProgressOverlay)
{
    EditorDefaultLook look;

    // The overlay's fields are set by hand, so each picture shows one state of the bar: a text
    // label, a percentage, or full.
    struct Case { const char* name; double progress; const char* text; bool percentage; };

    for (auto c : { Case { "ProgressWindow-loading", 0.42, "Loading", false },
                    Case { "ProgressWindow-percentage", 0.73, "", true },
                    Case { "ProgressWindow-busy", 1.0, "", false } })
    {
        Backdrop editor;
        ProgressWindow overlay (processor.get());
        // Added hidden and sized before being shown, so the first paint already has the full
        // bounds.
        editor.addChildComponent (overlay);
        overlay.setBounds (editor.getLocalBounds());
        overlay.label->setText ("Retrieving all presets from the Dulox\nPlease wait", dontSendNotification);
        overlay.progress = c.progress;
        overlay.progressText = c.text;
        // The bar is given the overlay's own string field, which was set just above.
        overlay.progressBar->setTextToDisplay (overlay.progressText);
        overlay.progressBar->setPercentageDisplay (c.percentage);
        overlay.setVisible (true);
        pumpFor (80);   // the bar follows its value on its own timer

        const auto image = snapshot (editor);
        EXPECT_TRUE (areaHasColour (image, overlay.label->getBounds(), Colours::white, 30)) << c.name;
        EXPECT_GT (distinctColours (image), 8) << c.name;
        savePicture (image, c.name);
    }
}

TEST (WidgetPicturesOfControls, PresetSelectorInTheHeader)
{
    ScriptedDialogs dialogs;
    Component header;
    header.setSize (260, 40);
    header.setOpaque (true);

    // Dark fills the header and is the parent of the selector, so snapshots of it show the
    // selector on the header colour.
    struct Dark : Component { void paint (Graphics& g) override { g.fillAll (Colour (0xff2c2d31)); } } dark;
    dark.setBounds (header.getLocalBounds());
    header.addAndMakeVisible (dark);

    PresetSelector selector ("presetSelector_k", &dialogs);
    dark.addAndMakeVisible (selector);
    selector.setTopLeftPosition (30, 10);

    for (int id = 1; id <= 3; ++id)
        selector.addItem ("WARM PAD 0" + String (id), id, id == 2);

    // Rendered at scale 3, so the checked rectangle is the selector's 145 x 19 area from its
    // origin (30, 10), times 3: (90, 30, 435, 57).
    const auto image = dark.createComponentSnapshot (dark.getLocalBounds(), true, 3.0f).convertedToFormat (Image::ARGB);
    EXPECT_TRUE (areaHasColour (image, { 90, 30, 3 * 145, 3 * 19 }, amber, 40)) << "the name is drawn in amber";
    savePicture (image, "PresetSelector-x3");
    savePicture (snapshot (dark), "PresetSelector");
}

TEST (WidgetPicturesOfControls, FontLookAndFeels)
{
    EditorDefaultLook look;
    ComboboxDigitalFont digital;
    ComboboxDigitalFontBig digitalBig;
    ComboboxFuturaFont futura;

    struct Sheet : Component { void paint (Graphics& g) override { g.fillAll (Colour (0xff1e1f22)); } } sheet;
    sheet.setSize (420, 150);

    ComboBox category, divider, setupEnabled, setupDisabled;
    category.setBounds (20, 20, 170, 17);
    divider.setBounds (220, 12, 110, 30);
    setupEnabled.setBounds (20, 70, 180, 22);
    setupDisabled.setBounds (220, 70, 180, 22);

    category.addItem ("12 BASS", 1);
    divider.addItem ("1-16", 1);
    setupEnabled.addItem ("MIDI Channel 1", 1);
    setupDisabled.addItem ("Disabled", 1);

    // Each box is paired with the look-and-feel under test; both setup boxes use the Futura one,
    // so enabled and disabled can be compared.
    std::pair<ComboBox*, LookAndFeel*> assignments[] = {
        { &category, &digital }, { &divider, &digitalBig }, { &setupEnabled, &futura }, { &setupDisabled, &futura },
    };

    for (auto& [box, lf] : assignments)
    {
        box->setLookAndFeel (lf);
        // Futura boxes get the light legend colour and the digital ones amber, to match the two
        // area checks below.
        box->setColour (ComboBox::textColourId, lf == &futura ? legend : amber);
        box->setColour (ComboBox::backgroundColourId, Colour (0xff101012));
        box->setColour (ComboBox::outlineColourId, Colour (0xff5a5c62));
        box->setColour (ComboBox::buttonColourId, amber);
        box->setColour (ComboBox::arrowColourId, amber);
        box->setSelectedId (1, dontSendNotification);
        sheet.addAndMakeVisible (*box);
    }

    // Disabled after the loop, so it is drawn greyed beside the enabled box that uses the same
    // look-and-feel.
    setupDisabled.setEnabled (false);

    // At scale 2, the category box at (20, 20, 170, 17) becomes (40, 40, 340, 34), where amber is
    // looked for. The second check spans the setup row at y 70, which becomes 140.
    const auto image = sheet.createComponentSnapshot (sheet.getLocalBounds(), true, 2.0f).convertedToFormat (Image::ARGB);
    EXPECT_TRUE (areaHasColour (image, { 40, 40, 300, 34 }, amber, 40));
    EXPECT_TRUE (areaHasColour (image, { 40, 140, 300, 44 }, legend, 40));
    savePicture (image, "FontLookAndFeels-x2");

    // Detaches every box from its look-and-feel, so no box keeps a pointer to one at the end of
    // the test.
    for (auto& [box, lf] : assignments)
        box->setLookAndFeel (nullptr);
}
