// A reference for the app's processor time at rest: a window made the way
// the standalone app makes its own (same size, native title bar, not
// resizable) holding an empty component, and nothing else: no timers, no
// processor, no MIDI. What it takes at rest is what the framework's window
// costs by itself on this display. bench/idle.sh measures it beside the app.
#include <juce_gui_basics/juce_gui_basics.h>

using namespace juce;

namespace
{
    class IdleFloorWindow final : public DocumentWindow
    {
    public:
        IdleFloorWindow()
            : DocumentWindow ("Idle Floor", Colours::lightgrey, DocumentWindow::minimiseButton | DocumentWindow::closeButton, true)
        {
            auto* content = new Component();
            content->setSize (880, 620);
            setContentOwned (content, true);
            setUsingNativeTitleBar (true);
            setResizable (false, false);
            centreWithSize (880, 620);
            setVisible (true);
        }

        void closeButtonPressed() override { JUCEApplication::quit(); }
    };

    class IdleFloorApplication final : public JUCEApplication
    {
    public:
        const String getApplicationName() override    { return "Idle Floor"; }
        const String getApplicationVersion() override { return "1"; }
        bool moreThanOneInstanceAllowed() override     { return true; }

        void initialise (const String&) override       { window = std::make_unique<IdleFloorWindow>(); }
        void shutdown() override                       { window.reset(); }
        void systemRequestedQuit() override            { quit(); }

    private:
        std::unique_ptr<IdleFloorWindow> window;
    };
}

START_JUCE_APPLICATION (IdleFloorApplication)
