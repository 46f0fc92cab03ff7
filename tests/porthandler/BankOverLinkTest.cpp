// IMPORT BANK's restore through the port-handler program, with the program's
// output on the product's sequencer output, the kernel's bridge behind it and
// the simulated instrument behind that (ModelledInstrumentPorts.h): the page's
// bar follows the bytes the program puts on the wire, and a cancel stops what
// the program has not sent yet. Dense host automation through the program
// ends with the instrument on every final value.

#include <gtest/gtest.h>
#include "PluginProcessor.h"
#include "PortHandlerLinkStartup.h"
#include "PortHandlerSysexProgress.h"
#include "ProgramHarness.h"
#include "SequencerMidiOutput.h"
#include "TestHome.h"
#include "StaleControllers.h"
#include "OrvoMasterProcess.h"
#include <csignal>
#include <map>
#include <thread>
#include "SpawnedProcess.h"

using namespace juce;
using namespace ProgramHarness;

namespace
{
    constexpr LinkMode pipeMode = LinkMode::pipe, workerMode = LinkMode::workerProcess;
    constexpr int bankSize = 46625;

    class LinkedProcessor final : public PluginAudioProcessor
    {
    public:
        ~LinkedProcessor() override  { shutDown(); }
    };

    // A bank restore as IMPORT BANK sends it: F0 04 18 01 ..., 46,625 bytes.
    MidiMessage bankRestore()
    {
        std::vector<uint8> bytes ((size_t) bankSize, 0);

        for (size_t i = 6; i + 1 < bytes.size(); ++i)
            bytes[i] = (uint8) ((i * 5 + 1) & 0x7f);

        const uint8 header[] = { 0xF0, 0x04, 0x18, 0x01, 0x01, 0x00 };
        std::copy (std::begin (header), std::end (header), bytes.begin());
        bytes.back() = 0xF7;
        return MidiMessage (bytes.data(), (int) bytes.size(), 0.0);
    }

    struct BankOverLink : ::testing::TestWithParam<LinkMode>
    {
        void SetUp() override
        {
            TestHome::wipeConfig();
            HostInfo::setOverride ({}, {});
            OrvoPluginAudioProcessor::setActiveInstanceId (-1);
            env.set ("DULOX_PH_MODEL", "1");
            env.set ("DULOX_PH_WIRE_BUDGET", budget.getFullPathName());
            env.set ("DULOX_PH_KEEPALIVE_MS", "300");

            PortHandlerLinkStartup::settings().programData = [] (const char* name, int& size) -> const void*
            {
                static MemoryBlock bytes;

                if (bytes.isEmpty())
                    programUnderTest().loadFileAsData (bytes);

                size = String (name) == "Dulox_MidiPortHandlerx64_exe" ? (int) bytes.getSize() : 0;
                return size > 0 ? bytes.getData() : nullptr;
            };
        }

        void TearDown() override
        {
            budget.deleteFile();
            processor.reset();
            PortHandlerLinkStartup::settings() = {};

            if (pipeProgram != nullptr && ! pipeProgram->waitForProcessToFinish (15000))
            {
                ADD_FAILURE() << "the program still runs after the processor closed";
                pipeProgram->kill();
            }

            for (auto& line : env.logLinesStartingWith ("start "))
            {
                const auto pid = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();

                if (killed.contains (pid))
                    continue;

                EXPECT_TRUE (waitUntil ([&] { return env.ended (pid); }, 15000)) << "program " << pid << " still runs";
            }

            env.expectCleanErrors();
        }

        // Links a processor to the program and opens the instrument's ports.
        LinkedProcessor& link()
        {
            processor = std::make_unique<LinkedProcessor>();

            if (GetParam() == pipeMode)
            {
                // A program slow to start on a busy machine is waited for as
                // long as any other event.
                pipeProgram = env.start();
                EXPECT_TRUE (processor->connectPortHandlerPipe (env.pipeName, eventWaitMs));
            }
            else
            {
                EXPECT_TRUE (processor->launchPortHandlerChild (programUnderTest(), "DuloxEditorUID"));
            }

            EXPECT_TRUE (waitUntil ([&] { return env.startedPid() != 0; }));
            EXPECT_TRUE (processor->openMidiOut ("Orvo Dulox"));
            EXPECT_TRUE (waitUntil ([&] { return processor->preferences->getValue ("DefaultMidiOutput") == "Orvo Dulox"; }));
            return *processor;
        }

        void setBudget (int bytes)   { ASSERT_TRUE (budget.replaceWithText (String (bytes))); }
        void lift()                  { ASSERT_TRUE (budget.deleteFile()); }

        // Bytes the bridge let onto the wire so far, and events it dropped.
        int wireBytes() const
        {
            const auto lines = env.logLinesStartingWith ("wire ");
            return lines.isEmpty() ? 0 : lines[lines.size() - 1].fromFirstOccurrenceOf (" ", false, false).getIntValue();
        }

        int wireDrops() const
        {
            const auto lines = env.logLinesStartingWith ("wire ");
            return lines.isEmpty() ? 0 : lines[lines.size() - 1].fromLastOccurrenceOf (" ", false, false).getIntValue();
        }

        // Messages the instrument got whole: "<size> <first bytes>".
        StringArray instrumentGot() const
        {
            StringArray got;

            for (auto& line : env.logLinesStartingWith ("instrument "))
                got.add (line.fromFirstOccurrenceOf (" ", false, false));

            return got;
        }

        File budget = TestHome::getHome().getChildFile ("wire-budget");
        Environment env;
        std::unique_ptr<LinkedProcessor> processor;
        std::unique_ptr<SpawnedProcess> pipeProgram;
        Array<int> killed;   // programs a test killed: they never log their end
    };

    std::string modeName (const ::testing::TestParamInfo<LinkMode>& info)
    {
        return info.param == pipeMode ? "Pipe" : "WorkerProcess";
    }
}

INSTANTIATE_TEST_SUITE_P (PortHandler, BankOverLink, ::testing::Values (workerMode, pipeMode), modeName);

//==============================================================================
// The wire is held at two points of the bank: each time the bar shows how far
// the program got, and it shows the whole only once the last byte left.
TEST_P (BankOverLink, TheBarFollowsTheProgramsWireAndIsFullWithTheLastByte)
{
    ASSERT_NO_FATAL_FAILURE (setBudget (12000));
    auto& p = link();
    p.sendMidiMessage (bankRestore());

    std::vector<double> seen;   // what the bar showed, from its first value below 1
    int wireWhenFull = -1;

    const auto watch = [&] (std::function<bool()> until, int timeoutMs = 20000)
    {
        return waitUntil ([&]
        {
            const double progress = p.getOutgoingSysexProgress();

            if (progress < 1.0 || ! seen.empty())
                seen.push_back (progress);

            if (progress >= 1.0 && wireWhenFull < 0 && ! seen.empty())
                wireWhenFull = wireBytes();

            return until();
        }, timeoutMs);
    };

    // The wire holds at 12,000 bytes: the bar stands about a quarter of the way.
    ASSERT_TRUE (watch ([&] { return wireBytes() >= 12000; }));
    ASSERT_TRUE (watch ([&] { return p.getOutgoingSysexProgress() >= 11000.0 / bankSize; }, 10000));
    const double atFirstHold = p.getOutgoingSysexProgress();
    const int wireAtFirstHold = wireBytes();
    EXPECT_LT (atFirstHold, 1.0) << "the bar was full while " << wireAtFirstHold << " of " << bankSize << " bytes had left";
    EXPECT_LE (atFirstHold, (wireAtFirstHold + 1.0) / bankSize);

    // Further on: the bar rises with the wire.
    ASSERT_NO_FATAL_FAILURE (setBudget (30000));
    ASSERT_TRUE (watch ([&] { return wireBytes() >= 30000; }));
    ASSERT_TRUE (watch ([&] { return p.getOutgoingSysexProgress() >= 29000.0 / bankSize; }, 10000));
    const double atSecondHold = p.getOutgoingSysexProgress();
    EXPECT_GT (atSecondHold, atFirstHold);
    EXPECT_LT (atSecondHold, 1.0) << "the bar was full while " << wireBytes() << " of " << bankSize << " bytes had left";

    // Let go: the bar fills when the last byte has left, not before. The
    // wait ends on the very reading of the bar that found it full (a second
    // reading could find it full after the first did not, and the wire at
    // that moment would go unrecorded).
    ASSERT_NO_FATAL_FAILURE (lift());
    ASSERT_TRUE (watch ([&] { return wireWhenFull >= 0; }));
    EXPECT_EQ (wireWhenFull, bankSize) << "the bar was full before the bank had left";
    EXPECT_TRUE (std::is_sorted (seen.begin(), seen.end())) << "the bar went back";

    // The instrument got the bank whole, and the kernel dropped nothing.
    ASSERT_TRUE (waitUntil ([&] { return instrumentGot().size() >= 1; }));
    EXPECT_EQ (instrumentGot(), StringArray ({ "46625 f0 04 18 01 01 00" }));
    EXPECT_EQ (wireDrops(), 0);
}

// A cancel in the middle of the restore reaches the program: what it had
// handed to the kernel goes on, the rest of the bank does not; the bank's end
// byte and the cancel command follow.
TEST_P (BankOverLink, CancelStopsTheBankWhereTheProgramsWireIs)
{
    ASSERT_NO_FATAL_FAILURE (setBudget (8000));
    auto& p = link();
    p.sendMidiMessage (bankRestore());
    ASSERT_TRUE (waitUntil ([&] { return wireBytes() >= 8000; }, 20000));

    p.cancellGet();

    // The program answers in order: once a request sent after the cancel is
    // answered, the cancel was taken.
    EXPECT_TRUE (p.openMidiIn ("Orvo Dulox"));
    ASSERT_TRUE (waitUntil ([&] { return p.preferences->getValue ("DefaultMidiInput") == "Orvo Dulox"; }));
    ASSERT_NO_FATAL_FAILURE (lift());

    // The cancel command is the last the page sent: once it reached the
    // instrument, so did everything before it.
    ASSERT_TRUE (waitUntil ([&] { return instrumentGot().size() >= 2; }, 30000));
    const auto got = instrumentGot();
    const auto wire = wireBytes();
    EXPECT_LT (wire, 8000 + SequencerMidiOutput::kernelBufferSize) << "bytes on the wire, of a bank of " << bankSize;
    ASSERT_EQ (got.size(), 2) << got.joinIntoString (" | ");
    EXPECT_TRUE (got[0].endsWith (" f0 04 18 01 01 00"));
    EXPECT_LT (got[0].getIntValue(), 8000 + SequencerMidiOutput::kernelBufferSize) << "the bank's size as the instrument got it";
    EXPECT_TRUE (got[1].endsWith (" f0 04 18 28 f7")) << got[1];
    EXPECT_EQ (wireDrops(), 0);
}

// A message whose arrival SEND follows, through the program: it has arrived
// only once the program reports it gone whole, and it is lost when the link
// goes down before that (the program killed). The message is a bank, so
// that the program's wire can hold it part-way.
TEST_P (BankOverLink, AFollowedMessageArrivesWithTheProgramsWireOrIsLostWithTheLink)
{
    using Arrival = OrvoPluginAudioProcessor::Arrival;
    PortHandlerLinkStartup::settings().relaunchLimit = 0;

    ASSERT_NO_FATAL_FAILURE (setBudget (8000));
    auto& p = link();

    // Held on the program's wire part-way: on its way; let go: arrived.
    const auto first = p.sendFollowedSysex (bankRestore());
    ASSERT_TRUE (waitUntil ([&] { return wireBytes() >= 8000; }, 20000));
    EXPECT_EQ (p.getArrival (first), Arrival::underWay);
    ASSERT_NO_FATAL_FAILURE (lift());
    EXPECT_TRUE (waitUntil ([&] { return p.getArrival (first) == Arrival::arrived; }, 30000));

    // Held again, and the program killed: lost.
    ASSERT_TRUE (waitUntil ([&] { return wireBytes() >= bankSize; }, 30000));
    ASSERT_NO_FATAL_FAILURE (setBudget (bankSize + 8000));
    const auto second = p.sendFollowedSysex (bankRestore());
    ASSERT_TRUE (waitUntil ([&] { return wireBytes() >= bankSize + 8000; }, 20000));
    EXPECT_EQ (p.getArrival (second), Arrival::underWay);
    killed.add (env.startedPid());
    ASSERT_EQ (::kill (env.startedPid(), SIGKILL), 0);
    EXPECT_TRUE (waitUntil ([&] { return p.getArrival (second) == Arrival::lost; }, 20000));
}

// A worker told to end while a bank restore is on its way at the wire's real
// pace, whose message thread is busy (for two seconds: a device being
// opened, say), is killed when it has not ended within a second: the
// instrument is not left inside the message. The worker cuts the bank with
// its end byte as soon as it is told, before the kill.
TEST (WorkerEnd, AKilledWorkerLeavesNoMessageUnfinishedOnTheWire)
{
    Environment env;
    env.set ("DULOX_PH_MODEL", "1");
    env.set ("DULOX_PH_WIRE_REAL_TIME", "1");
    env.set ("DULOX_PH_BUSY_AT_LOSS_MS", "2000");

    struct Coordinator final : OrvoMasterProcess {};
    Coordinator coordinator;
    ASSERT_TRUE (coordinator.launchWorkerProcess (programUnderTest(), "DuloxEditorUID", 0, 0));
    ASSERT_TRUE (waitUntil ([&] { return env.startedPid() != 0; }));
    const auto pid = env.startedPid();

    ASSERT_TRUE (coordinator.sendMessageToWorker (PortHandlerMessage::encode (ValueTree ("openMidiOut", { { "name", "Orvo Dulox" } }))));
    ASSERT_TRUE (waitUntil ([&] { return env.logLinesStartingWith ("open-out ").size() == 1; }));
    ASSERT_TRUE (coordinator.sendMessageToWorker (PortHandlerMessage::encode (PortHandlerMessage::fromMidi (bankRestore(), false))));

    const auto wire = [&]
    {
        const auto lines = env.logLinesStartingWith ("wire ");
        return lines.isEmpty() ? 0 : lines[lines.size() - 1].fromFirstOccurrenceOf (" ", false, false).getIntValue();
    };

    ASSERT_TRUE (waitUntil ([&] { return wire() >= 6000; }, 30000));
    coordinator.killWorkerProcess();
    ASSERT_TRUE (waitUntil ([&] { return env.exited (pid) || ::kill (pid, 0) != 0; }, 30000)) << "the worker still runs";

    StringArray banks;

    for (auto& line : env.logLinesStartingWith ("instrument "))
        if (line.endsWith (" f0 04 18 01 01 00"))
            banks.add (line);

    ASSERT_EQ (banks.size(), 1) << "the instrument was left inside the bank (" << wire() << " bytes on the wire)";
    EXPECT_LT (banks[0].fromFirstOccurrenceOf (" ", false, false).getIntValue(), bankSize) << "the bank left whole: nothing was cut";
    env.expectCleanErrors();
}

//==============================================================================
// The bar shows the message last handed over: a report on an earlier one (the
// program finishing a slot write while the bank was handed over) leaves it
// where it was.
TEST (PortHandlerSysexProgress, FollowsOnlyTheLastMessageHandedOver)
{
    PortHandlerSysexProgress progress;
    EXPECT_EQ (progress.fraction(), 1.0) << "nothing handed over yet";

    const int slotWrite = progress.handingOver (381);
    const int bank = progress.handingOver (bankSize);
    EXPECT_NE (slotWrite, bank);
    EXPECT_EQ (progress.fraction(), 0.0) << "the bank has not begun to leave";

    progress.reported (slotWrite, 381, 381);
    EXPECT_EQ (progress.fraction(), 0.0) << "the slot write's report was taken for the bank";

    progress.reported (bank, 4096, bankSize);
    EXPECT_NEAR (progress.fraction(), 4096.0 / bankSize, 1e-9);
    progress.reported (bank, bankSize, bankSize);
    EXPECT_EQ (progress.fraction(), 1.0);
}

// A report that is not well formed is no report; unknown properties do not matter.
TEST (PortHandlerSysexProgress, OnlyAWellFormedReportIsRead)
{
    const auto report = [] (const var& ticket, const var& sent, const var& total)
    {
        return ValueTree (PortHandlerMessage::sysexProgress, { { "Ticket", ticket }, { "Sent", sent }, { "Total", total } });
    };

    auto withMore = report (3, 10, 20);
    withMore.setProperty ("Later", "something", nullptr);

    const struct { const char* what; ValueTree tree; bool read; } cases[] = {
        { "half way",                report (3, 10, 20), true },
        { "the end",                 report (3, 20, 20), true },
        { "a later version's extra", withMore, true },
        { "no ticket",               ValueTree (PortHandlerMessage::sysexProgress, { { "Sent", 1 }, { "Total", 2 } }), false },
        { "ticket 0",                report (0, 1, 2), false },
        { "sent beyond the size",    report (3, 21, 20), false },
        { "sent below 0",            report (3, -1, 20), false },
        { "no size",                 report (3, 0, 0), false },
        { "numbers as text",         report ("3", "10", "20"), false },
        { "another type",            ValueTree ("MidiMessage", { { "Ticket", 3 } }), false },
    };

    for (auto& c : cases)
    {
        const auto read = PortHandlerMessage::toSysexProgress (PortHandlerMessage::decode (PortHandlerMessage::encode (c.tree)));
        EXPECT_EQ (read.has_value(), c.read) << c.what;

        if (read.has_value())
        {
            EXPECT_EQ (read->ticket, 3) << c.what;
            EXPECT_EQ (read->total, 20) << c.what;
        }
    }
}

//==============================================================================
// Every row automated at 1 kHz, far faster than the program's wire goes,
// while that wire stands still; then one final value each. The instrument
// ends on every final value, and nothing is dropped on the way.
TEST_P (BankOverLink, DenseAutomationEndsOnEveryFinalValue)
{
    auto& p = link();
    const int rows = p.parametersManager.getNumParameters();
    const auto finalValue = [] (int r) { return (float) ((r * 37 + 11) % 100) / 100.0f; };
    const uint8 markerBytes[] = { 0xF0, 0x7D, 0x55, 0x2A, 0xF7 };
    const MidiMessage marker (markerBytes, (int) sizeof (markerBytes));

    const auto markersGot = [this]
    {
        int n = 0;

        for (auto& line : instrumentGot())
            n += line == "5 f0 7d 55 2a f7" ? 1 : 0;

        return n;
    };

    // Each controller's last value among what the instrument got, from the
    // given message on.
    const auto lastValues = [this] (int from)
    {
        std::map<int, int> last;
        const auto got = instrumentGot();

        for (int i = from; i < got.size(); ++i)
        {
            StringArray bytes;
            bytes.addTokens (got[i], " ", {});

            if (bytes.size() == 4 && bytes[0] == "3" && bytes[1].startsWith ("b"))
                last[bytes[2].getHexValue32()] = bytes[3].getHexValue32();
        }

        return last;
    };

    // What the final values send when the wire keeps up.
    for (int r = 0; r < rows; ++r)
        p.setParameter (r, 1.0f - finalValue (r));

    p.sendMidiMessage (marker);
    ASSERT_TRUE (waitUntil ([&] { return markersGot() == 1; }));
    const int afterFirst = instrumentGot().size();

    for (int r = 0; r < rows; ++r)
        p.setParameter (r, finalValue (r));

    p.sendMidiMessage (marker);
    ASSERT_TRUE (waitUntil ([&] { return markersGot() == 2; }));
    const auto expected = lastValues (afterFirst);
    ASSERT_GE (expected.size(), 60u);

    // The wire stands still a little way on, while the host automates.
    ASSERT_NO_FATAL_FAILURE (setBudget (wireBytes() + 300));

    std::thread host ([&]
    {
        for (int t = 0; t < 800; ++t)
            for (int r = 0; r < rows; ++r)
                p.setParameter (r, (float) ((t * 7 + r * 13) % 1000) / 999.0f);

        for (int r = 0; r < rows; ++r)
            p.setParameter (r, finalValue (r));
    });
    host.join();

    p.sendMidiMessage (marker);
    ASSERT_NO_FATAL_FAILURE (lift());
    ASSERT_TRUE (waitUntil ([&] { return markersGot() == 3; }, 120000)) << "the last marker never reached the instrument";

    const auto ended = lastValues (0);
    const int stale = expectEveryFinalValue (expected, ended);
    EXPECT_EQ (stale, 0) << "of " << expected.size() << " controllers";
    EXPECT_EQ (wireDrops(), 0);
    EXPECT_EQ (p.getNumDroppedOutgoingMessages(), 0u);
}
