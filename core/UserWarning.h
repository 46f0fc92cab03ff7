// A warning for the user that no open window owns: a message box where a
// display exists, else a line in the log and on standard error, and nothing
// else. Callable from any thread; the box, or the decision, is made on the
// message thread.
#pragma once

#include <juce_core/juce_core.h>

class UserWarning
{
public:
    // Every warning is written to the log; the box follows where a display
    // exists, else the text also goes to standard error.
    static void show (const juce::String& title, const juce::String& text);

    // The log and standard error only, never a box.
    static void log (const juce::String& title, const juce::String& text);
};
