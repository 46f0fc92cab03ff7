/*
 * Names a pair of FIFOs per pipe under the runtime folder, base path plus "_in" and "_out". Each
 * side is probed for a reader by opening it for writing without blocking. prepareFifos creates
 * both FIFOs, and restrictToOwner checks that both are the user's own. ClientLock holds a
 * single-instance lock on "_client", so only one client at a time uses the pipe.
 */
#include "PortHandlerPipe.h"
#include "RuntimeFolder.h"
#include "SingleInstanceLock.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace juce;

String PortHandlerPipe::getBasePath (const String& pipeName)
{
    return RuntimeFolder::pathFor (pipeName);
}

bool PortHandlerPipe::hasReader (const String& fifoPath)
{
    if (! File::isAbsolutePath (fifoPath) || ! RuntimeFolder::isOwnFifo (fifoPath))
        return false;

    // A non-blocking write open of a FIFO fails when nothing has it open for reading, so success
    // means a reader is there. O_NOFOLLOW refuses a symbolic link.
    const int fd = ::open (fifoPath.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);

    if (fd < 0)
        return false;

    ::close (fd);
    return true;
}

bool PortHandlerPipe::clientIsConnected (const String& pipeName)
{
    const auto base = getBasePath (pipeName);
    // The client reads "_out", so a reader there means a client is attached.
    return base.isNotEmpty() && hasReader (base + "_out");
}

bool PortHandlerPipe::serverIsRunning (const String& pipeName)
{
    const auto base = getBasePath (pipeName);
    // The server reads "_in".
    return base.isNotEmpty() && hasReader (base + "_in");
}

bool PortHandlerPipe::prepareFifos (const String& pipeName)
{
    const auto base = getBasePath (pipeName);

    return base.isNotEmpty()
            && RuntimeFolder::makeOwnFifo (base + "_in")
            && RuntimeFolder::makeOwnFifo (base + "_out");
}

bool PortHandlerPipe::restrictToOwner (const String& pipeName)
{
    const auto base = getBasePath (pipeName);

    // Both FIFOs must be the user's own; the first that is not gives false.
    return base.isNotEmpty()
            && RuntimeFolder::isOwnFifo (base + "_in")
            && RuntimeFolder::isOwnFifo (base + "_out");
}

String PortHandlerPipe::connectingLockKey (const String& pipeName)
{
    const auto base = getBasePath (pipeName);
    return base.isNotEmpty() ? base + "_connecting" : String();
}

PortHandlerPipe::ClientLock::ClientLock() = default;
PortHandlerPipe::ClientLock::~ClientLock()  { release(); }

bool PortHandlerPipe::ClientLock::tryAcquire (const String& pipeName)
{
    // Any lock held before is let go first, so a failed attempt leaves nothing held.
    release();

    const auto base = getBasePath (pipeName);

    if (base.isEmpty())
        return false;

    // The lock belongs to the open file, so two instances in one process
    // exclude each other as well.
    auto candidate = std::make_unique<SingleInstanceLock> (base + "_client");

    if (! candidate->tryAcquire())
        return false;

    // The lock is kept only once it is acquired, so isHeld stays false after a failure.
    lock = std::move (candidate);
    return true;
}

void PortHandlerPipe::ClientLock::release()
{
    lock.reset();
}

bool PortHandlerPipe::ClientLock::isHeld() const
{
    return lock != nullptr && lock->isHeld();
}
