// A combo box with a pair of tiny up and down arrows. The setup page keeps
// one out of sight; neither its box nor its arrows do anything.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PreferencesComboboxe : public juce::Component,
                             public juce::Button::Listener,
                             public juce::ComboBox::Listener
{
public:
    PreferencesComboboxe();
    ~PreferencesComboboxe() override;

    void paint (juce::Graphics&) override {}
    void resized() override {}
    void buttonClicked (juce::Button*) override {}
    void comboBoxChanged (juce::ComboBox*) override {}

    juce::ImageButton* getUpButton() const noexcept   { return upButton.get(); }
    juce::ImageButton* getDownButton() const noexcept { return downButton.get(); }
    juce::ComboBox* getComboBox() const noexcept      { return comboBox.get(); }

private:
    std::unique_ptr<juce::ImageButton> upButton, downButton;
    std::unique_ptr<juce::ComboBox> comboBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreferencesComboboxe)
};
