// Loaded into a test's child process (LD_PRELOAD, before the stick's rules
// when both are), this stops the child at one step of a file operation, so
// that a test can see what each step leaves. A step is a call that changes
// the entries of one folder (DULOX_STEP_FOLDER): a creation (open or openat
// with O_CREAT, creat, mkdir, link, symlink), a rename from or into it, a
// removal (unlink, remove, rmdir). Once the call numbered DULOX_STEP_AT
// (from 1) has returned, before the process goes on, the action
// DULOX_STEP_ACTION is taken (after the call, so that a name the call
// after it takes is looked up, by the disk or its stand-in, only then):
//
//   kill                   the process is killed (SIGKILL): what a crash,
//                          a pulled stick or a cut power leaves after that
//                          many steps;
//   stop                   the process stops (SIGSTOP) until the test
//                          lets it go on (SIGCONT): held between two steps
//                          while the test acts;
//   write:<name>:<source>  another program writes the file <name> in the
//                          folder with the bytes of <source>, if no entry
//                          has that name (in any letter case when
//                          DULOX_STEP_IGNORE_CASE is 1, as on a disk that
//                          ignores case), then the process goes on.
//
// When the action is taken, "dulox-step-stops: step <n> reached" goes to
// standard error first; a child that never prints it ended before that step.
// Every other call passes to the system unchanged.
#include "PreloadedCall.h"
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    std::recursive_mutex lock;
    long counted = 0;
    bool acting = false;

    using PreloadedCall::next;

    std::string absolute (int folder, const char* path)
    {
        if (path == nullptr)
            return {};

        if (path[0] == '/')
            return path;

        std::string base;
        char buffer[PATH_MAX];

        if (folder == AT_FDCWD)
        {
            base = ::getcwd (buffer, sizeof (buffer)) != nullptr ? buffer : "";
        }
        else
        {
            char link[64];
            std::snprintf (link, sizeof (link), "/proc/self/fd/%d", folder);
            const auto n = ::readlink (link, buffer, sizeof (buffer) - 1);
            base = n > 0 ? std::string (buffer, (size_t) n) : std::string();
        }

        return base + "/" + path;
    }

    bool inFolder (const std::string& path)
    {
        const char* folder = std::getenv ("DULOX_STEP_FOLDER");

        if (folder == nullptr || folder[0] == 0 || path.empty())
            return false;

        const auto slash = path.find_last_of ('/');
        return slash != std::string::npos && path.substr (0, slash) == folder;
    }

    void otherProgramWrites (const std::string& nameAndSource)
    {
        const auto colon = nameAndSource.find (':');

        if (colon == std::string::npos)
            return;

        const auto name = nameAndSource.substr (0, colon), source = nameAndSource.substr (colon + 1);
        const std::string folder = std::getenv ("DULOX_STEP_FOLDER");
        const char* ignore = std::getenv ("DULOX_STEP_IGNORE_CASE");
        const bool ignoresCase = ignore != nullptr && std::strcmp (ignore, "1") == 0;

        if (DIR* list = ::opendir (folder.c_str()))
        {
            bool taken = false;

            while (auto* entry = ::readdir (list))
                if (ignoresCase ? ::strcasecmp (entry->d_name, name.c_str()) == 0 : name == entry->d_name)
                    taken = true;

            ::closedir (list);

            if (taken)
                return;
        }

        static std::atomic<void*> resolved;
        const auto realOpen = next<int (*) (const char*, int, ...)> (resolved, "open");
        const int in = realOpen (source.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = realOpen ((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        char buffer[4096];
        ssize_t n = 0;

        while (in >= 0 && out >= 0 && (n = ::read (in, buffer, sizeof (buffer))) > 0)
            if (::write (out, buffer, (size_t) n) != n)
                break;

        if (in >= 0)
            ::close (in);

        if (out >= 0)
            ::close (out);
    }

    // Whether this call, about to be made, is the chosen step.
    bool isChosen (const std::string& first, const std::string& second = {})
    {
        // A call outside the folder takes no lock: the sanitizer's start-up
        // makes its log folder before its interceptors are ready.
        if (! (inFolder (first) || inFolder (second)))
            return false;

        const std::lock_guard<std::recursive_mutex> guard (lock);

        if (acting)
            return false;

        const char* at = std::getenv ("DULOX_STEP_AT");
        return at != nullptr && std::getenv ("DULOX_STEP_ACTION") != nullptr && ++counted == std::atol (at);
    }

    // Taken once the chosen call has returned; its result and errno stay.
    void act()
    {
        const std::lock_guard<std::recursive_mutex> guard (lock);
        const int error = errno;
        const char* action = std::getenv ("DULOX_STEP_ACTION");

        std::fprintf (stderr, "dulox-step-stops: step %ld reached\n", counted);
        std::fflush (stderr);

        if (std::strcmp (action, "kill") == 0)
            ::raise (SIGKILL);

        if (std::strcmp (action, "stop") == 0)
            ::raise (SIGSTOP);

        if (std::strncmp (action, "write:", 6) == 0)
        {
            acting = true;
            otherProgramWrites (action + 6);
            acting = false;
        }

        errno = error;
    }

    template <typename Call>
    int around (bool chosen, Call&& call)
    {
        const int result = call();

        if (chosen)
            act();

        return result;
    }

    int modeOf (int flags, va_list& args)
    {
        return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg (args, int) : 0;
    }
}

extern "C"
{
    int open (const char* path, int flags, ...)
    {
        va_list args;
        va_start (args, flags);
        const auto mode = modeOf (flags, args);
        va_end (args);

        const bool chosen = (flags & O_CREAT) != 0 && isChosen (absolute (AT_FDCWD, path));
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (const char*, int, ...)> (resolved, "open");
        return around (chosen, [&] { return real (path, flags, mode); });
    }

    int open64 (const char* path, int flags, ...)
    {
        va_list args;
        va_start (args, flags);
        const auto mode = modeOf (flags, args);
        va_end (args);

        const bool chosen = (flags & O_CREAT) != 0 && isChosen (absolute (AT_FDCWD, path));
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (const char*, int, ...)> (resolved, "open64");
        return around (chosen, [&] { return real (path, flags, mode); });
    }

    int openat (int folder, const char* path, int flags, ...)
    {
        va_list args;
        va_start (args, flags);
        const auto mode = modeOf (flags, args);
        va_end (args);

        const bool chosen = (flags & O_CREAT) != 0 && isChosen (absolute (folder, path));
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (int, const char*, int, ...)> (resolved, "openat");
        return around (chosen, [&] { return real (folder, path, flags, mode); });
    }

    int openat64 (int folder, const char* path, int flags, ...)
    {
        va_list args;
        va_start (args, flags);
        const auto mode = modeOf (flags, args);
        va_end (args);

        const bool chosen = (flags & O_CREAT) != 0 && isChosen (absolute (folder, path));
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (int, const char*, int, ...)> (resolved, "openat64");
        return around (chosen, [&] { return real (folder, path, flags, mode); });
    }

    int creat (const char* path, mode_t mode)
    {
        const bool chosen = isChosen (absolute (AT_FDCWD, path));
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (const char*, mode_t)> (resolved, "creat");
        return around (chosen, [&] { return real (path, mode); });
    }

    int mkdir (const char* path, mode_t mode)
    {
        const bool chosen = isChosen (absolute (AT_FDCWD, path));
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (const char*, mode_t)> (resolved, "mkdir");
        return around (chosen, [&] { return real (path, mode); });
    }

    int mkdirat (int folder, const char* path, mode_t mode)
    {
        const bool chosen = isChosen (absolute (folder, path));
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (int, const char*, mode_t)> (resolved, "mkdirat");
        return around (chosen, [&] { return real (folder, path, mode); });
    }

    int link (const char* from, const char* to)
    {
        const bool chosen = isChosen (absolute (AT_FDCWD, to));
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (const char*, const char*)> (resolved, "link");
        return around (chosen, [&] { return real (from, to); });
    }

    int linkat (int fromFolder, const char* from, int toFolder, const char* to, int flags)
    {
        const bool chosen = isChosen (absolute (toFolder, to));
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (int, const char*, int, const char*, int)> (resolved, "linkat");
        return around (chosen, [&] { return real (fromFolder, from, toFolder, to, flags); });
    }

    int symlink (const char* target, const char* path)
    {
        const bool chosen = isChosen (absolute (AT_FDCWD, path));
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (const char*, const char*)> (resolved, "symlink");
        return around (chosen, [&] { return real (target, path); });
    }

    int rename (const char* from, const char* to)
    {
        const bool chosen = isChosen (absolute (AT_FDCWD, from), absolute (AT_FDCWD, to));
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (const char*, const char*)> (resolved, "rename");
        return around (chosen, [&] { return real (from, to); });
    }

    int renameat (int fromFolder, const char* from, int toFolder, const char* to)
    {
        const bool chosen = isChosen (absolute (fromFolder, from), absolute (toFolder, to));
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (int, const char*, int, const char*)> (resolved, "renameat");
        return around (chosen, [&] { return real (fromFolder, from, toFolder, to); });
    }

    int renameat2 (int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
    {
        const bool chosen = isChosen (absolute (fromFolder, from), absolute (toFolder, to));
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (int, const char*, int, const char*, unsigned int)> (resolved, "renameat2");
        return around (chosen, [&] { return real (fromFolder, from, toFolder, to, flags); });
    }

    int unlink (const char* path)
    {
        const bool chosen = isChosen (absolute (AT_FDCWD, path));
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (const char*)> (resolved, "unlink");
        return around (chosen, [&] { return real (path); });
    }

    int unlinkat (int folder, const char* path, int flags)
    {
        const bool chosen = isChosen (absolute (folder, path));
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (int, const char*, int)> (resolved, "unlinkat");
        return around (chosen, [&] { return real (folder, path, flags); });
    }

    int remove (const char* path)
    {
        const bool chosen = isChosen (absolute (AT_FDCWD, path));
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (const char*)> (resolved, "remove");
        return around (chosen, [&] { return real (path); });
    }

    int rmdir (const char* path)
    {
        const bool chosen = isChosen (absolute (AT_FDCWD, path));
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (const char*)> (resolved, "rmdir");
        return around (chosen, [&] { return real (path); });
    }
}
