// The process-wide broadcaster with which every processor instance registers.
#pragma once

#include <juce_events/juce_events.h>

class PluginMultipleInstanceHandler : public juce::ActionBroadcaster
{
public:
    ~PluginMultipleInstanceHandler() override;

    // The broadcaster, created on first use under its own lock.
    static PluginMultipleInstanceHandler* getInstance();

    // Deletes the broadcaster (and with it every registration) if one exists.
    static void deleteInstance();

    // True while a broadcaster exists (for tests).
    static bool exists();

    static constexpr const char* newInstanceActiveMessage = "newInstanceActive:";

private:
    PluginMultipleInstanceHandler() = default;
    void clearSingletonInstance();

    static juce::CriticalSection _singletonLock;
    static PluginMultipleInstanceHandler* instance;
    static bool createInProgress;
};
