// The processor talking to the simulated instrument over the port seam.
#include <gtest/gtest.h>
#include "PluginProcessor.h"
#include "OrvoAutomationTimers.h"
#include "SimulatedDulox.h"
#include "MidiOutputSender.h"
#include "PostedMessages.h"
#include "TestHome.h"

using namespace juce;

namespace
{
    struct GestureLog : AudioProcessorListener
    {
        void audioProcessorParameterChanged (AudioProcessor*, int index, float) override  { add ('v', index); }
        void audioProcessorChanged (AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (AudioProcessor*, int index) override { add ('b', index); }
        void audioProcessorParameterChangeGestureEnd (AudioProcessor*, int index) override   { add ('e', index); }

        void add (char kind, int index)
        {
            const ScopedLock sl (lock);
            events.push_back ({ kind, index, Time::getMillisecondCounter() });
        }

        struct Event { char kind; int index; uint32 time; };
        std::vector<Event> copy() const { const ScopedLock sl (lock); return events; }

        CriticalSection lock;
        std::vector<Event> events;
    };

    struct InstrumentConversation : ::testing::Test
    {
        void SetUp() override
        {
            TestHome::wipeConfig();
            HostInfo::setOverride ({}, {});
            OrvoPluginAudioProcessor::setActiveInstanceId (-1);
            processor = std::make_unique<PluginAudioProcessor>();
            ASSERT_TRUE (processor->isMidiInputOpen());
            ASSERT_TRUE (processor->isMidiOutputOpen());
            dulox.clearReceived();
        }

        void TearDown() override { processor.reset(); HostInfo::setOverride ({}, {}); }

        bool pumpUntil (std::function<bool()> done, int timeoutMs = 5000)
        {
            const auto deadline = Time::getMillisecondCounter() + (uint32) timeoutMs;

            while (! done())
            {
                if (Time::getMillisecondCounter() > deadline)
                    return false;

                MessageManager::getInstance()->runDispatchLoopUntil (5);
            }

            return true;
        }

        // What the instrument sent was taken (the processor takes it on the
        // instrument's thread), what the processor sent in turn reached the
        // instrument and was answered, and the messages posted meanwhile were
        // handled: all the processor would do about it is done.
        ::testing::AssertionResult conversationSettled()
        {
            for (int round = 0; round < 2; ++round)
                if (! dulox.waitUntilIdle() || ! MidiOutputSender::waitUntilAllSent (30000) || ! PostedMessages::pumpUntilHandled())
                    return ::testing::AssertionFailure() << "the conversation did not settle";

            return ::testing::AssertionSuccess();
        }

        int index (const char* name) { return processor->parametersManager.getParameterIDFromName (name); }
        int structureId (const char* name) { return processor->parametersManager.getProperty (index (name), "StructureID").toString().getIntValue(); }

        SimulatedDulox dulox;
        std::unique_ptr<PluginAudioProcessor> processor;
    };
}

TEST_F (InstrumentConversation, HostAutomationReachesTheInstrumentsEditBuffer)
{
    const struct { const char* name; float host; int word; } cases[] = {
        { "FilterCutoffFreq", 0.5f,         8191 },
        { "VCO2Frequency",    0.75f,        12287 },
        { "Glide",            1.0f,         1 },
        { "VCO1Waveform",     1.0f,         1 },
        { "TriggerMode",      1.0f,         2 },
        { "LfoShape",         0.4f,         2 },
        { "BendDownAmount",   5.0f / 7.0f,  5 },
        { "LFOClockDivider",  13.0f / 20.0f, 13 },
        { "VcaEgHold",        1.0f,         16383 },
    };

    size_t expectedMessages = 0;

    for (auto& c : cases)
    {
        processor->setParameter (index (c.name), c.host);
        expectedMessages += processor->parametersManager.getProperty (index (c.name), "MidiCCLSB").toString().isNotEmpty() ? 2 : 1;
        ASSERT_TRUE (dulox.waitForReceived (expectedMessages)) << c.name;

        EXPECT_EQ (dulox.editBuffer().preset[(size_t) structureId (c.name)], c.word) << c.name;
        EXPECT_EQ (processor->panelSound->preset[(size_t) structureId (c.name)], c.word) << c.name;
    }
}

TEST_F (InstrumentConversation, KnobTurnBecomesOneGestureWithoutAnEcho)
{
    GestureLog log;
    processor->addListener (&log);
    const int cutoff = index ("FilterCutoffFreq");

    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE (dulox.turnKnob ("FilterCutoffFreq", 3000 + 2000 * i));
        pumpUntil ([] { return false; }, 60);
    }

    const auto lastTurn = Time::getMillisecondCounter();
    ASSERT_TRUE (pumpUntil ([&] { auto e = log.copy(); return ! e.empty() && e.back().kind == 'e'; }, 5000));
    processor->removeListener (&log);

    const auto events = log.copy();
    EXPECT_EQ (std::count_if (events.begin(), events.end(), [] (auto& e) { return e.kind == 'b'; }), 1);
    EXPECT_EQ (std::count_if (events.begin(), events.end(), [] (auto& e) { return e.kind == 'e'; }), 1);
    EXPECT_EQ (events.front().kind, 'b');
    EXPECT_GE (std::count_if (events.begin(), events.end(), [] (auto& e) { return e.kind == 'v'; }), 5);
    EXPECT_GE ((int) (events.back().time - lastTurn), 600);

    for (auto& e : events)
        EXPECT_EQ (e.index, cutoff);

    // The last turn put 11000 in the instrument; the host sees its MSB: 85/127.
    EXPECT_FLOAT_EQ (processor->getParameter (cutoff), (11000 / 128) / 127.0f);

    // Nothing went back to the instrument.
    EXPECT_TRUE (dulox.received().empty());
}

TEST_F (InstrumentConversation, ProgramChangeFetchesAndKeepsTheSlot)
{
    dulox.sendProgramChange (12);
    const auto slotFile = processor->hardwareBankFolder.getChildFile ("012.syx");
    ASSERT_TRUE (pumpUntil ([&] { const ScopedLock sl (processor->panelSoundLock); return slotFile.existsAsFile() && processor->panelSound->getPresetName() == "Slot 012"; }));

    EXPECT_EQ (processor->currentSlot, 12);
    EXPECT_EQ (SysexReader (slotFile).preset, dulox.slot (12).preset);
    EXPECT_TRUE (processor->uiNeedsRefresh);
}

TEST_F (InstrumentConversation, GlobalsReplyFillsThePreferences)
{
    dulox.setGlobal (3, 2);    // KNOB_MODE: Relative
    dulox.setGlobal (5, 9);    // MIDI_CH_IN: channel 10
    dulox.setGlobal (23, 2); dulox.setGlobal (24, 7); dulox.setGlobal (25, 1);
    processor->requestGlobal();

    // The reply is taken in on the MIDI thread, one value after the other:
    // the version comes just before the connected flag.
    ASSERT_TRUE (pumpUntil ([&] { return processor->preferences->getValue ("FirmwareVersion") == "2.7.1"
                                         && processor->preferences->getBoolValue ("HardwareIsConnected"); }));
    EXPECT_EQ (processor->preferences->getIntValue ("KNOB_MODE"), 2);
    EXPECT_EQ (processor->preferences->getIntValue ("MIDI_CH_IN"), 9);
    EXPECT_TRUE (processor->preferences->getBoolValue ("HardwareIsConnected"));
}

TEST_F (InstrumentConversation, EditBufferAndBankDumps)
{
    auto sound = SimulatedDulox::makePreset ("Dulox Sound", 4);
    sound.preset[(size_t) structureId ("FilterCutoffFreq")] = 1234;
    dulox.setEditBuffer (sound);

    // A load runs whole under the image's lock: once the name shows, every
    // parameter has followed.
    processor->requestPanelSound();
    ASSERT_TRUE (pumpUntil ([&] { const ScopedLock sl (processor->panelSoundLock); return processor->panelSound->getPresetName() == "Dulox Sound"; }));
    EXPECT_FLOAT_EQ (processor->getParameter (index ("FilterCutoffFreq")), (float) (1234.0 / 16383.0));

    // A bank dump arrives in pieces; the processor counts the bytes so far.
    processor->requestAllPresets();
    ASSERT_TRUE (pumpUntil ([&] { return processor->sysexBytesSoFar >= 40000; }));
    EXPECT_LT (processor->sysexBytesSoFar.load(), SimulatedDulox::bankDumpSize);
}

TEST_F (InstrumentConversation, LoadingAPresetSendsNothing)
{
    auto preset = SimulatedDulox::makePreset ("Quiet Load");
    preset.preset[(size_t) structureId ("FilterCutoffFreq")] = 16383;
    preset.preset[(size_t) structureId ("Glide")] = 1;
    preset.fillMemoryFromPreset();

    processor->loadPreset (preset, false);
    EXPECT_EQ (processor->getParameter (index ("FilterCutoffFreq")), 1.0f);
    EXPECT_EQ (processor->getParameter (index ("Glide")), 1.0f);

    processor->requestGlobal();   // a marker: once it is seen, nothing came before it
    ASSERT_TRUE (dulox.waitForReceived (1));
    EXPECT_EQ (dulox.received().size(), 1u);
    EXPECT_EQ (dulox.received()[0].getRawData()[3], 0x06);
}

TEST_F (InstrumentConversation, RestoredStateReachesTheInstrument)
{
    const int cutoffWord = structureId ("FilterCutoffFreq");
    processor->setParameter (index ("FilterCutoffFreq"), 4095.0f / 16383.0f);
    processor->panelSound->setPresetName ("Project Sound");
    MemoryBlock state;
    processor->getStateInformation (state);
    processor.reset();

    dulox.clearReceived();
    PluginAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());

    ASSERT_TRUE (pumpUntil ([&] { return dulox.editBuffer().getPresetName() == "Project Sound"; }));
    EXPECT_EQ (dulox.editBuffer().preset[(size_t) cutoffWord], 4095);
}

TEST_F (InstrumentConversation, InactiveInstanceIgnoresTheInstrument)
{
    processor->instanceIsActive = false;
    dulox.turnKnob ("FilterCutoffFreq", 16383);
    dulox.sendProgramChange (3);
    ASSERT_TRUE (conversationSettled());

    EXPECT_EQ (processor->getParameter (index ("FilterCutoffFreq")), 0.0f);
    EXPECT_EQ (processor->currentSlot, -1);
    EXPECT_TRUE (dulox.received().empty());
}

TEST_F (InstrumentConversation, MisbehavingInstrument)
{
    // Silent: nothing arrives and nothing changes.
    dulox.setFault (SimulatedDulox::Fault::silent);
    processor->requestGlobal();
    ASSERT_TRUE (conversationSettled());
    EXPECT_FALSE (processor->preferences->containsKey ("FirmwareVersion"));

    // Short replies: the globals reply is reported as invalid, a cut preset
    // dump is not taken.
    dulox.setFault (SimulatedDulox::Fault::shortReplies);
    processor->requestGlobal();
    ASSERT_TRUE (pumpUntil ([&] { return processor->preferences->getValue ("FirmwareVersion").startsWith ("Invalid sysex: "); }));

    const auto before = processor->panelSound->preset;
    processor->requestPanelSound();
    ASSERT_TRUE (conversationSettled());
    EXPECT_EQ (processor->panelSound->preset, before);

    // A wrong checksum is not trusted: the kept file carries a correct one.
    dulox.setFault (SimulatedDulox::Fault::wrongChecksum);
    processor->requestPreset (7);
    const auto slotFile = processor->hardwareBankFolder.getChildFile ("007.syx");
    ASSERT_TRUE (pumpUntil ([&] { return slotFile.existsAsFile(); }));
    uint32 sum = 0;
    for (auto w : SysexReader (slotFile).preset) sum += w;
    EXPECT_EQ (sum & 0xFFFF, 0u);

    // Late: the answer still lands.
    dulox.setFault (SimulatedDulox::Fault::late, 400);
    processor->requestPreset (9);
    ASSERT_TRUE (pumpUntil ([&] { return processor->hardwareBankFolder.getChildFile ("009.syx").existsAsFile(); }));
}

// The instrument may speak the moment its port opens, while the processor is
// still being built (the factory presets are unpacked after that): nothing
// reaches the dispatcher before the processor is whole, and nothing is lost.
// An instrument that sends faster than the processor takes its messages
// does not keep the processor from being built: what came before is handed
// over, and what comes meanwhile follows it.
TEST (InstrumentAtStartUp, DumpsArrivingWhileTheProcessorIsBuiltWaitAndAreLoaded)
{
    // Far more sounds than arrive before the held ones are handed over, even
    // on a busy machine; the stream ends by itself after them.
    constexpr int streamLength = 20000;

    for (const bool backToBack : { false, true })
    {
        SCOPED_TRACE (backToBack ? "back to back" : "once a millisecond");
        TestHome::wipeConfig();
        HostInfo::setOverride ({}, {});
        OrvoPluginAudioProcessor::setActiveInstanceId (-1);

        SimulatedDulox dulox;
        dulox.streamDumpsOnInputStart (backToBack, streamLength);

        auto processor = std::make_unique<PluginAudioProcessor>();
        ASSERT_TRUE (processor->isMidiInputOpen());

        // The first sound reached the input as it started, during the build.
        ASSERT_GT (dulox.dumpsStreamed(), 0);

        Thread::sleep (20);
        const int sent = dulox.stopDumpStream();
        ASSERT_LT (sent, streamLength) << "the processor was built only once the instrument fell silent";

        // The last sound sent is the one the processor ends up with.
        const auto last = "Stream " + String (sent);
        auto currentName = [&] { const ScopedLock sl (processor->panelSoundLock); return processor->panelSound->getPresetName(); };
        const auto deadline = Time::getMillisecondCounter() + 5000;

        while (currentName() != last && Time::getMillisecondCounter() < deadline)
            MessageManager::getInstance()->runDispatchLoopUntil (5);

        EXPECT_EQ (currentName(), last);
        EXPECT_NEAR (processor->getParameter (16), (float) (sent & 0x3FFF) / 16383.0f, 1.0e-4f);
    }
}

TEST_F (InstrumentConversation, RestoredStateTakingThePlaceOpensThePorts)
{
    auto withActiveFlag = [] (MemoryBlock state, char flag)
    {
        static_cast<char*> (state.getData())[state.getSize() - 5] = flag;
        return state;
    };

    auto stateOf = [] (PluginAudioProcessor& p) { MemoryBlock m; p.getStateInformation (m); return m; };

    // The first instance's editor holds the place; a project opens another
    // instance with a state saved beside the holder: it stays beside it.
    std::unique_ptr<AudioProcessorEditor> editor (processor->createEditor());
    ASSERT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), processor->instanceId);

    auto other = std::make_unique<PluginAudioProcessor>();
    const auto inactive = withActiveFlag (stateOf (*other), '0');
    other->setStateInformation (inactive.getData(), (int) inactive.getSize());
    ASSERT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), processor->instanceId);
    ASSERT_TRUE (processor->isMidiOutputOpen());

    // Now a state that takes the place is restored into it.
    other->setParameter (index ("FilterCutoffFreq"), 0.25f);
    other->panelSound->setPresetName ("Taken Over");
    const auto active = withActiveFlag (stateOf (*other), '1');
    other->setStateInformation (active.getData(), (int) active.getSize());

    EXPECT_FALSE (processor->isMidiInputOpen());
    EXPECT_FALSE (processor->isMidiOutputOpen());
    EXPECT_TRUE (other->isMidiInputOpen());
    EXPECT_TRUE (other->isMidiOutputOpen());

    // The restored sound reaches the instrument, and the instrument reaches
    // the new holder.
    EXPECT_TRUE (pumpUntil ([&] { return dulox.editBuffer().getPresetName() == "Taken Over"; }));
    EXPECT_EQ (dulox.editBuffer().preset[(size_t) structureId ("FilterCutoffFreq")], (uint16) (0.25f * 16383.0f));

    dulox.turnKnob ("FilterCutoffFreq", 8192);
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (other->getParameter (index ("FilterCutoffFreq")) - 0.5f) < 0.01f; }));
    pumpUntil ([] { return false; }, 1000);   // the knob's change gesture ends
}
