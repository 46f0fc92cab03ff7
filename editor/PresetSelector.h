// The compact preset chooser of the editor's header (193 x 20): a menu box
// with the current preset's name and two arrows that step to the previous or
// next preset, by position and without wrapping. A press on the name opens
// the list; an Alt-press or a right press asks for a new name. Choices reach
// the editor as change messages (it reads chosenId: currentId also follows
// the editor's own refreshes of the list, which may come between a choice and
// its message); a confirmed rename reaches it as a change of the hidden
// label's text.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "Dialogs.h"
#include "PresetSelectorLookAndFeel.h"
#include <memory>

class PresetSelector : public juce::ChangeBroadcaster,
                       public juce::Component,
                       public juce::ComboBox::Listener,
                       public juce::Button::Listener
{
public:
    // The name is not given to any component. Without dialogs the selector
    // uses the framework's own.
    explicit PresetSelector (const juce::String& name, Dialogs* dialogs = nullptr);
    ~PresetSelector() override;

    void addItem (const juce::String& text, int itemId, bool select);
    void clear();
    void setText (const juce::String& text, juce::NotificationType notification);
    void setId (int id, juce::NotificationType notification);

    void focusOfChildComponentChanged (FocusChangeType cause) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* button) override;
    void mouseDown (const juce::MouseEvent& event) override;

    static const char* const renameTitle;
    static const char* const renamePrompt;

    int currentId = 0;
    int chosenId = 0;   // the last id set with a notification
    juce::HashMap<int, int> indexToId;      // position from 0 -> id
    juce::HashMap<int, int> idToPosition;   // id -> position from 1
    std::unique_ptr<PresetSelectorLookAndFeel> lookAndFeel;
    std::unique_ptr<juce::Label> label;
    std::unique_ptr<juce::ComboBox> selector;
    std::unique_ptr<juce::ImageButton> presetIncrement_k;   // up: the previous preset
    std::unique_ptr<juce::ImageButton> presetDecrement_k;   // down: the next preset

private:
    void keepKeyboardFocus();
    void openRenameDialog();
    void openList();

    std::unique_ptr<Dialogs> ownDialogs;
    Dialogs* dialogs = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSelector)
};
