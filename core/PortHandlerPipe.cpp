#include "PortHandlerPipe.h"
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace juce;

String PortHandlerPipe::getBasePath (const String& pipeName)
{
    return File::isAbsolutePath (pipeName) ? pipeName : "/tmp/" + File::createLegalFileName (pipeName);
}

bool PortHandlerPipe::hasReader (const String& fifoPath)
{
    struct stat info {};

    if (::stat (fifoPath.toRawUTF8(), &info) != 0 || ! S_ISFIFO (info.st_mode))
        return false;

    const int fd = ::open (fifoPath.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return false;

    ::close (fd);
    return true;
}

bool PortHandlerPipe::restrictToOwner (const String& pipeName)
{
    const auto base = getBasePath (pipeName);

    for (auto* end : { "_in", "_out" })
    {
        const auto path = base + end;
        struct stat info {};

        if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISFIFO (info.st_mode) || info.st_uid != ::geteuid())
            return false;

        if (::chmod (path.toRawUTF8(), S_IRUSR | S_IWUSR) != 0)
            return false;
    }

    return true;
}

bool PortHandlerPipe::ClientLock::tryAcquire (const String& pipeName)
{
    release();

    const auto path = getBasePath (pipeName) + "_client";
    const int fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);

    if (fd < 0)
        return false;

    // flock belongs to the open file, so two instances in one process
    // exclude each other as well.
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (fd);
        return false;
    }

    descriptor = fd;
    return true;
}

void PortHandlerPipe::ClientLock::release()
{
    if (descriptor >= 0)
    {
        ::flock (descriptor, LOCK_UN);
        ::close (descriptor);
        descriptor = -1;
    }
}
