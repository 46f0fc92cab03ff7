/*
 * A self-pipe carries signals to the message thread. The write end is published in signalPipe
 * before the handler is installed, so an early signal always finds it. readPipe drains every byte
 * and calls onSignal once, however many arrived. The destructor restores the old handlers before
 * clearing and closing the pipe, so the handler never writes to a closed descriptor.
 */
#include "TerminationSignals.h"
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace juce;

namespace
{
    // The pipe the handler writes to; -1 while none is installed.
    std::atomic<int> signalPipe { -1 };
}

TerminationSignals::TerminationSignals (std::function<void()> callback)
    : onSignal (std::move (callback))
{
    int fds[2];

    // Non-blocking, so the handler's write never stalls on a full pipe and the draining read ends
    // instead of waiting.
    if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        Logger::writeToLog ("Couldn't make the pipe for SIGTERM and SIGINT: they end the app without its shutdown.");
        // readEnd stays -1 and no handler is installed, so the destructor returns early.
        return;
    }

    readEnd = fds[0];
    writeEnd = fds[1];
    signalPipe = writeEnd;

    LinuxEventLoop::registerFdCallback (readEnd, [this] (int) { readPipe(); });

    struct sigaction action {};
    action.sa_handler = handle;
    sigemptyset (&action.sa_mask);
    // The first signal is handled; a second one finds the default action.
    action.sa_flags = SA_RESTART | SA_RESETHAND;

    ::sigaction (SIGTERM, &action, &previousTerm);
    ::sigaction (SIGINT, &action, &previousInt);
}

TerminationSignals::~TerminationSignals()
{
    if (readEnd < 0)
        return;

    ::sigaction (SIGTERM, &previousTerm, nullptr);
    ::sigaction (SIGINT, &previousInt, nullptr);
    signalPipe = -1;

    LinuxEventLoop::unregisterFdCallback (readEnd);
    ::close (readEnd);
    ::close (writeEnd);
}

void TerminationSignals::handle (int signalNumber)
{
    // Only what a signal handler may do: write one byte, keep errno.
    const int savedErrno = errno;
    const int fd = signalPipe.load();

    if (fd >= 0)
    {
        // Only the byte's arrival matters; readPipe ignores its value.
        const char byte = (char) signalNumber;
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }

    errno = savedErrno;
}

void TerminationSignals::readPipe()
{
    char buffer[16];
    bool signalled = false;

    while (::read (readEnd, buffer, sizeof (buffer)) > 0)
        signalled = true;

    if (signalled && onSignal != nullptr)
        onSignal();
}
