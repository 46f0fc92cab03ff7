// What the three sound pages share: how their knobs, switches, arrows, menus,
// lamps and maker links are made, the styling every page gives its direct
// children the first time it is shown, and the instrument's release mode as
// the pages read it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "PictureCache.h"
#include <memory>

class PluginAudioProcessor;
class MidiLed;

struct SoundPageControls
{
    // The maker's web site, behind the invisible link over each page's logo.
    static const char* const makerWebSite;

    // A rotary knob of 0..1 (maximum 1, continuous) or 0..maximum in whole
    // steps, dragged vertically, without a text box.
    static std::unique_ptr<juce::Slider> makeKnob (const juce::String& name, double maximum, bool stepped,
                                                   juce::Rectangle<int> bounds);

    // A square switch that shows `off` normally and `on` while held or on.
    static std::unique_ptr<juce::ImageButton> makeSwitch (const juce::String& name, const juce::Image& off,
                                                          const juce::Image& on, juce::Rectangle<int> bounds);

    // An unnamed image button showing one picture, tinted by the overlay
    // colours of its three states.
    static std::unique_ptr<juce::ImageButton> makeArrow (const juce::Image& picture, juce::Colour normalOverlay,
                                                         juce::Colour overOverlay, juce::Colour downOverlay,
                                                         juce::Rectangle<int> bounds);

    // The LFO clock-divider menu: the parameter's 21 value names as items 1..21.
    static std::unique_ptr<juce::ComboBox> makeClockDivider (juce::Rectangle<int> bounds);

    static std::unique_ptr<juce::HyperlinkButton> makeMakerLink (juce::Rectangle<int> bounds);

    static std::unique_ptr<MidiLed> makeLed (juce::Rectangle<int> bounds);

    // The styling of a page's direct children, in child order: sliders snap
    // to the mouse and get the velocity-mode parameters, then the page's knob
    // rule; menus get the amber-on-transparent colours and the pointing hand;
    // buttons toggle when clicked and get the pointing hand.
    static void styleChildren (juce::Component& page, const std::function<void (juce::Slider&)>& knobRule);

    // "RELEASE_MODE" as an integer; absent or empty reads 0 (linked decay and
    // release), 1 is independent.
    static int readReleaseMode (const PluginAudioProcessor* processor);

    // Steps a menu's selection by `step`, limited to its first and last item;
    // nothing selected counts as 0. Listeners hear of it later, and only when
    // the selection changed.
    static void stepMenu (juce::ComboBox& menu, int step);

    // A page's background picture, decoded at the page's first paint: building
    // the pages decodes none, and a page never shown never decodes its own.
    // Message thread only.
    class PageBackground
    {
    public:
        PageBackground() = default;
        PageBackground (const void* pngData, int pngSize) : data (pngData), size (pngSize) {}

        const juce::Image& image()
        {
            if (! picture.isValid() && data != nullptr)
                picture = PictureCache::get (data, size);

            return picture;
        }

    private:
        const void* data = nullptr;
        int size = 0;
        juce::Image picture;
    };

    // Draws a page's 880 x 620 window picture so that its rows 76.. fill the page.
    static void paintBackground (juce::Graphics& g, PageBackground& background);

    // Deletes owned children in the order given (their creation order).
    template <typename... Owned>
    static void deleteInOrder (Owned&... owned)
    {
        (owned.reset(), ...);
    }

    static constexpr juce::uint32 menuTextColour = 0xffc89632;
};
