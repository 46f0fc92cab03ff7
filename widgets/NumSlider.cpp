/*
 * Shows a value, kept within its limits, as an integer followed by the unit in a centred label
 * that fills the component. The label can be edited on double-click and reports to this object.
 */
#include "NumSlider.h"

using namespace juce;

NumSlider::NumSlider (float minimumValue, float maximumValue, const String& unitText)
    : minimum (minimumValue), maximum (maximumValue), unit (unitText)
{
    valueLabel = std::make_unique<Label>();
    valueLabel->setEditable (false, true, false);
    valueLabel->setJustificationType (Justification::centred);
    valueLabel->addListener (this);
    addAndMakeVisible (valueLabel.get());
    // Starting at the minimum gives the label text from the outset.
    setValue (minimum, false);
}

NumSlider::~NumSlider()
{
    valueLabel = nullptr;
}

void NumSlider::setValue (float newValue, bool)
{
    value = newValue;

    if (value < minimum)
        value = minimum;

    if (value > maximum)
        value = maximum;

    // Skipped while the user types, so their text is not overwritten.
    if (! valueLabel->isBeingEdited())
        valueLabel->setText (String ((int) value) + " " + unit, dontSendNotification);

    repaint();
}

void NumSlider::resized()
{
    valueLabel->setBounds (getLocalBounds());
}
