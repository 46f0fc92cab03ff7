/*
 * Helpers for running the port-handler program as separate processes and checking what it did.
 * Environment gives each instance its own pipe name, single-instance name, log and error file,
 * built from this process's id and a counter, and sets them as environment variables for the
 * programs started afterwards; its destructor removes the pipe's files and the lock. The log
 * queries reread the whole log on every call, and waitUntil polls them while the message loop
 * runs. PipeClient receives on the connection's own thread and keeps what it gets under a lock for
 * the test's thread.
 */
#include "ProgramHarness.h"
#include "PortHandlerPipe.h"
#include "RuntimeFolder.h"
#include "TestHome.h"
#include <gtest/gtest.h>
#include <unistd.h>

using namespace juce;

namespace ProgramHarness
{
    File programUnderTest()  { return File (DULOX_PROGRAM_UNDER_TEST); }

    bool waitUntil (std::function<bool()> condition, int timeoutMs)
    {
        // The condition is checked before the deadline, so one that already holds succeeds even
        // with a zero time-out; between checks the message loop runs in 10 ms slices so the
        // message thread's callbacks keep coming.
        const auto end = Time::getMillisecondCounter() + (uint32) timeoutMs;

        while (! condition())
        {
            if (Time::getMillisecondCounter() >= end)
                return false;

            MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        return true;
    }

    //==============================================================================
    Environment::Environment()
    {
        static int number = 0;
        // The counter tells apart the instances of one test process, the id those of parallel
        // processes: the second instance in process 4321 gets pipe DuloxPortHandlerTest_4321_2.
        const auto unique = String ((int) ::getpid()) + "_" + String (++number);
        pipeName = "DuloxPortHandlerTest_" + unique;
        applicationName = "Dulox MidiPortHandler test " + unique;
        log = TestHome::getHome().getChildFile ("program-" + unique + ".log");
        errors = TestHome::getHome().getChildFile ("program-" + unique + ".stderr");

        // Settings an earlier instance may have set are cleared, so its ports, scripts, failures
        // or holds do not reach this instance's programs.
        for (auto* name : { "DULOX_PH_INPUTS", "DULOX_PH_OUTPUTS", "DULOX_PH_OPEN_FAILURES",
                            "DULOX_PH_INPUT_SCRIPT", "DULOX_PH_LOOPBACK", "DULOX_PH_KEEPALIVE_MS",
                            "DULOX_PH_EXIT_DELAY_MS", "DULOX_PH_OUTPUT_HOLD", "DULOX_PH_OUTPUT_OPEN_HOLD", "DULOX_PH_MODEL",
                            "DULOX_PH_WIRE_BUDGET", "DULOX_PH_WIRE_REAL_TIME", "DULOX_PH_BUSY_AT_LOSS_MS",
                            "DULOX_PH_HOLD_UNTIL" })
            unsetenv (name);

        set ("DULOX_PH_PIPE", pipeName);
        set ("DULOX_PH_APP_NAME", applicationName);
        set ("DULOX_PH_LOG", log.getFullPathName());
        set ("DULOX_PH_STDERR", errors.getFullPathName());
    }

    Environment::~Environment()
    {
        // Removed whether or not the program removed them as it ended.
        for (auto* end : { "_in", "_out", "_client.lock", "_connecting.lock" })
            File (PortHandlerPipe::getBasePath (pipeName) + end).deleteFile();

        File (RuntimeFolder::pathFor (applicationName + ".lock")).deleteFile();
    }

    void Environment::set (const char* name, const String& value)
    {
        setenv (name, value.toRawUTF8(), 1);
    }

    StringArray Environment::logLines() const
    {
        StringArray lines;
        // Empty lines are dropped, so a trailing newline adds no entry; a log not yet written
        // gives no lines.
        lines.addLines (log.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    StringArray Environment::logLinesStartingWith (const String& prefix) const
    {
        StringArray result;

        for (auto& line : logLines())
            if (line.startsWith (prefix))
                result.add (line);

        return result;
    }

    bool Environment::exited (int pid) const
    {
        // The space after the id keeps process 12 from matching "exit 123 0".
        return ! logLinesStartingWith ("exit " + String (pid) + " ").isEmpty();
    }

    bool Environment::ended (int pid) const
    {
        if (exited (pid))
            return true;

        // No process, or one that is only waiting to be reaped.
        const auto stat = File ("/proc/" + String (pid) + "/stat").loadFileAsString();
        // The state letter follows the last ")", so a command name holding its own parenthesis
        // does not shift it; a missing stat file reads as empty.
        return stat.isEmpty() || stat.fromLastOccurrenceOf (")", false, false).trim().startsWithChar ('Z');
    }

    int Environment::startedPid() const
    {
        const auto starts = logLinesStartingWith ("start ");
        // "start 4321 pipe" gives 4321; only the first start line counts, so after a restart this
        // still names the first process.
        return starts.isEmpty() ? 0 : starts[0].fromFirstOccurrenceOf (" ", false, false).getIntValue();
    }

    std::unique_ptr<SpawnedProcess> Environment::start (const StringArray& arguments)
    {
        auto process = std::make_unique<SpawnedProcess>();
        StringArray command { programUnderTest().getFullPathName() };
        command.addArray (arguments);

        if (! process->start (command, 0))
            return {};

        return process;
    }

    void Environment::expectCleanErrors() const
    {
        const auto text = errors.loadFileAsString();

        // Each problem fails on its own and prints the whole error file.
        for (auto* problem : { "JUCE Assertion failure", "Leaked objects", "ERROR: AddressSanitizer",
                               "ERROR: LeakSanitizer", "runtime error" })
            EXPECT_FALSE (text.contains (problem)) << text;
    }

    //==============================================================================
    PipeClient::PipeClient() : InterprocessConnection (false, PortHandlerMessage::magicNumber) {}

    // Disconnects before this class's members go, so no callback on the connection's thread
    // reaches them afterwards.
    PipeClient::~PipeClient()  { disconnect(); }

    bool PipeClient::connectTo (const String& pipeName, int timeoutMs)
    {
        if (! waitUntil ([&] { return PortHandlerPipe::serverIsRunning (pipeName); }, timeoutMs))
            return false;

        // Connected only once the server runs; -1 leaves reads and writes on the pipe without a
        // time-out.
        return connectToPipe (PortHandlerPipe::getBasePath (pipeName), -1);
    }

    void PipeClient::messageReceived (const MemoryBlock& message)
    {
        const ScopedLock sl (lock);

        // Keep-alives are only counted, so trees() holds the program's other messages alone.
        if (message.toString() == PortHandlerMessage::keepAliveText)
        {
            ++numKeepAlives;
            return;
        }

        received.push_back (PortHandlerMessage::decode (message));
    }

    std::vector<ValueTree> PipeClient::trees()
    {
        const ScopedLock sl (lock);
        return received;
    }

    std::vector<ValueTree> PipeClient::treesOfType (const String& type)
    {
        std::vector<ValueTree> result;

        for (auto& t : trees())
            if (t.hasType (type))
                result.push_back (t);

        return result;
    }

    int PipeClient::keepAlives()
    {
        const ScopedLock sl (lock);
        return numKeepAlives;
    }

    std::vector<ValueTree> PipeClient::waitForTreesOfType (const String& type, size_t count, int timeoutMs)
    {
        // A time-out is not reported: the caller gets what arrived and checks the count itself.
        waitUntil ([&] { return treesOfType (type).size() >= count; }, timeoutMs);
        return treesOfType (type);
    }

    //==============================================================================
    ValueTree midiTree (const String& hexBytes, int channel)
    {
        MemoryBlock bytes;
        bytes.loadFromHexString (hexBytes);
        ValueTree tree (PortHandlerMessage::midiMessage);

        if (channel != 0)
            tree.setProperty ("Channel", channel, nullptr);

        // "90 3c 64" becomes three bytes, stored as base64; non-hex characters in hexBytes are
        // ignored.
        tree.setProperty ("MidiData", bytes.toBase64Encoding(), nullptr);
        return tree;
    }

    String hexOf (const MemoryBlock& bytes)
    {
        return String::toHexString (bytes.getData(), (int) bytes.getSize());
    }
}
