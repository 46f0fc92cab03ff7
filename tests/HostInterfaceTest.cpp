#include <gtest/gtest.h>
#include "ProcessorFixture.h"
#include "DuloxSysex.h"
#include <thread>

using namespace juce;

using HostInterface = ProcessorFixture;

TEST_F (HostInterface, Answers)
{
    auto& p = *processor;
    EXPECT_EQ (p.getName(), "Dulox Editor");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 1);
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_EQ (p.getInputChannelName (0), "1");
    EXPECT_EQ (p.getOutputChannelName (3), "4");
    EXPECT_FALSE (p.silenceInProducesSilenceOut());
    EXPECT_EQ (p.getNumParameters(), 46);
    EXPECT_EQ (p.getParameterName (16), "FilterCutoffFreq");
}

TEST_F (HostInterface, HostMidiPassesUntouchedWithoutEcho)
{
    AudioBuffer<float> audio (2, 64);
    MidiBuffer midi;
    midi.addEvent (MidiMessage::noteOn (1, 60, (uint8) 100), 0);
    midi.addEvent (MidiMessage::programChange (1, 5), 10);

    processor->processBlock (audio, midi);
    EXPECT_EQ (midi.getNumEvents(), 2);
    EXPECT_TRUE (ports.takeSent().empty());
    pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (processor->currentSlot, -1);
}

TEST_F (HostInterface, EchoMovesHostMidiToTheInstrumentsChannel)
{
    processor->preferences->setValue ("EchoMIDIFromHost", true);
    processor->preferences->setValue ("MIDI_CH_IN", 3);

    AudioBuffer<float> audio (2, 64);
    MidiBuffer midi;
    const uint8 sysexBytes[] = { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };
    midi.addEvent (MidiMessage::noteOn (1, 60, (uint8) 100), 0);
    midi.addEvent (MidiMessage (sysexBytes, (int) sizeof (sysexBytes)), 5);
    midi.addEvent (MidiMessage::programChange (2, 5), 10);

    processor->processBlock (audio, midi);
    EXPECT_EQ (midi.getNumEvents(), 3);   // the host's buffer is left as it came

    auto sent = ports.takeSent();
    ASSERT_EQ (sent.size(), 3u);
    EXPECT_TRUE (sent[0].isNoteOn());
    EXPECT_EQ (sent[0].getChannel(), 4);
    EXPECT_EQ (MemoryBlock (sent[1].getRawData(), (size_t) sent[1].getRawDataSize()), MemoryBlock (sysexBytes, sizeof (sysexBytes)));
    EXPECT_TRUE (sent[2].isProgramChange());
    EXPECT_EQ (sent[2].getChannel(), 4);

    // The program change is also followed, on the message thread: the slot
    // becomes current and its preset is asked for.
    EXPECT_EQ (processor->currentSlot, -1);
    pumpUntil ([&] { return processor->currentSlot == 5; });
    EXPECT_EQ (processor->currentSlot, 5);
    sent = ports.takeSent();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].getRawData()[4], 0x04);
    EXPECT_EQ (sent[0].getRawData()[5], 0x05);
}

TEST_F (HostInterface, ClearsOnlyOutputChannelsWithoutInput)
{
    AudioBuffer<float> audio (2, 16);
    MidiBuffer midi;

    for (auto [inputs, outputs, expectCleared] : { std::tuple { 2, 2, false }, std::tuple { 0, 2, true } })
    {
        AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (inputs == 0 ? AudioChannelSet::disabled() : AudioChannelSet::stereo());
        layout.outputBuses.add (outputs == 0 ? AudioChannelSet::disabled() : AudioChannelSet::stereo());

        if (! processor->setBusesLayout (layout))
            GTEST_SKIP() << "layout not accepted";

        for (int ch = 0; ch < 2; ++ch)
            audio.getWritePointer (ch)[3] = 0.5f;

        processor->processBlock (audio, midi);
        EXPECT_EQ (audio.getSample (0, 3) == 0.0f, expectCleared) << inputs << " inputs";
        EXPECT_EQ (audio.getSample (1, 3) == 0.0f, expectCleared) << inputs << " inputs";
    }
}

TEST_F (HostInterface, CubaseCheckIsStampedOncePer20Seconds)
{
    EXPECT_TRUE (processor->hasEditor());
    const auto first = processor->preferences->getValue ("CubaseCheckerWarningTime");
    EXPECT_TRUE (first.isNotEmpty());

    Thread::sleep (5);
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_EQ (processor->preferences->getValue ("CubaseCheckerWarningTime"), first);
}

TEST_F (HostInterface, DevicePollReopensTheSavedPortsWhenBothListsChange)
{
    processor->timerCallback (PluginAudioProcessor::devicePollTimer);
    EXPECT_EQ (ports.state->openedInputs.size(), 1);   // nothing changed: no reopening

    // Only an output appears: nothing happens.
    ports.setPorts ({ "Orvo Dulox" }, { "Orvo Dulox", "Other Out" });
    processor->timerCallback (PluginAudioProcessor::devicePollTimer);
    EXPECT_EQ (ports.state->openedInputs.size(), 1);

    // An interface adds an input and an output: rescan, reopen, ask for the sound.
    ports.setPorts ({ "Other In", "Orvo Dulox" }, { "Orvo Dulox", "Other Out", "Third" });
    processor->timerCallback (PluginAudioProcessor::devicePollTimer);
    EXPECT_EQ (ports.state->openedInputs, StringArray ({ "Orvo Dulox", "Orvo Dulox" }));
    EXPECT_EQ (ports.state->openedInputIndexes.getLast(), 1);
    EXPECT_TRUE (processor->isMidiInputOpen());
    EXPECT_TRUE (processor->isMidiOutputOpen());

    const auto sent = ports.takeSent();
    ASSERT_FALSE (sent.empty());
    EXPECT_EQ (sent.back().getRawData()[4], 0x03);   // edit-buffer request

    // In a plug-in scanner the poll does nothing.
    HostInfo::setOverride (HostInfo::Host::other, String ("/x/vst2xscanner"));
    ports.setPorts ({}, {});
    processor->timerCallback (PluginAudioProcessor::devicePollTimer);
    EXPECT_TRUE (processor->isMidiInputOpen());
}

// A re-plug that leaves both counts as they were: the poll must still notice
// that the open device is gone, even when it came back under the same
// identifier (the usual case: a card gets its number back, and its clients
// with it), and opening a port by name must reach the device listed under
// that name, never the one that stood at that place in an older listing.
TEST_F (HostInterface, DevicePollNoticesAReplugThatKeepsTheCounts)
{
    struct Case
    {
        const char* label;
        std::function<void (FakeMidiPorts&)> replug;
        bool instrumentListed;
    };

    const Case cases[] = {
        { "unplugged and plugged in again, same identifier", [] (FakeMidiPorts& p) { p.replug ("Orvo Dulox"); }, true },
        { "unplugged and plugged in again, another identifier", [] (FakeMidiPorts& p) { p.replug ("Orvo Dulox", false); }, true },
        { "plugged in again behind the keyboard",
          [] (FakeMidiPorts& p)
          {
              p.setPorts ({ "Keyboard" }, { "Keyboard" });
              p.setPorts ({ "Keyboard", "Orvo Dulox" }, { "Keyboard", "Orvo Dulox" });
          },
          true },
        { "gone, another device in its place", [] (FakeMidiPorts& p) { p.setPorts ({ "Keyboard", "Other" }, { "Keyboard", "Other" }); }, false },
    };

    const auto knob = MidiMessage::controllerEvent (1, 74, 64);
    MemoryBlock slotWrite (381, true);
    static_cast<uint8*> (slotWrite.getData())[380] = 0xF7;
    DuloxSysex::writeSlotHeader (slotWrite, 9);

    const auto reachedTheInstrument = [&]
    {
        bool knobArrived = false, slotWriteArrived = false;

        for (auto& m : ports.takeSent())
        {
            const MemoryBlock bytes (m.getRawData(), (size_t) m.getRawDataSize());
            knobArrived = knobArrived || bytes == MemoryBlock (knob.getRawData(), (size_t) knob.getRawDataSize());
            slotWriteArrived = slotWriteArrived || bytes == slotWrite;
        }

        EXPECT_EQ (knobArrived, slotWriteArrived);
        return knobArrived && slotWriteArrived;
    };

    struct Heard final : ProcessorListener
    {
        void instrumentMessageArrived (const MidiMessage& m) override { if (m.isController()) ++count; }
        std::atomic<int> count { 0 };
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        processor.reset();
        ports.setPorts ({}, {});
        ports.setPorts ({ "Orvo Dulox", "Keyboard" }, { "Orvo Dulox", "Keyboard" });
        processor = std::make_unique<PluginAudioProcessor>();
        ASSERT_EQ (processor->currentMidiOutputName, "Orvo Dulox");
        const auto listedBefore = ports.state->outputs;
        const int opensBefore = ports.state->openedOutputs.size();

        Heard heard;
        processor->addProcessorListener (&heard);

        c.replug (ports);
        ports.takeSent();
        processor->timerCallback (PluginAudioProcessor::devicePollTimer);

        // Noticed: reopened when the instrument is back, closed when it is not.
        EXPECT_EQ (processor->isMidiInputOpen(), c.instrumentListed);
        EXPECT_EQ (processor->isMidiOutputOpen(), c.instrumentListed);

        if (c.instrumentListed)
        {
            EXPECT_EQ (ports.state->openedOutputs.size(), opensBefore + 1);
            EXPECT_EQ (ports.state->openedInputs.strings.getLast(), "Orvo Dulox");
            EXPECT_EQ (ports.state->openedOutputs.strings.getLast(), "Orvo Dulox");
        }

        // A knob move and a slot write reach the instrument, and what it
        // sends is heard.
        ports.takeSent();
        processor->sendMidiMessage (knob);
        processor->sendSysex (slotWrite);
        EXPECT_EQ (reachedTheInstrument(), c.instrumentListed);
        EXPECT_EQ (ports.state->sentToDeadPorts, 0);

        EXPECT_EQ (ports.sendFromDevice ("Orvo Dulox", MidiMessage::controllerEvent (1, 74, 10)), c.instrumentListed);
        EXPECT_EQ (heard.count.load(), c.instrumentListed ? 1 : 0);
        processor->removeProcessorListener (&heard);

        // The user picks the instrument on the setup page.
        const int inputsOpened = ports.state->openedInputs.size();
        const int outputsOpened = ports.state->openedOutputs.size();
        EXPECT_EQ (processor->openMidiIn ("Orvo Dulox"), c.instrumentListed);
        EXPECT_EQ (processor->openMidiOut ("Orvo Dulox"), c.instrumentListed);

        if (c.instrumentListed)
        {
            EXPECT_EQ (ports.state->openedInputs.strings.getLast(), "Orvo Dulox");
            EXPECT_EQ (ports.state->openedOutputs.strings.getLast(), "Orvo Dulox");
        }
        else
        {
            EXPECT_EQ (ports.state->openedInputs.size(), inputsOpened);
            EXPECT_EQ (ports.state->openedOutputs.size(), outputsOpened);
        }

        ports.state->sentToDeadPorts = 0;
    }
}

// The fake's devices follow the kernel's numbering and its rule on
// connections, which the test above relies on.
TEST (FakeMidiPortsRule, AReplugDropsTheConnectionsAndKeepsTheNumber)
{
    FakeMidiPorts ports;
    ports.setPorts ({ "Orvo Dulox", "Keyboard" }, { "Keyboard", "Orvo Dulox" });
    EXPECT_EQ (ports.state->inputs[0].identifier, "16-0");
    EXPECT_EQ (ports.state->inputs[1].identifier, "20-0");
    EXPECT_EQ (ports.state->outputs[1].identifier, "16-0");   // one client, an input and an output port

    auto backend = MidiPortBackend::create();
    auto output = backend->openOutputDevice ("16-0");
    ASSERT_NE (output, nullptr);

    ports.replug ("Orvo Dulox");
    EXPECT_EQ (ports.state->outputs[1].identifier, "16-0");
    output->sendMessageNow (MidiMessage::controllerEvent (1, 7, 1));
    EXPECT_EQ (ports.state->sentToDeadPorts, 1);
    EXPECT_TRUE (ports.takeSent().empty());

    // A card unplugged frees its number for the next one plugged in.
    ports.setPorts ({ "Keyboard" }, { "Keyboard" });
    ports.setPorts ({ "Keyboard", "Other" }, { "Keyboard", "Other" });
    EXPECT_EQ (ports.state->inputs[1].identifier, "16-0");
    EXPECT_EQ (ports.state->inputs[1].name, "Other");
}

TEST_F (HostInterface, StereoAudioPassesThroughByDefault)
{
    ASSERT_EQ (processor->getBusCount (true), 1);
    ASSERT_EQ (processor->getBusCount (false), 1);
    EXPECT_TRUE (processor->getBus (true, 0)->isEnabled());
    EXPECT_TRUE (processor->getBus (false, 0)->isEnabled());
    EXPECT_EQ (processor->getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 2);

    AudioBuffer<float> audio (2, 32);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 32; ++i)
            audio.setSample (ch, i, (float) (ch + 1) * (float) i / 64.0f);

    const AudioBuffer<float> before (audio);
    MidiBuffer midi;
    processor->processBlock (audio, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ (audio.getSample (ch, i), before.getSample (ch, i)) << ch << "/" << i;
}

// The audio thread never waits for the preferences file: its lock is held
// for whole file writes.
TEST_F (HostInterface, AudioThreadTakesNoPreferencesLock)
{
    processor->preferences->setValue ("EchoMIDIFromHost", true);
    processor->preferences->setValue ("MIDI_CH_IN", 2);

    WaitableEvent locked, audioDone;
    std::atomic<bool> audioFinishedWhileLocked { false };

    std::thread writer ([&]
    {
        const ScopedLock sl (processor->preferences->getLock());
        locked.signal();
        audioFinishedWhileLocked = audioDone.wait (5000);
    });

    locked.wait (5000);

    AudioBuffer<float> audio (2, 64);
    MidiBuffer midi;
    midi.addEvent (MidiMessage::noteOn (1, 60, (uint8) 100), 0);
    processor->processBlock (audio, midi);
    processor->setParameter (16, 0.25f);    // a VST3 host automates on the audio thread
    audioDone.signal();
    writer.join();

    EXPECT_TRUE (audioFinishedWhileLocked);

    const auto sent = ports.takeSent();
    ASSERT_EQ (sent.size(), 3u);
    EXPECT_EQ (sent[0].getChannel(), 3);
    EXPECT_EQ (sent[1].getChannel(), 3);

    // A change of the preferences reaches the audio thread at once.
    processor->preferences->setValue ("EchoMIDIFromHost", false);
    processor->processBlock (audio, midi);
    EXPECT_TRUE (ports.takeSent().empty());
}
