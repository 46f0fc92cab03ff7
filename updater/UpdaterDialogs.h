// The updater window's two fatal messages and its quit request, behind a
// small interface so tests can answer them. The program's dialogs are the
// framework's asynchronous alert windows.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class UpdaterDialogs
{
public:
    virtual ~UpdaterDialogs() = default;

    // "Bad XML Document" with the definitions' error; then runs afterwards.
    virtual void showBadDefinitions (const juce::String& message, std::function<void()> afterwards) = 0;

    // "Error..." / "No firmware file was found..."; then runs afterwards.
    virtual void showNoFirmware (std::function<void()> afterwards) = 0;

    // Asks the running application to quit.
    virtual void requestQuit() = 0;

    static UpdaterDialogs& standard();
};
