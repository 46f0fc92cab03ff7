// The editor's tooltips. The framework's tooltip window looks at the pointer
// about eight times a second for as long as it lives, even while the pointer
// is over another program; this one is made when the pointer comes over a
// window of this program and goes when it leaves them all, so an editor at
// rest with the pointer elsewhere wakes nothing for its tips.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

class HoverTooltips : public juce::MouseListener
{
public:
    explicit HoverTooltips (int delayMs);
    ~HoverTooltips() override;

    // How long the pointer rests on a control before its tip shows; kept
    // for the windows made later.
    void setDelay (int ms);
    int getDelay() const noexcept                       { return delay; }

    // The tooltip window while the pointer is over this program, else none.
    juce::TooltipWindow* getWindow() const noexcept     { return window.get(); }

    // The framework reports every component's pointer events here (a
    // global mouse listener).
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    void pointerOver();

    std::unique_ptr<juce::TooltipWindow> window;
    int delay;

    JUCE_DECLARE_NON_COPYABLE (HoverTooltips)
};
