// Tells the user, through the library page's dialogs, of the problems the
// preferences file met (a file that could not be read and was put aside, a
// change that could not be saved). Each problem is told once, by whichever
// page takes it first.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "Dialogs.h"
#include <functional>

class PreferencesFile;

class PreferencesNotice : private juce::ChangeListener
{
public:
    PreferencesNotice (PreferencesFile* preferences, std::function<Dialogs&()> getDialogs);
    ~PreferencesNotice() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    PreferencesFile* preferences;
    std::function<Dialogs&()> getDialogs;

    JUCE_DECLARE_NON_COPYABLE (PreferencesNotice)
};
