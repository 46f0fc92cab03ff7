#include "DisplayPresence.h"
#include <juce_gui_basics/juce_gui_basics.h>

using namespace juce;

bool DisplayPresence::isNamed()
{
    const auto name = SystemStats::getEnvironmentVariable ("DISPLAY", {}).trim();
    // A DISPLAY of only spaces, or one holding the unreachable name, counts as none.
    return name.isNotEmpty() && name != unreachableName();
}

bool DisplayPresence::exists()
{
    if (! isNamed())
        return false;

    // Reached only when a display is named, so the Desktop is not touched otherwise.
    return ! Desktop::getInstance().getDisplays().displays.isEmpty();
}

const char* DisplayPresence::nameForFramework (const char* environmentValue)
{
    if (environmentValue == nullptr || String (environmentValue).trim().isEmpty())
        return unreachableName();

    return environmentValue;
}
