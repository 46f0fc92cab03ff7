// The product's own port-handler program under its real names: the pipe
// "Dulox MidiPorthandler pipe" and the single-instance key "Dulox
// MidiPortHandler" are shared by everything on this machine, so these tests
// run one at a time.

#include <gtest/gtest.h>
#include "ProgramHarness.h"
#include "PortHandlerPipe.h"
#include <sys/stat.h>
#include "SpawnedProcess.h"

using namespace juce;
using namespace ProgramHarness;

TEST (RealNamesProgram, ServesTheProductPipeRefusesASecondCopyAndEndsAboutTenSecondsAfterAnUnconnectedStart)
{
    const String pipeName ("Dulox MidiPorthandler pipe");
    // A program an earlier test started ends within 10 s of its last client.
    ASSERT_TRUE (waitUntil ([&] { return ! PortHandlerPipe::serverIsRunning (pipeName); }))
        << "a port-handler program keeps running on this machine";

    const File program (DULOX_PORT_HANDLER_PROGRAM);
    SpawnedProcess first;
    const auto started = Time::getMillisecondCounter();
    ASSERT_TRUE (first.start (StringArray { program.getFullPathName() }, 0));
    ASSERT_TRUE (waitUntil ([&] { return PortHandlerPipe::serverIsRunning (pipeName); }));
    const auto serving = Time::getMillisecondCounter();

    struct stat info {};
    ASSERT_EQ (::stat ((PortHandlerPipe::getBasePath (pipeName) + "_in").toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    // A second copy, in either mode, ends at once.
    for (auto arguments : { StringArray { program.getFullPathName() },
                            StringArray { program.getFullPathName(), "--link-argument" } })
    {
        SpawnedProcess second;
        ASSERT_TRUE (second.start (arguments, 0));
        EXPECT_TRUE (second.waitForProcessToFinish (eventWaitMs)) << arguments.joinIntoString (" ");
    }

    EXPECT_TRUE (first.isRunning());
    EXPECT_TRUE (PortHandlerPipe::serverIsRunning (pipeName));

    // Its first keep-alive, 10 s after it began to serve, finds nobody. Not
    // before: counted from the launch. Not much later: counted from when its
    // pipe was seen, so a slow start of the sanitized program on a busy
    // machine does not count; what is left is its own shutdown.
    ASSERT_TRUE (first.waitForProcessToFinish (eventWaitMs));
    const auto now = Time::getMillisecondCounter();
    EXPECT_GE ((int) (now - started), 9500);
    EXPECT_LE ((int) (now - serving), 18000);
    EXPECT_FALSE (File (PortHandlerPipe::getBasePath (pipeName) + "_in").exists());
}
