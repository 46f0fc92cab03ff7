#include <gtest/gtest.h>
#include "WarningWindow.h"
#include "GuiTestUtils.h"
#include "PostedMessages.h"
#include "StandInEditor.h"

using namespace juce;
using namespace GuiTest;

namespace
{
    // One row of the table below: the type given to the constructor, the exact label text, the
    // label's bounds in editor coordinates, and which button should be visible.
    struct NoticeCase
    {
        int type;
        const char* message;
        Rectangle<int> labelBounds;
        bool continueShown, okShown;
    };

    // Every visible button is expected here, whatever the type; hidden buttons are not checked for
    // bounds.
    const Rectangle<int> buttonBounds (416, 291, 62, 25);
}

TEST (WarningWindow, EachNoticeShowsItsTextLayoutAndButton)
{
    // Only types 0 and 1 have a button. Type 2 gets a taller label (y 143, height 248), and type
    // 3's label sits 18 pixels right of the others.
    const NoticeCase cases[] = {
        { 0, "The Editor cannot connect to the hardware.\nPlease connect your Dulox and set MIDI In and Out on Setup page.\n",
          { 88, 232, 704, 62 }, true, false },
        { 1, "The Editor and Dulox are not synchronized.\nClick OK to get all presets from the hardware.",
          { 88, 232, 704, 62 }, false, true },
        { 2, "Dulox Editor is already running !\n", { 88, 143, 704, 248 }, false, false },
        { 3, "Saving...\n", { 106, 232, 704, 62 }, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("type " + std::to_string (c.type));
        // A fresh editor for each case, so the warning is its only child and its bounds are
        // compared with the full 880 x 620.
        StandInEditor editor;
        WarningWindow warning (&editor, c.type);
        editor.addAndMakeVisible (warning);

        EXPECT_EQ (warning.warningType, c.type);
        EXPECT_EQ (warning.getBounds(), editor.getBounds());
        EXPECT_TRUE (warning.isAlwaysOnTop());
        // The window keeps the editor through its EditorLibraryAccess interface, so the pointer is
        // compared after the same cast.
        EXPECT_EQ (warning.editor, static_cast<EditorLibraryAccess*> (&editor));

        EXPECT_EQ (warning.messageLabel->getText(), String (c.message));
        EXPECT_EQ (warning.messageLabel->getName(), "new label");
        EXPECT_EQ (warning.messageLabel->getBounds(), c.labelBounds);
        EXPECT_FLOAT_EQ (warning.messageLabel->getFont().getHeight(), 22.0f);
        EXPECT_EQ (warning.messageLabel->getJustificationType(), Justification (Justification::centred));
        EXPECT_EQ (warning.messageLabel->findColour (Label::textColourId), Colours::white);

        EXPECT_EQ (warning.continueButton->isVisible(), c.continueShown);
        EXPECT_EQ (warning.okButton->isVisible(), c.okShown);
        EXPECT_EQ (warning.continueButton->getButtonText(), "Continue");
        EXPECT_EQ (warning.okButton->getButtonText(), "OK");

        // Both buttons share name and colours even when hidden, so the loop checks both, and only
        // the bounds depend on visibility.
        for (auto* button : { warning.continueButton.get(), warning.okButton.get() })
        {
            EXPECT_EQ (button->getName(), "new button");
            EXPECT_EQ (button->findColour (TextButton::buttonColourId), Colour (0xFFBABCFF));
            EXPECT_EQ (button->findColour (TextButton::textColourOffId), Colours::black);
            EXPECT_EQ (button->findColour (TextButton::textColourOnId), Colours::black);

            if (button->isVisible())
            {
                EXPECT_EQ (button->getBounds(), buttonBounds);
            }
        }

        // Notices never take the keyboard.
        EXPECT_FALSE (warning.getWantsKeyboardFocus());
    }
}

TEST (WarningWindow, UnknownTypeShowsTheConnectionTextWithContinueButStaysHidden)
{
    StandInEditor editor;
    // Type 7 lies outside the table above.
    WarningWindow warning (&editor, 7);

    // The stored type becomes 0, yet unlike a real type 0 the window is not made visible; the
    // second window below shows the difference.
    EXPECT_EQ (warning.warningType, 0);
    EXPECT_EQ (warning.messageLabel->getText(), String (WarningWindow::noConnectionMessage));
    EXPECT_EQ (warning.messageLabel->getBounds(), Rectangle<int> (88, 232, 704, 62));
    EXPECT_TRUE (warning.continueButton->isVisible());
    EXPECT_FALSE (warning.okButton->isVisible());
    EXPECT_FALSE (warning.isVisible());

    // The no-connection notice shows itself.
    WarningWindow connection (&editor, 0);
    EXPECT_TRUE (connection.isVisible());
}

TEST (WarningWindow, ContinueHidesTheNoticeAndLeavesItToTheEditor)
{
    StandInEditor editor;
    editor.setVisible (true);
    auto warning = std::make_unique<WarningWindow> (&editor, WarningWindow::noConnection);
    editor.addAndMakeVisible (*warning);

    // While shown it takes the clicks over the editor.
    EXPECT_EQ (editor.getComponentAt (20, 20), warning.get());

    warning->continueButton->triggerClick();
    // Hiding need not happen within triggerClick, so the message loop is pumped until it does.
    ASSERT_TRUE (pumpUntil ([&] { return ! warning->isVisible(); }));
    // getComponentAt skips hidden children, so once the notice is hidden the point (20, 20) falls
    // through to the editor itself.
    EXPECT_EQ (editor.getComponentAt (20, 20), &editor);
    // Continue must not start a bank receive.
    EXPECT_EQ (editor.receiveBankClicks, 0);

    // The editor still owns it and may delete it at any time.
    warning.reset();
}

TEST (WarningWindow, OkHidesTheNoticeThenStartsReceivingTheBank)
{
    StandInEditor editor;
    WarningWindow warning (&editor, WarningWindow::needSync);
    editor.addAndMakeVisible (warning);

    bool hiddenWhenClicked = false;
    // The replaced handler records whether the overlay was already hidden when the click came,
    // which proves the order: hide first, then receive.
    editor.receiveBank.onClick = [&] { ++editor.receiveBankClicks; hiddenWhenClicked = ! warning.isVisible(); };

    warning.buttonClicked (warning.okButton.get());
    EXPECT_FALSE (warning.isVisible());
    EXPECT_EQ (editor.receiveBankClicks, 0) << "the click reaches the library page later";

    // Pumping stops at the first click; all posted messages are then drained to show that no
    // second click follows.
    ASSERT_TRUE (pumpUntil ([&] { return editor.receiveBankClicks == 1; }));
    EXPECT_TRUE (hiddenWhenClicked);
    ASSERT_TRUE (PostedMessages::pumpUntilHandled());
    EXPECT_EQ (editor.receiveBankClicks, 1);
}

TEST (WarningWindow, OkWithoutLibraryPageOnlyHides)
{
    StandInEditor editor (false);
    WarningWindow warning (&editor, WarningWindow::needSync);
    editor.addAndMakeVisible (warning);

    warning.buttonClicked (warning.okButton.get());
    EXPECT_FALSE (warning.isVisible());
    ASSERT_TRUE (PostedMessages::pumpUntilHandled());
    EXPECT_EQ (editor.receiveBankClicks, 0);

    // A parent that is no editor gives no editor.
    Component plain;
    plain.setSize (880, 620);
    // A plain Component does not implement EditorLibraryAccess, so the window's editor is null and
    // OK must still only hide it.
    WarningWindow orphan (&plain, WarningWindow::needSync);
    EXPECT_EQ (orphan.editor, nullptr);
    orphan.buttonClicked (orphan.okButton.get());
    EXPECT_FALSE (orphan.isVisible());
}

TEST (WarningWindow, DimsTheEditorBehindIt)
{
    StandInEditor editor;
    WarningWindow warning (&editor, WarningWindow::instanceDisabled);
    editor.addAndMakeVisible (warning);

    const auto image = snapshot (editor);
    EXPECT_FALSE (warning.isOpaque());

    // White under black at alpha 0xBD: 255 * (1 - 189 / 255) = 66.
    const auto corner = image.getPixelAt (5, 5);
    EXPECT_NEAR (corner.getRed(), 66, 2);
    // Equal red and blue show the dimming is a grey, not a tint.
    EXPECT_EQ (corner.getRed(), corner.getBlue());

    // The message is drawn in white in the middle.
    EXPECT_TRUE (areaHasColour (image, warning.messageLabel->getBounds(), Colours::white, 40));
}

TEST (WarningWindow, ANewNoticeReplacesTheOld)
{
    StandInEditor editor;
    std::unique_ptr<WarningWindow> current;

    // The types come in mixed order and include two of type 0, which shows itself on construction.
    for (int type : { 0, 1, 3, 2, 0 })
    {
        // The new window is built before the old one is freed, but it is added only after the
        // assignment has deleted the old. The count of 1 therefore checks that a deleted window
        // removes itself from the editor.
        current = std::make_unique<WarningWindow> (&editor, type);
        editor.addAndMakeVisible (*current);
        EXPECT_EQ (editor.getNumChildComponents(), 1);
    }

    // Deleted while shown and parented: nothing may be left pointing at it.
    current.reset();
    EXPECT_EQ (editor.getNumChildComponents(), 0);
}
