// The updater window's two fatal messages, its question before quitting
// during an update and its quit request, behind a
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

    // "Error..." / "No firmware file was found..." followed by the archives
    // that were refused and why (one per line; may be empty); then runs
    // afterwards.
    virtual void showNoFirmware (const juce::String& refusals, std::function<void()> afterwards) = 0;

    // Asks whether to quit while the instrument is without a whole firmware
    // (from the erase until it answers from its new firmware); answered
    // with true to quit.
    virtual void confirmQuitDuringUpdate (std::function<void (bool quit)> answered) = 0;

    static const char* const quitDuringUpdateQuestion;
    static juce::String noFirmwareMessage (const juce::String& refusals);

    // Asks the running application to quit.
    virtual void requestQuit() = 0;

    static UpdaterDialogs& standard();
};
