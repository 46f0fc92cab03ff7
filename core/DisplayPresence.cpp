#include "DisplayPresence.h"
#include <juce_gui_basics/juce_gui_basics.h>

using namespace juce;

bool DisplayPresence::isNamed()
{
    return SystemStats::getEnvironmentVariable ("DISPLAY", {}).trim().isNotEmpty();
}

bool DisplayPresence::exists()
{
    if (! isNamed())
        return false;

    return ! Desktop::getInstance().getDisplays().displays.isEmpty();
}
