// Ending the worker link while a send waits on a worker that has stopped
// reading, with a real stalled child process.

#include <gtest/gtest.h>
#include "OrvoMasterProcess.h"
#include "PortHandlerMessage.h"
#include "PortHandlerPipe.h"
#include "TestHome.h"
#include <thread>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace juce;

namespace
{
    struct StalledWorkerCoordinator final : OrvoMasterProcess {};

    // A worker that takes its end of the link's pipe and never reads it. It
    // writes its pid and the pipe's name (from "--<link id>:<pipe name>")
    // into the note file.
    File writeStalledWorker (const File& folder, const File& note)
    {
        const auto runtimeFolder = File (PortHandlerPipe::getBasePath ("probe")).getParentDirectory();
        const auto script = folder.getChildFile ("stalled-worker.sh");
        const String text = "#!/bin/sh\n"
                            "exec 2>>" + folder.getChildFile ("errors").getFullPathName().quoted ('\'') + "\n"
                            "pipe=\"${1#*:}\"\n"
                            "echo \"$$ $pipe\" > " + note.getFullPathName().quoted ('\'') + "\n"
                            "exec 3<>" + runtimeFolder.getFullPathName().quoted ('\'') + "/\"${pipe}_out\"\n"
                            "exec sleep 60\n";
        script.replaceWithText (text, false, false, "\n");
        ::chmod (script.getFullPathName().toRawUTF8(), 0700);
        return script;
    }

    // Bytes waiting in a FIFO (opened without taking anything out of it).
    int bytesWaitingIn (const String& fifo)
    {
        const int fd = ::open (fifo.toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);

        if (fd < 0)
            return -1;

        int waiting = -1;
        ::ioctl (fd, FIONREAD, &waiting);
        ::close (fd);
        return waiting;
    }

    template <typename Condition>
    bool waitFor (Condition&& condition, int timeoutMs)
    {
        const auto end = Time::getMillisecondCounter() + (uint32) timeoutMs;

        while (! condition())
        {
            if (Time::getMillisecondCounter() >= end)
                return false;

            Thread::sleep (10);
        }

        return true;
    }
}

// Closing an instance or starting its program again lets the worker go at
// once, even while a send waits (up to the link's 8 s time-out) for a
// worker that does not read: the send gives up, the worker is killed.
TEST (WorkerLinkEnd, KillingAStalledWorkerDoesNotWaitForASendUnderWay)
{
    const auto folder = File::getSpecialLocation (File::userHomeDirectory).getChildFile ("stalled-worker");
    ASSERT_TRUE (folder.createDirectory());
    const auto note = folder.getChildFile ("note");
    const auto program = writeStalledWorker (folder, note);

    StalledWorkerCoordinator coordinator;
    ASSERT_TRUE (coordinator.launchWorkerProcess (program, "DuloxEditorUID", 0, 0))
        << folder.getChildFile ("errors").loadFileAsString();
    ASSERT_TRUE (waitFor ([&] { return note.loadFileAsString().trim().containsChar (' '); }, 10000));
    const auto pid = note.loadFileAsString().trim().upToFirstOccurrenceOf (" ", false, false).getIntValue();
    const auto workersEnd = PortHandlerPipe::getBasePath (note.loadFileAsString().trim().fromFirstOccurrenceOf (" ", false, false)) + "_out";
    ASSERT_GT (pid, 0);

    // One message larger than the pipe holds (and as large as the link
    // carries): the send fills the pipe and then waits for the worker.
    MemoryBlock large (PortHandlerMessage::largestPayloadBytes, true);
    std::atomic<bool> sendResult { true }, sendEnded { false };
    std::atomic<uint32> sendEndedAt { 0 };

    std::thread sender ([&]
    {
        sendResult = coordinator.sendMessageToWorker (large);
        sendEndedAt = Time::getMillisecondCounter();
        sendEnded = true;
    });

    ASSERT_TRUE (waitFor ([&] { return bytesWaitingIn (workersEnd) >= 60000; }, 10000))
        << "the send never filled the pipe (" << bytesWaitingIn (workersEnd) << " bytes in it)";
    ASSERT_FALSE (sendEnded.load()) << "the send did not wait for the stalled worker";

    const auto began = Time::getMillisecondCounter();
    coordinator.killWorkerProcess();
    const auto killTookMs = (int) (Time::getMillisecondCounter() - began);

    sender.join();
    const auto sendWaitedMs = (int) (sendEndedAt.load() - began);

    // Well under the link's 8 s time-out, however busy the machine.
    EXPECT_LT (killTookMs, 4000) << "the kill waited for the send";
    EXPECT_LT (sendWaitedMs, 4000) << "the send went on waiting after the kill";
    EXPECT_FALSE (sendResult.load());
    EXPECT_FALSE (File ("/proc/" + String (pid)).exists()) << "the stalled worker was left running";
    EXPECT_FALSE (coordinator.sendMessageToWorker (MemoryBlock (16, true)));
}
