// An editor that a host keeps and shows again by mapping its own window, as
// Ardour does: nothing in the editor's component tree changes, only the X
// window it lies in becomes viewable again. Runs under Xvfb (the
// gui_on_display test).
#include <gtest/gtest.h>
#include "DisplayPresence.h"
#include "EmbeddingHostWindow.h"
#include "FakeMidiPorts.h"
#include "PluginAudioProcessorEditor.h"
#include "PluginProcessor.h"
#include "SimulatedDulox.h"
#include "TestHome.h"

using namespace juce;

namespace
{
    bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 120000)
    {
        for (const auto end = Time::getMillisecondCounter() + (uint32) timeoutMs; ! done();)
        {
            if (Time::getMillisecondCounter() > end)
                return false;

            EmbeddingHostWindow::runMessageLoop (10);
        }

        return true;
    }

    // No instance holds the place, and the instrument's ports are there.
    void startWithNoHolder (FakeMidiPorts& ports)
    {
        TestHome::wipeConfig();
        OrvoPluginAudioProcessor::setActiveInstanceId (-1);
        ports.setPorts ({ "Orvo Dulox" }, { "Orvo Dulox" });
    }

    // What the VST3 wrapper puts on the desktop in the host's window: the
    // editor in an opaque component of its size, embedded in the host's
    // window, which the host then maps.
    void showInHostWindow (Component& content, Component& editor, EmbeddingHostWindow& host)
    {
        content.setOpaque (true);
        content.setSize (editor.getWidth(), editor.getHeight());
        content.addAndMakeVisible (editor);
        host.embed (content);
        host.map();
    }

    void takeOffTheDesktop (std::initializer_list<Component*> contents)
    {
        for (auto* content : contents)
        {
            content->removeFromDesktop();
            content->removeAllChildren();
        }
    }
}

// The holder goes while the inactive editor's host window is closed (then
// the host opens it again), or while it is open: either way the editor that
// shows holds the free place, uncovered (a closed one may have taken it
// meanwhile, as an instance with no editor shown does).
TEST (OnDisplay, AnEditorInAHostWindowTakesTheFreePlaceWhenItShows)
{
    if (! DisplayPresence::exists() || ! EmbeddingHostWindow::displayAvailable())
        GTEST_SKIP() << "needs a display";

    struct Case
    {
        const char* label;
        bool closedWhenTheHolderGoes;
    };

    for (auto c : { Case { "the host opens its window again after the holder went", true },
                    Case { "the host window is open when the holder goes", false } })
    {
        SCOPED_TRACE (c.label);
        FakeMidiPorts ports;
        startWithNoHolder (ports);

        auto holder = std::make_unique<PluginAudioProcessor>();
        auto kept = std::make_unique<PluginAudioProcessor>();
        std::unique_ptr<AudioProcessorEditor> holderEditor (holder->createEditor());
        holderEditor->setVisible (true);
        std::unique_ptr<AudioProcessorEditor> keptEditor (kept->createEditor());
        auto& editor = dynamic_cast<PluginAudioProcessorEditor&> (*keptEditor);
        ASSERT_FALSE (kept->instanceIsActive);

        // What the VST3 wrapper puts on the desktop in the host's window.
        Component content;
        EmbeddingHostWindow hostWindow (20, 20, editor.getWidth(), editor.getHeight());
        showInHostWindow (content, editor, hostWindow);
        EmbeddingHostWindow::runMessageLoop (200);
        ASSERT_NE (editor.getWarningWindow(), nullptr);

        if (c.closedWhenTheHolderGoes)
        {
            hostWindow.unmap();
            EmbeddingHostWindow::runMessageLoop (100);
        }

        holderEditor.reset();
        holder.reset();
        ASSERT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), -1);

        if (c.closedWhenTheHolderGoes)
        {
            EmbeddingHostWindow::runMessageLoop (300);
            hostWindow.map();
        }

        EXPECT_TRUE (pumpUntil ([&] { return kept->instanceIsActive && editor.getWarningWindow() == nullptr; }))
            << "the editor that shows kept the notice and did not take the free place";
        EXPECT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), kept->instanceId);
        EXPECT_TRUE (editor.isTimerRunning (PluginAudioProcessorEditor::pollTimer));

        content.removeFromDesktop();
        content.removeChildComponent (&editor);
        keptEditor.reset();
        kept.reset();
    }
}

// Track 1's editor holds the place, and the host closes its window; track
// 2's editor opens and takes the place from it (track 1's editor is hidden
// when it loses it). The host opens track 1's window again beside track
// 2's: it waits, covered. Once the host closes track 2's window, track 1's
// editor, the only one shown, takes the place and is uncovered.
TEST (OnDisplay, AnEditorClosedWhenAnotherTookThePlaceTakesItOnceThatOneCloses)
{
    if (! DisplayPresence::exists() || ! EmbeddingHostWindow::displayAvailable())
        GTEST_SKIP() << "needs a display";

    FakeMidiPorts ports;
    startWithNoHolder (ports);

    auto first = std::make_unique<PluginAudioProcessor>();
    auto second = std::make_unique<PluginAudioProcessor>();
    Component firstContent, secondContent;
    std::unique_ptr<AudioProcessorEditor> firstEditor, secondEditor;
    EmbeddingHostWindow firstHost (0, 0, 880, 620), secondHost (0, 640, 880, 620);

    const auto open = [] (PluginAudioProcessor& p, std::unique_ptr<AudioProcessorEditor>& editor, Component& content, EmbeddingHostWindow& host)
    {
        editor.reset (p.createEditor());
        showInHostWindow (content, *editor, host);
        EmbeddingHostWindow::runMessageLoop (200);
        return &dynamic_cast<PluginAudioProcessorEditor&> (*editor);
    };

    auto* firstWindow = open (*first, firstEditor, firstContent, firstHost);
    ASSERT_TRUE (first->instanceIsActive);

    firstHost.unmap();
    EmbeddingHostWindow::runMessageLoop (300);
    open (*second, secondEditor, secondContent, secondHost);
    ASSERT_TRUE (pumpUntil ([&] { return second->instanceIsActive && ! first->instanceIsActive; }));

    firstHost.map();
    EmbeddingHostWindow::runMessageLoop (1500);
    EXPECT_TRUE (second->instanceIsActive);
    EXPECT_NE (firstWindow->getWarningWindow(), nullptr) << "track 1's editor is not covered beside the holder's";

    secondHost.unmap();
    EXPECT_TRUE (pumpUntil ([&] { return first->instanceIsActive && firstWindow->getWarningWindow() == nullptr; }))
        << "track 1's editor, the only one shown, stayed covered and did not take the place";
    EXPECT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), first->instanceId);

    takeOffTheDesktop ({ &firstContent, &secondContent });

    firstEditor.reset();
    secondEditor.reset();
    first.reset();
    second.reset();
}

// A restored state makes the holder inactive while both editors show: the
// other editor takes the place it left; the holder's own window stays
// covered instead of taking the place straight back when it repaints.
TEST (OnDisplay, TheHolderMadeInactiveWhileShownLeavesThePlaceToAnotherShownEditor)
{
    if (! DisplayPresence::exists() || ! EmbeddingHostWindow::displayAvailable())
        GTEST_SKIP() << "needs a display";

    FakeMidiPorts ports;
    startWithNoHolder (ports);

    auto holder = std::make_unique<PluginAudioProcessor>();
    auto other = std::make_unique<PluginAudioProcessor>();
    std::unique_ptr<AudioProcessorEditor> holderEditor (holder->createEditor());
    holderEditor->setVisible (true);
    std::unique_ptr<AudioProcessorEditor> otherEditor (other->createEditor());
    auto& holderWindow = dynamic_cast<PluginAudioProcessorEditor&> (*holderEditor);
    auto& otherWindow = dynamic_cast<PluginAudioProcessorEditor&> (*otherEditor);
    ASSERT_TRUE (holder->instanceIsActive);
    ASSERT_FALSE (other->instanceIsActive);

    Component holderContent, otherContent;
    EmbeddingHostWindow holderHost (0, 0, holderWindow.getWidth(), holderWindow.getHeight());
    EmbeddingHostWindow otherHost (0, 640, otherWindow.getWidth(), otherWindow.getHeight());

    showInHostWindow (holderContent, holderWindow, holderHost);
    showInHostWindow (otherContent, otherWindow, otherHost);

    EmbeddingHostWindow::runMessageLoop (200);

    holder->setPluginActive (false);

    EXPECT_TRUE (pumpUntil ([&] { return other->instanceIsActive && otherWindow.getWarningWindow() == nullptr; }))
        << "the other shown editor did not take the place the holder left";
    EmbeddingHostWindow::runMessageLoop (300);
    EXPECT_FALSE (holder->instanceIsActive) << "the holder took back the place its restored state gave up";
    EXPECT_NE (holderWindow.getWarningWindow(), nullptr);
    EXPECT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), other->instanceId);

    takeOffTheDesktop ({ &holderContent, &otherContent });

    holderEditor.reset();
    otherEditor.reset();
    holder.reset();
    other.reset();
}

// The kept editor takes the place its holder left, and the user drags the
// main page's Cutoff knob, grabbing it where a hand (or a script) does: a
// little left of and above its centre. The value pop-up that a refresh
// puts under a hovered knob lies on the knob itself; the first drag must
// still turn the knob and reach the instrument.
TEST (OnDisplay, TheFirstKnobDraggedInAnEditorThatHasJustTakenThePlaceAnswers)
{
    if (! DisplayPresence::exists() || ! EmbeddingHostWindow::displayAvailable())
        GTEST_SKIP() << "needs a display";

    TestHome::wipeConfig();
    OrvoPluginAudioProcessor::setActiveInstanceId (-1);
    SimulatedDulox dulox;

    auto holder = std::make_unique<PluginAudioProcessor>();
    auto kept = std::make_unique<PluginAudioProcessor>();

    // The notice that the instrument's ports are not open, which an editor
    // shows when its link is not up a while after it went live (the
    // program can be slow to start on a busy machine), would lie over the
    // knob: this test is about the knob and its pop-up alone.
    kept->preferences->setValue ("MidiPortWarnings", false);

    std::unique_ptr<AudioProcessorEditor> holderEditor (holder->createEditor());
    holderEditor->setVisible (true);
    std::unique_ptr<AudioProcessorEditor> keptEditor (kept->createEditor());
    auto& editor = dynamic_cast<PluginAudioProcessorEditor&> (*keptEditor);
    ASSERT_FALSE (kept->instanceIsActive);

    Component content;
    EmbeddingHostWindow hostWindow (20, 20, editor.getWidth(), editor.getHeight());
    showInHostWindow (content, editor, hostWindow);
    ASSERT_TRUE (pumpUntil ([&] { return editor.getWarningWindow() != nullptr && content.getPeer() != nullptr; }));

    holderEditor.reset();
    holder.reset();
    ASSERT_TRUE (pumpUntil ([&] { return kept->instanceIsActive && editor.getWarningWindow() == nullptr; }))
        << "the editor that shows did not take the free place";

    Slider* cutoff = nullptr;

    for (auto* child : editor.getMainPage()->getChildren())
        if (child->getName() == "FilterCutoffFreq")
            cutoff = dynamic_cast<Slider*> (child);

    ASSERT_NE (cutoff, nullptr);
    const auto knob = editor.getLocalArea (cutoff, cutoff->getLocalBounds());
    const auto grab = (knob.getCentre() + Point<int> (-8, -7)).toFloat();
    auto* peer = content.getPeer();
    ASSERT_NE (peer, nullptr);

    // The pointer itself goes there (the editor asks the display where it
    // is), and the event reaches the window as the display's would. The
    // host's window lies at (20, 20) on the screen.
    const auto mouse = [&] (Point<float> at, ModifierKeys buttons)
    {
        Desktop::setMousePosition (at.roundToInt() + Point<int> (20, 20));
        peer->handleMouseEvent (MouseInputSource::InputSourceType::mouse, at, buttons, MouseInputSource::defaultPressure,
                                MouseInputSource::defaultOrientation, Time::currentTimeMillis());
    };

    // The mouse rests on the knob while the editor next shows the values,
    // and moves a little, as a hand does, before the press. (The framework
    // keeps one screen position for all the windows it has embedded in
    // other programs' windows, the last one it heard of: the pointer's
    // entering this window tells it this one's.)
    ASSERT_TRUE (pumpUntil ([&]
    {
        Desktop::setMousePosition ({ 5, 5 });   // outside the host's window
        EmbeddingHostWindow::runMessageLoop (20);
        Desktop::setMousePosition (grab.roundToInt() + Point<int> (21, 20));
        EmbeddingHostWindow::runMessageLoop (20);
        return content.getScreenPosition() == Point<int> (20, 20);
    })) << "the framework places the window at " << content.getScreenPosition().toString();
    // A notice the editor raises once it is live (its bank not in step with
    // the instrument, say) is answered as a user answers it, with its
    // Continue button; then the mouse rests on the knob while the editor
    // next shows the values.
    const auto answerNotice = [&]
    {
        if (auto* notice = editor.getWarningWindow())
        {
            if (notice->warningType == WarningWindow::instanceDisabled)
                return;

            if (notice->continueButton != nullptr && notice->continueButton->isShowing())
                notice->continueButton->triggerClick();
            else if (notice->okButton != nullptr && notice->okButton->isShowing())
                notice->okButton->triggerClick();
        }
    };

    ASSERT_TRUE (pumpUntil ([&]
    {
        answerNotice();
        mouse (grab.translated (1.0f, 0.0f), {});
        kept->uiNeedsRefresh = true;
        EmbeddingHostWindow::runMessageLoop (100);
        return editor.getPopValue()->isVisible() && editor.getPopValue()->getText().isNotEmpty();
    }))
        << "no refresh showed the knob's value while the mouse rested on it (pointer at " << Desktop::getMousePosition().toString()
        << ", knob at " << cutoff->getScreenBounds().toString()
        << (editor.getWarningWindow() != nullptr ? ", a notice over the editor" : "") << ", under the mouse: "
        << (Desktop::getInstance().getMainMouseSource().getComponentUnderMouse() != nullptr
                ? Desktop::getInstance().getMainMouseSource().getComponentUnderMouse()->getName() : String ("nothing")) << ")";
    mouse (grab, {});

    const auto before = cutoff->getValue();
    dulox.clearReceived();
    const ModifierKeys left (ModifierKeys::leftButtonModifier);
    mouse (grab, left);

    // Up, unless the knob is at the top already.
    const float direction = before < cutoff->getMaximum() ? -1.0f : 1.0f;

    for (int dy = 10; dy <= 60; dy += 10)
    {
        mouse (grab.translated (0.0f, direction * (float) dy), left);
        EmbeddingHostWindow::runMessageLoop (10);
    }

    mouse (grab.translated (0.0f, direction * 60.0f), {});

    EXPECT_NE (cutoff->getValue(), before) << "the knob did not turn; the press went to "
                                           << content.getComponentAt (grab.roundToInt())->getName();
    EXPECT_TRUE (pumpUntil ([&]
    {
        for (auto& m : dulox.received())
            if (m.isControllerOfType (19))
                return true;

        return false;
    })) << "the first drag sent the instrument no controller";

    mouse ({ -10.0f, -10.0f }, {});
    content.removeFromDesktop();
    content.removeChildComponent (&editor);
    keptEditor.reset();
    kept.reset();
}
