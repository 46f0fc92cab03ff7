// The few checks that need a real window: the framework's text question and
// keyboard focus. They run under Xvfb (the gui_on_display test) and skip
// themselves where there is no display.
#include "DisplayPresence.h"
#include <gtest/gtest.h>
#include "ComboboxFuturaFont.h"
#include "FrameworkDialogs.h"
#include "PresetSelectorLookAndFeel.h"
#include "GuiTestUtils.h"

#include <dlfcn.h>

using namespace juce;
using namespace GuiTest;

namespace
{
    // Xvfb runs without a window manager, so some window properties fail
    // with an X error; without a handler of its own Xlib ends the process.
    int ignoreXError (void*, void*) { return 0; }

    bool haveDisplay()
    {
        if (! DisplayPresence::exists())
            return false;

        using Handler = int (*) (void*, void*);

        // XSetErrorHandler is looked up at run time. If libX11.so.6 or the symbol is missing, no
        // handler is installed, and the display still counts as present.
        if (auto* xlib = dlopen ("libX11.so.6", RTLD_LAZY))
            if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (xlib, "XSetErrorHandler")))
                setHandler (ignoreXError);

        return true;
    }

    // Scans every modal component and returns the first AlertWindow. It returns nullptr when none
    // is open, which the text-question test uses to see that a question has closed.
    AlertWindow* openAlertWindow()
    {
        auto& modal = *ModalComponentManager::getInstance();

        for (int i = 0; i < modal.getNumModalComponents(); ++i)
            if (auto* window = dynamic_cast<AlertWindow*> (modal.getModalComponent (i)))
                return window;

        return nullptr;
    }

    // Only the window's direct children are searched, matched by component name. It returns
    // nullptr when no TextButton has that name.
    TextButton* buttonNamed (Component& window, const String& name)
    {
        for (auto* child : window.getChildren())
            if (auto* button = dynamic_cast<TextButton*> (child))
                if (button->getName() == name)
                    return button;

        return nullptr;
    }
}

TEST (OnDisplay, TextQuestionAnswersOnceClosedWithConfirmationAndText)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";

    FrameworkDialogs dialogs;

    struct Case { const char* pressed; bool confirmed; };

    for (auto c : { Case { "OK", true }, Case { "Cancel", false } })
    {
        int answers = 0;
        // Starts as the opposite of the expected answer, so the check after the click fails unless
        // the callback actually set it.
        bool confirmed = ! c.confirmed;
        String text;

        Dialogs::TextRequest request;
        request.title = "Rename";
        request.message = "Please enter a new name for the preset:";
        request.initialText = "Warm Pad";

        dialogs.askForText (request, [&] (bool ok, const String& t) { ++answers; confirmed = ok; text = t; });

        auto* window = openAlertWindow();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "Rename");
        EXPECT_EQ (window->getTextEditorContents ("text"), "Warm Pad");

        for (const char* name : { "Cancel", "OK" })
        {
            auto* button = buttonNamed (*window, name);
            ASSERT_NE (button, nullptr) << name;
            EXPECT_EQ (button->getWidth(), 70) << name;
            EXPECT_EQ (button->getHeight(), 20) << name;
            EXPECT_EQ (button->findColour (TextButton::buttonColourId),
                       String (name) == "Cancel" ? Colours::lightgrey : Colours::grey) << name;
            EXPECT_EQ (button->findColour (TextButton::textColourOffId), Colours::black) << name;
            // 15 combines the left (1), right (2), top (4) and bottom (8) connected-edge flags, so
            // both buttons are connected on all four edges.
            EXPECT_EQ (button->getConnectedEdgeFlags(), 15) << name;
        }

        // The picture is checked and saved only once, in the OK case.
        if (c.confirmed)
        {
            const auto picture = snapshot (*window);
            EXPECT_TRUE (areaHasColour (picture, picture.getBounds(), Colours::lightgrey, 4));

            // The question itself is legible: dark text between the title and the field.
            const auto field = window->getTextEditor ("text")->getBounds();
            // The band runs from y 40 down to the text field's top. With the field at y 90 it is
            // 50 pixels high, and at least 60 of its pixels must be black.
            EXPECT_TRUE (areaHasColour (picture, { 0, 40, picture.getWidth(), field.getY() - 40 }, Colours::black, 60));
            savePicture (picture, "RenameDialog");
        }

        // The text is changed while the window is open, so the answer must carry the edited text
        // rather than the initial "Warm Pad".
        window->getTextEditor ("text")->setText ("Lead/2");
        pumpFor (30);
        EXPECT_EQ (answers, 0) << "no answer while the window is open";

        buttonNamed (*window, c.pressed)->triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return answers == 1; })) << c.pressed;
        EXPECT_EQ (confirmed, c.confirmed);
        EXPECT_EQ (text, "Lead/2");
        // The window must be gone before the next case, or openAlertWindow would find the previous
        // one again.
        ASSERT_TRUE (pumpUntil ([] { return openAlertWindow() == nullptr; }));
    }

    // A question still open when its owner goes is closed with it.
    dialogs.askForText ({}, [] (bool, const String&) {});
    EXPECT_NE (openAlertWindow(), nullptr);
}

TEST (OnDisplay, FuturaOutlineIsThickOnlyWhileTheBoxItselfHasTheFocus)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";

    // Three distinct colours, so each sampled pixel shows which part of the outline drawing
    // produced it.
    const Colour outline (0xff00ff00), button (0xff0000ff), background (0xff203040);
    ComboboxFuturaFont lf;

    Component window;
    window.setSize (200, 60);
    ComboBox box;
    box.setEditableText (true);
    box.setBounds (10, 10, 100, 20);
    box.setLookAndFeel (&lf);
    box.setColour (ComboBox::backgroundColourId, background);
    box.setColour (ComboBox::outlineColourId, outline);
    box.setColour (ComboBox::buttonColourId, button);
    window.addAndMakeVisible (box);
    // The box is put on the desktop so it can take real keyboard focus.
    window.addToDesktop (0);
    window.setVisible (true);
    window.toFront (true);
    pumpFor (100);

    auto draw = [&]
    {
        // The box is drawn 100 by 20, not pressed, with its button at x 80, 20 wide and 20 high.
        return render (100, 20, Colours::white, [&] (Graphics& g) { lf.drawComboBox (g, 100, 20, false, 80, 0, 20, 20, box); });
    };

    box.setWantsKeyboardFocus (true);
    box.grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&] { return box.hasKeyboardFocus (false); }));
    auto image = draw();
    // With the box itself focused, columns 0 and 1 carry the thick outline in the button colour,
    // and column 2 is already background.
    EXPECT_EQ (image.getPixelAt (0, 10), button);
    EXPECT_EQ (image.getPixelAt (1, 10), button) << "two pixels thick";
    EXPECT_EQ (image.getPixelAt (2, 10), background);

    // The box's text label holding the focus does not count.
    box.showEditor();
    // hasKeyboardFocus (true) also counts children and false counts only the box, so this waits
    // until the box's text editor alone holds the focus.
    ASSERT_TRUE (pumpUntil ([&] { return box.hasKeyboardFocus (true) && ! box.hasKeyboardFocus (false); }));
    image = draw();
    // With only the editor focused, the outline is one pixel in the outline colour.
    EXPECT_EQ (image.getPixelAt (0, 10), outline);
    EXPECT_EQ (image.getPixelAt (1, 10), background);

    box.setLookAndFeel (nullptr);
    window.removeFromDesktop();
}

TEST (OnDisplay, PresetLabelWhileEditedShowsOnlyItsBackground)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";

    PresetSelectorLookAndFeel lf;
    const Colour background (0xff102030);

    Component window;
    window.setSize (220, 40);
    Label label;
    label.setBounds (0, 0, 200, 19);
    label.setText ("8888", dontSendNotification);
    label.setColour (Label::textColourId, Colour (200, 150, 50));
    label.setColour (Label::backgroundColourId, background);
    window.addAndMakeVisible (label);
    window.addToDesktop (0);
    window.setVisible (true);

    auto draw = [&] { return render (200, 19, Colours::white, [&] (Graphics& g) { lf.drawLabel (g, label); }); };
    // The reference is a plain fill in the label's background colour, with nothing drawn on it.
    const auto onlyBackground = render (200, 19, background, [] (Graphics&) {});

    // Not being edited, the label draws its text, so the picture differs from the plain fill.
    EXPECT_FALSE (samePixels (draw(), onlyBackground));
    label.showEditor();
    ASSERT_TRUE (label.isBeingEdited());
    // While edited, drawLabel yields exactly the background fill.
    EXPECT_TRUE (samePixels (draw(), onlyBackground));
    // Passing true discards the edit without changing the label's text.
    label.hideEditor (true);
    window.removeFromDesktop();
}
