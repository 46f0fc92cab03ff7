#include "UpdaterInstanceLock.h"
#include "RuntimeFolder.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace juce;

namespace
{
    bool socketAddress (const File& socketFile, sockaddr_un& address)
    {
        const auto path = socketFile.getFullPathName();
        address = {};
        address.sun_family = AF_UNIX;

        if ((size_t) path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
            return false;

        std::strcpy (address.sun_path, path.toRawUTF8());
        return true;
    }

    bool waitFor (int fd, short events, int timeoutMs)
    {
        pollfd p { fd, events, 0 };
        return ::poll (&p, 1, timeoutMs) > 0 && (p.revents & events) != 0;
    }
}

UpdaterInstanceLock::UpdaterInstanceLock (const String& n, std::function<void()> front)
    : Thread ("Updater instance lock"), name (n), bringToFront (std::move (front))
{
}

UpdaterInstanceLock::~UpdaterInstanceLock()
{
    stopThread (2000);

    if (listenFd >= 0)
    {
        ::close (listenFd);
        // unlink, not File::deleteFile: the framework takes a socket's mode
        // bits for a folder's and tries rmdir on it.
        ::unlink (folder.getChildFile (name + ".socket").getFullPathName().toRawUTF8());
    }

    if (lockFd >= 0)
        ::close (lockFd);      // releases the lock; the file stays for the next start
}

UpdaterInstanceLock::Outcome UpdaterInstanceLock::acquire (int timeoutMs)
{
    folder = RuntimeFolder::get (&problem);

    if (folder == File())
        return Outcome::unavailable;

    const auto lockFile = folder.getChildFile (name + ".lock");
    const auto socketFile = folder.getChildFile (name + ".socket");
    sockaddr_un address;

    if (! socketAddress (socketFile, address))
    {
        problem = "the path " + socketFile.getFullPathName() + " is too long";
        return Outcome::unavailable;
    }

    lockFd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (lockFd < 0)
    {
        problem = "cannot open " + lockFile.getFullPathName() + ": " + juce::String (strerror (errno));
        return Outcome::unavailable;
    }

    if (::flock (lockFd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (lockFd);
        lockFd = -1;

        // Another copy runs: ask it to come to the front and wait for its answer.
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (fd >= 0)
        {
            if (::connect (fd, (const sockaddr*) &address, sizeof (address)) == 0
                 && ::write (fd, "F", 1) == 1 && waitFor (fd, POLLIN, timeoutMs))
            {
                char answer = 0;
                [[maybe_unused]] auto got = ::read (fd, &answer, 1);
            }

            ::close (fd);
        }

        return Outcome::second;
    }

    // The first copy: a socket left by a copy that ended without cleaning up
    // is replaced (the lock shows that no copy listens on it).
    ::unlink (address.sun_path);
    listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (listenFd >= 0 && ::bind (listenFd, (const sockaddr*) &address, sizeof (address)) == 0
         && ::listen (listenFd, 4) == 0)
    {
        startThread();
    }
    else if (listenFd >= 0)
    {
        ::close (listenFd);
        listenFd = -1;
    }

    return Outcome::first;
}

void UpdaterInstanceLock::run()
{
    while (! threadShouldExit())
    {
        if (! waitFor (listenFd, POLLIN, 200))
            continue;

        const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);

        if (fd < 0)
            continue;

        char request = 0;

        if (waitFor (fd, POLLIN, 1000) && ::read (fd, &request, 1) == 1 && request == 'F')
        {
            // Answered once the window is at the front, so the second copy
            // ends after it.
            auto done = std::make_shared<WaitableEvent>();
            auto front = bringToFront;

            if (MessageManager::callAsync ([front, done] { if (front) front(); done->signal(); }))
                while (! done->wait (50) && ! threadShouldExit()) {}

            [[maybe_unused]] auto sent = ::write (fd, "K", 1);
        }

        ::close (fd);
    }
}
