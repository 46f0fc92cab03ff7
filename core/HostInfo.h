// Which host the plug-in runs in. Reads the framework's host detection, and
// lets tests pose as a particular host or host path.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <optional>

class HostInfo
{
public:
    enum class Host { other, abletonLive, logic, proTools, flStudio, cubase, sonar };

    Host getHost() const;
    juce::String getHostPath() const;

    bool isAbletonLive() const  { return getHost() == Host::abletonLive; }
    bool isLogic() const        { return getHost() == Host::logic; }
    bool isProTools() const     { return getHost() == Host::proTools; }
    bool isFLStudio() const     { return getHost() == Host::flStudio; }
    bool isCubase() const       { return getHost() == Host::cubase; }
    bool isSonar() const        { return getHost() == Host::sonar; }

    // Qtractor's own program, known by its file name (its scanner is
    // another program).
    bool isQtractor() const { return getHostPath().fromLastOccurrenceOf ("/", false, false) == "qtractor"; }

    // A host's plug-in scanner loads every plug-in in a process of its own,
    // makes an instance of each and may open its view, only to list them.
    // Such an instance talks to nothing and starts nothing.
    bool isPluginScanner() const { return isPluginScannerPath (getHostPath()); }

    // Whether a program at this path is a plug-in scanner: one whose path
    // contains "vst2xscanner", or the scanner program of a Linux host, known
    // by its file name. The path is the running program's own (its
    // executable's link in /proc): the process name the kernel keeps is cut
    // to 15 characters ("qtractor_plugin"), and argv[0] is whatever the
    // starter passed.
    static bool isPluginScannerPath (const juce::String& path);

    // For tests: pose as a host, or as a host program at the given path.
    static void setOverride (std::optional<Host> host, std::optional<juce::String> hostPath = {});

private:
    juce::PluginHostType detected;
};
