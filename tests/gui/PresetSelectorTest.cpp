/*
 * Tests PresetSelector, a preset name box with two arrow buttons, built over a ScriptedDialogs
 * object. That object records each menu and text question the selector opens and lets the test
 * answer it. The fixture attaches a change counter and a label text recorder before each test.
 * Arrow clicks, arrow keys and asynchronous notifications arrive through the message loop, so the
 * tests pump posted messages before checking ids or counts. The cases cover layout, the id and
 * position maps, stepping without wrapping, the pick-from-list menu, renaming through the hidden
 * label, and answers that arrive after the selector is gone.
 */
#include <gtest/gtest.h>
#include "PresetSelector.h"
#include "GuiTestUtils.h"
#include "PostedMessages.h"
#include "ScriptedDialogs.h"

using namespace juce;
using namespace GuiTest;

namespace
{
    // One count per delivered callback, so several asynchronous broadcasts merged before the loop
    // runs count once.
    struct ChangeCounter : ChangeListener
    {
        void changeListenerCallback (ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    // Keeps every text the label was set to, in order. An empty list means the label never
    // changed.
    struct LabelSpy : Label::Listener
    {
        void labelTextChanged (Label* l) override { texts.add (l->getText()); }
        StringArray texts;
    };

    struct PresetSelectorTest : ::testing::Test
    {
        // Listeners are attached before any test step and detached in TearDown, while the selector
        // still exists.
        void SetUp() override
        {
            selector.addChangeListener (&changes);
            selector.label->addListener (&renames);
        }

        void TearDown() override
        {
            selector.removeChangeListener (&changes);
            selector.label->removeListener (&renames);
        }

        // Items with gaps between their ids, as a category filter leaves them.
        void addItems (std::initializer_list<int> ids)
        {
            // Items are added unselected, so neither currentId nor the change count moves.
            for (int id : ids)
                selector.addItem ("Preset " + String (id), id, false);
        }

        // Presses an arrow as a user does and waits for the step to land.
        void pressArrow (bool up)
        {
            // The increment arrow steps up, toward position 1. triggerClick delivers the click
            // through the message loop, so the pump is what lets the step take effect.
            auto& arrow = up ? *selector.presetIncrement_k : *selector.presetDecrement_k;
            arrow.triggerClick();
            ASSERT_TRUE (PostedMessages::pumpUntilHandled());
        }

        // Declared before the selector, so it is built first and destroyed after it, since the
        // selector keeps its address.
        ScriptedDialogs dialogs;
        PresetSelector selector { "presetSelector_k", &dialogs };
        ChangeCounter changes;
        LabelSpy renames;
    };
}

TEST_F (PresetSelectorTest, LaysOutItsChildrenOverTwentyPixels)
{
    // The selector sizes itself in its constructor: 193 by 20 before any setBounds.
    EXPECT_EQ (selector.getWidth(), 193);
    EXPECT_EQ (selector.getHeight(), 20);

    struct Child { Component* c; const char* name; Rectangle<int> bounds; bool visible; };

    // The label lies hidden under the name box at the same origin, and the up arrow sits one pixel
    // higher than the down arrow.
    for (auto child : { Child { selector.label.get(), "label", { 0, 0, 154, 20 }, false },
                        Child { selector.selector.get(), "selector", { 0, 0, 145, 19 }, true },
                        Child { selector.presetIncrement_k.get(), "presetIncrement_k", { 148, -1, 16, 20 }, true },
                        Child { selector.presetDecrement_k.get(), "presetDecrement_k", { 171, 0, 16, 20 }, true } })
    {
        EXPECT_EQ (child.c->getName(), child.name);
        EXPECT_EQ (child.c->getBounds(), child.bounds) << child.name;
        EXPECT_EQ (child.c->isVisible(), child.visible) << child.name;
    }

    // Presses over the name reach the widget itself.
    selector.setVisible (true);
    // Made visible first, because getComponentAt finds nothing in an invisible component.
    EXPECT_EQ (selector.getComponentAt (50, 10), &selector);
    EXPECT_EQ (selector.selector->findColour (ComboBox::textColourId), Colour (200, 150, 50));
    EXPECT_EQ (selector.selector->getTextWhenNoChoicesAvailable(), "no choice");

    for (auto* arrow : { selector.presetIncrement_k.get(), selector.presetDecrement_k.get() })
    {
        EXPECT_EQ (arrow->getNormalImage().getWidth(), 16);
        EXPECT_EQ (arrow->getNormalImage().getHeight(), 14);
        EXPECT_TRUE (arrow->getDownImage().isValid());
        // Converted to ARGB so samePixels compares like formats; pressed and normal arrow pictures
        // must differ.
        EXPECT_FALSE (samePixels (arrow->getNormalImage().convertedToFormat (Image::ARGB),
                                  arrow->getDownImage().convertedToFormat (Image::ARGB)));
    }
}

TEST_F (PresetSelectorTest, MapsPositionsAndIdsInInsertionOrder)
{
    addItems ({ 12, 3, 40 });

    // indexToId counts from 0 and idToPosition from 1, and an unknown id maps to 0. For ids {12,
    // 3, 40}: index 2 is 40, position of 12 is 1, of 40 is 3, of 99 is 0.
    EXPECT_EQ (selector.indexToId[0], 12);
    EXPECT_EQ (selector.indexToId[2], 40);
    EXPECT_EQ (selector.idToPosition[12], 1);
    EXPECT_EQ (selector.idToPosition[40], 3);
    EXPECT_EQ (selector.idToPosition[99], 0);
    EXPECT_EQ (selector.selector->getNumItems(), 3);

    // With select set, the new item becomes current and its text shows, without any change
    // broadcast.
    selector.addItem ("Chosen", 7, true);
    EXPECT_EQ (selector.currentId, 7);
    EXPECT_EQ (selector.selector->getText(), "Chosen");
    ASSERT_TRUE (PostedMessages::pumpUntilHandled());
    EXPECT_EQ (changes.count, 0) << "adding with select tells nobody";

    // clear empties the list and both maps but leaves currentId as it was.
    selector.clear();
    EXPECT_EQ (selector.selector->getNumItems(), 0);
    EXPECT_EQ (selector.indexToId.size(), 0);
    EXPECT_EQ (selector.idToPosition.size(), 0);
    EXPECT_EQ (selector.currentId, 7) << "clear keeps the current id";
}

TEST_F (PresetSelectorTest, ArrowsStepByPositionWithoutWrapping)
{
    // Items in order 5, 9, 2, 40 hold positions 1 to 4. Up moves one position toward 1 and down
    // toward 4, and neither wraps at the ends. For example, 2 at position 3 goes up to 9 and down
    // to 40. An id in no position (77, or 0 before any choice) stays on up and goes down to
    // position 1, id 5. A notification is expected only when the id actually moves.
    struct Case { const char* what; int startId; bool up; int expectedId; bool changes; };
    const Case cases[] = {
        { "first, up",          5,  true,  5,  false },
        { "first, down",        5,  false, 9,  true },
        { "middle, up",         2,  true,  9,  true },
        { "middle, down",       2,  false, 40, true },
        { "last, up",           40, true,  2,  true },
        { "last, down",         40, false, 40, false },
        { "foreign id, up",     77, true,  77, false },
        { "foreign id, down",   77, false, 5,  true },
        { "nothing yet, down",  0,  false, 5,  true },
    };

    for (const auto& c : cases)
    {
        selector.clear();
        addItems ({ 5, 9, 2, 40 });
        // Each case rebuilds the list and sets the start id silently, then drains the loop and
        // zeroes the counter, so only the arrow's own notification is counted.
        selector.setId (c.startId, dontSendNotification);
        ASSERT_TRUE (PostedMessages::pumpUntilHandled());
        changes.count = 0;

        pressArrow (c.up);
        EXPECT_EQ (selector.currentId, c.expectedId) << c.what;
        EXPECT_EQ (changes.count, c.changes ? 1 : 0) << c.what;

        // The shown text is checked only for ids in the list: a foreign id has no item to show.
        if (selector.idToPosition.contains (c.expectedId))
        {
            EXPECT_EQ (selector.selector->getText(), "Preset " + String (c.expectedId)) << c.what;
        }
    }
}

TEST_F (PresetSelectorTest, EmptyListIgnoresArrowsAndKeys)
{
    // With no items, arrows and arrow keys leave id 3 and send nothing, yet the keys still count
    // as handled.
    selector.setId (3, dontSendNotification);

    pressArrow (true);
    pressArrow (false);
    EXPECT_TRUE (selector.keyPressed (KeyPress (KeyPress::upKey)));
    EXPECT_TRUE (selector.keyPressed (KeyPress (KeyPress::downKey)));
    ASSERT_TRUE (PostedMessages::pumpUntilHandled());

    EXPECT_EQ (selector.currentId, 3);
    EXPECT_EQ (changes.count, 0);
}

TEST_F (PresetSelectorTest, ArrowKeysClickTheArrowsOtherKeysPassOn)
{
    addItems ({ 1, 2, 3 });
    selector.setId (2, dontSendNotification);

    // An arrow key only clicks the matching arrow, which lands after a pump. Down moves 2 to 3 and
    // up brings it back; other keys return false so they pass on.
    EXPECT_TRUE (selector.keyPressed (KeyPress (KeyPress::downKey)));
    EXPECT_EQ (selector.currentId, 2) << "the click is delivered later";
    ASSERT_TRUE (pumpUntil ([&] { return selector.currentId == 3; }));

    EXPECT_TRUE (selector.keyPressed (KeyPress (KeyPress::upKey)));
    ASSERT_TRUE (pumpUntil ([&] { return selector.currentId == 2; }));

    EXPECT_FALSE (selector.keyPressed (KeyPress (KeyPress::returnKey)));
    EXPECT_FALSE (selector.keyPressed (KeyPress ('x', {}, 'x')));
}

TEST_F (PresetSelectorTest, SetIdTellsTheEditorEvenForTheSameId)
{
    addItems ({ 1, 2 });

    // Choosing the current id again still broadcasts, so each call must raise the count by one.
    selector.setId (2, sendNotificationAsync);
    ASSERT_TRUE (pumpUntil ([&] { return changes.count == 1; }));
    selector.setId (2, sendNotificationAsync);
    ASSERT_TRUE (pumpUntil ([&] { return changes.count == 2; }));

    // Several choices before the editor runs arrive as one, with the latest id.
    selector.setId (1, sendNotificationAsync);
    selector.setId (2, sendNotificationAsync);
    ASSERT_TRUE (PostedMessages::pumpUntilHandled());
    // Two quick choices merge into one broadcast carrying the last id: the count goes from 2 to 3,
    // not 4.
    EXPECT_EQ (changes.count, 3);
    EXPECT_EQ (selector.currentId, 2);

    // An id that is no item empties the name.
    selector.setId (55, dontSendNotification);
    EXPECT_EQ (selector.currentId, 55);
    EXPECT_TRUE (selector.selector->getText().isEmpty());
    // Keyboard focus goes to the selector, not its inner box, so arrow keys reach the selector's
    // keyPressed.
    EXPECT_TRUE (selector.getWantsKeyboardFocus());
    EXPECT_FALSE (selector.selector->getWantsKeyboardFocus());
}

TEST_F (PresetSelectorTest, PressOnTheNameOffersTheListAndAChoiceSelectsIt)
{
    addItems ({ 5, 9, 2 });
    selector.setId (9, dontSendNotification);

    // A plain press inside the name box opens exactly one menu and no rename question.
    press (selector, { 50, 10 });
    ASSERT_EQ (dialogs.menus.size(), 1u);
    ASSERT_TRUE (dialogs.texts.empty());

    const auto& items = dialogs.menus.front().items;
    ASSERT_EQ (items.size(), 3u);

    for (size_t i = 0; i < items.size(); ++i)
    {
        // The menu lists items in insertion order, all enabled, with only the current id ticked.
        EXPECT_EQ (items[i].id, selector.indexToId[(int) i]);
        EXPECT_EQ (items[i].text, "Preset " + String (items[i].id));
        EXPECT_TRUE (items[i].enabled);
        EXPECT_EQ (items[i].ticked, items[i].id == 9);
    }

    // The menu answer is an item id, so 2 selects id 2 at once, while the broadcast arrives later.
    // An answer of 0 stands for dismissal.
    dialogs.chooseFromMenu (2);
    EXPECT_EQ (selector.currentId, 2);
    ASSERT_TRUE (pumpUntil ([&] { return changes.count == 1; }));

    // The ticked item again: still a change.
    press (selector, { 50, 10 });
    dialogs.chooseFromMenu (2);
    ASSERT_TRUE (pumpUntil ([&] { return changes.count == 2; }));

    // Dismissed: nothing changes.
    press (selector, { 50, 10 });
    dialogs.chooseFromMenu (0);
    ASSERT_TRUE (PostedMessages::pumpUntilHandled());
    EXPECT_EQ (selector.currentId, 2);
    EXPECT_EQ (changes.count, 2);
}

TEST_F (PresetSelectorTest, PressesOutsideTheNameDoNothing)
{
    addItems ({ 1, 2 });

    // The box spans 0..145 x 0..19: its edge rows and columns and the gap
    // before the arrows do not count.
    for (auto p : { Point<int> (0, 10), Point<int> (50, 0), Point<int> (145, 10), Point<int> (50, 19),
                    Point<int> (146, 10), Point<int> (190, 10) })
    {
        // Both a plain press and an alt press are tried at each point; neither may open anything.
        press (selector, p);
        press (selector, p, ModifierKeys (ModifierKeys::altModifier | ModifierKeys::leftButtonModifier));
    }

    EXPECT_TRUE (dialogs.menus.empty());
    EXPECT_TRUE (dialogs.texts.empty());
}

TEST_F (PresetSelectorTest, EmptyListOffersNothingToChoose)
{
    // An empty list opens no menu, and the selector keeps wanting focus.
    press (selector, { 50, 10 });
    EXPECT_TRUE (dialogs.menus.empty());
    EXPECT_TRUE (selector.getWantsKeyboardFocus());
}

TEST_F (PresetSelectorTest, RenameReachesTheLabelOnlyWhenConfirmed)
{
    selector.addItem ("Warm Pad", 4, true);

    // An alt-left or right press asks for a new name prefilled with the current one. A confirmed
    // answer reaches the label altered, so "Lead/2.0" arrives as "Lead#2_0". The same name again
    // changes nothing and records nothing. Emptying it records an empty text, and cancelling
    // records nothing.
    struct Case { const char* what; ModifierKeys mods; bool confirm; String typed; StringArray expectedRenames; };
    const Case cases[] = {
        { "alt, cancelled",   ModifierKeys (ModifierKeys::altModifier | ModifierKeys::leftButtonModifier), false, "Other", {} },
        { "right, confirmed", ModifierKeys (ModifierKeys::rightButtonModifier), true, "Lead/2.0", { "Lead#2_0" } },
        { "same name again",  ModifierKeys (ModifierKeys::rightButtonModifier), true, "Lead/2.0", {} },
        { "emptied",          ModifierKeys (ModifierKeys::altModifier | ModifierKeys::leftButtonModifier), true, "", { "" } },
    };

    for (const auto& c : cases)
    {
        // The recorder is reset each case, so the expected list holds only this rename's label
        // changes.
        renames.texts.clear();
        const auto labelBefore = selector.label->getText();

        press (selector, { 60, 9 }, c.mods);
        ASSERT_EQ (dialogs.texts.size(), 1u) << c.what;
        ASSERT_TRUE (dialogs.menus.empty()) << c.what;

        const auto& request = dialogs.texts.front().request;
        EXPECT_EQ (request.title, "Rename");
        EXPECT_EQ (request.message, "Please enter a new name for the preset:");
        EXPECT_EQ (request.initialText, "Warm Pad");
        EXPECT_EQ (request.okText, "OK");
        EXPECT_EQ (request.cancelText, "Cancel");

        // Nothing reaches the label while the question is open.
        EXPECT_EQ (selector.label->getText(), labelBefore) << c.what;

        // The question is answered only here, after the label was checked as unchanged while it
        // was open.
        dialogs.answerText (c.confirm, c.typed);
        EXPECT_EQ (renames.texts, c.expectedRenames) << c.what;

        if (! c.confirm)
        {
            EXPECT_EQ (selector.label->getText(), labelBefore) << c.what;
        }
    }

    // The selector's own name is the editor's to change.
    EXPECT_EQ (selector.selector->getText(), "Warm Pad");
}

TEST_F (PresetSelectorTest, AnswerAfterTheSelectorIsGoneIsIgnored)
{
    // Opens a rename question and a menu, then destroys the selector before answering. The test
    // has no expectations: it passes if both answers return.
    auto gone = std::make_unique<PresetSelector> ("presetSelector_k", &dialogs);
    gone->addItem ("Bass", 1, true);
    press (*gone, { 60, 9 }, ModifierKeys (ModifierKeys::rightButtonModifier));
    press (*gone, { 60, 9 });
    gone.reset();

    dialogs.answerText (true, "New");
    dialogs.chooseFromMenu (1);
}
