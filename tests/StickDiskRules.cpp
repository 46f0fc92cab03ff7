// Loaded into a test's child process (LD_PRELOAD), this makes one folder
// answer as a USB stick's disk does, so that tests meet the rules of such a
// disk on any machine. DULOX_STICK_FOLDER names the folder, DULOX_STICK_RULES
// the rules (comma-separated); outside the folder, and without the variables,
// every call goes to the system unchanged.
//
//   no-links      link(2) and linkat(2) answer EPERM: FAT and exFAT have no
//                 hard links (the kernel's vfat and exfat drivers leave the
//                 link operation out, and the VFS then refuses with EPERM;
//                 the FUSE drivers answer the same). renameat2 with
//                 RENAME_NOREPLACE answers EINVAL: a FUSE driver without the
//                 rename2 operation gets the flag refused so by the kernel's
//                 FUSE layer. As the kernel does, a name on another disk is
//                 EXDEV and a name already taken EEXIST before either.
//   no-hard-links link(2) and linkat(2) answer EPERM as above, and
//                 RENAME_NOREPLACE works: the kernel's own vfat and exfat
//                 drivers, whose rename takes the flag (the VFS checks it,
//                 fs/namei.c do_renameat2, and the drivers' rename accepts
//                 it).
//   chmod-eperm   chmod, fchmod and fchmodat answer EPERM: a FAT or exFAT
//                 disk mounted for every user (uid=, umask=) gives each file
//                 to the mounting user, and chmod by anyone else is refused
//                 (the kernel's owner check, whatever the mode).
//   chmod-enosys  they answer ENOSYS: a FUSE driver without chmod.
//
// Whatever the rules, a test can reach the steps of what it does on the
// stick: dulox_stick_set_step_hook (found with dlsym) sets a function that
// is called before and after each call that makes, names or removes an entry
// there (open with O_CREAT, mkdir, rename, link, unlink and their *at
// forms), with the call's name, the path and, after it, its result. There a
// test holds a write between two of its steps (and acts as another program
// would meanwhile), or kills it. Calls the hook itself makes are not passed
// to it.
#include "PreloadedCall.h"
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    bool hasRule (const char* rule)
    {
        const char* rules = std::getenv ("DULOX_STICK_RULES");

        if (rules == nullptr)
            return false;

        const std::string list = std::string (",") + rules + ",";
        return list.find (std::string (",") + rule + ",") != std::string::npos;
    }

    std::string pathOfDescriptor (int fd)
    {
        char link[64], path[PATH_MAX];
        std::snprintf (link, sizeof (link), "/proc/self/fd/%d", fd);
        const auto n = ::readlink (link, path, sizeof (path) - 1);
        return n > 0 ? std::string (path, (size_t) n) : std::string();
    }

    // The path as the call would take it, without following links.
    std::string absolute (int folder, const char* path)
    {
        if (path == nullptr)
            return {};

        if (path[0] == '/')
            return path;

        std::string base;

        if (folder == AT_FDCWD)
        {
            char cwd[PATH_MAX];
            base = ::getcwd (cwd, sizeof (cwd)) != nullptr ? cwd : "";
        }
        else
        {
            base = pathOfDescriptor (folder);
        }

        return base + "/" + path;
    }

    bool onStick (const std::string& path)
    {
        const char* folder = std::getenv ("DULOX_STICK_FOLDER");

        if (folder == nullptr || folder[0] == 0 || path.empty())
            return false;

        const std::string root (folder);
        return path == root || (path.size() > root.size() && path.compare (0, root.size(), root) == 0 && path[root.size()] == '/');
    }

    dev_t deviceOfFolder (const std::string& path)
    {
        const auto slash = path.find_last_of ('/');
        struct stat info {};
        return ::stat (slash == 0 ? "/" : path.substr (0, slash).c_str(), &info) == 0 ? info.st_dev : (dev_t) -1;
    }

    // What a disk without hard links (or without the no-replace flag)
    // answers, in the kernel's order: another disk, a name taken, then the
    // disk's own refusal.
    int refusal (const std::string& from, const std::string& to, int own)
    {
        struct stat existing {};

        if (deviceOfFolder (from) != deviceOfFolder (to))
            return EXDEV;

        if (::lstat (to.c_str(), &existing) == 0)
            return EEXIST;

        return own;
    }

    int chmodRefusal (const std::string& path)
    {
        if (! onStick (path))
            return 0;

        if (hasRule ("chmod-eperm"))
            return EPERM;

        if (hasRule ("chmod-enosys"))
            return ENOSYS;

        return 0;
    }

    using PreloadedCall::next;

    int fail (int error)
    {
        errno = error;
        return -1;
    }

    using StepHook = void (*) (const char* call, const char* path, bool after, int result);
    std::atomic<StepHook> stepHook { nullptr };
    thread_local bool inHook = false;

    // Runs the call between the hook's two turns when the path is on the
    // stick and a hook is set.
    template <typename Call>
    int step (const char* name, const std::string& path, Call&& call)
    {
        const auto hook = stepHook.load();

        if (hook == nullptr || inHook || ! onStick (path))
            return call();

        inHook = true;
        hook (name, path.c_str(), false, 0);
        inHook = false;

        const int result = call();
        const int error = errno;

        inHook = true;
        hook (name, path.c_str(), true, result);
        inHook = false;

        errno = error;
        return result;
    }
}

extern "C"
{
    void dulox_stick_set_step_hook (StepHook hook)
    {
        stepHook = hook;
    }

    int linkat (int fromFolder, const char* from, int toFolder, const char* to, int flags)
    {
        const auto target = absolute (toFolder, to);

        return step ("linkat", target, [&]
        {
            if ((hasRule ("no-links") || hasRule ("no-hard-links")) && onStick (target))
                return fail (refusal (absolute (fromFolder, from), target, EPERM));

            static std::atomic<void*> resolved;
        const auto real = next<int (*) (int, const char*, int, const char*, int)> (resolved, "linkat");
            return real (fromFolder, from, toFolder, to, flags);
        });
    }

    int link (const char* from, const char* to)
    {
        return linkat (AT_FDCWD, from, AT_FDCWD, to, 0);
    }

    int renameat2 (int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
    {
        const auto target = absolute (toFolder, to);

        return step ("renameat2", target, [&]
        {
            if ((flags & RENAME_NOREPLACE) != 0 && hasRule ("no-links") && onStick (target))
                return fail (refusal (absolute (fromFolder, from), target, EINVAL));

            static std::atomic<void*> resolved;
        const auto real = next<int (*) (int, const char*, int, const char*, unsigned int)> (resolved, "renameat2");
            return real (fromFolder, from, toFolder, to, flags);
        });
    }

    int renameat (int fromFolder, const char* from, int toFolder, const char* to)
    {
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (int, const char*, int, const char*)> (resolved, "renameat");
        return step ("renameat", absolute (toFolder, to), [&] { return real (fromFolder, from, toFolder, to); });
    }

    int rename (const char* from, const char* to)
    {
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (const char*, const char*)> (resolved, "rename");
        return step ("rename", absolute (AT_FDCWD, to), [&] { return real (from, to); });
    }

    int unlinkat (int folder, const char* path, int flags)
    {
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (int, const char*, int)> (resolved, "unlinkat");
        return step ("unlinkat", absolute (folder, path), [&] { return real (folder, path, flags); });
    }

    int unlink (const char* path)
    {
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (const char*)> (resolved, "unlink");
        return step ("unlink", absolute (AT_FDCWD, path), [&] { return real (path); });
    }

    int mkdirat (int folder, const char* path, mode_t mode)
    {
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (int, const char*, mode_t)> (resolved, "mkdirat");
        return step ("mkdirat", absolute (folder, path), [&] { return real (folder, path, mode); });
    }

    int mkdir (const char* path, mode_t mode)
    {
        static std::atomic<void*> resolved;
        const auto real = next<int (*) (const char*, mode_t)> (resolved, "mkdir");
        return step ("mkdir", absolute (AT_FDCWD, path), [&] { return real (path, mode); });
    }

    // Only an open that can make the file is a step.
    int openat (int folder, const char* path, int flags, ...)
    {
        mode_t mode = 0;

        if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
        {
            va_list args;
            va_start (args, flags);
            mode = (mode_t) va_arg (args, int);
            va_end (args);
        }

        static std::atomic<void*> resolved;
        const auto real = next<int (*) (int, const char*, int, ...)> (resolved, "openat");

        if ((flags & O_CREAT) == 0)
            return real (folder, path, flags, mode);

        return step ("openat", absolute (folder, path), [&] { return real (folder, path, flags, mode); });
    }

    int open (const char* path, int flags, ...)
    {
        mode_t mode = 0;

        if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
        {
            va_list args;
            va_start (args, flags);
            mode = (mode_t) va_arg (args, int);
            va_end (args);
        }

        static std::atomic<void*> resolved;
        const auto real = next<int (*) (const char*, int, ...)> (resolved, "open");

        if ((flags & O_CREAT) == 0)
            return real (path, flags, mode);

        return step ("open", absolute (AT_FDCWD, path), [&] { return real (path, flags, mode); });
    }

    int fchmodat (int folder, const char* path, mode_t mode, int flags)
    {
        if (const int error = chmodRefusal (absolute (folder, path)))
            return fail (error);

        static std::atomic<void*> resolved;
        const auto real = next<int (*) (int, const char*, mode_t, int)> (resolved, "fchmodat");
        return real (folder, path, mode, flags);
    }

    int chmod (const char* path, mode_t mode)
    {
        return fchmodat (AT_FDCWD, path, mode, 0);
    }

    int fchmod (int fd, mode_t mode)
    {
        if (const int error = chmodRefusal (pathOfDescriptor (fd)))
            return fail (error);

        static std::atomic<void*> resolved;
        const auto real = next<int (*) (int, mode_t)> (resolved, "fchmod");
        return real (fd, mode);
    }
}
