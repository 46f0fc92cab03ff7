// What the firmware updater's runner reports to its window. Every call is
// made on the message thread.
#pragma once

#include <juce_core/juce_core.h>

class FirmwareUpdaterCallback
{
public:
    virtual ~FirmwareUpdaterCallback() = default;

    virtual void stateChanged (juce::String previousState, juce::String newState) = 0;
    virtual void updateTextField (juce::String componentName, juce::String text, bool visible) = 0;
    virtual void updateButton (juce::String componentName, juce::String text, bool enabled) = 0;
    virtual void print (juce::String text) = 0;
    virtual void downloadingProgress (double progress) = 0;
};
