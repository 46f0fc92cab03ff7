/*
 * Tests the three sound-editing pages (main, under the wood, extended) as the editor builds them.
 * Each page is built against the fixture's processor and checked for its children in index order,
 * their kind, bounds and slider ranges, and the look-and-feel each control gets. The tests also
 * cover how the envelope proxy knobs, the decay/release link and the divider arrows move other
 * controls, that a page can be destroyed with work still pending, and that backgrounds are decoded
 * only at first paint. Deferred effects are observed in a fixed order: act, check that no listener
 * has heard yet, call pump(), then count notifications with a NotificationCounter.
 */
#include "PictureCache.h"
#include "PageFixture.h"
#include "PanelMain.h"
#include "PanelUnderTheWood.h"
#include "PanelExtended.h"
#include "BinaryData.h"
#include "PanelLibrarian.h"
#include "PanelPreferences.h"
#include <functional>
#include <typeindex>

using namespace juce;

namespace
{
    // The category a child must belong to. Toggles and arrows are both ImageButtons, and only the
    // name tells them apart: toggles are named and arrows are not.
    enum class Kind { knob, toggle, arrow, menu, led, link };

    // One expected child of a page. Each table lists its rows in the page's child index order, so
    // row i is compared with child i.
    struct Expected
    {
        // The component name. Named children are looked up as parameter names; LEDs, proxy knobs,
        // arrows and links are left empty.
        const char* name;
        Kind kind;
        // Bounds in the page's coordinates, compared exactly.
        int x, y, w, h;
        double maximum = 0; // knobs: the top of the range
        // For knobs, true means an interval of 1 (for example BendUpAmount's range 0..7 gives
        // eight positions) and false means a continuous interval of 0.
        bool stepped = false;
    };

    // 29 children. Row 21 (index 20) must be the Release toggle. The two unnamed knobs share their
    // bounds with the page's filter and volume envelope proxies, as
    // NamedMembersAreTheChildrenTheEditorReaches checks.
    const Expected mainPage[] = {
        { "", Kind::led, 134, 376, 26, 26 },
        { "VCO2Frequency", Kind::knob, 168, 88, 100, 106, 1 },
        { "FilterCutoffFreq", Kind::knob, 317, 81, 122, 132, 1 },
        { "FilterEGAttack", Kind::knob, 400, 238, 100, 106, 1 },
        { "Glide", Kind::toggle, 773, 409, 62, 62 },
        { "FilterEGDecay", Kind::knob, 920, 244, 72, 78, 1 },
        { "FilterEGSustain", Kind::knob, 632, 238, 100, 106, 1 },
        { "FilterEGRelease", Kind::knob, 1000, 241, 72, 78, 1 },
        { "VolumeEGAttack", Kind::knob, 400, 388, 100, 106, 1 },
        { "VolumeEGDecay", Kind::knob, 928, 385, 72, 78, 1 },
        { "VolumeEGSustain", Kind::knob, 632, 388, 100, 106, 1 },
        { "VolumeEGRelease", Kind::knob, 1008, 385, 72, 78, 1 },
        { "VCO1Level", Kind::knob, 168, 238, 100, 106, 1 },
        { "VCO2Level", Kind::knob, 284, 238, 100, 106, 1 },
        { "FilterResonance", Kind::knob, 477, 88, 100, 106, 1 },
        { "FilterEGAmount", Kind::knob, 613, 88, 100, 106, 1 },
        { "LFORate", Kind::knob, 52, 388, 100, 106, 1 },
        { "PitchLFOAmount", Kind::knob, 168, 388, 100, 106, 1 },
        { "OutputLevel", Kind::knob, 749, 88, 100, 106, 1 },
        { "GlideRate", Kind::knob, 760, 301, 100, 106, 1 },
        { "Release", Kind::toggle, 773, 205, 62, 62 },
        { "VCO1Waveform", Kind::toggle, 74, 205, 62, 62 },
        { "VCO2Waveform", Kind::toggle, 74, 299, 62, 62 },
        { "FilterLFOAmount", Kind::knob, 284, 388, 100, 106, 1 },
        { "", Kind::led, 100, 144, 26, 26 },
        { "", Kind::led, 46, 144, 26, 26 },
        { "", Kind::knob, 516, 238, 100, 106, 1 },
        { "", Kind::knob, 516, 388, 100, 106, 1 },
        { "", Kind::link, 730, 504, 128, 32 },
    };

    // 23 children. The two arrows come after the menu, so they are drawn above its right end (x
    // 393..581) at x 564..576. The stepped knobs have maxima of 2, 5 or 7.
    const Expected underTheWoodPage[] = {
        { "LFOClockDivider", Kind::menu, 393, 411, 188, 32 },
        { "VCO2BeatFrequency", Kind::knob, 168, 88, 100, 106, 1 },
        { "LFOMIDISync", Kind::toggle, 320, 395, 62, 62 },
        { "LFOKBTrigger", Kind::toggle, 257, 395, 62, 62 },
        { "VCOReset", Kind::toggle, 336, 96, 62, 62 },
        { "LegatoGlide", Kind::toggle, 757, 395, 62, 62 },
        { "FilterKBAmount", Kind::knob, 452, 88, 100, 106, 1 },
        { "FilterVelocitySens", Kind::knob, 593, 88, 100, 106, 1 },
        { "VolumeVelocitySens", Kind::knob, 745, 88, 100, 106, 1 },
        { "ExtInputLevel", Kind::knob, 168, 238, 100, 106, 1 },
        { "GlideType", Kind::knob, 749, 251, 94, 98, 2, true },
        { "KeyPriority", Kind::knob, 477, 251, 94, 98, 2, true },
        { "TriggerMode", Kind::knob, 317, 251, 94, 98, 2, true },
        { "BendUpAmount", Kind::knob, 625, 251, 94, 98, 7, true },
        { "BendDownAmount", Kind::knob, 625, 388, 94, 98, 7, true },
        { "", Kind::led, 100, 144, 26, 26 },
        { "", Kind::led, 46, 144, 26, 26 },
        { "", Kind::link, 743, 504, 96, 32 },
        { "", Kind::arrow, 564, 428, 12, 13 },
        { "", Kind::arrow, 564, 412, 12, 13 },
        { "VCO2Only", Kind::toggle, 192, 395, 62, 62 },
        { "LfoShape", Kind::knob, 74, 389, 94, 98, 5, true },
        { "VCO2hardSync", Kind::toggle, 272, 96, 62, 62 },
    };

    // 45 children at smaller sizes than the main page. The arrows at x 281..291 again lie over the
    // right end of the menu (x 167..295) and are listed after it.
    const Expected extendedPage[] = {
        { "LFOClockDivider", Kind::menu, 167, 355, 128, 20 },
        { "VolumeVelocitySens", Kind::knob, 703, 421, 68, 72, 1 },
        { "VCO2Frequency", Kind::knob, 62, 159, 68, 72, 1 },
        { "VCO2BeatFrequency", Kind::knob, 62, 248, 68, 72, 1 },
        { "FilterEGAttack", Kind::knob, 551, 85, 68, 72, 1 },
        { "FilterEGDecay", Kind::knob, 627, 85, 68, 72, 1 },
        { "FilterEGSustain", Kind::knob, 703, 85, 68, 72, 1 },
        { "FilterEGRelease", Kind::knob, 779, 85, 68, 72, 1 },
        { "VolumeEGAttack", Kind::knob, 551, 199, 68, 72, 1 },
        { "VolumeEGDecay", Kind::knob, 627, 199, 68, 72, 1 },
        { "VolumeEGSustain", Kind::knob, 703, 199, 68, 72, 1 },
        { "VolumeEGRelease", Kind::knob, 779, 199, 68, 72, 1 },
        { "OutputLevel", Kind::knob, 779, 421, 68, 72, 1 },
        { "KeyPriority", Kind::knob, 588, 427, 64, 68, 2, true },
        { "BendUpAmount", Kind::knob, 462, 424, 68, 72, 7, true },
        { "BendDownAmount", Kind::knob, 366, 424, 68, 72, 7, true },
        { "FilterKBAmount", Kind::knob, 396, 313, 68, 72, 1 },
        { "FilterVelocitySens", Kind::knob, 472, 314, 68, 72, 1 },
        { "FilterResonance", Kind::knob, 396, 199, 68, 72, 1 },
        { "FilterEGAmount", Kind::knob, 472, 199, 68, 72, 1 },
        { "VCO1Level", Kind::knob, 316, 85, 68, 72, 1 },
        { "VCO2Level", Kind::knob, 316, 199, 68, 72, 1 },
        { "VCO1Waveform", Kind::toggle, 43, 89, 44, 44 },
        { "VCO2Waveform", Kind::toggle, 99, 89, 44, 44 },
        { "VCOReset", Kind::toggle, 96, 332, 44, 44 },
        { "Glide", Kind::toggle, 54, 427, 44, 44 },
        { "LegatoGlide", Kind::toggle, 287, 427, 44, 44 },
        { "GlideType", Kind::knob, 209, 427, 64, 68, 2, true },
        { "GlideRate", Kind::knob, 121, 421, 68, 72, 1 },
        { "LFOMIDISync", Kind::toggle, 257, 280, 44, 44 },
        { "LFOKBTrigger", Kind::toggle, 207, 280, 44, 44 },
        { "", Kind::arrow, 281, 352, 10, 11 },
        { "", Kind::arrow, 281, 365, 10, 11 },
        { "FilterCutoffFreq", Kind::knob, 418, 76, 110, 116, 1 },
        { "LFORate", Kind::knob, 162, 85, 68, 72, 1 },
        { "PitchLFOAmount", Kind::knob, 162, 199, 68, 72, 1 },
        { "FilterLFOAmount", Kind::knob, 237, 199, 68, 72, 1 },
        { "ExtInputLevel", Kind::knob, 316, 313, 68, 72, 1 },
        { "", Kind::led, 812, 10, 22, 24 },
        { "", Kind::led, 758, 10, 22, 24 },
        { "TriggerMode", Kind::knob, 588, 316, 64, 68, 2, true },
        { "", Kind::link, 683, 322, 152, 48 },
        { "VCO2hardSync", Kind::toggle, 41, 332, 44, 44 },
        { "VCO2Only", Kind::toggle, 155, 280, 44, 44 },
        { "LfoShape", Kind::knob, 233, 86, 64, 68, 5, true },
    };

    // Checks a child's dynamic type against a Kind. The expected name is what separates a toggle
    // from an arrow, since both are ImageButtons.
    bool isKind (Component* c, Kind kind, const String& name)
    {
        switch (kind)
        {
            case Kind::knob:   return dynamic_cast<Slider*> (c) != nullptr;
            case Kind::toggle: return dynamic_cast<ImageButton*> (c) != nullptr && name.isNotEmpty();
            case Kind::arrow:  return dynamic_cast<ImageButton*> (c) != nullptr && name.isEmpty();
            case Kind::menu:   return dynamic_cast<ComboBox*> (c) != nullptr;
            case Kind::led:    return dynamic_cast<MidiLed*> (c) != nullptr;
            case Kind::link:   return dynamic_cast<HyperlinkButton*> (c) != nullptr;
        }
        // Reached only by a Kind value outside the enumerators, which then counts as a mismatch.
        return false;
    }

    // N is deduced from the table, so the table's length is the required child count.
    template <size_t N>
    void checkChildren (Component& page, const Expected (&table)[N])
    {
        // A fatal assertion: on a count mismatch the test stops before the loop could ask for a
        // child index the page does not have.
        ASSERT_EQ ((size_t) page.getNumChildComponents(), N);

        for (size_t i = 0; i < N; ++i)
        {
            const auto& e = table[i];
            auto* c = page.getChildComponent ((int) i);
            // Failures name the child 1-based with its expected name, for example "child 21
            // Release" on the main page.
            SCOPED_TRACE ("child " + String ((int) i + 1) + " " + e.name);
            EXPECT_EQ (c->getName(), String (e.name));
            EXPECT_TRUE (isKind (c, e.kind, e.name));
            EXPECT_EQ (c->getBounds(), Rectangle<int> (e.x, e.y, e.w, e.h));
            EXPECT_TRUE (c->isVisible());

            // This applies to every slider, the unnamed proxies included. All of them start at 0
            // and must be rotary with no text box.
            if (auto* knob = dynamic_cast<Slider*> (c))
            {
                EXPECT_EQ (knob->getMinimum(), 0.0);
                EXPECT_EQ (knob->getMaximum(), e.maximum);
                EXPECT_EQ (knob->getInterval(), e.stepped ? 1.0 : 0.0);
                EXPECT_EQ (knob->getSliderStyle(), Slider::RotaryVerticalDrag);
                EXPECT_EQ (knob->getTextBoxPosition(), Slider::NoTextBox);
            }
        }
    }

    // Keeps only the named children, which are the controls whose names must match a parameter.
    // The LEDs, proxies, arrows and links are unnamed and are skipped.
    std::vector<Component*> namedControls (Component& page)
    {
        std::vector<Component*> result;
        for (auto* c : page.getChildren())
            if (c->getName().isNotEmpty())
                result.push_back (c);
        return result;
    }

    // The 21 texts the divider menu must show, with ids 1..21 in this order. Id 1 is "4 Bars" and
    // id 21 is "1/64T", the ends DividerArrows stops at.
    const char* const clockDividerItems[] = { "4 Bars", "3 Bars", "2 Bars", "1 Bar +1/2", "1 Bar", "1/2D", "1T",
                                              "1/2", "1/4D", "1/2T", "1/4", "1/8D", "1/4T", "1/8", "1/16D",
                                              "1/8T", "1/16", "1/16T", "1/32", "1/32T", "1/64T" };
}

// Builds all three pages fresh for each test. Tests that need a particular RELEASE_MODE or a page
// of their own build extra pages locally.
struct SoundPages : PageFixture
{
    void SetUp() override
    {
        // The base setup runs first, because the pages are constructed from its processor.
        PageFixture::SetUp();
        main = std::make_unique<PanelMain> (processor.get());
        underTheWood = std::make_unique<PanelUnderTheWood> (processor.get());
        extended = std::make_unique<PanelExtended> (processor.get());
    }

    void TearDown() override
    {
        // The pages are destroyed before the base fixture tears down what they were built against.
        main.reset();
        underTheWood.reset();
        extended.reset();
        PageFixture::TearDown();
    }

    std::unique_ptr<PanelMain> main;
    std::unique_ptr<PanelUnderTheWood> underTheWood;
    std::unique_ptr<PanelExtended> extended;
};

TEST_F (SoundPages, MainPageChildrenInOrder)         { checkChildren (*main, mainPage); }
TEST_F (SoundPages, UnderTheWoodPageChildrenInOrder) { checkChildren (*underTheWood, underTheWoodPage); }
TEST_F (SoundPages, ExtendedPageChildrenInOrder)     { checkChildren (*extended, extendedPage); }

// The members the editor uses must be the same objects as the table rows: Release is child index
// 20, and each proxy and LED has the bounds of an unnamed row. Construction alone must leave
// lookAndFeelApplied false, because styling waits for applyLookAndFeel.
TEST_F (SoundPages, NamedMembersAreTheChildrenTheEditorReaches)
{
    EXPECT_EQ (main->getIndexOfChildComponent (main->Release.get()), 20);
    EXPECT_EQ (main->filterEnvelopeProxy->getBounds(), Rectangle<int> (516, 238, 100, 106));
    EXPECT_EQ (main->volumeEnvelopeProxy->getBounds(), Rectangle<int> (516, 388, 100, 106));
    EXPECT_EQ (main->outgoingLed->getBounds(), Rectangle<int> (100, 144, 26, 26));
    EXPECT_EQ (main->incomingLed->getBounds(), Rectangle<int> (46, 144, 26, 26));
    EXPECT_EQ (underTheWood->outgoingLed->getBounds(), Rectangle<int> (100, 144, 26, 26));
    EXPECT_EQ (underTheWood->incomingLed->getBounds(), Rectangle<int> (46, 144, 26, 26));
    EXPECT_EQ (extended->outgoingLed->getBounds(), Rectangle<int> (812, 10, 22, 24));
    EXPECT_EQ (extended->incomingLed->getBounds(), Rectangle<int> (758, 10, 22, 24));
    EXPECT_FALSE (main->lookAndFeelApplied);
    EXPECT_FALSE (underTheWood->lookAndFeelApplied);
    EXPECT_FALSE (extended->lookAndFeelApplied);
    EXPECT_EQ (underTheWood->getWidth(), 939);

    // The main page's three LEDs must ignore clicks for themselves and their children, so clicks
    // on them reach nothing.
    for (auto* lamp : { main->unusedLed.get(), main->outgoingLed.get(), main->incomingLed.get() })
    {
        // Both flags start true, so a false result can only come from getInterceptsMouseClicks.
        bool self = true, children = true;
        lamp->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_FALSE (children);
    }
}

// Every control named after a parameter edits that parameter over its own
// range: the editor writes real values into it and reads them back.
TEST_F (SoundPages, NamedControlsCarryTheirParametersRange)
{
    // The processor's parameter table, which the controls' ranges and items are checked against.
    auto& table = processor->parametersManager;
    std::set<String> edited;

    for (Component* page : { (Component*) main.get(), (Component*) underTheWood.get(), (Component*) extended.get() })
        for (auto* c : namedControls (*page))
        {
            SCOPED_TRACE (c->getName());
            // A negative row means no parameter has that name; the fatal assertion ends the test
            // for that control.
            const int row = table.getParameterIDFromName (c->getName());
            ASSERT_GE (row, 0) << "no parameter of that name";
            edited.insert (c->getName());
            // Parameters typed "float" are continuous (interval 0); every other type must step by
            // 1.
            const bool isFloat = table.getProperty (row, "Type").toString() == "float";

            if (auto* knob = dynamic_cast<Slider*> (c))
            {
                EXPECT_EQ (knob->getMinimum(), table.getMin (row));
                EXPECT_EQ (knob->getMaximum(), table.getMax (row));
                EXPECT_EQ (knob->getInterval(), isFloat ? 0.0 : 1.0);
            }
            else if (auto* menu = dynamic_cast<ComboBox*> (c))
            {
                // The item texts are derived from the parameter's Type string. They are compared
                // with "|" characters removed.
                const auto items = OrvoParametersManager::getItems (table.getProperty (row, "Type").toString());
                // The parameter's maximum is the last item index. For example, a maximum of 20
                // means 21 items with ids 1..21.
                ASSERT_EQ (menu->getNumItems(), (int) table.getMax (row) + 1);
                for (int i = 0; i < menu->getNumItems(); ++i)
                {
                    EXPECT_EQ (menu->getItemId (i), i + 1);
                    EXPECT_EQ (menu->getItemText (i), items[i].removeCharacters ("|"));
                    // Also pinned to the literal list, so the divider menu on both pages must show
                    // exactly these texts.
                    EXPECT_EQ (menu->getItemText (i), String (clockDividerItems[i]));
                }
                EXPECT_EQ (menu->getTextWhenNoChoicesAvailable(), "no choice");
                EXPECT_FALSE (menu->isTextEditable());
            }
            else
            {
                // Every other named control must be a Button whose parameter runs from 0 to 1.
                ASSERT_NE (dynamic_cast<Button*> (c), nullptr);
                EXPECT_EQ (table.getMin (row), 0.0f);
                EXPECT_EQ (table.getMax (row), 1.0f);
            }
        }

    // 41 of the 46 parameters have a control; these five have none.
    EXPECT_EQ (edited.size(), 41u);
    // None of these five parameter names may appear on any page.
    for (auto* absent : { "ModWheel", "VcaEgDelay", "VcaEgHold", "VcfEgDelay", "VcfEgHold" })
        EXPECT_EQ (edited.count (absent), 0u) << absent;
}

// The look-and-feel each slider gets when the page is first shown: by size on
// the main and extended pages (and by maximum for the small switches),
// control by control on the under-the-wood page. Extra sliders of other sizes
// show that the rule is the size, not the name.
TEST_F (SoundPages, LookAndFeelBySize)
{
    // A synthetic slider of a given size and maximum, with the look-and-feel type it must receive;
    // none means the default look-and-feel.
    struct Case
    {
        Component* page;
        int w, h;
        double maximum;
        std::type_index expected;
    };
    // typeid(void) stands for "left on the default look-and-feel", since no look-and-feel object
    // has that type.
    const std::type_index none = typeid (void);

    // Near misses show what decides the look-and-feel. On main, 100x107 gets nothing where 100x106
    // is styled. On extended, 64x68 with maximum 2 or 5 picks a variant while 7 gets nothing, but
    // 68x72 gets the same style whether the maximum is 1 or 7. Under-the-wood ignores size
    // completely.
    const Case cases[] = {
        { main.get(), 100, 106, 1, typeid (KnobBBig_LookAndFeel) },
        { main.get(), 122, 132, 1, typeid (KnobABig_LookAndFeel) },
        { main.get(), 72, 78, 1, none },
        { main.get(), 100, 107, 1, none },
        { extended.get(), 110, 116, 1, typeid (KnobASmall_LookAndFeel) },
        { extended.get(), 68, 72, 1, typeid (KnobBSmall_LookAndFeel) },
        { extended.get(), 68, 72, 7, typeid (KnobBSmall_LookAndFeel) },
        { extended.get(), 64, 68, 2, typeid (Chickenheadsmall3_LookAndFeel) },
        { extended.get(), 64, 68, 5, typeid (Chickenheadsmall6_LookAndFeel) },
        { extended.get(), 64, 68, 7, none },
        { extended.get(), 94, 98, 2, none },
        { underTheWood.get(), 100, 106, 1, none },
        { underTheWood.get(), 94, 98, 2, none },
    };

    std::vector<std::unique_ptr<Slider>> extras;
    for (const auto& c : cases)
    {
        extras.push_back (std::make_unique<Slider>());
        // The interval is 1 for maxima above 1 and continuous otherwise, matching the pages' own
        // knobs.
        extras.back()->setRange (0, c.maximum, c.maximum > 1 ? 1 : 0);
        extras.back()->setSize (c.w, c.h);
        // The extra sliders are added as hidden children before styling, so applyLookAndFeel meets
        // them among the page's children.
        c.page->addChildComponent (*extras.back());
    }

    main->applyLookAndFeel();
    underTheWood->applyLookAndFeel();
    extended->applyLookAndFeel();

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        auto& lookAndFeel = extras[i]->getLookAndFeel();
        // The default is recognised by address, since typeid would report its concrete class
        // rather than none.
        const bool isDefault = &lookAndFeel == &LookAndFeel::getDefaultLookAndFeel();
        EXPECT_EQ (isDefault ? none : std::type_index (typeid (lookAndFeel)), cases[i].expected)
            << cases[i].w << " x " << cases[i].h << " maximum " << cases[i].maximum;
        // Styling is undone and each slider detached before the vector destroys it at the end of
        // the test, so the page, which lives until TearDown, never holds a deleted child.
        extras[i]->setLookAndFeel (nullptr);
        cases[i].page->removeChildComponent (extras[i].get());
    }
}

TEST_F (SoundPages, LookAndFeelOfEachControl)
{
    main->applyLookAndFeel();
    underTheWood->applyLookAndFeel();
    extended->applyLookAndFeel();

    // typeid on the returned reference yields the dynamic look-and-feel class.
    auto typeOf = [] (Component* c) { return std::type_index (typeid (c->getLookAndFeel())); };

    EXPECT_EQ (typeOf (main->FilterCutoffFreq.get()), typeid (KnobABig_LookAndFeel));
    EXPECT_EQ (typeOf (main->filterEnvelopeProxy.get()), typeid (KnobBBig_LookAndFeel));
    // FilterEGDecay is 72x78, a size the main page does not style.
    EXPECT_EQ (&main->FilterEGDecay->getLookAndFeel(), &LookAndFeel::getDefaultLookAndFeel());

    // Under-the-wood styles by control name. Its named 100x106 knobs get KnobBBig even though an
    // unnamed slider of that size gets nothing in LookAndFeelBySize.
    const std::pair<const char*, std::type_index> underTheWoodRules[] = {
        { "VCO2BeatFrequency", typeid (KnobBBig_LookAndFeel) }, { "FilterKBAmount", typeid (KnobBBig_LookAndFeel) },
        { "FilterVelocitySens", typeid (KnobBBig_LookAndFeel) }, { "VolumeVelocitySens", typeid (KnobBBig_LookAndFeel) },
        { "ExtInputLevel", typeid (KnobBBig_LookAndFeel) }, { "GlideType", typeid (Chickenheadbig3_LookAndFeel) },
        { "KeyPriority", typeid (Chickenheadbig3_LookAndFeel) }, { "TriggerMode", typeid (Chickenheadbig3_LookAndFeel) },
        { "BendUpAmount", typeid (Chickenheadbig8_LookAndFeel) }, { "BendDownAmount", typeid (Chickenheadbig8_LookAndFeel) },
        { "LfoShape", typeid (Chickenheadbig6_LookAndFeel) },
    };
    for (auto& [name, type] : underTheWoodRules)
        EXPECT_EQ (typeOf (child<Slider> (*underTheWood, name)), type) << name;

    EXPECT_EQ (typeOf (underTheWood->LFOClockDivider.get()), typeid (ComboboxDigitalFontBig));
    EXPECT_EQ (typeOf (extended->LFOClockDivider.get()), typeid (ComboboxDigitalFontBig));
    // BendUpAmount is 68x72 with maximum 7, so it follows the size rule rather than a chickenhead
    // variant.
    EXPECT_EQ (typeOf (extended->BendUpAmount.get()), typeid (KnobBSmall_LookAndFeel));
    EXPECT_EQ (typeOf (extended->LfoShape.get()), typeid (Chickenheadsmall6_LookAndFeel));
    EXPECT_EQ (typeOf (extended->TriggerMode.get()), typeid (Chickenheadsmall3_LookAndFeel));
}

// The pages are styled in a different order from their construction, so no page may depend on
// another having been styled first.
TEST_F (SoundPages, StylingActsOnceAndMakesButtonsToggle)
{
    underTheWood->applyLookAndFeel();
    extended->applyLookAndFeel();
    main->applyLookAndFeel();

    for (Component* page : { (Component*) main.get(), (Component*) underTheWood.get(), (Component*) extended.get() })
        for (auto* c : page->getChildren())
        {
            // Every button (toggles, arrows and links) must flip its toggle state on click and
            // show a pointing-hand cursor.
            if (auto* b = dynamic_cast<Button*> (c))
            {
                EXPECT_TRUE (b->getClickingTogglesState());
                EXPECT_EQ (b->getMouseCursor(), MouseCursor (MouseCursor::PointingHandCursor));
            }
            if (auto* menu = dynamic_cast<ComboBox*> (c))
            {
                EXPECT_EQ (menu->findColour (ComboBox::textColourId), Colour (0xffc89632));
                EXPECT_EQ (menu->findColour (ComboBox::backgroundColourId), Colour (0x00000000));
            }
        }

    // Some stepped knobs get a drag sensitivity of 50; extended's TriggerMode must keep a
    // different one.
    EXPECT_EQ (underTheWood->GlideType->getMouseDragSensitivity(), 50);
    EXPECT_EQ (underTheWood->TriggerMode->getMouseDragSensitivity(), 50);
    EXPECT_EQ (extended->KeyPriority->getMouseDragSensitivity(), 50);
    EXPECT_NE (extended->TriggerMode->getMouseDragSensitivity(), 50);

    // The editor changes a sensitivity later; a second styling leaves it.
    underTheWood->GlideType->setMouseDragSensitivity (400);
    // The repeated call must keep the editor's 400 and not restore 50.
    underTheWood->applyLookAndFeel();
    EXPECT_EQ (underTheWood->GlideType->getMouseDragSensitivity(), 400);
}

// The proxy knob passes its value to the decay knob, or to the release knob
// while the Release switch is on and "RELEASE_MODE" is exactly 1. The target
// hears of it after the proxy's callback (asynchronously), once.
TEST_F (SoundPages, ProxyKnobsTarget)
{
    // release is the Release toggle state, and a null mode means RELEASE_MODE is absent. Only
    // Release on with mode "1" routes the proxies to the release knobs.
    struct Case { bool release; const char* mode; bool toRelease; };
    const Case cases[] = {
        { false, nullptr, false }, { false, "", false }, { false, "0", false }, { false, "1", false }, { false, "2", false },
        { true, nullptr, false },  { true, "", false },  { true, "0", false },  { true, "1", true },   { true, "2", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (String ("Release ") + (c.release ? "on" : "off") + ", RELEASE_MODE " + (c.mode ? c.mode : "absent"));
        // A fresh page for each case, so values and listeners do not carry over between cases.
        PanelMain page (processor.get());
        // The mode is set after construction, so the page must read it when a proxy moves, not
        // only in its constructor.
        setReleaseMode (c.mode);
        // Set without notification, so switching Release itself moves nothing.
        page.Release->setToggleState (c.release, dontSendNotification);

        NotificationCounter counter;
        for (auto* s : { page.FilterEGDecay.get(), page.FilterEGRelease.get(), page.VolumeEGDecay.get(), page.VolumeEGRelease.get() })
            s->addListener (&counter);

        // Synchronous notifications run the proxies' listeners at once, yet the targets may change
        // only later, when pump() runs.
        page.filterEnvelopeProxy->setValue (0.25, sendNotificationSync);
        page.volumeEnvelopeProxy->setValue (0.75, sendNotificationSync);
        EXPECT_EQ (counter.total(), 0) << "the target must hear of it after the proxy's callback";
        pump();

        auto* filterTarget = c.toRelease ? page.FilterEGRelease.get() : page.FilterEGDecay.get();
        auto* filterOther = c.toRelease ? page.FilterEGDecay.get() : page.FilterEGRelease.get();
        auto* volumeTarget = c.toRelease ? page.VolumeEGRelease.get() : page.VolumeEGDecay.get();
        auto* volumeOther = c.toRelease ? page.VolumeEGDecay.get() : page.VolumeEGRelease.get();
        EXPECT_EQ (filterTarget->getValue(), 0.25);
        EXPECT_EQ (volumeTarget->getValue(), 0.75);
        // The knob that was not targeted keeps its initial 0.
        EXPECT_EQ (filterOther->getValue(), 0.0);
        EXPECT_EQ (volumeOther->getValue(), 0.0);
        // Each target hears exactly once, and a total of 2 proves nothing else moved.
        EXPECT_EQ (counter.of (filterTarget), 1);
        EXPECT_EQ (counter.of (volumeTarget), 1);
        EXPECT_EQ (counter.total(), 2);

        // the same value again changes nothing and sends nothing
        page.filterEnvelopeProxy->setValue (0.25, sendNotificationSync);
        pump();
        EXPECT_EQ (counter.total(), 2);

        // the editor's refresh sets a proxy without notification: nothing moves
        page.filterEnvelopeProxy->setValue (0.5, dontSendNotification);
        pump();
        EXPECT_EQ (filterTarget->getValue(), 0.25);
    }
}

// While decay and release are linked ("RELEASE_MODE" 0, empty or absent) a
// moved Decay or Release knob moves its partner once; otherwise nothing moves.
TEST_F (SoundPages, DecayReleaseLink)
{
    struct Case { const char* mode; const char* moved; const char* partner; };
    const Case cases[] = {
        { nullptr, "FilterEGDecay", "FilterEGRelease" }, { "", "FilterEGRelease", "FilterEGDecay" },
        { "0", "VolumeEGDecay", "VolumeEGRelease" },     { "0", "VolumeEGRelease", "VolumeEGDecay" },
        { "1", "FilterEGDecay", nullptr },               { "1", "VolumeEGRelease", nullptr },
        { "2", "FilterEGRelease", nullptr },             { "0", "FilterEGAttack", nullptr },
        { "0", "VolumeEGSustain", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (String (c.moved) + ", RELEASE_MODE " + (c.mode ? c.mode : "absent"));
        // The extended page is used here; the mode is read after construction, as in
        // ProxyKnobsTarget.
        PanelExtended page (processor.get());
        setReleaseMode (c.mode);

        NotificationCounter counter;
        // All eight envelope knobs are listened to, so a stray move of any of them raises the
        // total.
        for (auto* name : { "FilterEGAttack", "FilterEGDecay", "FilterEGSustain", "FilterEGRelease",
                            "VolumeEGAttack", "VolumeEGDecay", "VolumeEGSustain", "VolumeEGRelease" })
            child<Slider> (page, name)->addListener (&counter);

        auto* moved = child<Slider> (page, c.moved);
        moved->setValue (0.6, sendNotificationSync);
        pump();

        // The moved knob hears of its own change once only; the partner's move must not echo back
        // to it.
        EXPECT_EQ (counter.of (moved), 1);
        if (c.partner != nullptr)
        {
            auto* partner = child<Slider> (page, c.partner);
            EXPECT_EQ (partner->getValue(), 0.6);
            EXPECT_EQ (counter.of (partner), 1);
            EXPECT_EQ (counter.total(), 2);
        }
        else
        {
            EXPECT_EQ (counter.total(), 1) << "another knob moved";
        }

        // A refresh from the processor is not linked.
        moved->setValue (0.1, dontSendNotification);
        pump();
        // The totals stay as they were: 2 if linked, otherwise 1.
        EXPECT_EQ (counter.total(), c.partner != nullptr ? 2 : 1);
    }
}

// The divider arrows step the menu by one item, towards "4 Bars" (up) or
// "1/64T" (down), stay at the ends and select the first item from nothing.
TEST_F (SoundPages, DividerArrows)
{
    // startId 0 means nothing is selected. Down raises the id (for example 9 gives 10), and up
    // lowers it (9 gives 8).
    struct Case { bool extendedPage; int startId; bool up; int expectedId; };
    const Case cases[] = {
        { false, 9, false, 10 }, { false, 9, true, 8 }, { false, 21, false, 21 }, { false, 1, true, 1 },
        { false, 0, true, 1 },   { false, 0, false, 1 },
        { true, 9, false, 10 },  { true, 9, true, 8 },  { true, 21, false, 21 },  { true, 1, true, 1 },
        { true, 0, false, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (String (c.extendedPage ? "extended" : "under the wood") + " from " + String (c.startId)
                      + (c.up ? " up" : " down"));
        // The page is kept through a Component pointer. menu and arrow point into it and stay
        // valid while it lives.
        std::unique_ptr<Component> page;
        ComboBox* menu;
        Button* arrow;
        if (c.extendedPage)
        {
            auto p = std::make_unique<PanelExtended> (processor.get());
            menu = p->LFOClockDivider.get();
            arrow = c.up ? p->dividerUp.get() : p->dividerDown.get();
            page = std::move (p);
        }
        else
        {
            auto p = std::make_unique<PanelUnderTheWood> (processor.get());
            menu = p->LFOClockDivider.get();
            arrow = c.up ? p->dividerUp.get() : p->dividerDown.get();
            page = std::move (p);
        }
        menu->setSelectedId (c.startId, dontSendNotification);
        NotificationCounter counter;
        // The listener is attached after the starting selection is set, so setting it is not
        // counted.
        menu->addListener (&counter);

        // The page's own Button::Listener callback is called directly, standing in for a click on
        // the arrow.
        dynamic_cast<Button::Listener*> (page.get())->buttonClicked (arrow);
        EXPECT_EQ (counter.total(), 0) << "the menu's listeners must hear of it later";
        pump();

        EXPECT_EQ (menu->getSelectedId(), c.expectedId);
        // A notification comes only when the id changed. From 21 going down, or from 1 going up,
        // none is sent.
        EXPECT_EQ (counter.total(), c.expectedId != c.startId ? 1 : 0);
        // Detached because the counter, declared after the page, is destroyed before the page and
        // its menu.
        menu->removeListener (&counter);
    }
}

// The arrows overlap the menu's right end and come later in child order, so a hit at an arrow's
// centre must find the arrow. For example, under-the-wood's up arrow is centred at (570, 418),
// inside the menu's 393..581 by 411..443.
TEST_F (SoundPages, ArrowsLieInFrontOfTheMenusEnd)
{
    for (auto [page, menu, up, down] : { std::tuple<Component*, Component*, Component*, Component*> (underTheWood.get(), underTheWood->LFOClockDivider.get(), underTheWood->dividerUp.get(), underTheWood->dividerDown.get()),
                                         std::tuple<Component*, Component*, Component*, Component*> (extended.get(), extended->LFOClockDivider.get(), extended->dividerUp.get(), extended->dividerDown.get()) })
        for (auto* arrow : { up, down })
        {
            // Given editor-like bounds and made visible, since hit-testing ignores an invisible
            // page.
            page->setBounds (0, 76, 880, 544);
            page->setVisible (true);
            EXPECT_TRUE (menu->getBounds().intersects (arrow->getBounds()));
            EXPECT_EQ (page->getComponentAt (arrow->getBounds().getCentre()), arrow);
        }
}

// Pages are destroyed by the editor through a base pointer after their LEDs
// have been asked to flash; under the sanitizers nothing may touch freed
// memory, and no look-and-feel may die while a control still uses it (the
// framework asserts that, and the test run fails on an assertion).
TEST_F (SoundPages, DestroyedWhileStyledAndFlashing)
{
    // The fixture's pages are dropped first, so only the page built in each iteration exists.
    main.reset();
    underTheWood.reset();
    extended.reset();

    for (int i = 0; i < 3; ++i)
    {
        Component parent;
        parent.setSize (880, 620);
        std::unique_ptr<Component> page;
        if (i == 0)
        {
            auto p = std::make_unique<PanelMain> (processor.get());
            p->applyLookAndFeel();
            // Each page is left with something pending: an LED flash, a posted arrow click, or the
            // extended page's decay/release link update.
            p->outgoingLed->triggerLed();
            p->incomingLed->triggerLed();
            page = std::move (p);
        }
        else if (i == 1)
        {
            auto p = std::make_unique<PanelUnderTheWood> (processor.get());
            p->applyLookAndFeel();
            p->outgoingLed->triggerLed();
            p->dividerDown->triggerClick();
            page = std::move (p);
        }
        else
        {
            auto p = std::make_unique<PanelExtended> (processor.get());
            p->applyLookAndFeel();
            p->incomingLed->triggerLed();
            p->FilterEGDecay->setValue (0.3, sendNotificationSync);
            page = std::move (p);
        }
        parent.addAndMakeVisible (*page);
        page->setBounds (0, 76, 880, 544);
        (void) parent.createComponentSnapshot (parent.getLocalBounds());
        // Destroyed through a Component pointer while that work is pending; pump() then runs
        // whatever was posted, and none of it may reach the freed page.
        page.reset();
        pump();
        // Destroying the page must also have removed it from the parent.
        EXPECT_EQ (parent.getNumChildComponents(), 0);
    }
}

// Building the pages decodes none of their background pictures (the first
// editor open would wait for all of them); each page decodes its own at its
// first paint.
using PageBackgrounds = PageFixture;

TEST_F (PageBackgrounds, AreDecodedAtTheirPagesFirstPaint)
{
    // A page's name, its embedded background PNG data and a factory building that page from the
    // fixture's processor.
    struct Case { const char* name; const char* png; std::function<std::unique_ptr<Component>()> make; };

    const Case cases[] = {
        { "main", BinaryData::PanelMain_panel_page_backmin_png,
          [this] { return std::unique_ptr<Component> (new PanelMain (processor.get())); } },
        { "extended", BinaryData::PanelExtended_extended_page_backmin_png,
          [this] { return std::unique_ptr<Component> (new PanelExtended (processor.get())); } },
        { "under the wood", BinaryData::PanelUnderTheWood_under_the_hood_page_backmin_png,
          [this] { return std::unique_ptr<Component> (new PanelUnderTheWood (processor.get())); } },
        { "library", BinaryData::PanelLibrarian_preset_manager_page_backmin_png,
          [this] { return std::unique_ptr<Component> (new PanelLibrarian (processor.get())); } },
        { "setup", BinaryData::resource_PanelPreferences_setup_page_backmin_png,
          [this] { return std::unique_ptr<Component> (new PanelPreferences (processor.get())); } },
    };

    // Reports whether the picture cache holds the decoded picture for that PNG data.
    const auto inCache = [] (const char* png)
    {
        return PictureCache::holds (png);
    };

    for (const auto& c : cases)
    {
        // Pictures left unused by earlier cases or tests are released first, and the assertion
        // confirms the cache starts without this one.
        PictureCache::releaseUnused();
        ASSERT_FALSE (inCache (c.png)) << c.name;

        auto page = c.make();
        // Sizing the page, like constructing it, must not decode the background.
        page->setBounds (0, 0, 880, 544);
        EXPECT_FALSE (inCache (c.png)) << c.name << " page decoded its background while being built";

        // The snapshot paints the page, which is the first point at which its background may be
        // decoded.
        const auto shot = page->createComponentSnapshot (page->getLocalBounds());
        EXPECT_TRUE (inCache (c.png)) << c.name;
        // A pixel inside the page must not be transparent, which shows the decoded background was
        // drawn.
        EXPECT_NE (shot.getPixelAt (440, 300), Colours::transparentBlack) << c.name << " page painted its background";
    }
}
