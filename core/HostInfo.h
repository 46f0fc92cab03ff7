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

    // The plug-in scanner of some hosts loads every plug-in in a process whose
    // path contains "vst2xscanner"; such an instance leaves the ports alone.
    bool isPluginScanner() const { return getHostPath().contains ("vst2xscanner"); }

    // For tests: pose as a host, or as a host program at the given path.
    static void setOverride (std::optional<Host> host, std::optional<juce::String> hostPath = {});

private:
    juce::PluginHostType detected;
};
