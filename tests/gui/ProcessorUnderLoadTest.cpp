// The processor while other threads talk to it: editors opened and closed
// during slot dumps, knobs turned on screen and on the instrument at once,
// files written while sounds load.
#include "EditorFixture.h"
#include "MidiLed.h"
#include "OrvoAutomationTimers.h"

#include <atomic>
#include <thread>

using namespace juce;

namespace
{
    bool isLit (MidiLed& led)
    {
        for (auto* child : led.getChildren())
            if (auto* button = dynamic_cast<Button*> (child))
                return button->getToggleState();

        return false;
    }

    // A slot dump of the instrument: a preset image with command 05.
    MidiMessage slotDump (int slot, const String& name)
    {
        SysexReader preset;
        preset.setPresetName (name);
        preset.preset[34] = (uint16) (slot * 100);
        preset.fillMemoryFromPreset();
        auto image = preset.getImage();
        auto* b = static_cast<uint8*> (image.getData());
        b[3] = 0x05;
        b[5] = (uint8) slot;
        return MidiMessage (image.getData(), (int) image.getSize());
    }

    // Runs body on a thread of its own until stopped.
    struct BackgroundLoop
    {
        explicit BackgroundLoop (std::function<void (int)> body)
            : thread ([this, body]
              {
                  for (int i = 0; ! stop; ++i, ++rounds)
                      body (i);
              })
        {
        }

        ~BackgroundLoop() { finish(); }

        void finish()
        {
            stop = true;

            if (thread.joinable())
                thread.join();
        }

        std::atomic<bool> stop { false };
        std::atomic<int> rounds { 0 };
        std::thread thread;
    };
}

using ProcessorUnderLoad = EditorFixture;

TEST_F (ProcessorUnderLoad, EditorsComeAndGoWhileSlotDumpsAndProgramChangesArrive)
{
    std::vector<MidiMessage> dumps;

    for (int slot = 1; slot <= 4; ++slot)
        dumps.push_back (slotDump (slot, "Slot " + String (slot)));

    const int cutoff = index ("FilterCutoffFreq");

    BackgroundLoop midiThread ([&] (int i)
    {
        processor->handleIncomingMidiMessage (nullptr, dumps[(size_t) (i % 4)]);

        if (i % 3 == 0)
            processor->handleIncomingMidiMessage (nullptr, MidiMessage::programChange (1, i % 4 + 1));

        if (i % 16 == 0)
            ports.takeSent();

        // About the pace of an instrument sending its slots one by one.
        Thread::sleep (4);
    });

    BackgroundLoop hostThread ([&] (int i)
    {
        processor->setParameter (cutoff, (float) (i % 100) / 100.0f);
        Thread::sleep (1);
    });

    int litSeen = 0;

    // A slower build (ThreadSanitizer's takes more than 12 minutes for the
    // 300 rounds) may bound the run by time instead, in seconds, after a
    // first few rounds. Without one it stops after five minutes: an
    // idle machine does the 300 rounds in one or two, a busy one took over
    // fifteen (at load 50) and still does many rounds in five.
    const auto secondsAllowed = SystemStats::getEnvironmentVariable ("DULOX_LOAD_TEST_SECONDS", "300").getIntValue();
    const auto began = Time::getMillisecondCounter();
    int round = 0;

    for (; round < 300; ++round)
    {
        if (secondsAllowed > 0 && round >= 20 && Time::getMillisecondCounter() - began > (uint32) secondsAllowed * 1000u)
            break;

        // Every other editor opens on the library page, the others on the
        // main page, whose lamps the other threads flash.
        processor->preferences->setValue ("currentPanel", round % 2 == 0 ? "Librarian" : "Editor");
        openEditor();
        GuiTestHelpers::pump (1);

        if (round % 2 != 0)
            litSeen += isLit (*editor->getMainPage()->incomingLed) || isLit (*editor->getMainPage()->outgoingLed) ? 1 : 0;

        editor.reset();
    }

    midiThread.finish();
    hostThread.finish();
    std::cout << "[ note ] " << round << " editors opened and closed" << std::endl;

    EXPECT_GT (midiThread.rounds.load(), 0);
    EXPECT_GT (hostThread.rounds.load(), 0);
    EXPECT_GT (litSeen, 0) << "the lamps of the page on show were flashed from the other threads";

    // What the editors left posted delivers nothing, and the processor goes
    // on storing dumps.
    GuiTestHelpers::pump (100);
    processor->handleIncomingMidiMessage (nullptr, slotDump (9, "After"));
    EXPECT_EQ (SysexReader (processor->hardwareBankFolder.getChildFile ("009.syx")).getPresetName(), "After");
}

TEST_F (ProcessorUnderLoad, HostAutomationReachesTheInstrumentAfterKnobsTurnOnScreenAndOnTheInstrument)
{
    processor->preferences->setValue ("currentPanel", "Editor");
    openEditor();
    GuiTestHelpers::pump (50);

    const int cutoff = index ("FilterCutoffFreq");
    const int resonance = index ("FilterResonance");
    ASSERT_GE (resonance, 0);
    auto* knob = find<Slider> (editor->getMainPage(), "FilterResonance");
    ASSERT_NE (knob, nullptr);

    const auto cutoffController = processor->parametersManager.getProperty (cutoff, "MidiCCMSB").toString().getIntValue();
    const auto resonanceController = processor->parametersManager.getProperty (resonance, "MidiCCMSB").toString().getIntValue();

    // Each round ends in a state the two threads left behind; the probe that
    // left the sending off did so in one run of three, so the state is
    // checked after each of several rounds.
    for (int attempt = 0; attempt < 12; ++attempt)
    {
        {
            BackgroundLoop instrument ([&] (int i)
            {
                processor->handleIncomingMidiMessage (nullptr, MidiMessage::controllerEvent (1, cutoffController, i % 128));
            });

            for (int move = 0; move < 3000 / 4; ++move)
                knob->setValue (move % 2 == 0 ? knob->getMinimum() : knob->getMaximum(), sendNotificationSync);
        }

        ports.takeSent();
        host.take();

        // A host automation change of another parameter: it must go out.
        const float value = attempt % 2 == 0 ? 0.25f : 0.75f;
        processor->setParameter (resonance, value);

        bool sent = false;

        for (const auto& m : ports.takeSent())
            sent = sent || (m.isController() && m.getControllerNumber() == resonanceController);

        ASSERT_TRUE (sent) << "round " << attempt << ": host automation no longer reaches the instrument";
    }

    // The host's gesture for the instrument's knob ends on its own.
    EXPECT_TRUE (GuiTestHelpers::pumpUntil ([&] { return ! processor->automationTimers->isGestureOpen (cutoff); }));
}

TEST_F (ProcessorUnderLoad, FilesWrittenWhileSoundsLoadHoldOneWholeSound)
{
    openEditor();
    auto& library = *editor->getLibrarianPage();

    // Two sounds that differ in every parameter word, with the same name.
    const auto& params = processor->parametersManager;
    std::vector<int> words;

    for (int i = 0; i < params.getNumParameters(); ++i)
    {
        const auto id = params.getProperty (i, "StructureID").toString();

        if (id.isNotEmpty() && params.getProperty (i, "ID").toString() == String (i))
            words.push_back (id.getIntValue());
    }

    auto makeSound = [&] (float hostValue)
    {
        for (int i = 0; i < params.getNumParameters(); ++i)
            processor->setParameter (i, hostValue);

        SysexReader sound (*processor->panelSound);
        sound.setPresetName ("Probe");
        return sound;
    };

    const auto low = makeSound (0.0f);
    const auto high = makeSound (1.0f);
    ports.takeSent();

    std::vector<int> differing;

    for (auto w : words)
        if (isPositiveAndBelow (w, SysexReader::numPresetWords) && low.preset[(size_t) w] != high.preset[(size_t) w])
            differing.push_back (w);

    ASSERT_GT (differing.size(), 20u);

    const auto file = processor->userPresetsFolder.getChildFile ("probe.syx");
    ASSERT_TRUE (SysexReader (low).writePresetToFile (file));
    library.currentPresetFile = file;

    BackgroundLoop loader ([&] (int i)
    {
        processor->loadPreset (i % 2 == 0 ? low : high, false);
    });

    int mixed = 0, written = 0;
    auto& nameLabel = *editor->getPresetSelector()->label;

    for (int i = 0; i < 400; ++i)
    {
        // A rename in the header writes the sound into the loaded file.
        nameLabel.setText ("Probe " + String (i), sendNotificationSync);

        const SysexReader onDisk (file);
        int fromLow = 0, fromHigh = 0;

        for (auto w : differing)
        {
            fromLow += onDisk.preset[(size_t) w] == low.preset[(size_t) w] ? 1 : 0;
            fromHigh += onDisk.preset[(size_t) w] == high.preset[(size_t) w] ? 1 : 0;
        }

        ++written;
        mixed += fromLow > 0 && fromHigh > 0 ? 1 : 0;
    }

    loader.finish();
    ports.takeSent();

    EXPECT_GT (loader.rounds.load(), 0);
    EXPECT_EQ (mixed, 0) << mixed << " of " << written << " files hold parts of both sounds";
}
