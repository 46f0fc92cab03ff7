// A numeric read-out with limits and a unit. The setup page's recall knows how
// to set one; the globals table makes none today.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class NumSlider : public juce::Component,
                  public juce::Label::Listener,
                  public juce::ChangeBroadcaster,
                  public juce::SettableTooltipClient
{
public:
    NumSlider (float minimum, float maximum, const juce::String& unit);
    ~NumSlider() override;

    // Stores the value limited to minimum..maximum (the maximum wins when the
    // two cross) and shows its integer part and the unit, unless the user is
    // typing into the read-out. Sends no change message.
    void setValue (float newValue, bool notify);

    float getValue() const noexcept    { return value; }
    float getMinValue() const noexcept { return minimum; }
    float getMaxValue() const noexcept { return maximum; }
    juce::Label* getValueLabel() const noexcept { return valueLabel.get(); }

    void resized() override;
    void labelTextChanged (juce::Label*) override {}

private:
    std::unique_ptr<juce::Label> valueLabel;
    float value = 0.0f, minimum, maximum;
    juce::String unit;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NumSlider)
};
