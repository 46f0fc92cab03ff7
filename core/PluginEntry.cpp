// The entry point the framework's plug-in wrappers call once per instance.
#include "PluginProcessor.h"
#include "EmbeddedPortHandler.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    EmbeddedPortHandler::enableLink();
    return new PluginAudioProcessor();
}
