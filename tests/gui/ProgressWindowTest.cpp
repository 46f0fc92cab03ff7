/*
 * Tests the overlay that covers the editor during a transfer: its starting layout and look, its
 * taking of arrow keys and keyboard focus only while visible, and what its cancel button does. The
 * fixture's overlayOn builds each overlay the way the editor holds it, as a hidden always-on-top
 * child filling the editor, and cancelsSent counts cancel messages among the bytes the fixture's
 * ports captured. Cancel must hide the overlay, then notify the library page, then send exactly
 * one cancel, in that order. The last test destroys a shown, animating overlay and checks that it
 * leaves the editor.
 */
#include "ProcessorFixture.h"
#include "MidiOutputSender.h"
#include "ProgressWindow.h"
#include "PresetSelector.h"
#include "GuiTestUtils.h"
#include "PostedMessages.h"
#include "ScriptedDialogs.h"
#include "StandInEditor.h"

using namespace juce;
using namespace GuiTest;

namespace
{
    // Captured messages count as a cancel only when they equal these bytes exactly.
    const std::vector<uint8> cancelCommand { 0xF0, 0x04, 0x18, 0x28, 0xF7 };

    // Copies the raw bytes into a vector so length is compared as well as content; a longer
    // message that starts with the same bytes does not match.
    bool isCancel (const MidiMessage& m)
    {
        return std::vector<uint8> (m.getRawData(), m.getRawData() + m.getRawDataSize()) == cancelCommand;
    }

    struct ProgressWindowTest : ProcessorFixture
    {
        // Counts without draining the captured list, so repeated calls keep seeing the same
        // running total.
        int cancelsSent()
        {
            MidiOutputSender::waitUntilAllSent (10000);   // they leave on the sender thread
            // The lock is held while reading because the sender thread appends to the same list.
            const ScopedLock sl (ports.state->lock);
            return (int) std::count_if (ports.state->sent.begin(), ports.state->sent.end(), isCancel);
        }

        // The overlay as the editor holds it: a hidden child, sized to the editor.
        std::unique_ptr<ProgressWindow> overlayOn (Component& editor)
        {
            auto overlay = std::make_unique<ProgressWindow> (processor.get());
            editor.addChildComponent (*overlay);
            overlay->setBounds (editor.getLocalBounds());
            // Keeps it drawn above the editor's other children, which it has to dim.
            overlay->setAlwaysOnTop (true);
            return overlay;
        }
    };
}

TEST_F (ProgressWindowTest, StartsEmptyAndBusyWithCancelLaidOutOverTheEditor)
{
    StandInEditor editor;
    auto overlay = overlayOn (editor);

    // addChildComponent adds without making it visible, so the overlay starts hidden.
    EXPECT_FALSE (overlay->isVisible());
    EXPECT_EQ (overlay->processor, processor.get());
    EXPECT_EQ (overlay->progress, 1.0);
    EXPECT_TRUE (overlay->progressText.isEmpty());
    EXPECT_TRUE (overlay->label->getText().isEmpty());
    EXPECT_EQ (overlay->label->getName(), "new label");
    EXPECT_FLOAT_EQ (overlay->label->getFont().getHeight(), 22.0f);
    EXPECT_EQ (overlay->label->findColour (Label::textColourId), Colours::white);
    EXPECT_EQ (overlay->cancelButton->getName(), "new button");
    EXPECT_EQ (overlay->cancelButton->getButtonText(), "Cancel");

    struct Child { Component* c; Rectangle<int> bounds; };

    for (auto child : { Child { overlay->cancelButton.get(), { 413, 341, 55, 19 } },
                        Child { overlay->label.get(), { 220, 217, 441, 82 } },
                        Child { overlay->progressBar.get(), { 264, 294, 352, 25 } } })
    {
        EXPECT_EQ (child.c->getBounds(), child.bounds) << child.c->getName();
        EXPECT_TRUE (child.c->isVisible());
    }

    // Shown, it dims the editor: white under black at alpha 0xC0 gives 63.
    overlay->setVisible (true);
    // Pixel (5, 5) lies outside all three children, so it shows only the dimmed editor.
    const auto image = snapshot (editor);
    // 0xC0 is 192, so white's 255 keeps 255 - 192 = 63; the tolerance of 2 allows for rounding
    // when blending.
    EXPECT_NEAR (image.getPixelAt (5, 5).getRed(), 63, 2);
    // Not opaque, so the editor underneath is painted before the overlay and shows through the
    // dimming.
    EXPECT_FALSE (overlay->isOpaque());
}

TEST_F (ProgressWindowTest, SwallowsTheArrowsOnlyWhileShown)
{
    ScriptedDialogs dialogs;
    StandInEditor editor;
    PresetSelector selector ("presetSelector_k", &dialogs);
    editor.addAndMakeVisible (selector);
    editor.forwardKeysTo = &selector;
    auto overlay = overlayOn (editor);

    // Item 2 starts current, which later checks rely on: a down arrow that gets through moves it
    // to 3.
    for (int id : { 1, 2, 3 })
        selector.addItem ("Preset " + String (id), id, id == 2);

    const KeyPress up (KeyPress::upKey), down (KeyPress::downKey), letter ('a', {}, 'a');

    struct Case { bool shown; KeyPress key; bool swallowed; };
    // Only keyPressed's return value is checked: arrows are swallowed only while shown, a letter
    // never is.
    const Case cases[] = {
        { true, up, true }, { true, down, true }, { true, letter, false },
        { false, up, false }, { false, down, false }, { false, letter, false },
    };

    for (const auto& c : cases)
    {
        overlay->setVisible (c.shown);
        EXPECT_EQ (overlay->keyPressed (c.key), c.swallowed) << c.key.getTextDescription() << " shown " << c.shown;
    }

    // Through the key chain the editor uses: from the overlay, which has the
    // focus while shown, up to the editor that passes keys to the selector.
    overlay->setVisible (true);
    // deliverKey returns the component that consumed the key, here the overlay; nullptr means
    // nothing consumed the letter.
    EXPECT_EQ (deliverKey (*overlay, down), overlay.get());
    EXPECT_EQ (deliverKey (*overlay, letter), nullptr);
    // Lets any posted preset change run before currentId is checked.
    ASSERT_TRUE (PostedMessages::pumpUntilHandled());
    EXPECT_EQ (selector.currentId, 2) << "the preset must not move during a transfer";

    overlay->setVisible (false);
    // Hidden, the arrow climbs to the editor, which forwards it to the selector; the change
    // arrives later, so the test waits for it.
    EXPECT_EQ (deliverKey (*overlay, down), &editor);
    ASSERT_TRUE (pumpUntil ([&] { return selector.currentId == 3; }));
}

TEST_F (ProgressWindowTest, WantsTheKeyboardOnlyWhileShown)
{
    StandInEditor editor;
    auto overlay = overlayOn (editor);

    EXPECT_FALSE (overlay->getWantsKeyboardFocus());
    overlay->setVisible (true);
    EXPECT_TRUE (overlay->getWantsKeyboardFocus());
    overlay->setVisible (false);
    EXPECT_FALSE (overlay->getWantsKeyboardFocus());
}

TEST_F (ProgressWindowTest, CancelHidesThenTellsTheLibraryPageThenCancelsAtTheInstrument)
{
    StandInEditor editor;
    auto overlay = overlayOn (editor);
    overlay->setVisible (true);

    // Both start opposite to the expected values, so a callback that never runs fails both checks.
    bool visibleWhenTold = true;
    int cancelsWhenTold = -1;
    // Records the overlay's visibility and the cancels sent at the moment the library page is
    // told, which pins down the order.
    editor.library->onCommand = [&] (int)
    {
        visibleWhenTold = overlay->isVisible();
        cancelsWhenTold = cancelsSent();
    };

    overlay->cancelButton->triggerClick();
    // The cancel leaves on another thread, so the test waits for it.
    ASSERT_TRUE (pumpUntil ([&] { return cancelsSent() > 0; }));

    EXPECT_FALSE (overlay->isVisible());
    EXPECT_EQ (editor.library->commands, Array<int> { 2 });
    EXPECT_FALSE (visibleWhenTold) << "the overlay hides before the library page is told";
    EXPECT_EQ (cancelsWhenTold, 0) << "the library page is told before the instrument";
    EXPECT_EQ (cancelsSent(), 1);
}

TEST_F (ProgressWindowTest, CancelReachesTheInstrumentWithoutALibraryPage)
{
    // false builds the editor without a library page; the plain component stands for having no
    // editor at all.
    StandInEditor editorWithoutLibrary (false);
    Component noEditor;
    noEditor.setSize (880, 620);

    for (Component* parent : { static_cast<Component*> (&editorWithoutLibrary), &noEditor })
    {
        // Drains between parents so the count at 166 belongs to this parent alone.
        ports.takeSent();
        auto overlay = overlayOn (*parent);
        overlay->setVisible (true);

        // Calls buttonClicked directly, because JUCE's triggerClick posts its click to run later.
        overlay->buttonClicked (overlay->cancelButton.get());
        EXPECT_FALSE (overlay->isVisible());
        EXPECT_EQ (cancelsSent(), 1);

        // Other buttons do nothing.
        TextButton stranger;
        overlay->setVisible (true);
        // A button that is not the overlay's leaves it shown and sends nothing.
        overlay->buttonClicked (&stranger);
        EXPECT_TRUE (overlay->isVisible());
        EXPECT_EQ (cancelsSent(), 1);
    }
}

TEST_F (ProgressWindowTest, DestroyedWhileShownOnTheEditor)
{
    StandInEditor editor;
    auto overlay = overlayOn (editor);
    // Text and partial progress give the overlay something to paint while it is shown.
    overlay->label->setText ("Retrieving all presets from the Dulox\nPlease wait", dontSendNotification);
    overlay->progress = 0.3;
    overlay->setVisible (true);
    pumpFor (60);   // let the bar's timer run

    overlay.reset();
    // Destroying the overlay takes it off the editor.
    EXPECT_EQ (editor.getNumChildComponents(), 0);
    // Pumps on so that any timer callback or message still aimed at the destroyed overlay runs
    // inside this test.
    pumpFor (30);
}
