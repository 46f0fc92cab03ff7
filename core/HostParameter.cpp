/*
 * Presents one row of the processor's parameter table to the host as a framework parameter. Each
 * call is forwarded, by the row fixed at construction, to the processor's host operations or its
 * parametersManager; nothing is cached here, so every read reflects the row's current state.
 */
#include "HostParameter.h"
#include "OrvoPluginProcessor.h"

using namespace juce;

namespace
{
    String limited (const String& text, int maximumStringLength)
    {
        // A limit of zero or less means no limit; with a limit of 3, "Cutoff" becomes "Cut".
        return maximumStringLength > 0 ? text.substring (0, maximumStringLength) : text;
    }
}

HostParameter::HostParameter (OrvoPluginAudioProcessor& owner, int rowIndex)
    : processor (owner), row (rowIndex)
{
}

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

float HostParameter::getValue() const
{
    return processor.getParameterForHost (row);
}

void HostParameter::setValue (float newValue)
{
    processor.setParameterFromHost (row, newValue);
}

String HostParameter::getName (int maximumStringLength) const
{
    return limited (processor.getParameterName (row), maximumStringLength);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

float HostParameter::getDefaultValue() const
{
    return processor.parametersManager.getDefaultHostValue (row);
}

String HostParameter::getLabel() const
{
    return processor.parametersManager.getUnit (row);
}

String HostParameter::getText (float value, int maximumStringLength) const
{
    return limited (processor.parametersManager.getTextForHostValue (row, value), maximumStringLength);
}

float HostParameter::getValueForText (const String& text) const
{
    return processor.parametersManager.getHostValueForText (row, text);
}

int HostParameter::getNumSteps() const
{
    const int items = processor.parametersManager.getNumItems (row);
    // A row with items has one step per item, so 4 choices give 4 steps; a row without items gets
    // the framework's default step count.
    return items > 0 ? items : AudioProcessor::getDefaultNumParameterSteps();
}

bool HostParameter::isDiscrete() const
{
    return processor.parametersManager.getNumItems (row) > 0;
}

bool HostParameter::isBoolean() const
{
    return processor.parametersManager.getNumItems (row) == 2;
}
