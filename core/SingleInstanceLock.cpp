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

    const int folder = ::open (File (path).getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (folder < 0)
        return refuse ("the runtime folder of " + path + " cannot be opened: " + String (std::strerror (errno)));

    const auto leaf = File (path).getFileName().toStdString();
    const auto* name = leaf.c_str();

    // The lock is the one file at the path: every step names it through
    // the folder, and a lock taken on a file that no longer has the name (a
    // foreign entry replaced meanwhile) is let go and taken again.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const int fd = ::openat (folder, name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, S_IRUSR | S_IWUSR);
        const int openError = errno;
        struct stat info {};

        if (fd >= 0 && ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == ::geteuid())
        {
            if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
            {
                const int lockError = errno;
                ::close (fd);
                ::close (folder);

                if (lockError == EWOULDBLOCK)
                    return Outcome::heldElsewhere;

                return refuse ("the lock file " + path + " cannot be locked: " + String (std::strerror (lockError)));
            }

            struct stat named {};

            if (::fstatat (folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == info.st_dev && named.st_ino == info.st_ino)
            {
                ::close (folder);
                descriptor = fd;
                return Outcome::acquired;
            }

            ::close (fd);
            continue;
        }

        if (fd >= 0)
            ::close (fd);
        else if (openError != ELOOP && openError != EACCES && openError != ENXIO && openError != EPERM)
        {
            ::close (folder);
            return refuse ("the lock file " + path + " cannot be opened: " + String (std::strerror (openError)));
        }

        // Not ours (a symlink, a FIFO, someone else's file): the folder is
        // ours, so the entry goes and a fresh file takes its place. Only one
        // process at a time replaces an entry (the folder's own lock), and
        // only after seeing under that lock that the entry is still a
        // foreign one: a process never removes a lock file another has made
        // and may hold.
        if (::flock (folder, LOCK_EX) != 0)
        {
            const int lockError = errno;
            ::close (folder);
            return refuse ("the runtime folder of " + path + " cannot be locked: " + String (std::strerror (lockError)));
        }

        struct stat entry {};

        if (::fstatat (folder, name, &entry, AT_SYMLINK_NOFOLLOW) == 0 && (! S_ISREG (entry.st_mode) || entry.st_uid != ::geteuid()))
        {
            if (::unlinkat (folder, name, 0) != 0)
            {
                const int unlinkError = errno;
                ::flock (folder, LOCK_UN);
                ::close (folder);
                return refuse ("the lock file " + path + " is not this user's own and cannot be replaced: " + String (std::strerror (unlinkError)));
            }
        }

        ::flock (folder, LOCK_UN);
    }

    ::close (folder);
    return refuse ("the lock file " + path + " keeps being replaced");
}

bool SingleInstanceLock::isHeldElsewhere() const
{
    const auto path = isHeld() ? String() : getPath();

    if (path.isEmpty())
        return false;

    // Only this user's own regular file is looked at; a missing one is held by nobody.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);

    if (fd < 0)
        return false;

    struct stat info {};
    bool held = false;

    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == ::geteuid())
    {
        if (::flock (fd, LOCK_SH | LOCK_NB) != 0)
            held = errno == EWOULDBLOCK;
        else
            ::flock (fd, LOCK_UN);
    }

    ::close (fd);
    return held;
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
