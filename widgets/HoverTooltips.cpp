#include "HoverTooltips.h"

using namespace juce;

HoverTooltips::HoverTooltips (int delayMs)
    : delay (delayMs)
{
    Desktop::getInstance().addGlobalMouseListener (this);
}

HoverTooltips::~HoverTooltips()
{
    Desktop::getInstance().removeGlobalMouseListener (this);
}

void HoverTooltips::setDelay (int ms)
{
    delay = ms;

    if (window != nullptr)
        window->setMillisecondsBeforeTipAppears (ms);
}

void HoverTooltips::pointerOver()
{
    // Without parent, like the window it stands for: it shows the tips of
    // every control of this program.
    if (window == nullptr)
        window = std::make_unique<TooltipWindow> (nullptr, delay);
}

void HoverTooltips::mouseEnter (const MouseEvent&)  { pointerOver(); }
void HoverTooltips::mouseMove (const MouseEvent&)   { pointerOver(); }

void HoverTooltips::mouseExit (const MouseEvent& e)
{
    // By now the pointer's new component is known: none means it left
    // every window of this program. A tip on show goes with the window.
    if (e.source.getComponentUnderMouse() == nullptr)
        window.reset();
}
