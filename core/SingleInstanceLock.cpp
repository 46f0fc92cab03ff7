#include "SingleInstanceLock.h"
#include "RuntimeFolder.h"
#include <cerrno>
#include <cstring>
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

SingleInstanceLock::Outcome SingleInstanceLock::acquire()
{
    if (isHeld())
        return Outcome::acquired;

    problem.clear();
    const auto refuse = [this] (const String& reason)
    {
        problem = reason;
        return Outcome::refused;
    };

    String folderProblem;

    if (RuntimeFolder::get (&folderProblem) == File())
        return refuse (folderProblem);

    const auto path = getPath();

    if (path.isEmpty())
        return refuse ("the runtime folder " + RuntimeFolder::location().getFullPathName() + " is refused");

    const auto* name = path.toRawUTF8();

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const int fd = ::open (name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, S_IRUSR | S_IWUSR);
        const int openError = errno;
        struct stat info {};

        if (fd >= 0 && ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == ::geteuid())
        {
            if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
            {
                const int lockError = errno;
                ::close (fd);

                if (lockError == EWOULDBLOCK)
                    return Outcome::heldElsewhere;

                return refuse ("the lock file " + path + " cannot be locked: " + String (std::strerror (lockError)));
            }

            descriptor = fd;
            return Outcome::acquired;
        }

        if (fd >= 0)
            ::close (fd);
        else if (attempt > 0)
            return refuse ("the lock file " + path + " cannot be opened: " + String (std::strerror (openError)));

        // Not ours (a symlink, a FIFO, someone else's file): the folder is
        // ours, so the entry goes and a fresh file takes its place.
        ::unlink (name);
    }

    return refuse ("the lock file " + path + " is not this user's own and cannot be replaced");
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
