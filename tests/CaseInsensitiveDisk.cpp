/*
 * Takes over the C library's path calls (stat, access, chmod, open, link, unlink, remove, rename
 * and their *at forms) by defining them in this program; each finds the next definition with
 * dlsym(RTLD_NEXT) and forwards to it after found() has rewritten the path. The rewrite applies
 * only while a Scope is alive, and only to direct entries of the one folder that Scope recorded: a
 * name becomes the folder entry equal to it ignoring ASCII case, with an exact match preferred.
 * Scope's constructor and destructor set and clear the folder under a mutex, along with the active
 * and takesNewName atomics that each call reads. The rename calls compare the found source and
 * target, and choose between the found target and the name as given.
 */
#include "CaseInsensitiveDisk.h"
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // active gates every rewrite, and takesNewName chooses what a rename between two case forms of
    // one entry does. Calls on any thread read both without the lock; Scope writes them while
    // holding folderLock.
    std::atomic<bool> active { false }, takesNewName { false };
    std::mutex folderLock;
    std::string folder;   // guarded by folderLock

    // The function the C library (or a sanitizer before it) gives under the
    // name: the next definition after this program's own.
    #define DULOX_NEXT(name) \
        static const auto next = reinterpret_cast<decltype (&::name)> (::dlsym (RTLD_NEXT, #name))

    // Gives the absolute folder that a descriptor stands for, so that relative names in *at calls
    // can be resolved. For AT_FDCWD it is the working directory; otherwise it is the target of the
    // /proc/self/fd link. If either lookup fails, it returns an empty string.
    std::string folderOfDescriptor (int dirfd)
    {
        if (dirfd == AT_FDCWD)
        {
            char cwd[PATH_MAX];
            return ::getcwd (cwd, sizeof (cwd)) != nullptr ? std::string (cwd) : std::string();
        }

        char target[PATH_MAX];
        const auto link = "/proc/self/fd/" + std::to_string (dirfd);
        // readlink does not terminate its output, so one byte is held back and n gives the length;
        // an n of 0 or -1 gives an empty string.
        const auto n = ::readlink (link.c_str(), target, sizeof (target) - 1);
        return n > 0 ? std::string (target, (size_t) n) : std::string();
    }

    // The path as the disk finds it: for an entry of the folder, the name of
    // the entry that equals it ignoring case, when there is one.
    std::string found (int dirfd, const char* path)
    {
        // With no live scope, the path comes back unchanged; a null path comes back as an empty
        // string.
        if (path == nullptr || ! active.load())
            return path != nullptr ? path : "";

        std::string modelled;

        {
            // The folder is copied under the lock so that the directory scan below runs without
            // holding it.
            const std::lock_guard<std::mutex> guard (folderLock);
            modelled = folder;
        }

        if (modelled.empty())
            return path;

        // Relative paths are joined to their descriptor's folder, and the split is at the last
        // slash, so only a direct child can qualify. With folder "/t/lib" as the working
        // directory, "cold.syx" gives parent "/t/lib" and name "cold.syx", while "sub/cold.syx"
        // gives parent "/t/lib/sub" and passes through. The comparison is literal text, so a
        // parent spelled with "." or ".." does not match.
        const std::string full = path[0] == '/' ? std::string (path) : folderOfDescriptor (dirfd) + "/" + path;
        const auto slash = full.find_last_of ('/');
        const auto parent = full.substr (0, slash), name = full.substr (slash + 1);

        // A path ending in '/' (empty name), ".", "..", or anything outside the folder is left as
        // given.
        if (parent != modelled || name.empty() || name == "." || name == "..")
            return path;

        std::string match;

        // Scans every entry: an exact match ends the scan at once, and otherwise the first entry
        // equal ignoring ASCII case is kept. If "A.syx" and "a.syx" both exist, asking for "a.SYX"
        // gets whichever readdir lists first. If the folder can't be opened or nothing matches,
        // the original path is returned, so a new entry keeps the name as given.
        if (DIR* list = ::opendir (parent.c_str()))
        {
            while (auto* entry = ::readdir (list))
            {
                if (name == entry->d_name)
                {
                    match = entry->d_name;
                    break;
                }

                if (match.empty() && ::strcasecmp (name.c_str(), entry->d_name) == 0)
                    match = entry->d_name;
            }

            ::closedir (list);
        }

        // A rewritten path is absolute even when the caller's path was relative, so the dirfd that
        // the *at wrappers still pass on is then ignored.
        return match.empty() ? path : parent + "/" + match;
    }

    std::string found (const char* path)   { return found (AT_FDCWD, path); }

    // The path as given, made absolute.
    std::string given (int dirfd, const char* path)
    {
        if (path == nullptr)
            return {};

        // Unlike found, this never consults the folder, so the caller's letter case is kept; the
        // rename calls use it as the new name.
        return path[0] == '/' ? std::string (path) : folderOfDescriptor (dirfd) + "/" + path;
    }

    // A rename the disk gives the entry's new name itself: both names found
    // the one entry of the modelled folder, and the new one differs from it.
    bool renamesInPlace (const std::string& from, const std::string& to, const std::string& asGiven)
    {
        // For example, a rename from ".../Cold.syx" to ".../COLD.syx" in the folder gives source
        // and target both ".../Cold.syx" and asGiven ".../COLD.syx". That differs from the target,
        // so under takesNewName the entry is renamed to ".../COLD.syx".
        return takesNewName.load() && active.load() && from == to && asGiven != to && ! asGiven.empty();
    }

    int modeOf (int flags, va_list& args)
    {
        // The mode is read from the va_list only when a flag calls for one; otherwise 0 is passed
        // on. O_TMPFILE spans more than one bit, so all of its bits must be present.
        return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg (args, int) : 0;
    }
}

// Only one folder is modelled at a time: a second Scope replaces the first, and destroying either
// one clears it. active is set last, after the folder and the mode.
CaseInsensitiveDisk::Scope::Scope (const juce::File& f, Rename rename)
{
    const std::lock_guard<std::mutex> guard (folderLock);
    folder = f.getFullPathName().toStdString();
    takesNewName = rename == Rename::takesNewName;
    active = true;
}

CaseInsensitiveDisk::Scope::~Scope()
{
    const std::lock_guard<std::mutex> guard (folderLock);
    active = false;
    takesNewName = false;
    folder.clear();
}

// Found by name.
extern "C" int access (const char* path, int mode) noexcept
{
    // next is a function-local static, so dlsym runs once, on the first call. The wrapper forwards
    // the found path and its other arguments unchanged.
    DULOX_NEXT (access);
    return next (found (path).c_str(), mode);
}

extern "C" int stat (const char* path, struct stat* info) noexcept
{
    DULOX_NEXT (stat);
    return next (found (path).c_str(), info);
}

extern "C" int stat64 (const char* path, struct stat64* info) noexcept
{
    DULOX_NEXT (stat64);
    return next (found (path).c_str(), info);
}

extern "C" int lstat (const char* path, struct stat* info) noexcept
{
    DULOX_NEXT (lstat);
    return next (found (path).c_str(), info);
}

extern "C" int lstat64 (const char* path, struct stat64* info) noexcept
{
    DULOX_NEXT (lstat64);
    return next (found (path).c_str(), info);
}

extern "C" int fstatat (int dirfd, const char* path, struct stat* info, int flags) noexcept
{
    DULOX_NEXT (fstatat);
    return next (dirfd, found (dirfd, path).c_str(), info, flags);
}

extern "C" int fstatat64 (int dirfd, const char* path, struct stat64* info, int flags) noexcept
{
    DULOX_NEXT (fstatat64);
    return next (dirfd, found (dirfd, path).c_str(), info, flags);
}

extern "C" int chmod (const char* path, mode_t mode) noexcept
{
    DULOX_NEXT (chmod);
    return next (found (path).c_str(), mode);
}

extern "C" int unlink (const char* path) noexcept
{
    DULOX_NEXT (unlink);
    return next (found (path).c_str());
}

extern "C" int unlinkat (int dirfd, const char* path, int flags) noexcept
{
    DULOX_NEXT (unlinkat);
    return next (dirfd, found (dirfd, path).c_str(), flags);
}

extern "C" int remove (const char* path) noexcept
{
    DULOX_NEXT (remove);
    return next (found (path).c_str());
}

// A new entry keeps the name as given; one that is there already is found
// in any case (so O_EXCL refuses it).
extern "C" int open (const char* path, int flags, ...)
{
    DULOX_NEXT (open);
    // A variadic function can't pass its own ... on, so the mode is pulled out here and handed to
    // next as a plain argument.
    va_list args;
    va_start (args, flags);
    const auto mode = modeOf (flags, args);
    va_end (args);
    return next (found (path).c_str(), flags, mode);
}

extern "C" int open64 (const char* path, int flags, ...)
{
    DULOX_NEXT (open64);
    va_list args;
    va_start (args, flags);
    const auto mode = modeOf (flags, args);
    va_end (args);
    return next (found (path).c_str(), flags, mode);
}

extern "C" int openat (int dirfd, const char* path, int flags, ...)
{
    DULOX_NEXT (openat);
    va_list args;
    va_start (args, flags);
    const auto mode = modeOf (flags, args);
    va_end (args);
    return next (dirfd, found (dirfd, path).c_str(), flags, mode);
}

extern "C" int openat64 (int dirfd, const char* path, int flags, ...)
{
    DULOX_NEXT (openat64);
    va_list args;
    va_start (args, flags);
    const auto mode = modeOf (flags, args);
    va_end (args);
    return next (dirfd, found (dirfd, path).c_str(), flags, mode);
}

extern "C" int link (const char* from, const char* to) noexcept
{
    DULOX_NEXT (link);
    // Both names are found, so a link to a name already held in another case meets an existing
    // entry.
    return next (found (from).c_str(), found (to).c_str());
}

extern "C" int linkat (int fromDir, const char* from, int toDir, const char* to, int flags) noexcept
{
    DULOX_NEXT (linkat);
    return next (fromDir, found (fromDir, from).c_str(), toDir, found (toDir, to).c_str(), flags);
}

// Two names that find one entry are that entry twice: the rename does
// nothing and succeeds (with RENAME_NOREPLACE it finds the name taken), or,
// on a disk that takes the new name, the entry is renamed to it.
extern "C" int rename (const char* from, const char* to) noexcept
{
    DULOX_NEXT (rename);
    // Without renamesInPlace, the found target is used. Renaming onto a name held in another case
    // therefore replaces that entry under its existing spelling, and a rename whose names find one
    // entry becomes a rename of a path to itself, which does nothing and returns 0.
    const auto source = found (from), target = found (to), asGiven = given (AT_FDCWD, to);
    return next (source.c_str(), renamesInPlace (source, target, asGiven) ? asGiven.c_str() : target.c_str());
}

extern "C" int renameat (int fromDir, const char* from, int toDir, const char* to) noexcept
{
    DULOX_NEXT (renameat);
    const auto source = found (fromDir, from), target = found (toDir, to), asGiven = given (toDir, to);
    return next (fromDir, source.c_str(), toDir, renamesInPlace (source, target, asGiven) ? asGiven.c_str() : target.c_str());
}

extern "C" int renameat2 (int fromDir, const char* from, int toDir, const char* to, unsigned int flags) noexcept
{
    DULOX_NEXT (renameat2);
    const auto source = found (fromDir, from), target = found (toDir, to), asGiven = given (toDir, to);
    // Under RENAME_NOREPLACE, the found target is always used; when it is the source itself, the
    // name exists, so the call is refused as taken.
    const bool inPlace = (flags & RENAME_NOREPLACE) == 0 && renamesInPlace (source, target, asGiven);
    return next (fromDir, source.c_str(), toDir, inPlace ? asGiven.c_str() : target.c_str(), flags);
}
