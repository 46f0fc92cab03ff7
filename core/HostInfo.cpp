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
