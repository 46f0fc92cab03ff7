#include "PanelShare.h"

using namespace juce;

PanelShare::PanelShare (PluginAudioProcessor* p)
    : processor (p)
{
}

PanelShare::~PanelShare() = default;

void PanelShare::paint (Graphics& g)
{
    g.fillAll (Colour (0xE0101010));
}
