#include "OrvoInterprocessConnection.h"
#include "PortHandlerMessage.h"
#include "PortHandlerPipe.h"
#include "RuntimeFolder.h"
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace juce;

namespace
{
    constexpr size_t headerSize = 8;

    // A message larger than the link carries is not taken in: its bytes are
    // read and thrown away as they come. A header that declares more than
    // any sender of this link ever wrote is no header: the stream has lost
    // its framing.
    constexpr size_t largestMessage = PortHandlerMessage::largestPayloadBytes;
    constexpr uint32 largestFrameEverWritten = 64u * 1024u * 1024u;

    bool isOwnFifoDescriptor (int fd)
    {
        struct stat info {};
        return ::fstat (fd, &info) == 0 && S_ISFIFO (info.st_mode) && info.st_uid == ::geteuid();
    }

    // A write into a pipe nobody reads raises SIGPIPE, which would end the
    // host. It is held back on this thread and taken off again, so the write
    // only fails with EPIPE.
    struct ScopedNoSigPipe
    {
        ScopedNoSigPipe()
        {
            sigemptyset (&pipeSignal);
            sigaddset (&pipeSignal, SIGPIPE);
            sigset_t pending;
            sigpending (&pending);
            wasPending = sigismember (&pending, SIGPIPE) == 1;
            pthread_sigmask (SIG_BLOCK, &pipeSignal, &previous);
        }

        ~ScopedNoSigPipe()
        {
            if (raised && ! wasPending)
            {
                const timespec noWait {};
                while (sigtimedwait (&pipeSignal, nullptr, &noWait) == -1 && errno == EINTR) {}
            }

            pthread_sigmask (SIG_SETMASK, &previous, nullptr);
        }

        sigset_t pipeSignal, previous;
        bool wasPending = false, raised = false;
    };
}

OrvoInterprocessConnection::OrvoInterprocessConnection (uint32 magicNumberToUse) : magic (magicNumberToUse) {}

OrvoInterprocessConnection::~OrvoInterprocessConnection()
{
    disconnect();

    if (reader.joinable())
        reader.join();
}

bool OrvoInterprocessConnection::connectToPipe (const String& pipeName, int timeoutMs)
{
    disconnect();

    if (reader.joinable())
        reader.join();

    const auto base = PortHandlerPipe::getBasePath (pipeName);

    if (base.isEmpty())
        return false;

    isServer = false;
    basePath = base;
    const auto in = base + "_in", out = base + "_out";
    const auto end = Time::getMillisecondCounter() + (uint32) jmax (0, timeoutMs);
    int w = -1;

    // The server reads "<base>_in": opening it for writing without waiting
    // succeeds only while it does.
    for (;;)
    {
        if (RuntimeFolder::isOwnFifo (in) && RuntimeFolder::isOwnFifo (out))
        {
            w = ::open (in.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);

            if (w >= 0)
                break;
        }

        if (Time::getMillisecondCounter() >= end)
            return false;

        Thread::sleep (5);
    }

    // Opened for reading and writing, so the end never reads as closed while
    // the program has not yet written; the program's loss shows on the
    // other FIFO.
    const int r = ::open (out.toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);

    if (r < 0 || ! isOwnFifoDescriptor (r) || ! isOwnFifoDescriptor (w))
    {
        if (r >= 0)
            ::close (r);

        ::close (w);
        return false;
    }

    {
        const ScopedLock sl (writeLock);
        readFd = r;
        writeFd = w;
    }

    stopRequested = false;
    lossRequested = false;
    connected = true;
    reader = std::thread ([this] { run(); });
    connectionMade();
    return true;
}

bool OrvoInterprocessConnection::createPipe (const String& pipeName)
{
    disconnect();

    if (reader.joinable())
        reader.join();

    const auto base = PortHandlerPipe::getBasePath (pipeName);

    if (base.isEmpty())
        return false;

    isServer = true;
    basePath = base;

    if (! openServerEnds())
    {
        for (auto* end : { "_in", "_out" })
            if (RuntimeFolder::isOwnFifo (basePath + end))
                ::unlink ((basePath + end).toRawUTF8());

        return false;
    }

    stopRequested = false;
    lossRequested = false;
    connected = true;
    reader = std::thread ([this] { run(); });
    return true;
}

// Server: both FIFOs made afresh (whatever stood under their names goes, so
// a client still holding the old ones sees the server gone), and the end the
// clients write to opened for reading.
bool OrvoInterprocessConnection::openServerEnds()
{
    const auto in = basePath + "_in", out = basePath + "_out";

    for (auto& path : { in, out })
    {
        ::unlink (path.toRawUTF8());

        if (! RuntimeFolder::makeOwnFifo (path))
            return false;
    }

    const int r = openServerReader();

    if (r < 0)
        return false;

    const ScopedLock sl (writeLock);
    readFd = r;
    writeFd = -1;
    return true;
}

// Server: the end the clients write to, opened for reading only, so that the
// last writer's leaving reads as its end (see run). A descriptor opened
// after that end sees none until the next writer has come and gone.
int OrvoInterprocessConnection::openServerReader() const
{
    const int r = ::open ((basePath + "_in").toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);

    if (r >= 0 && ! isOwnFifoDescriptor (r))
    {
        ::close (r);
        return -1;
    }

    return r;
}

// Server: the client's end is opened when a message is first sent to it,
// waiting until the deadline for a client to read it.
bool OrvoInterprocessConnection::openClientReader (uint32 deadline)
{
    const auto out = basePath + "_out";

    for (;;)
    {
        const int fd = ::open (out.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);

        if (fd >= 0)
        {
            if (! isOwnFifoDescriptor (fd))
            {
                ::close (fd);
                return false;
            }

            writeFd = fd;
            return true;
        }

        const auto now = Time::getMillisecondCounter();

        if (errno != ENXIO || now >= deadline || stopRequested || writesAbandoned)
            return false;

        Thread::sleep ((int) jmin ((uint32) 5, deadline - now));
    }
}

bool OrvoInterprocessConnection::sendMessage (const MemoryBlock& message, int timeoutMs)
{
    return sendMessageToClient (message, -1, timeoutMs);
}

bool OrvoInterprocessConnection::sendMessageToClient (const MemoryBlock& message, int client, int timeoutMs)
{
    // The other side would not take it in.
    if (message.getSize() > largestMessage)
    {
        Logger::writeToLog ("Port-handler link: a message of " + String ((int64) message.getSize())
                            + " bytes was not sent, larger than the link carries (" + String ((int64) largestMessage) + " bytes)");
        return false;
    }

    const uint32 header[2] = { ByteOrder::swapIfBigEndian (magic),
                               ByteOrder::swapIfBigEndian ((uint32) message.getSize()) };
    MemoryBlock frame (headerSize + message.getSize());
    frame.copyFrom (header, 0, headerSize);
    frame.copyFrom (message.getData(), headerSize, message.getSize());

    const ScopedLock sl (writeLock);

    const auto end = Time::getMillisecondCounter() + (uint32) jmax (0, timeoutMs);

    // A client being dropped gets nothing more, nor its successor what was
    // meant for it.
    if (isServer && (lossRequested || (client >= 0 && client != droppedClients.load())))
        return false;

    if (connected && isServer && writeFd < 0)
        openClientReader (end);

    if (! connected || writeFd < 0)
        return false;

    auto* bytes = static_cast<const char*> (frame.getData());
    size_t written = 0;
    ScopedNoSigPipe noSigPipe;

    while (written < frame.getSize())
    {
        const auto n = ::write (writeFd, bytes + written, frame.getSize() - written);

        if (n > 0)
        {
            written += (size_t) n;
            continue;
        }

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0 && errno == EPIPE)
            noSigPipe.raised = true;

        const auto now = Time::getMillisecondCounter();

        // A disconnect does not wait for a reader that is slow.
        if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || now >= end || stopRequested || writesAbandoned)
            break;

        pollfd pfd { writeFd, POLLOUT, 0 };
        ::poll (&pfd, 1, (int) jmin ((uint32) 50, end - now));
    }

    if (written == frame.getSize())
        return true;

    // Nobody reads, or a part of the message is in the pipe: either way the
    // link carries nothing sound any more. A server drops that client (see
    // run).
    lossRequested = true;
    return false;
}

void OrvoInterprocessConnection::run()
{
    MemoryBlock pending;
    HeapBlock<char> chunk (65536);
    size_t toSkip = 0;   // bytes still to come of a message too large to take in
    bool streamStarted = false;   // a server: bytes came since its reading end was opened

    // A server drops the client it serves and makes its pipe afresh; false
    // when the pipe cannot be made again.
    // The pipe is made afresh, so that nothing the old client left unread
    // or half-written reaches the next one, and a client that stopped
    // reading sees the server gone. Only this thread closes a server's
    // descriptors while it runs.
    auto dropClient = [&]
    {
        pending.reset();
        toSkip = 0;
        streamStarted = false;

        {
            const ScopedLock sl (writeLock);
            ++droppedClients;

            for (auto* fd : { &readFd, &writeFd })
            {
                if (*fd >= 0)
                    ::close (*fd);

                *fd = -1;
            }
        }

        const bool remade = openServerEnds();
        lossRequested = false;
        connectionLost();
        return remade;
    };

    int watchedWriteFd = -1;

    while (! stopRequested)
    {
        if (lossRequested)
        {
            if (isServer && dropClient())
            {
                watchedWriteFd = -1;
                continue;
            }

            break;
        }

        // The other side's leaving shows as an error on the writing end: a
        // client has lost its server, a server drops its client. A server
        // opens its writing end when it first sends to a client.
        if (! isServer)
        {
            watchedWriteFd = writeFd;
        }
        else
        {
            const ScopedTryLock sl (writeLock);

            if (sl.isLocked())
                watchedWriteFd = writeFd;
        }

        pollfd fds[2] = { { readFd, POLLIN, 0 }, { watchedWriteFd, 0, 0 } };
        ::poll (fds, 2, 50);

        if (stopRequested)
            return;

        if ((fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
        {
            if (isServer && dropClient())
            {
                watchedWriteFd = -1;
                continue;
            }

            break;
        }

        if ((fds[0].revents & (POLLIN | POLLHUP)) == 0)
            continue;

        const auto n = ::read (readFd, chunk.getData(), 65536);

        // A server's clients have all closed their writing ends: the stream
        // of the one that wrote last has ended. What it left of a message is
        // no message, and the next client's stream starts with its own first
        // byte. Its replies still to come go nowhere.
        if (n == 0 && isServer)
        {
            if (streamStarted)
            {
                if (pending.getSize() > 0 || toSkip > 0)
                    Logger::writeToLog ("Port-handler link: a client left in the middle of a message; the "
                                        + String ((int64) (pending.getSize() + toSkip)) + " bytes it left are dropped");

                const ScopedLock sl (writeLock);
                ++droppedClients;
            }

            pending.reset();
            toSkip = 0;
            streamStarted = false;

            const int fresh = openServerReader();

            if (fresh < 0)
                break;

            const ScopedLock sl (writeLock);
            ::close (readFd);
            readFd = fresh;
            continue;
        }

        if (n <= 0)
        {
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;

            break;
        }

        streamStarted = true;

        auto* received = chunk.getData();
        auto numReceived = (size_t) n;

        if (toSkip > 0)
        {
            const auto skipped = jmin (toSkip, numReceived);
            toSkip -= skipped;
            received += skipped;
            numReceived -= skipped;
        }

        pending.append (received, numReceived);

        bool broken = false;

        while (pending.getSize() >= headerSize && ! stopRequested)
        {
            uint32 header[2];
            pending.copyTo (header, 0, headerSize);

            if (ByteOrder::swapIfBigEndian (header[0]) != magic
                 || ByteOrder::swapIfBigEndian (header[1]) > largestFrameEverWritten)
            {
                Logger::writeToLog ("Port-handler link: the stream lost its framing, the connection is dropped");
                broken = true;
                break;
            }

            const auto size = (size_t) ByteOrder::swapIfBigEndian (header[1]);

            if (size > largestMessage)
            {
                PortHandlerMessage::reportDropped ("larger than the link carries (" + String ((int64) largestMessage) + " bytes)", size);
                const auto here = jmin (size, pending.getSize() - headerSize);
                pending.removeSection (0, headerSize + here);
                toSkip = size - here;

                // What follows the skipped message in this read is the next one.
                if (toSkip > 0)
                    break;

                continue;
            }

            if (pending.getSize() < headerSize + size)
                break;

            MemoryBlock message (pending.begin() + headerSize, size);
            pending.removeSection (0, headerSize + size);

            if (size > 0)
                messageReceived (message);
        }

        if (broken)
        {
            if (isServer && dropClient())
            {
                watchedWriteFd = -1;
                continue;
            }

            break;
        }
    }

    if (stopRequested)
        return;

    connected = false;
    connectionLost();
}

void OrvoInterprocessConnection::disconnect()
{
    stopRequested = true;
    connected = false;

    if (reader.joinable() && reader.get_id() != std::this_thread::get_id())
        reader.join();

    closeDescriptors();

    // A server's FIFOs go with it.
    if (isServer && basePath.isNotEmpty() && readFd < 0)
    {
        for (auto* end : { "_in", "_out" })
            if (RuntimeFolder::isOwnFifo (basePath + end))
                ::unlink ((basePath + end).toRawUTF8());

        basePath = {};
    }
}

void OrvoInterprocessConnection::closeDescriptors()
{
    const ScopedLock sl (writeLock);

    // From inside a callback the reader still runs: it ends at its next
    // look at the stop flag, and the descriptors go with the next connect
    // or the destructor.
    if (reader.joinable() && reader.get_id() == std::this_thread::get_id())
        return;

    for (auto* fd : { &readFd, &writeFd })
    {
        if (*fd >= 0)
            ::close (*fd);

        *fd = -1;
    }
}
