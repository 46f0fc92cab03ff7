/*
 * Tells which host runs the plug-in and where the host's program lives, from the framework's
 * detection unless a test has set an override. The overrides are file-level statics, so
 * setOverride changes the answer of every HostInfo object until it is called again with empty
 * values.
 */
#include "HostInfo.h"

using namespace juce;

namespace
{
    std::optional<HostInfo::Host> hostOverride;
    std::optional<String> pathOverride;
}

void HostInfo::setOverride (std::optional<Host> host, std::optional<String> hostPath)
{
    hostOverride = host;
    pathOverride = std::move (hostPath);
}

HostInfo::Host HostInfo::getHost() const
{
    if (hostOverride)
        return *hostOverride;

    // Checked in this order; the first match wins, and a host that none of these detects is other.
    if (detected.isAbletonLive())  return Host::abletonLive;
    if (detected.isLogic())        return Host::logic;
    if (detected.isProTools())     return Host::proTools;
    if (detected.isFruityLoops())  return Host::flStudio;
    if (detected.isCubase())       return Host::cubase;
    if (detected.isSonar())        return Host::sonar;
    return Host::other;
}

String HostInfo::getHostPath() const
{
    if (pathOverride)
        return *pathOverride;

    return PluginHostType::getHostPath();
}

bool HostInfo::isPluginScannerPath (const String& path)
{
    if (path.contains ("vst2xscanner"))
        return true;

    // The scanner programs of the Linux hosts, as their packages install them:
    //   ardour-vst3-scanner      Ardour's (Debian: /usr/lib/ardour7/)
    //   qtractor_plugin_scan     Qtractor's (<prefix>/lib/qtractor/)
    //   carla-discovery-*        Carla's, which hosts built on Carla use too
    static const StringArray scanners { "ardour-vst3-scanner", "qtractor_plugin_scan",
                                        "carla-discovery-native", "carla-discovery-posix64",
                                        "carla-discovery-posix32" };

    // Only the file name after the last slash is compared, exactly and case-sensitively, so
    // /usr/lib/qtractor/qtractor_plugin_scan matches.
    return scanners.contains (path.fromLastOccurrenceOf ("/", false, false));
}
