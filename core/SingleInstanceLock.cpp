#include "SingleInstanceLock.h"
#include "RuntimeFolder.h"
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace juce;

SingleInstanceLock::SingleInstanceLock (const String& k) : key (k) {}

SingleInstanceLock::~SingleInstanceLock()
{
    release();
}

String SingleInstanceLock::getPath() const
{
    return RuntimeFolder::pathFor (key + ".lock");
}

bool SingleInstanceLock::tryAcquire()
{
    if (isHeld())
        return true;

    const auto path = getPath();

    if (path.isEmpty())
        return false;

    const auto* name = path.toRawUTF8();

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const int fd = ::open (name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, S_IRUSR | S_IWUSR);
        struct stat info {};

        if (fd >= 0 && ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == ::geteuid())
        {
            if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
            {
                ::close (fd);
                return false;
            }

            descriptor = fd;
            return true;
        }

        if (fd >= 0)
            ::close (fd);

        // Not ours (a symlink, a FIFO, someone else's file): the folder is
        // ours, so the entry goes and a fresh file takes its place.
        ::unlink (name);
    }

    return false;
}

void SingleInstanceLock::release()
{
    if (descriptor >= 0)
    {
        ::flock (descriptor, LOCK_UN);
        ::close (descriptor);
        descriptor = -1;
    }
}
