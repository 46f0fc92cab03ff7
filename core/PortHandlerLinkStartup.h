// The pieces of the port-handler link's start-up that need no link: the mode
// chosen from "pluginMIDIPort", the program file in the data folder (written
// by the processor's constructor, checked before every start), the detached
// start of the program, the warning, and the process-wide settings. The
// start-up itself is LinkToPortHandler::start, which the processor runs once
// its most derived constructor has finished (startLinkAndPorts), and again
// when an instance takes the active place without a link.
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include "PreferencesFile.h"
#include <functional>
#include "HostInfo.h"
#include "LinkMode.h"

class PortHandlerLinkStartup
{
public:
    // How far the pipe start-up got: 0 nothing, 1 the program file is there,
    // 2 the program was started, 3 the pipe connected, 4 "init" went through.
    enum Stage { none = 0, programPresent = 1, programStarted = 2, pipeConnected = 3, initDelivered = 4 };

    // Process-wide settings. The plug-ins switch the link on and give the
    // program's embedded bytes; tests point the link at a pipe of their own
    // and catch the warning.
    struct Settings
    {
        bool enabled = false;
        juce::String pipeName;   // empty: the model's own pipe
        std::function<const void* (const char* resourceName, int& size)> programData;
        std::function<void (const juce::String& title, const juce::String& text)> showWarning;
        int workerLinkTimeoutMs = 0;   // 0: the worker link's own time-out (8 s, as the pipe's)

        // The longest the start-up may hold the constructing thread, and
        // how long a program started again after a loss may take to serve.
        int startupBudgetMs = 1000;
        int relaunchConnectMs = 5000;

        // At most this many starts of the program after losses within the
        // window; then the user is told once and the link stays down.
        int relaunchLimit = 3;
        int relaunchWindowMs = 30000;

        // Tests: runs on the connecting thread after the look for the
        // program's pipe found it serving and before the pipe is opened.
        std::function<void()> beforeOpeningPipe;
    };

    static Settings& settings();

    //==============================================================================
    // "directAccess" the direct access; "childProcess" the worker process,
    // but the pipe in Ableton Live and Cakewalk Sonar; "pipeConnection" the
    // pipe; anything else the direct access. Case matters.
    static LinkMode chooseMode (const juce::String& preference, const HostInfo& host);

    // The program files of the data folder: the old single build is removed,
    // each build is written from its resource when the file is missing or
    // its bytes differ. A build without a resource leaves no file.
    static void installProgramFiles (const juce::File& dataFolder, const juce::String& modelName);

    // Writes the bytes through a temporary file beside it, executable by the
    // user only, unless the file already holds exactly these bytes. Returns
    // whether the file now holds them.
    static bool installProgram (const juce::File& file, const void* data, size_t size);

    // Whether the file's bytes are exactly these.
    static bool holdsExactly (const juce::File& file, const void* data, size_t size);

    // Whether the file holds exactly the program this build carries (the
    // x64 resource). Checked before every start of the program: any other
    // file is never run.
    static bool isCheckedProgram (const juce::File& program);

    static juce::File programFile (const juce::File& dataFolder, const juce::String& modelName);

    // Starts the program with an empty command line, detached from this
    // process; true once it runs.
    static bool startProgram (const juce::File& program);

    static juce::String warningTitle (const juce::String& modelName);
    static juce::String warningText (const juce::String& modelName, const juce::File& program);

    // Shows the warning (or, without a display, logs it) unless the
    // preference "MidiPortWarnings" is off; returns whether it was shown.
    static bool warnIfAllowed (PreferencesFile& preferences, const juce::String& modelName, const juce::File& program);

    // The same gate and the same way to the user, for another warning about
    // the instrument's link.
    static bool warnIfAllowed (PreferencesFile& preferences, const juce::String& title, const juce::String& text);
};
