// The entry point the framework's plug-in wrappers call once per instance.
#include "PluginProcessor.h"
#include "EmbeddedPortHandler.h"
#include "DisplayPresence.h"
#include <cstring>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    EmbeddedPortHandler::enableLink();
    return new PluginAudioProcessor();
}

// The plug-in is linked with --wrap=getenv: every reading of the environment
// in this module, the framework's included, comes here. The framework reads
// DISPLAY only to connect to the X server; in a host started without one it
// gets a name that connects nowhere, so no path of the module (the message
// thread the VST3 wrapper starts for every instance, the desktop, fonts,
// the clipboard) reaches another session's display.
extern "C" char* __real_getenv (const char* name);

extern "C" char* __wrap_getenv (const char* name)
{
    auto* value = __real_getenv (name);

    if (name != nullptr && std::strcmp (name, "DISPLAY") == 0)
        return const_cast<char*> (DisplayPresence::nameForFramework (value));

    return value;
}
