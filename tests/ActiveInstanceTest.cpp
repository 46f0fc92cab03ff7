#include <gtest/gtest.h>
#include "PluginProcessor.h"
#include "PluginAudioProcessorEditor.h"
#include "PanelMain.h"
#include "FakeMidiPorts.h"
#include "DataPaths.h"
#include "DuloxSysex.h"
#include "InstrumentClaim.h"
#include "SimulatedDulox.h"
#include "TestHome.h"
#include "WarningWindow.h"
#include "MidiOutputSender.h"
#include "PostedMessages.h"
#include "OrvoConverters.h"
#include <algorithm>
#include <thread>

using namespace juce;

namespace
{
    struct ActiveInstance : ::testing::Test
    {
        void SetUp() override
        {
            TestHome::wipeConfig();
            OrvoPluginAudioProcessor::setActiveInstanceId (-1);
            ports.setPorts ({ "Orvo Dulox" }, { "Orvo Dulox" });
        }

        static MemoryBlock stateOf (PluginAudioProcessor& p) { MemoryBlock m; p.getStateInformation (m); return m; }

        // The mean brightness of what the component paints, 0 to 1: the
        // notice darkens the whole window.
        static float brightness (Component& c)
        {
            const auto picture = c.createComponentSnapshot (c.getLocalBounds());
            double sum = 0.0;
            int count = 0;

            for (int y = 0; y < picture.getHeight(); y += 4)
                for (int x = 0; x < picture.getWidth(); x += 4, ++count)
                    sum += picture.getPixelAt (x, y).getBrightness();

            return count > 0 ? (float) (sum / count) : 0.0f;
        }

        FakeMidiPorts ports;
    };
}

TEST_F (ActiveInstance, FirstEditorTakesThePlace)
{
    auto a = std::make_unique<PluginAudioProcessor>();
    auto b = std::make_unique<PluginAudioProcessor>();
    EXPECT_TRUE (a->instanceIsActive);
    EXPECT_TRUE (b->instanceIsActive);   // every instance counts as active until it makes an editor

    // The host shows each editor it makes.
    std::unique_ptr<AudioProcessorEditor> editorA (a->createEditor());
    editorA->setVisible (true);
    std::unique_ptr<AudioProcessorEditor> editorB (b->createEditor());
    editorB->setVisible (true);
    EXPECT_TRUE (a->instanceIsActive);
    EXPECT_FALSE (b->instanceIsActive);

    // Reopening the holder's editor keeps it active.
    editorA.reset();
    editorA.reset (a->createEditor());
    editorA->setVisible (true);
    EXPECT_TRUE (a->instanceIsActive);

    // When the holder closes, the place is free for the next editor.
    editorA.reset();
    a.reset();
    EXPECT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), -1);
    EXPECT_FALSE (b->instanceIsActive);
    editorB.reset();
    editorB.reset (b->createEditor());
    EXPECT_TRUE (b->instanceIsActive);
}

TEST_F (ActiveInstance, InactiveInstanceOpensNoPort)
{
    PluginAudioProcessor p;
    p.deactivate();
    EXPECT_FALSE (p.openMidiIn ("Orvo Dulox"));
    EXPECT_FALSE (p.openMidiOut ("Orvo Dulox"));
}

TEST_F (ActiveInstance, ClosingEveryInstanceLeavesNothingBehind)
{
    const int before = OrvoPluginAudioProcessor::getNumLiveInstances();

    {
        PluginAudioProcessor a, b, c;
        std::unique_ptr<AudioProcessorEditor> editor (b.createEditor());
        EXPECT_EQ (OrvoPluginAudioProcessor::getNumLiveInstances(), before + 3);
    }

    EXPECT_EQ (OrvoPluginAudioProcessor::getNumLiveInstances(), before);
    EXPECT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), -1);
}

// However an instance loses the active place, it sends the instrument
// nothing from then on: not host automation, not requests, not echoed MIDI.
// Once it holds the place again it is heard at once.
TEST_F (ActiveInstance, InactiveInstanceSendsNothing)
{
    struct Case
    {
        const char* label;
        bool byEditor;   // else by another instance's restored state
    };

    for (auto c : { Case { "another editor holds the place", true }, Case { "another instance restored an active state", false } })
    {
        SCOPED_TRACE (c.label);
        OrvoPluginAudioProcessor::setActiveInstanceId (-1);
        auto a = std::make_unique<PluginAudioProcessor>();
        auto b = std::make_unique<PluginAudioProcessor>();
        std::unique_ptr<AudioProcessorEditor> editorA, editorB;

        if (c.byEditor)
        {
            editorB.reset (b->createEditor());
            editorB->setVisible (true);
            editorA.reset (a->createEditor());
        }
        else
        {
            editorA.reset (a->createEditor());
            ASSERT_TRUE (a->instanceIsActive);

            // A state that says active and has a sound: the holder's.
            a->setParameter (0, 0.5f);
            const auto state = stateOf (*a);
            b->setStateInformation (state.getData(), (int) state.getSize());
        }

        ASSERT_FALSE (a->instanceIsActive);
        ASSERT_TRUE (b->instanceIsActive);
        ports.takeSent();

        const int cutoff = a->parametersManager.getParameterIDFromName ("FilterCutoffFreq");

        for (int i = 0; i < 20; ++i)
            a->setParameter (cutoff, (float) i / 20.0f);

        a->sendMidiMessage (MidiMessage::controllerEvent (1, 74, 1));
        a->requestPanelSound();
        const uint8 note[] = { 0x90, 60, 100 };
        a->sendMidiMessageWithoutWaiting (note, 3);
        ASSERT_TRUE (MidiOutputSender::waitUntilAllSent (30000));
        ASSERT_TRUE (PostedMessages::pumpUntilHandled());
        EXPECT_EQ (ports.takeSent().size(), 0u);

        // The place comes back once b has gone and a's editor is made again.
        editorB.reset();
        b.reset();
        editorA.reset();
        editorA.reset (a->createEditor());
        ASSERT_TRUE (a->instanceIsActive);
        ports.takeSent();
        a->sendMidiMessage (MidiMessage::controllerEvent (1, 74, 2));
        EXPECT_EQ (ports.takeSent().size(), 1u);
    }
}

// A host keeps an editor it has made and shows it again (hides and shows
// its window, or the editor itself) instead of asking for a new one. Shown
// again while the place is free, the editor takes it as a new one would: the
// notice goes, the window follows the processor again and a knob move
// reaches the instrument. While another instance holds the place, showing
// it again changes nothing.
TEST_F (ActiveInstance, AnEditorShownAgainTakesTheFreePlace)
{
    struct Case
    {
        const char* label;
        bool hideTheWindow;   // else the editor itself
    };

    for (auto c : { Case { "the host hides and shows its window", true }, Case { "the host hides and shows the editor", false } })
    {
        SCOPED_TRACE (c.label);
        OrvoPluginAudioProcessor::setActiveInstanceId (-1);
        auto a = std::make_unique<PluginAudioProcessor>();
        auto b = std::make_unique<PluginAudioProcessor>();
        Component hostWindow;
        hostWindow.setSize (880, 620);
        hostWindow.setVisible (true);

        std::unique_ptr<AudioProcessorEditor> editorA (a->createEditor());
        editorA->setVisible (true);
        std::unique_ptr<AudioProcessorEditor> editorB (b->createEditor());
        auto& shownB = dynamic_cast<PluginAudioProcessorEditor&> (*editorB);
        hostWindow.addAndMakeVisible (shownB);
        ASSERT_FALSE (b->instanceIsActive);
        ASSERT_NE (shownB.getWarningWindow(), nullptr);

        Component& hidden = c.hideTheWindow ? hostWindow : (Component&) shownB;
        const auto hideAndShow = [&]
        {
            hidden.setVisible (false);
            ASSERT_TRUE (PostedMessages::pumpUntilHandled());
            hidden.setVisible (true);
            ASSERT_TRUE (PostedMessages::pumpUntilHandled());
        };

        // The holder is still there: nothing changes.
        hideAndShow();
        EXPECT_FALSE (b->instanceIsActive);
        EXPECT_NE (shownB.getWarningWindow(), nullptr);
        const auto noticeBrightness = brightness (shownB);

        // The holder goes; the host shows the editor it kept.
        hidden.setVisible (false);
        editorA.reset();
        a.reset();
        ASSERT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), -1);
        hideAndShow();

        EXPECT_TRUE (b->instanceIsActive);
        EXPECT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), b->instanceId);
        EXPECT_EQ (shownB.getWarningWindow(), nullptr);
        EXPECT_TRUE (shownB.isTimerRunning (PluginAudioProcessorEditor::pollTimer));

        // The window paints the sound's controls, not the notice: a knob
        // moved on it reaches the instrument.
        Slider* knob = nullptr;

        for (auto* child : shownB.getMainPage()->getChildren())
            if ((knob = dynamic_cast<Slider*> (child)) != nullptr)
                break;

        ASSERT_NE (knob, nullptr);
        ports.takeSent();
        knob->setValue (knob->getValue() == knob->getMaximum() ? knob->getMinimum() : knob->getMaximum(), sendNotificationSync);
        std::vector<MidiMessage> sent;

        for (const auto end = Time::getMillisecondCounter() + 20000; sent.empty() && Time::getMillisecondCounter() < end;)
        {
            MessageManager::getInstance()->runDispatchLoopUntil (10);

            for (auto& m : ports.takeSent())
                sent.push_back (m);
        }

        EXPECT_FALSE (sent.empty()) << "a knob move on the editor shown again did not reach the instrument";
        EXPECT_GT (brightness (shownB), noticeBrightness + 0.05f) << "the editor shown again still paints the notice";

        hostWindow.removeChildComponent (&shownB);
        editorB.reset();
    }
}

// An instance that takes the instrument over from another (the holder of
// its plug-in removed, or the other variant's or another host's editor
// gone) sends it its own sound once, as the whole edit-buffer image, so the
// instrument sounds as the host shows; its values do not change. An
// instance with no sound of its own leaves the instrument's alone.
TEST_F (ActiveInstance, TheInstanceThatTakesOverSendsItsSoundOnce)
{
    // A sound of its own: a factory preset, saved by an instance as the
    // host would.
    MemoryBlock state;
    {
        PluginAudioProcessor source;
        const auto presets = DataPaths::getFactoryPresetsFolder (source.dataFolder).findChildFiles (File::findFiles, false);
        ASSERT_FALSE (presets.isEmpty());
        source.loadPreset (presets.getFirst(), false);
        state = stateOf (source);
    }

    MemoryBlock expected (state.getData(), (size_t) SysexReader::presetImageSize);
    DuloxSysex::writeEditBufferHeader (expected);

    // The active flag of a saved state.
    const auto withFlag = [&] (bool active)
    {
        auto copy = state;
        auto* flag = static_cast<char*> (copy.getData()) + SysexReader::presetImageSize + 8 + String ("<PLUGINSETTINGS pluginInstanceIsActive=\"").length();
        *flag = active ? '1' : '0';
        return copy;
    };

    const auto bytesOf = [] (const std::vector<MidiMessage>& messages)
    {
        MemoryBlock all;

        for (auto& m : messages)
            all.append (m.getRawData(), (size_t) m.getRawDataSize());

        return all;
    };

    enum class Holder { instanceOfThisPlugin, otherEditor };

    struct Case
    {
        const char* label;
        Holder holder;
        bool withEditor;     // the next holder's editor is open (not shown)
        bool withSound;      // the next holder has restored a state
    };

    const Case cases[] = {
        { "the holder of this plug-in is removed; the next one's editor is open, not shown", Holder::instanceOfThisPlugin, true, true },
        { "another editor had the instrument; the waiting instance has no editor",      Holder::otherEditor, false, true },
        { "another editor had the instrument; the waiting instance's editor is open",   Holder::otherEditor, true,  true },
        { "another editor had the instrument; the waiting instance has no sound",       Holder::otherEditor, false, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        OrvoPluginAudioProcessor::setActiveInstanceId (-1);
        std::unique_ptr<PluginAudioProcessor> holder;
        std::unique_ptr<AudioProcessorEditor> holderEditor, editor;
        // The other variant's module (or another host) holds the instrument.
        InstrumentClaim otherModule ("Dulox");
        const int otherEditor = 0;

        if (c.holder == Holder::instanceOfThisPlugin)
        {
            holder = std::make_unique<PluginAudioProcessor>();
            holderEditor.reset (holder->createEditor());
            holderEditor->setVisible (true);
            ASSERT_TRUE (holder->instanceIsActive);
        }
        else
        {
            ASSERT_TRUE (otherModule.take (&otherEditor));
        }

        auto next = std::make_unique<PluginAudioProcessor>();

        // Restored as inactive (the holder of its plug-in) or as active while
        // it waits for the instrument: it sends nothing yet.
        if (c.withSound)
        {
            const auto restored = withFlag (c.holder == Holder::otherEditor);
            next->setStateInformation (restored.getData(), (int) restored.getSize());
        }

        if (c.withEditor)
            editor.reset (next->createEditor());

        ASSERT_FALSE (next->instanceIsActive);
        ports.takeSent();

        std::vector<float> values;

        for (int i = 0; i < next->getNumParameters(); ++i)
            values.push_back (next->getParameters()[i]->getValue());

        if (c.holder == Holder::instanceOfThisPlugin)
        {
            holderEditor.reset();
            holder.reset();
            ASSERT_TRUE (MidiOutputSender::waitUntilAllSent (30000));
            ports.takeSent();   // the holder's farewell
        }
        else
        {
            otherModule.giveUp (&otherEditor);
        }

        // The instrument is looked at every second.
        for (const auto end = Time::getMillisecondCounter() + 20000; ! next->instanceIsActive && Time::getMillisecondCounter() < end;)
            MessageManager::getInstance()->runDispatchLoopUntil (20);

        ASSERT_TRUE (next->instanceIsActive) << "the instance never took the instrument over";

        // A controller sent now marks the end of what the take-over sent.
        next->sendMidiMessage (MidiMessage::controllerEvent (1, 3, 5));
        auto sent = ports.takeSent();
        ASSERT_FALSE (sent.empty());
        EXPECT_EQ (String::toHexString (sent.back().getRawData(), sent.back().getRawDataSize()), "b0 03 05");
        sent.pop_back();

        // The sound, once and whole; beside it only what an editor that
        // opens asks of the instrument, and channel-mode messages (all notes
        // off): no sound controller.
        int images = 0;

        for (auto& m : sent)
        {
            const MemoryBlock bytes (m.getRawData(), (size_t) m.getRawDataSize());
            const auto hex = String::toHexString (m.getRawData(), jmin (24, m.getRawDataSize()));

            if (bytes == expected)
                ++images;
            else
                EXPECT_TRUE ((m.isSysEx() && m.getRawDataSize() < SysexReader::presetImageSize)
                             || (m.isController() && m.getControllerNumber() >= 120)) << "also sent: " << hex;
        }

        EXPECT_EQ (images, c.withSound ? 1 : 0) << "what was sent: " << bytesOf (sent).getSize() << " bytes";

        for (int i = 0; i < next->getNumParameters(); ++i)
            EXPECT_EQ (next->getParameters()[i]->getValue(), values[(size_t) i]) << next->getParameterName (i);

        editor.reset();
        next.reset();
    }
}

//==============================================================================
// Within the one active place, the user reaches the instrument from the
// editor that shows whenever no editor of the instance holding it shows:
// hosts keep instances alive after their track is removed (for undo), with
// no destructor and at most a deactivation of their own, and keep editors
// hidden rather than deleting them. The instance that holds the place with
// no editor shown yields to the shown editor and sends nothing afterwards.
namespace
{
    // One track of a host: a processor, and the host's window around its
    // editor, which the host opens, closes, hides and shows.
    struct HostTrack
    {
        HostTrack()
        {
            window.setSize (880, 620);
            window.setVisible (true);
            processor = std::make_unique<PluginAudioProcessor>();
        }

        ~HostTrack()
        {
            closeEditor();
            processor.reset();
        }

        void openEditor()
        {
            editor.reset (processor->createEditor());
            window.addAndMakeVisible (*editor);
        }

        void closeEditor()
        {
            if (editor != nullptr)
                window.removeChildComponent (editor.get());

            editor.reset();
        }

        void hide()   { window.setVisible (false); }
        void show()   { window.setVisible (true); }

        PluginAudioProcessorEditor& view()   { return dynamic_cast<PluginAudioProcessorEditor&> (*editor); }

        // The notice that another editor has the instrument. The editor's
        // other notices (the library out of step with the instrument's bank,
        // a save under way) may come and go with what the instrument sends.
        bool showsNotice()
        {
            auto* notice = editor != nullptr ? view().getWarningWindow() : nullptr;
            return notice != nullptr && notice->warningType == WarningWindow::instanceDisabled;
        }

        Component window;
        std::unique_ptr<PluginAudioProcessor> processor;
        std::unique_ptr<AudioProcessorEditor> editor;
    };

    struct ActivePlaceOnTheInstrument : ::testing::Test
    {
        void SetUp() override
        {
            TestHome::wipeConfig();
            OrvoPluginAudioProcessor::setActiveInstanceId (-1);
            dulox = std::make_unique<SimulatedDulox>();
        }

        void TearDown() override
        {
            InstrumentClaim::setForNewInstances (nullptr);
        }

        static bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 30000)
        {
            for (const auto end = Time::getMillisecondCounter() + (uint32) timeoutMs; ! done();)
            {
                if (Time::getMillisecondCounter() > end)
                    return false;

                MessageManager::getInstance()->runDispatchLoopUntil (20);
            }

            return true;
        }

        bool instrumentReceived (const std::function<bool (const MidiMessage&)>& match) const
        {
            for (auto& m : dulox->received())
                if (match (m))
                    return true;

            return false;
        }

        // Cutoff turned on the editor's main page: true once the instrument
        // has received the whole turn, its two controllers (most significant
        // part, then least), so that nothing of it is still on its way.
        bool knobTurnReachesTheInstrument (PluginAudioProcessorEditor& editor)
        {
            Slider* cutoff = nullptr;

            for (auto* child : editor.getMainPage()->getChildren())
                if (child->getName() == "FilterCutoffFreq")
                    cutoff = dynamic_cast<Slider*> (child);

            if (cutoff == nullptr)
                return false;

            dulox->clearReceived();
            cutoff->setValue (cutoff->getValue() > 0.5 ? 0.25 : 0.75, sendNotificationSync);

            return pumpUntil ([&] { return instrumentReceived ([] (const MidiMessage& m) { return m.isControllerOfType (19); })
                                        && instrumentReceived ([] (const MidiMessage& m) { return m.isControllerOfType (51); }); });
        }

        // What the instance that gave up the place tries to send (host
        // automation, a message of its own, a request) never reaches the
        // instrument; the new holder's marker, sent after it, does.
        void expectSendsNothing (PluginAudioProcessor& yielded, PluginAudioProcessor& holder)
        {
            EXPECT_FALSE (yielded.instanceIsActive);
            EXPECT_FALSE (yielded.isMidiOutputOpen());
            dulox->clearReceived();

            const int resonance = yielded.parametersManager.getParameterIDFromName ("FilterResonance");
            yielded.setParameter (resonance, yielded.getParameter (resonance) > 0.5f ? 0.1f : 0.9f);
            yielded.sendMidiMessage (MidiMessage::controllerEvent (1, 9, 1));
            yielded.requestPanelSound();

            holder.sendMidiMessage (MidiMessage::controllerEvent (1, 9, 2));
            ASSERT_TRUE (pumpUntil ([&] { return instrumentReceived ([] (const MidiMessage& m) { return m.isControllerOfType (9) && m.getControllerValue() == 2; }); }))
                << "the holder's marker never reached the instrument";

            for (auto& m : dulox->received())
                EXPECT_TRUE (m.isControllerOfType (9) && m.getControllerValue() == 2)
                    << "the instance that yielded sent " << String::toHexString (m.getRawData(), jmin (8, m.getRawDataSize()));
        }

        std::unique_ptr<SimulatedDulox> dulox;
    };
}

// Tracks VI, VI: both editors opened, the first's closed, then the first
// track removed, the host keeping its instance (with no call at all, or
// with only its deactivation). The second's editor, left open, closed and
// opened again, or hidden and shown, takes the place.
TEST_F (ActivePlaceOnTheInstrument, AShownEditorTakesThePlaceFromAHolderWhoseEditorIsNotShown)
{
    enum class Second { staysOpen, closedAndOpenedAgain, hiddenAndShown };

    struct Case
    {
        const char* label;
        bool hostDeactivatesTheRemoved;
        Second second;
    };

    const Case cases[] = {
        { "removed with no call; the second editor stays open",               false, Second::staysOpen },
        { "removed with no call; the second editor closed and opened again",  false, Second::closedAndOpenedAgain },
        { "removed and deactivated; the second editor stays open",            true,  Second::staysOpen },
        { "removed and deactivated; the second editor hidden and shown",      true,  Second::hiddenAndShown },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        OrvoPluginAudioProcessor::setActiveInstanceId (-1);
        HostTrack first, second;
        first.processor->prepareToPlay (48000.0, 512);

        first.openEditor();
        second.openEditor();
        ASSERT_TRUE (first.processor->instanceIsActive);
        ASSERT_FALSE (second.processor->instanceIsActive);
        ASSERT_TRUE (second.showsNotice());

        first.closeEditor();

        if (c.hostDeactivatesTheRemoved)
            first.processor->releaseResources();

        if (c.second == Second::closedAndOpenedAgain)
        {
            second.closeEditor();
            second.openEditor();
        }
        else if (c.second == Second::hiddenAndShown)
        {
            second.hide();
            MessageManager::getInstance()->runDispatchLoopUntil (20);
            second.show();
        }

        EXPECT_TRUE (pumpUntil ([&] { return second.processor->instanceIsActive && ! second.showsNotice(); }))
            << "the shown editor kept the notice";
        EXPECT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), second.processor->instanceId);
        EXPECT_TRUE (knobTurnReachesTheInstrument (second.view())) << "a knob turned in the shown editor did not reach the instrument";
        expectSendsNothing (*first.processor, *second.processor);
    }
}

// Tracks VI, plain, VI: the third holds the place, the first's editor was
// opened (the notice) and hidden. The third track removed, the plain
// instance (the other variant's module, no editor) takes the instrument
// let go; the first's editor shown again takes it from there.
TEST_F (ActivePlaceOnTheInstrument, AShownEditorTakesTheInstrumentFromTheOtherVariantWithNoEditor)
{
    HostTrack first;

    InstrumentClaim otherVariant ("Dulox");
    InstrumentClaim::setForNewInstances (&otherVariant);
    auto plain = std::make_unique<PluginAudioProcessor>();
    InstrumentClaim::setForNewInstances (nullptr);

    auto third = std::make_unique<HostTrack>();
    ASSERT_TRUE (plain->isWaitingForInstrument());

    third->openEditor();
    first.openEditor();
    ASSERT_TRUE (third->processor->instanceIsActive);
    ASSERT_TRUE (first.showsNotice());
    first.hide();

    // The plain instance looks at the instrument first (the first track's
    // hidden editor would take the free place too).
    third.reset();
    plain->timerCallback (PluginAudioProcessor::instrumentTimer);
    ASSERT_TRUE (pumpUntil ([&] { return plain->instanceIsActive.load(); })) << "the plain instance never took the instrument let go";

    first.show();
    EXPECT_TRUE (pumpUntil ([&] { return first.processor->instanceIsActive && ! first.showsNotice(); }))
        << "the editor shown again kept the notice";
    EXPECT_TRUE (knobTurnReachesTheInstrument (first.view())) << "a knob turned in the shown editor did not reach the instrument";
    expectSendsNothing (*plain, *first.processor);
    EXPECT_TRUE (plain->isWaitingForInstrument());

    plain.reset();
}

//==============================================================================
// A project of two tracks, VI and plain (the plain variant's module stood in
// by a claim of its own), or two of one variant. The first track's editor
// steps to a sound; the second track never has one. The project is saved
// and opened again, its instances made and restored in either order. Only
// the first's state says it held the place; the instrument ends on the
// first's sound; the second never sends a sound, also not once it gets the
// instrument after the first has gone. A project saved by an earlier
// version says "active" in both states: it reopens the same way, except
// that where the plain instance was made first it keeps the instrument
// (it talks from its making) until the first's editor opens and takes it.
// A host that keeps its own copy of the values sets the second's after its
// state, from its own thread or handed over in a process call; of values
// the plug-in never told it, that copy holds their defaults. That gives the
// second no sound of its own either, and puts no controller on the wire:
// restored, an instance that never had a sound has the values it had then.
TEST_F (ActiveInstance, AReopenedProjectEndsOnTheSoundOfTheInstanceThatHeldThePlace)
{
    const auto flagOf = [] (const MemoryBlock& state)
    {
        const auto at = (size_t) SysexReader::presetImageSize + 8 + (size_t) String ("<PLUGINSETTINGS pluginInstanceIsActive=\"").length();
        return state.getSize() > at ? static_cast<const char*> (state.getData())[at] : '?';
    };

    const auto withFlag = [&] (MemoryBlock state, char flag)
    {
        const auto at = (size_t) SysexReader::presetImageSize + 8 + (size_t) String ("<PLUGINSETTINGS pluginInstanceIsActive=\"").length();
        static_cast<char*> (state.getData())[at] = flag;
        return state;
    };

    const auto editBufferWrite = [] (const MemoryBlock& state)
    {
        MemoryBlock image (state.getData(), (size_t) SysexReader::presetImageSize);
        DuloxSysex::writeEditBufferHeader (image);
        return image;
    };

    // The sound images among messages sent, oldest first, and the
    // controllers of parameters (not the channel mode messages).
    const auto imagesIn = [] (const std::vector<MidiMessage>& sent)
    {
        std::vector<MemoryBlock> images;

        for (auto& m : sent)
            if (m.isSysEx() && m.getRawDataSize() == SysexReader::presetImageSize)
                images.emplace_back (m.getRawData(), (size_t) m.getRawDataSize());

        return images;
    };

    const auto controllersIn = [] (const std::vector<MidiMessage>& sent)
    {
        StringArray controllers;

        for (auto& m : sent)
            if (m.isController() && m.getControllerNumber() < 120)
                controllers.add ("cc" + String (m.getControllerNumber()) + "=" + String (m.getControllerValue()));

        return controllers;
    };

    const auto imagesSent = [&] { return imagesIn (ports.takeSent()); };

    const auto settle = []
    {
        EXPECT_TRUE (PostedMessages::pumpUntilHandled());
        EXPECT_TRUE (MidiOutputSender::waitUntilAllSent (30000));
    };

    struct Case
    {
        bool secondIsPlain;        // else both are VI
        bool secondMadeFirst;
        bool secondRestoredFirst;
        bool savedByEarlierVersion;
        enum class HostsCopy { notSet, setFromItsThread, handedOverInAProcessCall } hostsCopy = HostsCopy::notSet;
    };

    std::vector<Case> cases;

    for (const bool plain : { true, false })
        for (const bool madeFirst : { false, true })
            for (const bool restoredFirst : { false, true })
            {
                for (const bool earlier : { false, true })
                    cases.push_back ({ plain, madeFirst, restoredFirst, earlier });

                for (const auto copy : { Case::HostsCopy::setFromItsThread, Case::HostsCopy::handedOverInAProcessCall })
                    cases.push_back ({ plain, madeFirst, restoredFirst, false, copy });
            }

    const auto presets = [this]
    {
        PluginAudioProcessor p;
        return DataPaths::getFactoryPresetsFolder (p.dataFolder).findChildFiles (File::findFiles, false);
    }();
    ASSERT_FALSE (presets.isEmpty());

    for (auto& c : cases)
    {
        SCOPED_TRACE (String (c.secondIsPlain ? "VI and plain" : "VI and VI") + (c.secondMadeFirst ? ", the second made first" : "")
                      + (c.secondRestoredFirst ? ", the second restored first" : "") + (c.savedByEarlierVersion ? ", saved by an earlier version" : "")
                      + (c.hostsCopy == Case::HostsCopy::setFromItsThread ? ", the host sets its copy of the second's values after its state"
                         : c.hostsCopy == Case::HostsCopy::handedOverInAProcessCall ? ", the host hands its copy of the second's values over in a process call" : ""));

        InstrumentClaim plainModule ("Dulox");

        const auto makeSecond = [&]
        {
            if (c.secondIsPlain)
                InstrumentClaim::setForNewInstances (&plainModule);

            auto p = std::make_unique<PluginAudioProcessor>();
            InstrumentClaim::setForNewInstances (nullptr);
            return p;
        };

        // The session as the user made it: the first's editor steps to a sound.
        MemoryBlock firstState, secondState;
        {
            OrvoPluginAudioProcessor::setActiveInstanceId (-1);
            auto first = std::make_unique<PluginAudioProcessor>();
            auto second = makeSecond();
            std::unique_ptr<AudioProcessorEditor> editor (first->createEditor());
            editor->setVisible (true);
            ASSERT_TRUE (first->instanceIsActive);
            first->loadPreset (presets.getFirst(), true);
            settle();

            firstState = stateOf (*first);
            secondState = stateOf (*second);
            EXPECT_EQ (flagOf (firstState), '1');
            EXPECT_EQ (flagOf (secondState), '0') << "the second's state says it held the place";

            editor.reset();
            second.reset();
            first.reset();
            settle();
            ports.takeSent();
        }

        if (c.savedByEarlierVersion)
        {
            firstState = withFlag (firstState, '1');
            secondState = withFlag (secondState, '1');
        }

        const auto firstSound = editBufferWrite (firstState);
        const auto secondSound = editBufferWrite (secondState);
        ASSERT_FALSE (firstSound == secondSound);

        // The project opened again.
        OrvoPluginAudioProcessor::setActiveInstanceId (-1);
        std::unique_ptr<PluginAudioProcessor> first, second;

        if (c.secondMadeFirst)
            second = makeSecond();

        first = std::make_unique<PluginAudioProcessor>();

        if (! c.secondMadeFirst)
            second = makeSecond();

        const auto restore = [] (PluginAudioProcessor& p, const MemoryBlock& state) { p.setStateInformation (state.getData(), (int) state.getSize()); };

        if (c.secondRestoredFirst)
            restore (*second, secondState);

        restore (*first, firstState);

        if (! c.secondRestoredFirst)
            restore (*second, secondState);

        // Restored, the second has the values it had when it was saved.
        StringArray offTheSaved;

        for (auto* parameter : second->getParameters())
            if (parameter->getValue() != parameter->getDefaultValue())
                offTheSaved.add (parameter->getName (64) + " " + String (parameter->getValue()) + " (saved " + String (parameter->getDefaultValue()) + ")");

        EXPECT_TRUE (offTheSaved.isEmpty()) << "restored, the second's values are not the ones it was saved with: " << offTheSaved.joinIntoString (", ");

        if (c.hostsCopy != Case::HostsCopy::notSet)
        {
            std::thread hostThread ([&]
            {
                const HostValueTells::ProcessCall call (c.hostsCopy == Case::HostsCopy::handedOverInAProcessCall ? HostValueTells::of (*second) : nullptr);

                for (auto* parameter : second->getParameters())
                    parameter->setValue (parameter->getDefaultValue());
            });
            hostThread.join();

            // The copy is what the second holds: it still has no sound.
            auto sound = second->copyPanelSound();
            sound.fillMemoryFromPreset();
            MemoryBlock image (sound.getImage());
            DuloxSysex::writeEditBufferHeader (image);
            EXPECT_TRUE (image == secondSound) << "the host's copy of the values moved the second off its state's image";
        }

        // The instrument is looked at every second.
        const bool firstNeedsItsEditor = c.savedByEarlierVersion && c.secondIsPlain && c.secondMadeFirst;
        std::unique_ptr<AudioProcessorEditor> editor;

        if (firstNeedsItsEditor)
        {
            editor.reset (first->createEditor());
            editor->setVisible (true);
        }

        for (const auto end = Time::getMillisecondCounter() + 20000; ! first->instanceIsActive && Time::getMillisecondCounter() < end;)
            MessageManager::getInstance()->runDispatchLoopUntil (20);

        EXPECT_TRUE (first->instanceIsActive) << "the first never got the instrument";
        settle();

        const auto sent = ports.takeSent();
        auto images = imagesIn (sent);

        // Nobody moved a value: the host's copy moves nothing on the instrument.
        EXPECT_TRUE (controllersIn (sent).isEmpty()) << "the instrument got controllers nobody moved: " << controllersIn (sent).joinIntoString (" ");

        for (auto& image : images)
            EXPECT_TRUE (image == firstSound) << "the second sent a sound, which it never had";

        ASSERT_FALSE (images.empty()) << "no sound reached the instrument";
        EXPECT_TRUE (images.back() == firstSound) << "the instrument does not end on the first's sound";

        // The first goes; the second, looking at the instrument, sends no sound.
        editor.reset();
        first.reset();
        settle();
        ports.takeSent();

        second->timerCallback (PluginAudioProcessor::instrumentTimer);
        settle();

        EXPECT_TRUE (imagesSent().empty()) << "the second sent a sound once the first had gone";

        second.reset();
        settle();
        ports.takeSent();
    }
}

//==============================================================================
// The saved flag says which instance held the place, for a reopened project
// to end on its sound; the same state may be a preset the user picks in the
// host, and then it never switches the instance off.
namespace
{
    struct SavedPlace : ActivePlaceOnTheInstrument
    {
        static MemoryBlock stateOf (PluginAudioProcessor& p)   { MemoryBlock m; p.getStateInformation (m); return m; }

        static void restore (PluginAudioProcessor& p, const MemoryBlock& state)   { p.setStateInformation (state.getData(), (int) state.getSize()); }

        static char flagOf (const MemoryBlock& state)
        {
            const auto at = (size_t) SysexReader::presetImageSize + 8 + (size_t) String ("<PLUGINSETTINGS pluginInstanceIsActive=\"").length();
            return state.getSize() > at ? static_cast<const char*> (state.getData())[at] : '?';
        }

        // What the instrument gets when the state's sound is sent to it.
        static MemoryBlock soundSentOf (const MemoryBlock& state)
        {
            MemoryBlock image (state.getData(), (size_t) SysexReader::presetImageSize);
            DuloxSysex::writeEditBufferHeader (image);
            return image;
        }

        // The sound images the instrument got, oldest first.
        std::vector<MemoryBlock> imagesReceived() const
        {
            std::vector<MemoryBlock> images;

            for (auto& m : dulox->received())
                if (m.isSysEx() && m.getRawDataSize() == SysexReader::presetImageSize)
                    images.emplace_back (m.getRawData(), (size_t) m.getRawDataSize());

            return images;
        }

        bool instrumentEndsOn (const MemoryBlock& sound) const
        {
            const auto images = imagesReceived();
            return ! images.empty() && images.back() == sound;
        }

        // The instance looks at the instrument (its one-second timer) and
        // what that posted and sent is done.
        static void lookAtTheInstrument (PluginAudioProcessor& p)
        {
            p.timerCallback (PluginAudioProcessor::instrumentTimer);
            ASSERT_TRUE (PostedMessages::pumpUntilHandled());
            ASSERT_TRUE (MidiOutputSender::waitUntilAllSent (30000));
        }

        static Array<File> factoryPresets()
        {
            PluginAudioProcessor p;
            auto files = DataPaths::getFactoryPresetsFolder (p.dataFolder).findChildFiles (File::findFiles, false);
            files.sort();
            return files;
        }

        // The host's automation of Cutoff, as its audio thread plays it:
        // handed over within a process call.
        static void automate (PluginAudioProcessor& p, float value)
        {
            auto* cutoff = p.getParameters()[p.parametersManager.getParameterIDFromName ("FilterCutoffFreq")];
            std::thread audio ([&]
            {
                const HostValueTells::ProcessCall call (HostValueTells::of (p));
                cutoff->setValue (value);
            });
            audio.join();
        }
    };
}

// Track 2's editor holds the place; track 1's editor, opened beside it,
// waits with a sound of its own, and the user saves a host preset of track
// 1 there (its state says it did not hold the place). Loaded later into
// track 1 once it holds the place, into an instance with no editor while
// the place is free, or into track 1 while track 2's editor still shows
// (then the sound goes once track 2's editor is hidden), the preset's sound
// reaches the instrument, the instance talks and its editor is uncovered.
// Track 1's editor may have held the place first and been closed the way
// a host that keeps editors closes one (hidden) before track 2's opened:
// the place it lost while hidden does not keep it covered once shown.
TEST_F (SavedPlace, APresetSavedWhileWaitingPutsItsSoundOnTheInstrument)
{
    enum class Into { theHolder, anInstanceWithNoEditor, anInstanceBehindAShownEditor };

    struct Case
    {
        const char* label;
        bool secondIsPlain;   // else both are VI
        Into into;
        bool firstHeldThePlaceBefore = false;
    };

    const Case cases[] = {
        { "VI, VI: loaded into track 1 once it holds the place",                     false, Into::theHolder },
        { "VI, plain: loaded into track 1 once it holds the place",                  true,  Into::theHolder },
        { "loaded into an instance with no editor, the place free",                  false, Into::anInstanceWithNoEditor },
        { "VI, VI: loaded while track 2's editor shows, which is hidden afterwards",   false, Into::anInstanceBehindAShownEditor },
        { "VI, plain: loaded while track 2's editor shows, which is hidden afterwards", true, Into::anInstanceBehindAShownEditor },
        { "VI, VI: track 1's editor held the place and was hidden before track 2's opened", false, Into::theHolder, true },
        { "VI, plain: track 1's editor held the place and was hidden before track 2's opened", true, Into::theHolder, true },
        { "VI, VI: track 1's editor held the place first; loaded while track 2's shows", false, Into::anInstanceBehindAShownEditor, true },
    };

    const auto presets = factoryPresets();
    ASSERT_GE (presets.size(), 2);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        OrvoPluginAudioProcessor::setActiveInstanceId (-1);
        InstrumentClaim plainModule ("Dulox");

        if (c.secondIsPlain)
            InstrumentClaim::setForNewInstances (&plainModule);

        auto second = std::make_unique<HostTrack>();
        InstrumentClaim::setForNewInstances (nullptr);
        auto first = std::make_unique<HostTrack>();

        if (c.firstHeldThePlaceBefore)
        {
            first->openEditor();
            ASSERT_TRUE (pumpUntil ([&] { return first->processor->instanceIsActive && ! first->showsNotice(); }));
            first->hide();
            second->openEditor();
            ASSERT_TRUE (pumpUntil ([&] { return second->processor->instanceIsActive && ! first->processor->instanceIsActive; }));
            first->show();
        }
        else
        {
            second->openEditor();
            first->openEditor();
        }

        ASSERT_TRUE (second->processor->instanceIsActive);
        // The notice follows the hand-over through the message loop.
        ASSERT_TRUE (pumpUntil ([&] { return first->showsNotice(); }));

        first->processor->loadPreset (presets[0], false);
        const auto preset = stateOf (*first->processor);
        ASSERT_EQ (flagOf (preset), '0');
        const auto presetSound = soundSentOf (preset);

        PluginAudioProcessor* target = first->processor.get();
        std::unique_ptr<PluginAudioProcessor> alone;

        if (c.into == Into::theHolder)
        {
            // Track 2's editor hidden, track 1's takes the place; the user
            // goes to another sound.
            second->hide();
            ASSERT_TRUE (pumpUntil ([&] { return first->processor->instanceIsActive && ! first->showsNotice(); }));
            first->processor->loadPreset (presets[1], true);
            ASSERT_TRUE (knobTurnReachesTheInstrument (first->view()));
        }
        else if (c.into == Into::anInstanceWithNoEditor)
        {
            first.reset();
            second.reset();
            OrvoPluginAudioProcessor::setActiveInstanceId (-1);
            alone = std::make_unique<PluginAudioProcessor>();
            target = alone.get();
        }

        dulox->clearReceived();
        restore (*target, preset);

        if (c.into == Into::anInstanceBehindAShownEditor)
        {
            // Track 2's editor shows and keeps the instrument.
            lookAtTheInstrument (*target);
            lookAtTheInstrument (*second->processor);
            EXPECT_FALSE (instrumentEndsOn (presetSound)) << "the preset's sound went over the shown editor's";
            EXPECT_TRUE (first->showsNotice());
            second->hide();
        }

        EXPECT_TRUE (pumpUntil ([&] { return instrumentEndsOn (presetSound); })) << "the preset's sound never reached the instrument";
        EXPECT_TRUE (target->instanceIsActive) << "the preset switched the instance off";

        if (c.into != Into::anInstanceWithNoEditor)
        {
            EXPECT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), target->instanceId);
            EXPECT_TRUE (pumpUntil ([&] { return ! first->showsNotice(); })) << "track 1's editor is covered though no other editor shows";
            EXPECT_TRUE (knobTurnReachesTheInstrument (first->view())) << "a knob turned in track 1's editor did not reach the instrument";
        }

        first.reset();
        second.reset();
        alone.reset();
    }
}

// A project of two tracks, each with a sound: track 1 held the place when
// it was saved, track 2 did not (VI and VI, or VI and plain, made in either
// order; no editor opened, or both, track 2's left hidden and track 1's
// closed, or both left shown). Reopened, the instrument ends on track 1's
// sound; the host's automation may move track 2's Cutoff while it waits.
// Track 2 may also be new, never given a state, with only the host's
// automation setting its values as it waits beside the holder. Track 1
// removed (its instance deleted), track 2 takes the place within a look or
// two at the instrument, whether its editor shows or not, and the
// instrument gets track 2's sound whole, the automated value in it; the
// automation played after that reaches the instrument after the sound, so
// its last value is the one the instrument keeps.
// One run per sound of track 2's: each has a dozen cases, and the three
// together outlast a test's time-out on a busy machine under the slower
// sanitizers.
namespace
{
    enum class TrackTwoSound { restored, restoredThenAutomated, noStateButAutomated };

    struct WhenTheHoldersTrackIsRemoved : SavedPlace, testing::WithParamInterface<TrackTwoSound> {};
}

TEST_P (WhenTheHoldersTrackIsRemoved, TheOtherTakesThePlace)
{
    enum class Editor { none, hidden, shownBesideTheHolders };
    using Sound = TrackTwoSound;

    struct Case
    {
        bool secondIsPlain;
        bool secondMadeFirst;   // and restored first
        Editor editor;
        Sound sound;
    };

    std::vector<Case> cases;

    const auto sound = GetParam();

    for (const bool plain : { false, true })
        for (const bool madeFirst : { false, true })
            for (const auto editor : { Editor::none, Editor::hidden, Editor::shownBesideTheHolders })
            {
                // A new instance of the holder's module with no editor talks
                // beside the holder from its start: it waits for nothing and
                // takes nothing over.
                if (sound == Sound::noStateButAutomated && ! plain && editor == Editor::none)
                    continue;

                cases.push_back ({ plain, madeFirst, editor, sound });
            }

    // What the instrument gets when the instance's sound is sent to it.
    const auto soundSentBy = [] (PluginAudioProcessor& p)
    {
        auto sound = p.copyPanelSound();
        sound.fillMemoryFromPreset();
        MemoryBlock image (sound.getImage());
        DuloxSysex::writeEditBufferHeader (image);
        return image;
    };

    // The last Cutoff value the instrument got (its most significant
    // controller), and whether a sound came after it.
    const auto lastCutoff = [this]
    {
        int value = -1;
        bool soundAfter = false;

        for (auto& m : dulox->received())
        {
            if (m.isControllerOfType (19))
                value = m.getControllerValue(), soundAfter = false;
            else if (m.isSysEx() && m.getRawDataSize() == SysexReader::presetImageSize)
                soundAfter = true;
        }

        return std::make_pair (value, soundAfter);
    };

    const auto presets = factoryPresets();
    ASSERT_GE (presets.size(), 2);

    for (auto& c : cases)
    {
        SCOPED_TRACE (String (c.secondIsPlain ? "VI and plain" : "VI and VI") + (c.secondMadeFirst ? ", track 2 made and restored first" : "")
                      + (c.editor == Editor::none ? ", track 2 with no editor"
                                                  : c.editor == Editor::hidden ? ", track 2's editor hidden" : ", both editors shown")
                      + (c.sound == Sound::restored ? "" : c.sound == Sound::restoredThenAutomated ? ", track 2 automated while it waits"
                                                                                                  : ", track 2 never given a state, automated while it waits"));
        InstrumentClaim plainModule ("Dulox");

        const auto makeSecond = [&]
        {
            if (c.secondIsPlain)
                InstrumentClaim::setForNewInstances (&plainModule);

            auto track = std::make_unique<HostTrack>();
            InstrumentClaim::setForNewInstances (nullptr);
            return track;
        };

        // The project as saved: track 1's editor took the place, track 2's
        // waited beside it; each had a sound.
        MemoryBlock firstState, secondState;
        {
            OrvoPluginAudioProcessor::setActiveInstanceId (-1);
            auto first = std::make_unique<HostTrack>();
            auto second = makeSecond();
            first->openEditor();
            second->openEditor();
            ASSERT_TRUE (first->processor->instanceIsActive);
            first->processor->loadPreset (presets[0], false);
            second->processor->loadPreset (presets[1], false);
            firstState = stateOf (*first->processor);
            secondState = stateOf (*second->processor);
            ASSERT_EQ (flagOf (firstState), '1');
            ASSERT_EQ (flagOf (secondState), '0');
        }

        const auto firstSound = soundSentOf (firstState), secondSound = soundSentOf (secondState);
        ASSERT_FALSE (firstSound == secondSound);

        // Reopened.
        OrvoPluginAudioProcessor::setActiveInstanceId (-1);
        dulox->clearReceived();
        std::unique_ptr<HostTrack> first, second;

        if (c.secondMadeFirst)
        {
            second = makeSecond();
            first = std::make_unique<HostTrack>();
            if (c.sound != Sound::noStateButAutomated)
                restore (*second->processor, secondState);

            restore (*first->processor, firstState);
        }
        else
        {
            first = std::make_unique<HostTrack>();
            second = makeSecond();
            restore (*first->processor, firstState);

            if (c.sound != Sound::noStateButAutomated)
                restore (*second->processor, secondState);
        }

        EXPECT_TRUE (pumpUntil ([&] { return first->processor->instanceIsActive && instrumentEndsOn (firstSound); }))
            << "the reopened project does not end on the sound of the track that held the place";

        // Then the user opens the editors: track 2's beside track 1's, so it
        // does not take the place; hidden, it is left open once track 1's
        // closes.
        if (c.editor != Editor::none)
        {
            first->openEditor();
            second->openEditor();
        }

        if (c.editor == Editor::hidden)
        {
            second->hide();
            first->closeEditor();
        }

        if (c.editor == Editor::shownBesideTheHolders)
            EXPECT_TRUE (second->showsNotice() && instrumentEndsOn (firstSound));

        // The host plays track 2's automation while it waits.
        if (c.sound != Sound::restored)
        {
            automate (*second->processor, 0.2137f);
            ASSERT_TRUE (MidiOutputSender::waitUntilAllSent (30000));
            EXPECT_TRUE (instrumentEndsOn (firstSound));
        }

        const auto expected = soundSentBy (*second->processor);

        if (c.sound == Sound::restored)
            ASSERT_TRUE (expected == secondSound);
        else
            ASSERT_FALSE (expected == secondSound || expected == firstSound);

        // Track 1 removed.
        dulox->clearReceived();
        first.reset();

        EXPECT_TRUE (pumpUntil ([&] { return second->processor->instanceIsActive && instrumentEndsOn (expected); }, 20000))
            << "track 2 never took the place with its sound";

        if (c.editor != Editor::none)
        {
            second->show();
            EXPECT_TRUE (pumpUntil ([&] { return ! second->showsNotice(); })) << "track 2's editor kept the notice";
            EXPECT_TRUE (knobTurnReachesTheInstrument (second->view())) << "a knob turned in track 2's editor did not reach the instrument";
        }

        // The automation goes on after the sound, and its last value stays.
        const auto last = OrvoConverters::getMSBFrom14bitsInt (OrvoConverters::convertFloatTo14bitsInt (0.7919f));
        automate (*second->processor, 0.7919f);
        EXPECT_TRUE (pumpUntil ([&] { return lastCutoff().first == last; })) << "the automation played after the sound did not reach the instrument";
        ASSERT_TRUE (PostedMessages::pumpUntilHandled());
        ASSERT_TRUE (MidiOutputSender::waitUntilAllSent (30000));
        EXPECT_EQ (lastCutoff(), std::make_pair (last, false)) << "the instrument did not end on the automation's last value";

        second.reset();
    }
}

INSTANTIATE_TEST_SUITE_P (SavedPlace, WhenTheHoldersTrackIsRemoved,
                          testing::Values (TrackTwoSound::restored, TrackTwoSound::restoredThenAutomated, TrackTwoSound::noStateButAutomated),
                          [] (const testing::TestParamInfo<TrackTwoSound>& info)
                          {
                              return info.param == TrackTwoSound::restored              ? "Restored"
                                   : info.param == TrackTwoSound::restoredThenAutomated ? "RestoredThenAutomated"
                                                                                        : "NoStateButAutomated";
                          });

// A track added since the project opened, never given a state, whose
// automation handed a value over as it waited beside the holder (a stopped
// transport at the playhead is enough): VI and VI, or VI and plain. The
// user hides track 1's editor and opens track 2's, or shows track 2's beside
// it and then hides track 1's. Track 2's editor takes the place from a
// holder still there and, as the editor of an instance with no sound of its
// own, asks the instrument for its edit buffer: no whole sound goes over
// the instrument's, and track 2 shows the instrument's sound.
TEST_F (SavedPlace, AnEditorHandedThePlaceForATrackWithNoSoundReadsTheInstrument)
{
    struct Case
    {
        const char* label;
        bool secondIsPlain;
        bool secondShownFirst;
    };

    const Case cases[] = {
        { "VI, VI: track 1's editor hidden, then track 2's opened",                    false, false },
        { "VI, plain: track 1's editor hidden, then track 2's opened",                 true,  false },
        { "VI, VI: track 2's editor shown beside track 1's, which is hidden then",     false, true },
        { "VI, plain: track 2's editor shown beside track 1's, which is hidden then",  true,  true },
    };

    const auto presets = factoryPresets();
    ASSERT_GE (presets.size(), 1);
    const auto editBufferRequest = DuloxSysex::requestEditBuffer();

    const auto sameSound = [] (const SysexReader& a, const SysexReader& b)
    {
        for (int i = 0; i < SysexReader::numPresetWords; ++i)
            if (i != SysexReader::checksumWord && a.preset[(size_t) i] != b.preset[(size_t) i])
                return false;

        return true;
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        OrvoPluginAudioProcessor::setActiveInstanceId (-1);
        InstrumentClaim plainModule ("Dulox");
        dulox->setEditBuffer (SysexReader (presets[0]));

        // Track 1's editor took the place and read the instrument.
        auto first = std::make_unique<HostTrack>();
        first->openEditor();
        ASSERT_TRUE (pumpUntil ([&] { return sameSound (first->processor->copyPanelSound(), dulox->editBuffer()); }));

        // Track 2 added; the host plays its Cutoff automation.
        if (c.secondIsPlain)
            InstrumentClaim::setForNewInstances (&plainModule);

        auto second = std::make_unique<HostTrack>();
        InstrumentClaim::setForNewInstances (nullptr);
        automate (*second->processor, 0.2137f);
        ASSERT_TRUE (MidiOutputSender::waitUntilAllSent (30000));
        ASSERT_TRUE (dulox->waitUntilIdle());
        dulox->clearReceived();

        if (c.secondShownFirst)
        {
            second->openEditor();
            EXPECT_TRUE (second->showsNotice());
            first->hide();
        }
        else
        {
            first->hide();
            second->openEditor();
        }

        EXPECT_TRUE (pumpUntil ([&] { return second->processor->instanceIsActive && ! second->showsNotice(); }))
            << "track 2's editor never took the place";
        EXPECT_TRUE (pumpUntil ([&] { return sameSound (second->processor->copyPanelSound(), dulox->editBuffer()); }))
            << "track 2 does not show the instrument's sound";
        ASSERT_TRUE (MidiOutputSender::waitUntilAllSent (30000));
        ASSERT_TRUE (dulox->waitUntilIdle());

        EXPECT_TRUE (instrumentReceived ([&] (const MidiMessage& m) { return MemoryBlock (m.getRawData(), (size_t) m.getRawDataSize()) == editBufferRequest; }))
            << "track 2's editor did not ask the instrument for its edit buffer";
        EXPECT_EQ (imagesReceived().size(), (size_t) 0) << "a whole sound went over the instrument's";
        EXPECT_TRUE (knobTurnReachesTheInstrument (second->view())) << "a knob turned in track 2's editor did not reach the instrument";

        second.reset();
        first.reset();
    }
}

// Tracks VI, VI and plain, the plain instance talking with no editor while
// both VI instances wait for the instrument (none of their editors shows).
// The user opens track 1's editor: the plain instance yields the instrument
// to it. Track 2's instance, which has no editor, looks at the instrument
// first: it leaves the instrument to the editor that wants it, and track
// 1's editor takes it at its own look. (Through the port-handler program,
// which serves one instance, an instance that took it first would hold the
// program's pipe and leave the shown editor with none.)
TEST_F (ActivePlaceOnTheInstrument, AnInstrumentYieldedToAShownEditorIsNotTakenByAnInstanceWithNoEditorShown)
{
    InstrumentClaim plainModule ("Dulox");
    InstrumentClaim::setForNewInstances (&plainModule);
    auto plain = std::make_unique<PluginAudioProcessor>();
    InstrumentClaim::setForNewInstances (nullptr);
    ASSERT_TRUE (plain->instanceIsActive);

    HostTrack first, second;
    ASSERT_TRUE (first.processor->isWaitingForInstrument());
    ASSERT_TRUE (second.processor->isWaitingForInstrument());

    first.openEditor();
    ASSERT_TRUE (first.showsNotice());

    plain->timerCallback (PluginAudioProcessor::instrumentTimer);
    ASSERT_TRUE (plain->isWaitingForInstrument()) << "the plain instance did not yield to the shown editor";

    second.processor->timerCallback (PluginAudioProcessor::instrumentTimer);
    EXPECT_TRUE (second.processor->isWaitingForInstrument() && ! second.processor->instanceIsActive)
        << "the instance with no editor took the instrument yielded to track 1's editor";

    first.processor->timerCallback (PluginAudioProcessor::instrumentTimer);
    EXPECT_TRUE (pumpUntil ([&] { return first.processor->instanceIsActive && ! first.showsNotice(); }))
        << "track 1's editor never took the instrument";
    EXPECT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), first.processor->instanceId);
    EXPECT_TRUE (knobTurnReachesTheInstrument (first.view())) << "a knob turned in track 1's editor did not reach the instrument";

    first.closeEditor();
    plain.reset();
}

// A new project of three tracks, VI, VI and plain, none with a state yet.
// While it loads, the host makes each track's instance and a view of it,
// which it throws away unshown (it only looks whether the plug-in has an
// editor): each such editor may take the place and ask the instrument for
// its sound. Then the user opens track 1's editor: it asks the instrument
// again, sends no sound over the instrument's, and its knob reaches the
// instrument; the other instances, one of which waited for the instrument
// with no editor, stay quiet beside it. Track 2's editor opened beside it,
// track 1's closed and track 1 removed (the host keeps its instance), track
// 2's editor closed and opened again: the same holds for it.
TEST_F (SavedPlace, EditorsOpenedAfterTheHostsThrowawayViewsReadTheInstrument)
{
    const auto presets = factoryPresets();
    ASSERT_GE (presets.size(), 2);
    const auto editBufferRequest = DuloxSysex::requestEditBuffer();
    dulox->setEditBuffer (SysexReader (presets[1]));

    const auto sameSound = [] (const SysexReader& a, const SysexReader& b)
    {
        for (int i = 0; i < SysexReader::numPresetWords; ++i)
            if (i != SysexReader::checksumWord && a.preset[(size_t) i] != b.preset[(size_t) i])
                return false;

        return true;
    };

    const auto throwAwayAView = [] (HostTrack& track)
    {
        std::unique_ptr<AudioProcessorEditor> view (track.processor->createEditor());
    };

    const auto editBufferRequests = [&]
    {
        int n = 0;

        for (auto& m : dulox->received())
            n += MemoryBlock (m.getRawData(), (size_t) m.getRawDataSize()) == editBufferRequest ? 1 : 0;

        return n;
    };

    // The editor read the instrument: it asked, got the instrument's sound,
    // sent none, and its knob reaches the instrument.
    const auto expectReadsTheInstrument = [&] (HostTrack& track)
    {
        EXPECT_TRUE (pumpUntil ([&] { return track.processor->instanceIsActive && ! track.showsNotice(); }))
            << "the editor never took the place";
        EXPECT_TRUE (pumpUntil ([&] { return sameSound (track.processor->copyPanelSound(), dulox->editBuffer()); }))
            << "the editor does not show the instrument's sound";
        ASSERT_TRUE (MidiOutputSender::waitUntilAllSent (30000));
        ASSERT_TRUE (dulox->waitUntilIdle());
        EXPECT_GE (editBufferRequests(), 1) << "the editor did not ask the instrument for its edit buffer";
        EXPECT_EQ (imagesReceived().size(), (size_t) 0) << "a whole sound went over the instrument's";
        EXPECT_TRUE (knobTurnReachesTheInstrument (track.view())) << "a knob turned in the editor did not reach the instrument";
    };

    // The instances with no editor shown look at the instrument again
    // (the waiting ones among them find it held by their module): it stays
    // the holder's, the others send nothing, and the holder's knob still
    // reaches it.
    const auto expectOnlyTheHolderTalks = [&] (HostTrack& holder, HostTrack& other, HostTrack& otherVariant)
    {
        for (int look = 0; look < 2; ++look)
            for (auto* track : { &other, &otherVariant, &holder })
                lookAtTheInstrument (*track->processor);

        EXPECT_TRUE (holder.processor->instanceIsActive && ! holder.showsNotice());
        EXPECT_EQ (imagesReceived().size(), (size_t) 0) << "a whole sound went over the instrument's";
        expectSendsNothing (*other.processor, *holder.processor);
        expectSendsNothing (*otherVariant.processor, *holder.processor);
        EXPECT_TRUE (knobTurnReachesTheInstrument (holder.view())) << "a knob turned in the holder's editor did not reach the instrument";
    };

    InstrumentClaim plainModule ("Dulox");

    auto first = std::make_unique<HostTrack>();
    throwAwayAView (*first);
    auto second = std::make_unique<HostTrack>();
    throwAwayAView (*second);
    InstrumentClaim::setForNewInstances (&plainModule);
    auto plain = std::make_unique<HostTrack>();
    InstrumentClaim::setForNewInstances (nullptr);
    throwAwayAView (*plain);

    // The project loaded; the instances look at the instrument a few times
    // and what they asked for is answered.
    for (int look = 0; look < 3; ++look)
        for (auto* track : { first.get(), second.get(), plain.get() })
            lookAtTheInstrument (*track->processor);

    ASSERT_TRUE (dulox->waitUntilIdle());
    ASSERT_TRUE (PostedMessages::pumpUntilHandled());
    dulox->clearReceived();

    {
        SCOPED_TRACE ("track 1's editor opened");
        first->openEditor();
        expectReadsTheInstrument (*first);
        expectOnlyTheHolderTalks (*first, *second, *plain);
    }

    // Track 2's editor shown beside track 1's takes the place once track
    // 1's is closed; then the user closes it too.
    second->openEditor();
    EXPECT_TRUE (second->showsNotice());
    first->closeEditor();

    for (auto* track : { first.get(), second.get(), plain.get() })
        lookAtTheInstrument (*track->processor);

    pumpUntil ([&] { return second->processor->instanceIsActive.load(); }, 3000);
    ASSERT_TRUE (MidiOutputSender::waitUntilAllSent (30000));
    ASSERT_TRUE (dulox->waitUntilIdle());
    second->closeEditor();
    dulox->clearReceived();

    {
        SCOPED_TRACE ("track 1 removed, track 2's editor opened again");
        second->openEditor();
        expectReadsTheInstrument (*second);
        expectOnlyTheHolderTalks (*second, *first, *plain);
    }

    plain.reset();
    second.reset();
    first.reset();
}

// A project of two tracks, VI and plain (the plain variant's module stood in
// by a claim of its own), opened again in a host that, as it loads each
// track, makes the instance, makes a view of it only to learn whether the
// plug-in has an editor and throws it away at once, then restores the
// state. The framework's view puts the editor, made visible, into a
// component of its own that is in no window yet: for a moment the editor
// counts as shown, then no longer. The VI's state says it held the place;
// the plain's, saved beside it, has a sound of its own. Made in either
// order, each looks at the instrument a few times afterwards (the two
// modules look each on its own thread, whenever their timers fire): the
// editor thrown away is no editor shown to the user, so the holder is not
// made to yield to it. The instrument ends on the holder's sound, sent
// once; with the VI made first, nothing else is sent (the plain instance
// made first talks from its making, alone, until the holder takes over).
TEST_F (SavedPlace, AViewThrownAwayWhileTheProjectLoadsTakesNothingFromTheHolder)
{
    const auto presets = factoryPresets();
    ASSERT_GE (presets.size(), 2);

    InstrumentClaim plainModule ("Dulox");

    const auto make = [&] (bool plain)
    {
        if (plain)
            InstrumentClaim::setForNewInstances (&plainModule);

        auto p = std::make_unique<PluginAudioProcessor>();
        InstrumentClaim::setForNewInstances (nullptr);
        return p;
    };

    const auto throwAwayAView = [] (PluginAudioProcessor& p)
    {
        Component view;
        std::unique_ptr<AudioProcessorEditor> editor (p.createEditor());
        view.addAndMakeVisible (*editor);
        editor.reset();
    };

    const auto settle = [this]
    {
        ASSERT_TRUE (PostedMessages::pumpUntilHandled());
        ASSERT_TRUE (MidiOutputSender::waitUntilAllSent (30000));
        ASSERT_TRUE (dulox->waitUntilIdle());
    };

    // The session as it was saved: the VI's editor stepped to a sound, the
    // plain instance, beside it, loaded one of its own.
    MemoryBlock viState, plainState;
    {
        OrvoPluginAudioProcessor::setActiveInstanceId (-1);
        HostTrack vi;
        auto plain = make (true);
        vi.openEditor();
        ASSERT_TRUE (vi.processor->instanceIsActive);
        vi.processor->loadPreset (presets[0], true);
        plain->loadPreset (presets[1], false);
        viState = stateOf (*vi.processor);
        plainState = stateOf (*plain);
        vi.closeEditor();
    }

    ASSERT_EQ (flagOf (viState), '1');
    ASSERT_EQ (flagOf (plainState), '0');
    const auto holdersSound = soundSentOf (viState);
    ASSERT_FALSE (holdersSound == soundSentOf (plainState));

    for (const bool plainMadeFirst : { false, true })
    {
        SCOPED_TRACE (plainMadeFirst ? "the plain track made first" : "the VI track made first");
        OrvoPluginAudioProcessor::setActiveInstanceId (-1);
        settle();
        dulox->clearReceived();

        std::unique_ptr<PluginAudioProcessor> vi, plain;

        const auto load = [&] (std::unique_ptr<PluginAudioProcessor>& p, bool isPlain, const MemoryBlock& state)
        {
            p = make (isPlain);
            throwAwayAView (*p);
            restore (*p, state);
        };

        if (plainMadeFirst)
            load (plain, true, plainState);

        load (vi, false, viState);

        if (! plainMadeFirst)
            load (plain, true, plainState);

        for (int look = 0; look < 3; ++look)
            for (auto* p : { vi.get(), plain.get() })
                lookAtTheInstrument (*p);

        settle();

        EXPECT_TRUE (vi->instanceIsActive) << "the holder does not talk to the instrument";
        EXPECT_TRUE (plain->isWaitingForInstrument() && ! plain->instanceIsActive) << "the plain instance has the instrument";

        const auto images = imagesReceived();
        EXPECT_EQ (std::count (images.begin(), images.end(), holdersSound), 1) << "the holder's sound was not sent once";
        EXPECT_TRUE (instrumentEndsOn (holdersSound)) << "the instrument does not end on the holder's sound";

        if (! plainMadeFirst)
            EXPECT_EQ (images.size(), (size_t) 1) << "a sound other than the holder's was sent";

        plain.reset();
        vi.reset();
    }
}
