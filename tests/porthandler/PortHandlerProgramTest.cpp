// The port-handler program as a real process, in pipe mode against a raw
// pipe client and in child mode against a child-process coordinator, with
// scripted MIDI ports behind it.

#include <gtest/gtest.h>
#include "ProgramHarness.h"
#include "ScriptedMidiPorts.h"
#include "PortHandlerPipe.h"
#include "SingleInstanceLock.h"
#include "TestHome.h"
#include "OrvoMasterProcess.h"
#include "MidiPortHandlerApplication.h"
#include "MalformedLinkMessages.h"
#include "LinkToPortHandler.h"
#include "PortHandlerLinkStartup.h"
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <sys/stat.h>
#include "SpawnedProcess.h"

using namespace juce;
using namespace ProgramHarness;

namespace
{
    struct PortHandlerProgram : ::testing::Test
    {
        void TearDown() override
        {
            client.reset();

            for (auto& p : processes)
                if (p != nullptr && ! p->waitForProcessToFinish (eventWaitMs))
                {
                    ADD_FAILURE() << "a program still runs at the end of the test";
                    p->kill();
                }

            env.expectCleanErrors();
        }

        // Starts the program in pipe mode and connects a client to it.
        void startAndConnect()
        {
            processes.push_back (env.start());
            ASSERT_NE (processes.back(), nullptr);
            client = std::make_unique<PipeClient>();
            ASSERT_TRUE (client->connectTo (env.pipeName));
            ASSERT_TRUE (waitUntil ([&] { return env.startedPid() != 0; }));
        }

        // Sends the request and waits for its reply.
        String request (const ValueTree& tree)
        {
            const auto before = client->treesOfType ("String").size();
            EXPECT_TRUE (client->send (tree));
            const auto replies = client->waitForTreesOfType ("String", before + 1);
            return replies.size() > before ? replies[before]["Message"].toString() : String ("<no reply>");
        }

        // Everything the scripted ports logged, without the program's own
        // start, keep-alive and exit lines.
        StringArray portEvents() const
        {
            StringArray events;

            for (auto& line : env.logLines())
                if (! line.startsWith ("start ") && ! line.startsWith ("exit ") && ! line.startsWith ("keep-alive "))
                    events.add (line);

            return events;
        }

        Environment env;
        std::unique_ptr<PipeClient> client;
        std::vector<std::unique_ptr<SpawnedProcess>> processes;
    };

    ValueTree open (const char* type, const String& name)  { return ValueTree (type, { { "name", name } }); }

    // Ends the client's connection and waits until the program has ended.
    void leave (PortHandlerProgram& t)
    {
        t.client->send (ValueTree ("quit"));
        t.client.reset();
    }
}

//==============================================================================
TEST_F (PortHandlerProgram, OpensPortsByTheirNumberedNamesAndAnswersEachRequest)
{
    env.set ("DULOX_PH_INPUTS", "Orvo Dulox|Orvo Dulox|Other");
    env.set ("DULOX_PH_OUTPUTS", "Out|Other|Out");
    env.set ("DULOX_PH_KEEPALIVE_MS", "500");
    ASSERT_NO_FATAL_FAILURE (startAndConnect());

    const struct { const char* type; const char* name; const char* reply; StringArray events; } steps[] = {
        { "openMidiIn",  "Orvo Dulox 2", "openMidiIn-OK",    { "open-in 1" } },
        { "openMidiOut", "Out 2",        "openMidiOut-OK",   { "open-out 2" } },
        { "openMidiIn",  "Orvo Dulox",   "openMidiIn-OK",    { "close-in", "open-in 0" } },
        // A missing name: the open port of that side is closed first, the
        // device list is read once more and nothing is tried.
        { "openMidiIn",  "Orvo Dulox 3", "openMidiIn-FAIL",  { "close-in" } },
        { "openMidiOut", "out 2",        "openMidiOut-FAIL", { "close-out" } },
    };

    for (auto& step : steps)
    {
        SCOPED_TRACE (String (step.type) + " " + step.name);
        const auto before = portEvents().size();
        EXPECT_EQ (request (open (step.type, step.name)), step.reply);

        const auto events = portEvents();
        EXPECT_EQ (StringArray (events.begin() + before, events.size() - before), step.events);
    }

    // With no output open, MIDI goes nowhere.
    client->send (midiTree ("b0 07 64"));
    EXPECT_EQ (request (open ("openMidiOut", "Out")), "openMidiOut-OK");
    EXPECT_TRUE (portEvents().joinIntoString ("\n").indexOf ("out b0") < 0);
    leave (*this);
}

//==============================================================================
TEST_F (PortHandlerProgram, WritesEveryWellFormedMessageAndIgnoresTheRest)
{
    env.set ("DULOX_PH_OUTPUTS", "Out");
    env.set ("DULOX_PH_KEEPALIVE_MS", "500");
    ASSERT_NO_FATAL_FAILURE (startAndConnect());
    ASSERT_EQ (request (open ("openMidiOut", "Out")), "openMidiOut-OK");

    auto withMidiData = [] (const var& data) { return ValueTree ("MidiMessage", { { "MidiData", data } }); };
    auto withChannel = [] (const var& channel) { auto t = midiTree ("b0 07 64"); t.setProperty ("Channel", channel, nullptr); return t; };
    auto ticketed = [] (const char* hex, const var& ticket) { auto t = midiTree (hex); t.setProperty ("Ticket", ticket, nullptr); return t; };

    const struct { const char* what; MemoryBlock payload; const char* written; } cases[] = {
        { "controller, channel set to 5",     PortHandlerMessage::encode (midiTree ("b0 07 64", 5)), "b4 07 64" },
        { "System Exclusive",                 PortHandlerMessage::encode (midiTree ("f0 04 18 06 03 00 f7")), "f0 04 18 06 03 00 f7" },
        { "timing clock",                     PortHandlerMessage::encode (midiTree ("f8")), "f8" },
        { "type in other letter case",        PortHandlerMessage::encode (ValueTree ("midimessage", { { "MidiData", MemoryBlock ("\xb0\x07\x64", 3).toBase64Encoding() } })), nullptr },
        { "no MidiData",                      PortHandlerMessage::encode (ValueTree ("MidiMessage")), nullptr },
        { "MidiData as a number",             PortHandlerMessage::encode (withMidiData (7)), nullptr },
        { "MidiData not in the block form",   PortHandlerMessage::encode (withMidiData ("b0 07 64")), nullptr },
        { "data bytes without status",        PortHandlerMessage::encode (midiTree ("07 64")), nullptr },
        { "controller cut short",             PortHandlerMessage::encode (midiTree ("b0 07")), nullptr },
        { "controller too long",              PortHandlerMessage::encode (midiTree ("b0 07 64 00")), nullptr },
        { "System Exclusive without its end", PortHandlerMessage::encode (midiTree ("f0 04 18 06")), nullptr },
        { "status byte inside System Exclusive", PortHandlerMessage::encode (midiTree ("f0 04 90 06 f7")), nullptr },
        { "channel 17",                       PortHandlerMessage::encode (withChannel (17)), nullptr },
        { "channel 0",                        PortHandlerMessage::encode (withChannel (0)), nullptr },
        { "channel as text",                  PortHandlerMessage::encode (withChannel ("3")), nullptr },
        { "keep-alive text",                  MemoryBlock (PortHandlerMessage::keepAliveText, std::strlen (PortHandlerMessage::keepAliveText)), nullptr },
        { "no tree at all",                   MemoryBlock ("\x01\x02\x03", 3), nullptr },
        { "request without a name",           PortHandlerMessage::encode (ValueTree ("openMidiOut")), nullptr },
        { "System Exclusive with a ticket",   PortHandlerMessage::encode (ticketed ("f0 04 18 06 04 01 f7", 7)), "f0 04 18 06 04 01 f7" },
        { "ticket as text",                   PortHandlerMessage::encode (ticketed ("f0 04 18 06 04 02 f7", "7")), "f0 04 18 06 04 02 f7" },
        { "a request of a later version",     PortHandlerMessage::encode (ValueTree ("someLaterRequest", { { "name", "Out" } })), nullptr },
    };

    StringArray expected;

    for (auto& c : cases)
    {
        ASSERT_TRUE (client->sendMessage (c.payload)) << c.what;

        if (c.written != nullptr)
            expected.add (String ("out ") + c.written);
    }

    // A request answered after all of them proves that every one was handled.
    ASSERT_EQ (request (open ("openMidiOut", "Out")), "openMidiOut-OK");
    expected.add ("close-out");
    expected.add ("open-out 0");

    const auto events = portEvents();
    EXPECT_EQ (StringArray (events.begin() + 1, events.size() - 1), expected) << events.joinIntoString (" / ");
    EXPECT_EQ (client->treesOfType ("String").size(), 2u) << "only the two well-formed requests are answered";
    leave (*this);
}

//==============================================================================
// The output waits for the wire on a thread of its own: while a bank dump is
// leaving, the program reads its pipe on and answers; the order holds.
TEST_F (PortHandlerProgram, ReadsItsPipeOnWhileTheOutputIsBusy)
{
    const auto hold = TestHome::getHome().getChildFile ("release-the-wire");
    env.set ("DULOX_PH_INPUTS", "In");
    env.set ("DULOX_PH_OUTPUTS", "Out");
    env.set ("DULOX_PH_OUTPUT_HOLD", hold.getFullPathName());
    env.set ("DULOX_PH_KEEPALIVE_MS", "500");
    ASSERT_NO_FATAL_FAILURE (startAndConnect());
    ASSERT_EQ (request (open ("openMidiOut", "Out")), "openMidiOut-OK");

    const auto bank = ScriptedMidiPorts::bankDump();
    ASSERT_TRUE (client->send (PortHandlerMessage::fromMidi (MidiMessage (bank.getData(), (int) bank.getSize()), true)));
    ASSERT_TRUE (client->send (midiTree ("b0 07 64")));

    // The dump is held on the wire; the request behind it is answered anyway.
    const auto reply = request (open ("openMidiIn", "In"));
    const auto writtenWhileHeld = env.logLinesStartingWith ("out ").size();
    ASSERT_TRUE (hold.create());
    EXPECT_EQ (reply, "openMidiIn-OK") << "the pipe was not read while the output was busy";
    EXPECT_EQ (writtenWhileHeld, 0);

    // Once the wire lets go: the dump, then the controller.
    ASSERT_TRUE (waitUntil ([&] { return env.logLinesStartingWith ("out ").size() == 2; }));
    const auto written = env.logLinesStartingWith ("out ");
    EXPECT_EQ (written[0].length(), 4 + 3 * (int) bank.getSize() - 1);
    EXPECT_EQ (written[1], "out b0 07 64");
    leave (*this);
}

//==============================================================================
// The plug-in learns how far a System Exclusive message it gave a ticket has
// left; a message without one (an older plug-in's) is not reported on.
TEST_F (PortHandlerProgram, ReportsOnlyOnTicketedSysexAndEndsAtItsSize)
{
    env.set ("DULOX_PH_OUTPUTS", "Out");
    env.set ("DULOX_PH_KEEPALIVE_MS", "500");
    ASSERT_NO_FATAL_FAILURE (startAndConnect());
    ASSERT_EQ (request (open ("openMidiOut", "Out")), "openMidiOut-OK");

    std::vector<uint8> body (379, 0x11);
    const auto slotWrite = MidiMessage::createSysExMessage (body.data(), (int) body.size());
    ASSERT_TRUE (client->send (PortHandlerMessage::fromMidi (slotWrite, true)));
    ASSERT_TRUE (waitUntil ([&] { return env.logLinesStartingWith ("out ").size() == 1; }));
    ASSERT_TRUE (client->send (PortHandlerMessage::fromMidi (slotWrite, true, 42)));

    const auto reports = client->waitForTreesOfType (PortHandlerMessage::sysexProgress, 1);
    ASSERT_FALSE (reports.empty());
    const auto last = PortHandlerMessage::toSysexProgress (reports.back());
    ASSERT_TRUE (last.has_value());
    EXPECT_EQ (last->ticket, 42);
    EXPECT_EQ (last->sent, 381);
    EXPECT_EQ (last->total, 381);

    // Reports come at most every round and only on a change: none follows.
    MessageManager::getInstance()->runDispatchLoopUntil (4 * MidiPortHandlerApplication::sysexProgressIntervalMs);
    EXPECT_EQ (client->treesOfType (PortHandlerMessage::sysexProgress).size(), reports.size());
    leave (*this);
}

//==============================================================================
TEST_F (PortHandlerProgram, ForwardsInputAsPartialCountsThenTheWholeMessage)
{
    env.set ("DULOX_PH_INPUTS", "In");
    env.set ("DULOX_PH_INPUT_SCRIPT", "msg:b2 4a 10;bank;msg:c0 05");
    env.set ("DULOX_PH_KEEPALIVE_MS", "500");
    ASSERT_NO_FATAL_FAILURE (startAndConnect());
    ASSERT_EQ (request (open ("openMidiIn", "In")), "openMidiIn-OK");

    const auto messages = client->waitForTreesOfType ("MidiMessage", 3);
    ASSERT_EQ (messages.size(), 3u);

    // In order: the controller, the partial counts of the dump, growing, the
    // whole dump in one message, the program change.
    std::vector<String> order;
    int lastCount = 0;
    bool countsGrow = true;

    for (auto& t : client->trees())
    {
        if (t.hasType ("MidiMessagePartial"))
        {
            countsGrow = countsGrow && (int) t["numBytesSoFar"] > lastCount && ! t.hasProperty ("MidiData");
            lastCount = t["numBytesSoFar"];

            if (order.empty() || order.back() != "partial")
                order.push_back ("partial");
        }
        else if (t.hasType ("MidiMessage"))
        {
            order.push_back ("message");
            EXPECT_FALSE (t.hasProperty ("Channel"));
        }
    }

    EXPECT_EQ (order, (std::vector<String> { "message", "partial", "message", "message" }));
    EXPECT_TRUE (countsGrow);
    EXPECT_EQ (lastCount, 45056);

    auto bytesOf = [] (const ValueTree& t) { MemoryBlock b; b.fromBase64Encoding (t["MidiData"].toString()); return b; };
    EXPECT_EQ (hexOf (bytesOf (messages[0])), "b2 4a 10");
    EXPECT_TRUE (bytesOf (messages[1]) == ScriptedMidiPorts::bankDump());
    EXPECT_EQ (hexOf (bytesOf (messages[2])), "c0 05");
    leave (*this);
}

//==============================================================================
// The instrument is unplugged and plugged in again between two polls and
// comes back under the same name, place and identifier: the program's ports
// are connected to nothing now. The program notices by itself and opens the
// same names again: what the plug-in sends reaches the instrument, and what
// the instrument sends is heard.
TEST_F (PortHandlerProgram, ReopensItsPortsWhenTheirDeviceWasPluggedInAgain)
{
    const auto replugged = env.log.getSiblingFile ("replugged");
    env.set ("DULOX_PH_INPUTS", "Other|Orvo Dulox");
    env.set ("DULOX_PH_OUTPUTS", "Other|Orvo Dulox");
    env.set ("DULOX_PH_INPUT_SCRIPT", "msg:b0 4a 0a");
    env.set ("DULOX_PH_REPLUGGED", replugged.getFullPathName());
    env.set ("DULOX_PH_DEVICE_POLL_MS", "100");
    env.set ("DULOX_PH_KEEPALIVE_MS", "500");
    ASSERT_NO_FATAL_FAILURE (startAndConnect());
    ASSERT_EQ (request (open ("openMidiIn", "Orvo Dulox")), "openMidiIn-OK");
    ASSERT_EQ (request (open ("openMidiOut", "Orvo Dulox")), "openMidiOut-OK");
    ASSERT_EQ (client->waitForTreesOfType ("MidiMessage", 1).size(), 1u);
    EXPECT_EQ (portEvents(), StringArray ({ "open-in 1", "open-out 1" }));

    ASSERT_TRUE (replugged.create());
    const auto reopened = [&]
    {
        const auto events = portEvents();
        return events.indexOf ("open-in 1", false, 1) > 0 && events.indexOf ("open-out 1", false, 2) > 0;
    };
    EXPECT_TRUE (waitUntil (reopened)) << portEvents().joinIntoString (", ");

    // Heard again: the new input plays its script.
    EXPECT_EQ (client->waitForTreesOfType ("MidiMessage", 2).size(), 2u);

    client->send (midiTree ("b0 4a 40"));
    EXPECT_TRUE (waitUntil ([&] { return portEvents().contains ("out b0 4a 40"); })) << portEvents().joinIntoString (", ");
    EXPECT_FALSE (portEvents().joinIntoString ("\n").contains ("dead-out"));

    // Opened once more, no more: the new ports are connected.
    const auto events = portEvents();
    EXPECT_EQ (std::count (events.begin(), events.end(), "open-out 1"), 2) << events.joinIntoString (", ");
    EXPECT_EQ (std::count (events.begin(), events.end(), "open-in 1"), 2) << events.joinIntoString (", ");
    leave (*this);
}

//==============================================================================
TEST_F (PortHandlerProgram, RetriesABusyDeviceEvery10MsForAboutASecond)
{
    env.set ("DULOX_PH_OUTPUTS", "Out");
    env.set ("DULOX_PH_KEEPALIVE_MS", "5000");

    const struct { int failures; const char* reply; int attempts; } cases[] = {
        { 5,    "openMidiOut-OK",   6 },
        { 1000, "openMidiOut-FAIL", 101 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.failures);
        env.set ("DULOX_PH_OPEN_FAILURES", String (c.failures));
        env.log.deleteFile();
        ASSERT_NO_FATAL_FAILURE (startAndConnect());

        const auto started = Time::getMillisecondCounter();
        EXPECT_EQ (request (open ("openMidiOut", "Out")), c.reply);
        const auto elapsed = (int) (Time::getMillisecondCounter() - started);

        EXPECT_EQ (env.logLinesStartingWith ("open-out").size(), c.attempts);

        if (c.attempts == 101)
            EXPECT_GE (elapsed, 1000);

        leave (*this);
        ASSERT_TRUE (processes.back()->waitForProcessToFinish (eventWaitMs));
    }
}

//==============================================================================
TEST_F (PortHandlerProgram, EndsAtTheFirstKeepAliveNobodyReceives)
{
    env.set ("DULOX_PH_KEEPALIVE_MS", "400");
    const auto started = Time::getMillisecondCounter();
    processes.push_back (env.start());

    ASSERT_TRUE (waitUntil ([&] { return env.startedPid() != 0; }));
    const auto pid = env.startedPid();
    // The upper bound counts from when the program said it had started: a
    // loaded machine can take seconds to load a sanitized program.
    const auto running = Time::getMillisecondCounter();
    ASSERT_TRUE (waitUntil ([&] { return env.exited (pid); })) << "never connected, still running";
    const auto now = Time::getMillisecondCounter();
    EXPECT_GE ((int) (now - started), 400);
    EXPECT_LT ((int) (now - running), 4000);

    // The pipe goes with it.
    EXPECT_FALSE (File (PortHandlerPipe::getBasePath (env.pipeName) + "_in").exists());
}

TEST_F (PortHandlerProgram, QuitKeepsItRunningWhileThePluginStaysThenItEnds)
{
    env.set ("DULOX_PH_KEEPALIVE_MS", "300");
    ASSERT_NO_FATAL_FAILURE (startAndConnect());
    const auto pid = env.startedPid();

    const auto keepAlivesBefore = client->keepAlives();
    ASSERT_TRUE (client->send (ValueTree ("quit")));
    EXPECT_TRUE (waitUntil ([&] { return client->keepAlives() >= keepAlivesBefore + 3; })) << client->keepAlives();
    EXPECT_FALSE (env.exited (pid));

    // The plug-in leaves: the next keep-alive finds nobody.
    const auto left = Time::getMillisecondCounter();
    client.reset();
    ASSERT_TRUE (waitUntil ([&] { return env.exited (pid); }));
    EXPECT_LT ((int) (Time::getMillisecondCounter() - left), 2000);
}

TEST_F (PortHandlerProgram, ASecondStartEndsAtOnceAndLeavesTheFirstServing)
{
    env.set ("DULOX_PH_KEEPALIVE_MS", "300");
    ASSERT_NO_FATAL_FAILURE (startAndConnect());
    const auto first = env.startedPid();

    for (auto arguments : { StringArray(), StringArray { "--some-link-argument" } })
    {
        SCOPED_TRACE (arguments.joinIntoString (" "));
        auto second = env.start (arguments);
        ASSERT_NE (second, nullptr);
        EXPECT_TRUE (second->waitForProcessToFinish (eventWaitMs));
        EXPECT_EQ (env.logLinesStartingWith ("start ").size(), 1) << "the second copy began to serve";
    }

    const auto keepAlives = client->keepAlives();
    ASSERT_TRUE (waitUntil ([&] { return client->keepAlives() >= keepAlives + 2; }));
    EXPECT_FALSE (env.exited (first));
    leave (*this);
}

// A copy started as a worker that cannot join its link (an argument that
// names none, or a plug-in gone before the program joined) has nobody to
// serve, and in that mode no keep-alive would ever end it: it ends with an
// error and leaves the one-copy place to the next start.
TEST_F (PortHandlerProgram, AWorkerThatCannotJoinItsLinkEndsAndLeavesThePlaceFree)
{
    env.set ("DULOX_PH_KEEPALIVE_MS", "300");

    for (auto argument : { "--some-link-argument", "--DuloxEditorUID:nobodyServesThisPipe" })
    {
        SCOPED_TRACE (argument);
        auto worker = env.start ({ argument });
        ASSERT_NE (worker, nullptr);
        ASSERT_TRUE (worker->waitForProcessToFinish (eventWaitMs)) << "it still runs without a link";
        EXPECT_EQ (worker->getExitCode(), 1u);
    }

    EXPECT_TRUE (env.logLinesStartingWith ("start ").isEmpty()) << "a copy without a link began to serve";

    ASSERT_NO_FATAL_FAILURE (startAndConnect());
    leave (*this);
}

TEST_F (PortHandlerProgram, MakesItsPipeForTheUserAlone)
{
    env.set ("DULOX_PH_KEEPALIVE_MS", "300");
    ASSERT_NO_FATAL_FAILURE (startAndConnect());

    for (auto* end : { "_in", "_out" })
    {
        struct stat info {};
        ASSERT_EQ (::stat ((PortHandlerPipe::getBasePath (env.pipeName) + end).toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0777, 0600u) << end;
    }

    leave (*this);
}

//==============================================================================
namespace
{
    // The program's request as it travels on the pipe, framed.
    MemoryBlock framed (const ValueTree& tree)
    {
        const auto payload = PortHandlerMessage::encode (tree);
        const uint32 header[2] = { ByteOrder::swapIfBigEndian (PortHandlerMessage::magicNumber),
                                   ByteOrder::swapIfBigEndian ((uint32) payload.getSize()) };
        MemoryBlock frame (header, sizeof (header));
        frame.append (payload.getData(), payload.getSize());
        return frame;
    }

    // Tells one FIFO made under the path from the next one, also where the
    // file system hands a freed inode number out again: the number and the
    // time it was made (which writes do not change).
    String identityOf (const String& path)
    {
        struct statx info {};

        if (::statx (AT_FDCWD, path.toRawUTF8(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &info) != 0)
            return {};

        return String ((int64) info.stx_ino) + "@" + String ((int64) info.stx_btime.tv_sec) + "." + String ((int64) info.stx_btime.tv_nsec);
    }
}

// A plug-in that stops reading while the program forwards a bank dump, or
// that leaves in the middle of one, holds none of the program's writes for
// long: the program drops it and goes on serving, and the next plug-in to
// connect gets whole messages.
TEST_F (PortHandlerProgram, AReaderThatStopsReadingOrLeavesMidMessageHoldsNothingUp)
{
    env.set ("DULOX_PH_INPUTS", "In");
    env.set ("DULOX_PH_OUTPUTS", "Out");
    env.set ("DULOX_PH_INPUT_SCRIPT", "bank;bank;bank");
    env.set ("DULOX_PH_KEEPALIVE_MS", "3000");

    const auto base = PortHandlerPipe::getBasePath (env.pipeName);
    const auto requestFile = TestHome::getHome().getChildFile ("open-in-request");
    ASSERT_TRUE (requestFile.replaceWithData (framed (open ("openMidiIn", "In")).getData(),
                                          framed (open ("openMidiIn", "In")).getSize()));

    // Real readers: each connects, asks for the input (which then delivers
    // three dumps of about 62 kB each) and reads nothing, or about one dump
    // and a half.
    const struct { const char* name; const char* reads; bool staysConnected; } readers[] = {
        { "stops reading",              "exec sleep 30",                     true },
        { "leaves in the middle",       "head -c 100000 <&3 >/dev/null",     false },
    };

    for (auto& reader : readers)
    {
        SCOPED_TRACE (reader.name);
        env.log.replaceWithText ({});
        processes.push_back (env.start());
        ASSERT_NE (processes.back(), nullptr);
        ASSERT_TRUE (waitUntil ([&] { return PortHandlerPipe::serverIsRunning (env.pipeName); }));
        const auto firstPipe = identityOf (base + "_in");

        SpawnedProcess script;
        ASSERT_TRUE (script.start (StringArray { "/bin/sh", "-c",
                                                 "exec 3<>\"$1_out\" 4>\"$1_in\"; cat \"$2\" >&4; " + String (reader.reads),
                                                 "reader", base, requestFile.getFullPathName() }, 0));
        ASSERT_TRUE (waitUntil ([&] { return env.logLinesStartingWith ("open-in ").size() == 1; }));

        if (! reader.staysConnected)
            ASSERT_TRUE (script.waitForProcessToFinish (eventWaitMs));

        // The next plug-in is already looking for the program (it holds the
        // connecting lock, as the plug-in's link does while it looks and
        // connects): with nobody connected the program would end at its next
        // keep-alive, which on a busy machine can come before this test's
        // client is through.
        SingleInstanceLock nextPlugInLooks (PortHandlerPipe::connectingLockKey (env.pipeName));
        ASSERT_TRUE (nextPlugInLooks.tryAcquire()) << nextPlugInLooks.getProblem();

        // The reader is dropped: the pipe is made afresh, so nothing it left
        // unread or cut reaches the next plug-in.
        EXPECT_TRUE (waitUntil ([&] { return identityOf (base + "_in") != firstPipe && PortHandlerPipe::serverIsRunning (env.pipeName); }))
            << "the program still writes to the reader";
        EXPECT_EQ (script.isRunning(), reader.staysConnected);

        // The next plug-in is answered, and everything it gets is whole.
        client = std::make_unique<PipeClient>();
        ASSERT_TRUE (client->connectTo (env.pipeName));
        nextPlugInLooks.release();
        EXPECT_EQ (request (open ("openMidiOut", "Out")), "openMidiOut-OK") << env.logLines().joinIntoString ("\n");

        for (auto& tree : client->trees())
            EXPECT_TRUE (tree.isValid());

        script.kill();
        leave (*this);
        ASSERT_TRUE (processes.back()->waitForProcessToFinish (eventWaitMs));
    }
}

//==============================================================================
// A client that writes part of a message and leaves before any reply (a
// plug-in that crashed, a foreign program): the part is dropped with its
// client, and the next plug-in's messages are read from their first byte.
TEST_F (PortHandlerProgram, WhatAClientLeftHalfWrittenNeverReachesTheNextOne)
{
    env.set ("DULOX_PH_OUTPUTS", "Out");
    env.set ("DULOX_PH_KEEPALIVE_MS", "2000");
    const auto base = PortHandlerPipe::getBasePath (env.pipeName);

    const auto hundredBytes = MalformedLinkMessages::frame (PortHandlerMessage::magicNumber, MemoryBlock (100, true));
    const struct { const char* what; MemoryBlock leftBehind; } cases[] = {
        { "5 bytes of a header",             MemoryBlock (hundredBytes.getData(), 5) },
        { "a header and 10 of 100 bytes",    MemoryBlock (hundredBytes.getData(), 8 + 10) },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        env.errors.replaceWithText ({});
        processes.push_back (env.start());
        ASSERT_NE (processes.back(), nullptr);
        ASSERT_TRUE (waitUntil ([&] { return File (base + "_in").exists() && File (base + "_out").exists(); }));

        // Something that reads the program's end all along, as a plug-in
        // would: no keep-alive ends the program between the two clients.
        const int holder = ::open ((base + "_out").toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE (holder, 0);

        // The leaving client is the first writer the program sees: a probe
        // of the pipe before it would be a client of its own, and one that
        // leaves while the program reopens its end is not told apart from
        // the next (the window a stream per client would close). The write
        // opens only once the program reads.
        ASSERT_TRUE (waitUntil ([&] { return MalformedLinkMessages::writeInto (base + "_in", c.leftBehind); }));

        // The next client connects once the program has seen this one go.
        EXPECT_TRUE (waitUntil ([&] { return env.errors.loadFileAsString().contains ("left in the middle of a message"); }))
            << env.errors.loadFileAsString();

        client = std::make_unique<PipeClient>();
        ASSERT_TRUE (client->connectTo (env.pipeName));

        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE (client->send (open ("openMidiOut", "Out")));

        StringArray replies;

        for (auto& reply : client->waitForTreesOfType ("String", 3))
            replies.add (reply["Message"].toString());

        EXPECT_EQ (replies.joinIntoString (" "), "openMidiOut-OK openMidiOut-OK openMidiOut-OK") << env.errors.loadFileAsString();
        EXPECT_TRUE (client->isConnected());
        EXPECT_FALSE (env.errors.loadFileAsString().contains ("lost its framing")) << env.errors.loadFileAsString();

        ::close (holder);
        client.reset();
        ASSERT_TRUE (processes.back()->waitForProcessToFinish (eventWaitMs));
    }
}

//==============================================================================
namespace
{
    // Resident memory of a process, in bytes; -1 when it cannot be read.
    int64 residentBytesOf (int pid)
    {
        for (auto& line : StringArray::fromLines (File ("/proc/" + String (pid) + "/status").loadFileAsString()))
            if (line.startsWith ("VmRSS:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;

        return -1;
    }

    // Writes the frame into the FIFO the given number of times, as fast as
    // its reader takes it, until done or told to stop.
    struct Flood
    {
        Flood (const String& fifo, MemoryBlock f, int times) : frame (std::move (f))
        {
            fd = ::open (fifo.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

            if (fd >= 0)
                writer = std::thread ([this, times] { run (times); });
        }

        ~Flood()
        {
            stop = true;

            if (writer.joinable())
                writer.join();

            if (fd >= 0)
                ::close (fd);
        }

        void run (int times)
        {
            auto* bytes = static_cast<const char*> (frame.getData());

            for (int i = 0; i < times; ++i)
                for (size_t done = 0; done < frame.getSize();)
                {
                    if (stop)
                        return;

                    const auto n = ::write (fd, bytes + done, frame.getSize() - done);

                    if (n > 0)
                    {
                        done += (size_t) n;
                        written += n;
                        continue;
                    }

                    if (n < 0 && errno != EAGAIN && errno != EINTR)
                        return;

                    pollfd pfd { fd, POLLOUT, 0 };
                    ::poll (&pfd, 1, 100);
                }

            finished = true;
        }

        const MemoryBlock frame;
        int fd = -1;
        std::atomic<bool> stop { false }, finished { false };
        std::atomic<int64> written { 0 };
        std::thread writer;
    };
}

// A client that writes faster than the program handles what it writes (here
// its message thread is held while the client writes): the program takes in
// a bounded amount, the pipe holds the writer up, and once the message thread
// is free the program handles the rest and answers as before.
TEST_F (PortHandlerProgram, AFloodOnThePipeKeepsTheProgramsMemoryBounded)
{
    const auto release = TestHome::getHome().getChildFile ("release-message-thread");
    env.set ("DULOX_PH_OUTPUTS", "Out");
    env.set ("DULOX_PH_KEEPALIVE_MS", "2000");
    env.set ("DULOX_PH_HOLD_UNTIL", release.getFullPathName());
    ASSERT_NO_FATAL_FAILURE (startAndConnect());
    const auto pid = env.startedPid();
    const auto before = residentBytesOf (pid);
    ASSERT_GT (before, 0);

    // About 100 MB in frames of 87 KiB.
    constexpr int frames = 1200;
    constexpr int64 bound = 48 * 1024 * 1024;
    Flood flood (PortHandlerPipe::getBasePath (env.pipeName) + "_in",
                 MalformedLinkMessages::frame (PortHandlerMessage::magicNumber, MemoryBlock (87 * 1024, true)), frames);
    ASSERT_GE (flood.fd, 0);

    // Either the program stops taking the flood in, or it took it all.
    const auto paused = [&] { return env.errors.loadFileAsString().contains ("reading pauses"); };
    ASSERT_TRUE (waitUntil ([&] { return paused() || flood.finished; }));
    const auto held = residentBytesOf (pid);
    EXPECT_LT (held - before, bound) << "resident " << before << " bytes before the flood, " << held << " with it waiting";

    // However slow the machine (a sanitizer's build on a busy one takes
    // minutes over the flood), the flood moves on until it is all taken in:
    // only a wait in which the program takes nothing fails.
    ASSERT_TRUE (release.create());

    while (! flood.finished)
    {
        const int64 seen = flood.written;
        ASSERT_TRUE (waitUntil ([&] { return flood.finished || flood.written != seen; }))
            << "the program stopped reading after " << seen << " bytes";
    }

    EXPECT_EQ (request (open ("openMidiOut", "Out")), "openMidiOut-OK");
    leave (*this);
}

//==============================================================================
namespace
{
    class Coordinator final : public OrvoMasterProcess
    {
    public:
        ~Coordinator() override  { killWorkerProcess(); }

        void handleMessageFromWorker (const MemoryBlock& m) override
        {
            const ScopedLock sl (lock);
            received.push_back (PortHandlerMessage::decode (m));
        }

        void handleConnectionLost() override  { lost = true; }

        std::vector<ValueTree> trees()  { const ScopedLock sl (lock); return received; }

        std::atomic<bool> lost { false };

    private:
        CriticalSection lock;
        std::vector<ValueTree> received;
    };
}

TEST_F (PortHandlerProgram, ChildModeAnswersOverTheLinkIgnoresQuitAndEndsWithTheLink)
{
    env.set ("DULOX_PH_INPUTS", "In");
    env.set ("DULOX_PH_OUTPUTS", "Out");
    env.set ("DULOX_PH_INPUT_SCRIPT", "msg:90 3c 40");
    env.set ("DULOX_PH_KEEPALIVE_MS", "200");

    auto coordinator = std::make_unique<Coordinator>();
    ASSERT_TRUE (coordinator->launchWorkerProcess (programUnderTest(), "DuloxEditorUID", 0, 0));
    ASSERT_TRUE (waitUntil ([&] { return env.startedPid() != 0; }));
    const auto pid = env.startedPid();
    EXPECT_EQ (env.logLinesStartingWith ("start ")[0], "start " + String (pid) + " child");

    for (auto& tree : { open ("openMidiOut", "Out"), open ("openMidiIn", "In"), ValueTree ("quit"), midiTree ("c3 07", 2) })
        ASSERT_TRUE (coordinator->sendMessageToWorker (PortHandlerMessage::encode (tree)));

    ASSERT_TRUE (waitUntil ([&] { return coordinator->trees().size() >= 4
                                          && ! env.logLinesStartingWith ("out ").isEmpty(); }));
    MessageManager::getInstance()->runDispatchLoopUntil (600);

    StringArray received;

    for (auto& t : coordinator->trees())
        received.add (t.getType().toString() + " " + t["Message"].toString() + t["MidiData"].toString());

    // The input starts as it opens, before its reply leaves: the note it
    // forwards at once from its own thread may overtake that reply.
    MemoryBlock note;
    note.loadFromHexString ("90 3c 40");
    const auto midi = "MidiMessage " + note.toBase64Encoding();
    const StringArray inOrder { "SlaveConnected |String openMidiOut-OK|String openMidiIn-OK|" + midi,
                                "SlaveConnected |String openMidiOut-OK|" + midi + "|String openMidiIn-OK" };
    EXPECT_TRUE (inOrder.contains (received.joinIntoString ("|"))) << received.joinIntoString ("|");
    EXPECT_EQ (env.logLinesStartingWith ("out ").joinIntoString ("|"), "out c1 07");

    // "quit" and the keep-alive interval passed, and it still runs.
    EXPECT_FALSE (env.exited (pid));

    coordinator.reset();
    EXPECT_TRUE (waitUntil ([&] { return env.exited (pid); })) << "still running without its link";
}

//==============================================================================
// What a faulty or mismatched plug-in build could write into the program's
// pipe: each message is dropped and logged, and the program goes on serving
// the messages after it.
TEST_F (PortHandlerProgram, DropsMalformedMessagesAndServesOn)
{
    env.set ("DULOX_PH_OUTPUTS", "Out");
    env.set ("DULOX_PH_KEEPALIVE_MS", "500");
    ASSERT_NO_FATAL_FAILURE (startAndConnect());
    ASSERT_EQ (request (open ("openMidiOut", "Out")), "openMidiOut-OK");
    const auto pid = env.startedPid();

    using namespace MalformedLinkMessages;
    auto nested = PortHandlerMessage::encode (midiTree ("b0 07 64"));
    nested.removeSection (nested.getSize() - 1, 1);
    add (nested, { 0x01, 0x01 });
    nested.append (PortHandlerMessage::encode (midiTree ("b0 07 65")).getData(), PortHandlerMessage::encode (midiTree ("b0 07 65")).getSize());

    const struct { const char* what; MemoryBlock payload; } cases[] = {
        { "1 MB of nesting",                  deepNesting (200000) },
        { "nesting within the size",          deepNesting (18000) },
        { "2^31 - 1 properties in 17 bytes",  manyProperties() },
        { "an array of 2^31 - 1 in 31 bytes", hugeArray() },
        { "a text longer than its message",   hugeText() },
        { "MIDI data of 2000 MB",             hugeMidiData() },
        { "cut short",                        truncated (PortHandlerMessage::encode (midiTree ("b0 07 66")), 20) },
        { "a message within a message",       nested },
    };

    const auto toProgram = PortHandlerPipe::getBasePath (env.pipeName) + "_in";
    int served = 0;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (writeInto (toProgram, frame (PortHandlerMessage::magicNumber, c.payload))) << "nobody reads the pipe";

        // The next message is written to the port.
        const auto hex = String::formatted ("%02x", ++served);
        ASSERT_TRUE (client->send (midiTree ("b0 08 " + hex)));
        ASSERT_TRUE (waitUntil ([&] { return portEvents().contains ("out b0 08 " + hex) || env.exited (pid); }));
        ASSERT_FALSE (env.exited (pid)) << "the program ended: " << env.logLinesStartingWith ("exit ").joinIntoString (", ");
    }

    EXPECT_EQ (request (open ("openMidiOut", "Out")), "openMidiOut-OK");
    int droppedLines = 0;

    for (auto& line : StringArray::fromLines (env.errors.loadFileAsString()))
        droppedLines += line.contains ("was dropped") ? 1 : 0;

    EXPECT_EQ (droppedLines, (int) std::size (cases)) << env.errors.loadFileAsString();
    leave (*this);
}

//==============================================================================
// A plug-in that found the program serving its pipe and is about to open it
// when a keep-alive finds nobody: the program stays for it, the plug-in gets
// the link and the program serves it. The plug-in waits for that keep-alive
// between its look and its connect, which otherwise take a moment. Until the
// plug-in has looked, the program's message thread is held: a keep-alive
// before the look would find nobody connecting and rightly end the program,
// which on a busy machine can come before the plug-in gets to look.
TEST_F (PortHandlerProgram, AKeepAliveBetweenAPluginsLookAndItsConnectLeavesTheProgramServing)
{
    struct Owner final : LinkToPortHandler::Owner
    {
        void linkMessageArrived (const ValueTree&) override {}
        void linkOpenedPort (bool, const String& name) override  { const ScopedLock sl (lock); opened.add (name); }
        void linkRestored() override {}
        void warnAboutLink (const File&) override {}
        bool hasOpened (const String& name)  { const ScopedLock sl (lock); return opened.contains (name); }

        CriticalSection lock;
        StringArray opened;
    };

    const auto release = TestHome::getHome().getChildFile ("release-message-thread");
    env.set ("DULOX_PH_OUTPUTS", "Out");
    env.set ("DULOX_PH_KEEPALIVE_MS", "300");
    env.set ("DULOX_PH_HOLD_UNTIL", release.getFullPathName());
    processes.push_back (env.start());
    ASSERT_TRUE (waitUntil ([&] { return env.startedPid() != 0; }));
    const auto pid = env.startedPid();
    const auto ticks = [&] { return env.logLinesStartingWith ("keep-alive ").size(); };

    PortHandlerLinkStartup::settings().beforeOpeningPipe = [&]
    {
        const auto before = ticks();
        release.create();
        const auto end = Time::getMillisecondCounter() + (uint32) eventWaitMs;

        while (ticks() <= before && ! env.exited (pid) && Time::getMillisecondCounter() < end)
            Thread::sleep (5);
    };

    Owner owner;
    LinkToPortHandler link (owner);
    const bool connected = link.connectPipe (env.pipeName, 10000);
    PortHandlerLinkStartup::settings() = {};

    ASSERT_TRUE (connected) << "the program went between the look and the connect";
    ASSERT_TRUE (link.requestPort (false, "Out"));
    EXPECT_TRUE (waitUntil ([&] { return owner.hasOpened ("Out") || env.exited (pid); }));
    EXPECT_TRUE (owner.hasOpened ("Out"));

    // It goes on serving the plug-in that connected.
    const auto now = ticks();
    EXPECT_TRUE (waitUntil ([&] { return ticks() >= now + 2 || env.exited (pid); }));
    EXPECT_FALSE (env.exited (pid)) << "the program ended";
    EXPECT_TRUE (link.isUp());

    link.close();
    EXPECT_TRUE (waitUntil ([&] { return env.exited (pid); })) << "the program stays after the plug-in left";
}
