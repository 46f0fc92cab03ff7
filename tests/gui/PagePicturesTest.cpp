// Renders the three sound pages headless, as the editor shows them, writes
// each to a PNG in the build's pictures folder for people to look at, and
// probes the pictures: every control drawn, the background in place, the
// linked-envelopes label only while decay and release are linked.
#include "DisplayPresence.h"
#include "PageFixture.h"
#include "PanelMain.h"
#include "PanelUnderTheWood.h"
#include "PanelExtended.h"
#include "BinaryData.h"

#include <dlfcn.h>

using namespace juce;

namespace
{
    // Text renders headless only with a typeface the default look-and-feel
    // hands out: the embedded one.
    struct EmbeddedFontLookAndFeel : LookAndFeel_V4
    {
        Typeface::Ptr getTypefaceForFont (const Font&) override { return face; }

        Typeface::Ptr face = Typeface::createSystemTypefaceFor (BinaryData::Futura_ttf, BinaryData::Futura_ttfSize);
    };

    Image paintedBackground (Component& page)
    {
        Image image (Image::ARGB, page.getWidth(), page.getHeight(), true);
        Graphics g (image);
        page.paint (g);
        return image;
    }

    double differingShare (const Image& a, const Image& b, Rectangle<int> area)
    {
        area = area.getIntersection ({ 0, 0, a.getWidth(), a.getHeight() });
        if (area.isEmpty())
            return 0;
        int differing = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    ++differing;
        return differing / (double) (area.getWidth() * area.getHeight());
    }
}

struct PagePictures : PageFixture
{
    void SetUp() override
    {
        PageFixture::SetUp();
        LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        Typeface::clearTypefaceCache();
    }

    void TearDown() override
    {
        LookAndFeel::setDefaultLookAndFeel (nullptr);
        PageFixture::TearDown();
    }

    // What the editor does when it shows a page: style it, then set every
    // named control from the processor's values without notification.
    void showAsTheEditorDoes (Component& page, std::function<void()> applyLookAndFeel)
    {
        page.setBounds (0, 0, 880, 544);
        applyLookAndFeel();
        auto& table = processor->parametersManager;
        for (auto* c : page.getChildren())
        {
            const int row = table.getParameterIDFromName (c->getName());
            if (row < 0)
                continue;
            const double value = table.getValue (row);
            if (auto* knob = dynamic_cast<Slider*> (c))
                knob->setValue (value, dontSendNotification);
            else if (auto* menu = dynamic_cast<ComboBox*> (c))
                menu->setSelectedId ((int) value + 1, dontSendNotification);
            else if (auto* button = dynamic_cast<Button*> (c))
                button->setToggleState (std::round (value) != 0, dontSendNotification);
        }
    }

    static void write (const Image& image, const String& name)
    {
        const File folder (DULOX_PICTURES_DIR);
        folder.createDirectory();
        const auto file = folder.getChildFile (name + ".png");
        file.deleteFile();
        FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (PNGImageFormat().writeImageToStream (image, out));
    }

    // Every visible control shows something of its own over the background.
    static void expectEveryControlDrawn (Component& page, const Image& shot)
    {
        const auto background = paintedBackground (page);
        for (auto* c : page.getChildren())
        {
            if (! page.getLocalBounds().contains (c->getBounds()) || dynamic_cast<HyperlinkButton*> (c) != nullptr)
                continue;
            // a menu shows only its text on the printed display field
            const double least = dynamic_cast<ComboBox*> (c) != nullptr ? 0.02 : 0.1;
            EXPECT_GT (differingShare (shot, background, c->getBounds()), least)
                << "nothing drawn for child " << page.getIndexOfChildComponent (c) << " " << c->getName();
        }
    }

    EmbeddedFontLookAndFeel lookAndFeel;
};

TEST_F (PagePictures, MainPage)
{
    PanelMain page (processor.get());
    showAsTheEditorDoes (page, [&] { page.applyLookAndFeel(); });
    page.filterEnvelopeProxy->setValue (page.FilterEGDecay->getValue(), dontSendNotification);
    page.volumeEnvelopeProxy->setValue (page.VolumeEGDecay->getValue(), dontSendNotification);
    page.outgoingLed->triggerLed();
    pump();

    const auto shot = page.createComponentSnapshot (page.getLocalBounds());
    write (shot, "PanelMain");
    expectEveryControlDrawn (page, shot);

    // The page shows rows 76.. of its window picture.
    const auto window = ImageCache::getFromMemory (BinaryData::PanelMain_panel_page_backmin_png,
                                                   BinaryData::PanelMain_panel_page_backmin_pngSize);
    ASSERT_EQ (window.getBounds(), Rectangle<int> (0, 0, 880, 620));
    const auto background = paintedBackground (page);
    for (auto [x, y] : { std::pair (0, 0), std::pair (440, 300), std::pair (879, 543) })
        EXPECT_EQ (background.getPixelAt (x, y), window.getPixelAt (x, y + 76));
}

TEST_F (PagePictures, UnderTheWoodPage)
{
    PanelUnderTheWood page (processor.get());
    showAsTheEditorDoes (page, [&] { page.applyLookAndFeel(); });
    pump();

    const auto shot = page.createComponentSnapshot (page.getLocalBounds());
    write (shot, "PanelUnderTheWood");
    expectEveryControlDrawn (page, shot);
}

TEST_F (PagePictures, ExtendedPageLinkedAndIndependent)
{
    PanelExtended page (processor.get());
    showAsTheEditorDoes (page, [&] { page.applyLookAndFeel(); });
    const Rectangle<int> label (631, 57, 204, 239);

    setReleaseMode ("0");
    const auto linked = page.createComponentSnapshot (page.getLocalBounds());
    write (linked, "PanelExtended");
    expectEveryControlDrawn (page, linked);

    setReleaseMode ("1");
    const auto independent = page.createComponentSnapshot (page.getLocalBounds());
    write (independent, "PanelExtended-independent");

    EXPECT_GT (differingShare (linked, independent, label), 0.01) << "no label while linked";
    EXPECT_EQ (differingShare (linked, independent, page.getLocalBounds().withTrimmedTop (label.getBottom())), 0.0)
        << "the label reaches beyond its place";

    setReleaseMode (nullptr);
    const auto absent = page.createComponentSnapshot (page.getLocalBounds());
    EXPECT_EQ (differingShare (linked, absent, label), 0.0) << "an absent mode reads as linked";
}

// The one run in a real window: each page shown on screen as the editor
// shows it. Runs under Xvfb with the other display tests (gui_on_display).
TEST (OnDisplay, SoundPagesShowInAWindow)
{
    if (! DisplayPresence::exists())
        GTEST_SKIP() << "needs a display";

    // Xvfb has no window manager: some window properties end in an X error,
    // which would end the process without a handler of its own.
    using Handler = int (*) (void*, void*);
    if (auto* xlib = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (xlib, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });

    TestHome::wipeConfig();
    PluginAudioProcessor processor;

    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<Component> page;
        if (i == 0)      { auto p = std::make_unique<PanelMain> (&processor);         p->applyLookAndFeel(); page = std::move (p); }
        else if (i == 1) { auto p = std::make_unique<PanelUnderTheWood> (&processor); p->applyLookAndFeel(); page = std::move (p); }
        else             { auto p = std::make_unique<PanelExtended> (&processor);     p->applyLookAndFeel(); page = std::move (p); }

        Component window;
        window.setSize (880, 620);
        window.addAndMakeVisible (*page);
        page->setBounds (0, 76, 880, 544);
        window.addToDesktop (ComponentPeer::windowHasTitleBar);
        window.setVisible (true);
        MessageManager::getInstance()->runDispatchLoopUntil (300);

        ASSERT_NE (window.getPeer(), nullptr);
        EXPECT_TRUE (page->isShowing());
        EXPECT_EQ (page->getScreenBounds().getWidth(), 880);
        EXPECT_EQ (page->getScreenBounds().getHeight(), 544);
        window.removeFromDesktop();
        page.reset();
    }
}
