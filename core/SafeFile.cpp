#include "SafeFile.h"
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace juce;

namespace
{
    std::string pathOf (const File& f)   { return f.getFullPathName().toStdString(); }

    // What naming an entry answers when the name it had claimed was taken
    // by another program's file before the entry could take it.
    constexpr int appearedMeanwhile = -2;

    Result failure (int errorNumber)
    {
        return Result::fail (errorNumber == appearedMeanwhile ? String ("a file of that name appeared meanwhile")
                                                              : SafeFile::describeError (errorNumber));
    }

    std::string folderOf (const std::string& path)
    {
        const auto slash = path.find_last_of ('/');
        return slash == std::string::npos ? std::string (".") : slash == 0 ? std::string ("/") : path.substr (0, slash);
    }

    std::string nameOf (const std::string& path)
    {
        const auto slash = path.find_last_of ('/');
        return slash == std::string::npos ? path : path.substr (slash + 1);
    }

    std::string childOf (const std::string& folder, const std::string& name)
    {
        return folder == "/" ? "/" + name : folder + "/" + name;
    }

    // The path with "." and ".." taken out and no doubled separators,
    // without asking the disk.
    std::string normalise (const std::string& absolute)
    {
        std::vector<std::string> parts;
        size_t at = 0;

        while (at <= absolute.size())
        {
            const auto end = std::min (absolute.find ('/', at), absolute.size());
            const auto part = absolute.substr (at, end - at);

            if (part == "..")
            {
                if (! parts.empty())
                    parts.pop_back();
            }
            else if (! part.empty() && part != ".")
            {
                parts.push_back (part);
            }

            at = end + 1;
        }

        std::string result;

        for (auto& part : parts)
            result += "/" + part;

        return result.empty() ? "/" : result;
    }

    bool isWithin (const std::string& path, const std::string& folder)
    {
        return path == folder || (path.size() > folder.size() && path.compare (0, folder.size(), folder) == 0
                                    && path[folder.size()] == '/');
    }

    bool readLink (const std::string& path, std::string& text)
    {
        std::vector<char> buffer (PATH_MAX + 1);
        const auto n = ::readlink (path.c_str(), buffer.data(), buffer.size());

        if (n < 0)
            return false;

        if ((size_t) n >= buffer.size())
        {
            errno = ENAMETOOLONG;
            return false;
        }

        text.assign (buffer.data(), (size_t) n);
        return true;
    }

    // The folder's real place, every link in its path followed as the
    // system follows them; false with errno when it cannot be reached.
    bool realFolder (const std::string& folder, std::string& real)
    {
        char resolved[PATH_MAX];

        if (::realpath (folder.c_str(), resolved) == nullptr)
            return false;

        real = resolved;
        return true;
    }

    // Where a chain of symbolic links ends: the file that writing through
    // the path would change, which need not exist yet. A relative link leads
    // on from its folder's real place, as the system resolves it: through a
    // folder that is itself a link, ".." is the parent of where that folder
    // really is, not of the path that reached it.
    bool followLinks (std::string& path)
    {
        for (int hops = 0; hops < 40; ++hops)
        {
            struct stat info {};

            if (::lstat (path.c_str(), &info) != 0)
            {
                // A file not made yet is written where the path says, in a
                // folder that must exist; anything else is the reason.
                return errno == ENOENT;
            }

            if (! S_ISLNK (info.st_mode))
                return true;

            std::string text;

            if (! readLink (path, text))
                return false;

            if (text.empty())
            {
                errno = ENOENT;
                return false;
            }

            if (text[0] == '/')
            {
                path = text;
            }
            else
            {
                std::string folder;

                if (! realFolder (folderOf (path), folder))
                    return false;

                path = childOf (folder, text);
            }

            // A link that ends on a folder's name ("..", "dir/") leads to
            // a folder, never to a file to write.
            const auto name = nameOf (path);

            if (name.empty() || name == "." || name == "..")
            {
                errno = EISDIR;
                return false;
            }
        }

        errno = ELOOP;
        return false;
    }

    // A random part for a fresh name. Files are written from several
    // threads at once: each has its own generator (the framework's shared
    // one is not made for that).
    std::string randomHex()
    {
        thread_local Random random;
        return String::toHexString (random.nextInt64()).toStdString();
    }

    // Writes everything or sets errno.
    bool writeAll (int fd, const char* data, size_t numBytes)
    {
        while (numBytes > 0)
        {
            const auto n = ::write (fd, data, numBytes);

            if (n < 0)
            {
                if (errno == EINTR)
                    continue;

                return false;
            }

            if (n == 0)
            {
                errno = EIO;
                return false;
            }

            data += n;
            numBytes -= (size_t) n;
        }

        return true;
    }

    // True when the file holds exactly these bytes.
    bool readsBackEqual (const std::string& path, const char* data, size_t numBytes)
    {
        const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            return false;

        struct stat info {};
        bool same = ::fstat (fd, &info) == 0 && (size_t) info.st_size == numBytes;
        char buffer[8192];
        size_t at = 0;

        while (same && at < numBytes)
        {
            const auto n = ::read (fd, buffer, jmin (sizeof (buffer), numBytes - at));

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0 || std::memcmp (buffer, data + at, (size_t) n) != 0)
                same = false;
            else
                at += (size_t) n;
        }

        ::close (fd);
        return same;
    }

    // At most that many bytes of the start of the text, never cutting a
    // character of several bytes in two.
    std::string startOf (const std::string& text, size_t maxBytes)
    {
        if (text.size() <= maxBytes)
            return text;

        auto end = maxBytes;

        for (int i = 0; i < 3 && end > 0 && (static_cast<unsigned char> (text[end]) & 0xc0) == 0x80; ++i)
            --end;

        return text.substr (0, end);
    }

    // The start of a temporary file's name for the target's name,
    // ".<name>.", followed by a random part and ".tmp". Its length is
    // bounded whatever the target's, so that every name the disk holds can
    // be written: a long name is cut short, keeping its extension, so that
    // the file still tells whose it is.
    std::string temporaryNameStart (const std::string& targetName)
    {
        constexpr size_t maxNameBytes = 64, maxExtensionBytes = 16;
        const auto dot = targetName.find_last_of ('.');
        const bool hasExtension = dot != std::string::npos && dot > 0 && targetName.size() - dot <= maxExtensionBytes;
        const auto extension = hasExtension ? targetName.substr (dot) : std::string();
        const auto stem = targetName.substr (0, targetName.size() - extension.size());

        return "." + (targetName.size() <= maxNameBytes ? targetName : startOf (stem, maxNameBytes - extension.size()) + extension) + ".";
    }

    // A hidden file of a fresh name beside the target, created empty.
    int createTemporary (const std::string& target, std::string& path)
    {
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            path = childOf (folderOf (target), temporaryNameStart (nameOf (target)) + randomHex() + ".tmp");
            const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

            if (fd >= 0 || errno != EEXIST)
                return fd;
        }

        return -1;
    }

    // A disk that has no hard links: FAT and exFAT answer link(2) with EPERM,
    // some drivers with ENOSYS or EOPNOTSUPP.
    bool isWithoutLinks (int error)
    {
        return error == EPERM || error == ENOSYS || error == EOPNOTSUPP;
    }

    // Gives the entry `from` the name `to` (each taken from its folder's
    // descriptor, or AT_FDCWD) only while that name is free. Returns 0, or
    // the error: EEXIST when the name is taken, EXDEV when the name is on
    // another disk.
    //  - renameat2 with RENAME_NOREPLACE does it in one step;
    //  - a disk without the flag (a FUSE driver without it answers EINVAL)
    //    makes a hard link of a file only while the name is free, and the
    //    old name goes after it;
    //  - a disk without either (FAT and exFAT through such a driver) has
    //    the name claimed by creating it empty, which only one can do
    //    (O_EXCL; a folder is claimed with an empty folder), and the entry
    //    then renamed over its own claim. No such disk offers a rename that
    //    cannot replace, so the claim is checked just before the rename:
    //    still the very file made here (through its open descriptor and the
    //    name alike) and still empty; a file another program put under the
    //    name meanwhile, or wrote into the claim, makes it fail with
    //    appearedMeanwhile and stays as it is. After the rename the name
    //    must lead to the entry, and the claim must have stayed empty, or
    //    the same is told. What is left is the moment between that check
    //    and the rename: a file put under the name then is replaced unseen.
    //    In between, a reader of the name finds it empty, never part of the
    //    content; a process killed in between leaves that empty claim,
    //    which holds nothing of anybody's, beside the entry it was for (the
    //    library removes an empty preset file once it is a minute old). A
    //    folder's claim is replaced only while empty, so a folder put in its
    //    place with anything in it makes the rename fail.
    int nameWithoutReplacing (int fromFolder, const char* from, int toFolder, const char* to, bool isFolder)
    {
        if (::renameat2 (fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
            return 0;

        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return errno;

        if (! isFolder)
        {
            if (::linkat (fromFolder, from, toFolder, to, 0) == 0)
            {
                if (::unlinkat (fromFolder, from, 0) == 0)
                    return 0;

                const int error = errno;
                ::unlinkat (toFolder, to, 0);
                return error;
            }

            if (! isWithoutLinks (errno))
                return errno;
        }

        const auto same = [] (const struct stat& a, const struct stat& b)
        {
            return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
        };

        struct stat entry {}, claim {};

        if (::fstatat (fromFolder, from, &entry, AT_SYMLINK_NOFOLLOW) != 0)
            return errno;

        int claimFile = -1;

        if (isFolder)
        {
            if (::mkdirat (toFolder, to, 0700) != 0)
                return errno;

            claimFile = ::openat (toFolder, to, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        else
        {
            claimFile = ::openat (toFolder, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

            if (claimFile < 0)
                return errno;
        }

        if (claimFile < 0 || ::fstat (claimFile, &claim) != 0)
        {
            // A folder claim that went at once is another program's doing;
            // only the claim made here would be removed, and it cannot be
            // told from the name now.
            const int error = claimFile < 0 && errno != ENOENT && errno != ELOOP && errno != ENOTDIR ? errno : appearedMeanwhile;

            if (claimFile >= 0)
                ::close (claimFile);

            return error;
        }

        // The claim is still the one made here, and still empty.
        const auto claimHeld = [&]
        {
            struct stat opened {}, named {};

            return ::fstat (claimFile, &opened) == 0 && same (opened, claim) && (isFolder || opened.st_size == 0)
                    && ::fstatat (toFolder, to, &named, AT_SYMLINK_NOFOLLOW) == 0 && same (named, claim)
                    && (isFolder ? S_ISDIR (named.st_mode) : S_ISREG (named.st_mode) && named.st_size == 0);
        };

        int error = claimHeld() ? (::renameat (fromFolder, from, toFolder, to) == 0 ? 0 : errno) : appearedMeanwhile;

        if (error == 0)
        {
            // The name leads to the entry, and nothing was written into the
            // claim between the check and the rename (those bytes would be
            // gone with it).
            struct stat named {}, opened {};

            if (::fstatat (toFolder, to, &named, AT_SYMLINK_NOFOLLOW) != 0 || ! same (named, entry)
                 || (! isFolder && (::fstat (claimFile, &opened) != 0 || opened.st_size != 0)))
            {
                Logger::writeToLog ("A file appeared under a name while it was being taken: " + String::fromUTF8 (to));
                error = appearedMeanwhile;
            }
        }
        else if (error != appearedMeanwhile)
        {
            // Only the claim made here goes, never what took its place.
            struct stat now {};

            if (::fstatat (toFolder, to, &now, AT_SYMLINK_NOFOLLOW) == 0 && same (now, claim)
                 && (isFolder || now.st_size == 0))
                ::unlinkat (toFolder, to, isFolder ? AT_REMOVEDIR : 0);
        }

        ::close (claimFile);
        return error;
    }

    // Whether the disk refuses permissions or cannot hold them: FAT and
    // exFAT mounted for every user answer chmod by anyone but the user they
    // were mounted for with EPERM (whoever made the file: the disk keeps no
    // owner), and a FUSE driver without chmod answers ENOSYS (EOPNOTSUPP
    // from some). Such a disk gives every file the modes it was mounted
    // with, whatever is asked.
    bool isModeRefused (int error)
    {
        return error == EPERM || error == ENOSYS || error == EOPNOTSUPP;
    }

    // Gives an open file or folder the permissions where the disk keeps
    // them; nothing is asked of the disk when it has them already. A disk
    // that refuses them or cannot hold them is no failure: the bytes are what
    // a write is for. Returns 0, or the error.
    int keepPermissions (int fd, mode_t mode)
    {
        struct stat info {};

        if (::fstat (fd, &info) == 0 && (info.st_mode & 07777) == mode)
            return 0;

        if (::fchmod (fd, mode) == 0 || isModeRefused (errno))
            return 0;

        return errno;
    }

    // mode 0 leaves a new file with the permissions the user's umask gives;
    // a replaced file keeps its own where the disk keeps them.
    Result writeBytes (std::string targetPath, const char* data, size_t numBytes, SafeFile::Existing existing, mode_t mode)
    {
        if (targetPath.empty())
            return Result::fail ("there is no file name");

        struct stat info {};
        const bool exists = ::stat (targetPath.c_str(), &info) == 0;

        if (exists && S_ISDIR (info.st_mode))
            return Result::fail ("a folder of that name is in the way");

        if (existing == SafeFile::Existing::keep && exists)
            return Result::fail ("a file of that name already exists");

        if (existing == SafeFile::Existing::replace)
        {
            // Through a link the file it leads to is replaced, beside
            // itself; the link stays as the user made it.
            if (! followLinks (targetPath))
                return failure (errno);

            if (exists && mode == 0)
                mode = info.st_mode & 07777;
        }

        std::string temp;
        const int fd = createTemporary (targetPath, temp);

        if (fd < 0)
            return failure (errno);

        int error = 0;

        if (! writeAll (fd, data, numBytes) || ::fsync (fd) != 0)
            error = errno;

        if (mode != 0 && error == 0)
            error = keepPermissions (fd, mode);

        if (::close (fd) != 0 && error == 0)
            error = errno;

        if (error == 0 && ! readsBackEqual (temp, data, numBytes))
            error = EIO;

        if (error == 0)
        {
            if (existing == SafeFile::Existing::replace)
            {
                if (::rename (temp.c_str(), targetPath.c_str()) != 0)
                    error = errno;
            }
            else
            {
                // The name is taken only while it is free.
                error = nameWithoutReplacing (AT_FDCWD, temp.c_str(), AT_FDCWD, targetPath.c_str(), false);

                if (error == EEXIST)
                {
                    ::unlink (temp.c_str());
                    return Result::fail ("a file of that name already exists");
                }
            }

            if (error == 0)
            {
                // The new name itself is made lasting with the folder.
                const int dir = ::open (folderOf (targetPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

                if (dir >= 0)
                {
                    ::fsync (dir);
                    ::close (dir);
                }

                return Result::ok();
            }
        }

        ::unlink (temp.c_str());
        return failure (error);
    }

    // Reads a whole open file; info is what the file was when read. Only a
    // plain file is read: a FIFO, a device or a socket could block the
    // reader or never end, so the type is checked on the open descriptor
    // (opened without blocking) before a byte is read.
    Result readWhole (int fd, MemoryBlock& data, struct stat& info)
    {
        if (fd < 0)
            return Result::fail (errno == ELOOP ? "changed while it was read"
                                                : "cannot be read (" + SafeFile::describeError (errno) + ")");

        int error = 0;

        if (::fstat (fd, &info) != 0)
            error = errno;
        else if (! S_ISREG (info.st_mode))
            error = EINVAL;

        if (error == 0)
        {
            data.setSize ((size_t) info.st_size, false);
            size_t at = 0;

            // One byte more than the size: a file that grew meanwhile is
            // not taken as whole.
            char extra = 0;

            for (;;)
            {
                const bool intoData = at < data.getSize();
                const auto n = intoData ? ::read (fd, static_cast<char*> (data.getData()) + at, data.getSize() - at)
                                        : ::read (fd, &extra, 1);

                if (n < 0 && errno == EINTR)
                    continue;

                if (n < 0)
                {
                    error = errno;
                    break;
                }

                if (n == 0 || ! intoData)
                {
                    if (n != 0 || at != data.getSize())
                        error = EIO;

                    break;
                }

                at += (size_t) n;
            }
        }

        ::close (fd);

        if (error == EINVAL)
            return Result::fail ("is not a plain file");

        if (error == EIO)
            return Result::fail ("changed while it was read");

        if (error != 0)
            return Result::fail ("cannot be read (" + SafeFile::describeError (error) + ")");

        return Result::ok();
    }

    constexpr int readFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

    Result copyFileBytes (const File& source, const File& target)
    {
        MemoryBlock data;
        struct stat info {};

        // A link to a preset is copied as the preset it leads to.
        if (auto read = readWhole (::open (pathOf (source).c_str(), readFlags), data, info); read.failed())
            return Result::fail ("it " + read.getErrorMessage());

        return writeBytes (pathOf (target), static_cast<const char*> (data.getData()), data.getSize(), SafeFile::Existing::keep, 0);
    }

    bool sameEntry (const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    std::vector<std::string> namesIn (int folder)
    {
        std::vector<std::string> names;
        const int listed = ::dup (folder);

        if (listed < 0)
            return names;

        if (DIR* list = ::fdopendir (listed))
        {
            errno = 0;

            while (auto* item = ::readdir (list))
                if (std::strcmp (item->d_name, ".") != 0 && std::strcmp (item->d_name, "..") != 0)
                    names.emplace_back (item->d_name);

            ::closedir (list);
        }
        else
        {
            ::close (listed);
        }

        return names;
    }

    // Removes an entry of a folder and, for a folder, everything in it,
    // through descriptors: a link is removed itself, never followed, even
    // when it replaces a folder meanwhile.
    void removeTreeAt (int parent, const std::string& name)
    {
        const int folder = ::openat (parent, name.c_str(), folderFlags);

        if (folder < 0)
        {
            ::unlinkat (parent, name.c_str(), 0);
            return;
        }

        ::fchmod (folder, 0700);

        for (auto& child : namesIn (folder))
            removeTreeAt (folder, child);

        ::close (folder);
        ::unlinkat (parent, name.c_str(), AT_REMOVEDIR);
    }

    void syncFolder (int folder)
    {
        if (folder >= 0)
            ::fsync (folder);
    }

    //==========================================================================
    // A copy into another disk is made inside a hidden folder of its own
    // beside the target, ".moving-<hex>", holding the entry under its final
    // name, and renamed to that name only once whole. The copying process
    // holds a lock on the folder, so one that a killed process left (its
    // lock gone with it) is told from one still being filled. Its first
    // name is drawn from the target's name, so that one left empty (killed
    // before the entry was made) still tells which name it was for.
    const std::string stagingPrefix = ".moving-";

    std::string stagingNameFor (const std::string& entryName)
    {
        // FNV-1a, 64 bits.
        uint64_t hash = 14695981039346656037ull;

        for (unsigned char c : entryName)
            hash = (hash ^ c) * 1099511628211ull;

        return stagingPrefix + String::toHexString ((int64) hash).toStdString();
    }

    bool isStagingName (const std::string& name)
    {
        if (name.compare (0, stagingPrefix.size(), stagingPrefix) != 0)
            return false;

        const auto hex = name.substr (stagingPrefix.size());
        return ! hex.empty() && hex.size() <= 16 && hex.find_first_not_of ("0123456789abcdef") == std::string::npos;
    }

    class Staging
    {
    public:
        ~Staging()
        {
            if (folder >= 0)
                ::close (folder);
        }

        // Makes a fresh, locked staging folder in the parent for the entry.
        bool make (int parentFolder, const std::string& entryName)
        {
            parent = parentFolder;

            for (int attempt = 0; attempt < 100; ++attempt)
            {
                name = attempt == 0 ? stagingNameFor (entryName) : stagingPrefix + randomHex();

                if (::mkdirat (parent, name.c_str(), 0700) != 0)
                {
                    if (errno == EEXIST)
                        continue;

                    return false;
                }

                folder = ::openat (parent, name.c_str(), folderFlags);

                // Gone already: a cleaner took it for a left one.
                if (folder < 0)
                {
                    if (errno == ENOENT)
                        continue;

                    return false;
                }

                // A lock refused as held is a cleaner's that took the folder
                // for a left one: it removes it, and another name is taken.
                const bool lockHeldElsewhere = ::flock (folder, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
                struct stat made {}, named {};

                if (! lockHeldElsewhere && ::fstat (folder, &made) == 0
                     && ::fstatat (parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry (made, named))
                    return true;

                ::close (folder);
                folder = -1;
            }

            errno = EEXIST;
            return false;
        }

        std::string path (const std::string& parentPath) const   { return childOf (parentPath, name); }

        // Gives the entry its final name in the target's folder (on the
        // same disk), only while that name is free, and removes the then
        // empty staging folder.
        int finish (int targetFolder, const std::string& entryName, bool isFolder)
        {
            const auto from = name + "/" + entryName;
            const int error = nameWithoutReplacing (parent, from.c_str(), targetFolder, entryName.c_str(), isFolder);

            if (error == 0)
                syncFolder (targetFolder);

            return error;
        }

        void remove()
        {
            if (folder >= 0)
                removeTreeAt (parent, name);
        }

    private:
        int parent = -1, folder = -1;
        std::string name;
    };

    //==========================================================================
    // A file or folder copied to another disk, entry by entry, so that the
    // source can go afterwards: exactly what was copied, and only if it has
    // not changed since. The source is walked through descriptors of the
    // folders that were checked, never following a link, so an entry
    // swapped for a link meanwhile leads nowhere outside the source.
    class TreeCopy
    {
    public:
        // The copy is made in a staging folder in stagingRoot, or beside the
        // target when that is empty or on another disk than the target.
        TreeCopy (const std::string& sourceRoot, const std::string& targetRoot, const std::string& stagingRoot)
            : sourceRoot (normalise (sourceRoot)), targetRoot (normalise (targetRoot)),
              stagingRoot (stagingRoot.empty() ? folderOf (this->targetRoot) : normalise (stagingRoot)) {}

        ~TreeCopy()
        {
            for (int fd : { sourceParent, targetParent, stagingParent })
                if (fd >= 0)
                    ::close (fd);
        }

        Result copy()
        {
            // The source must be removable once copied; better to know
            // before copying anything.
            if (::access (folderOf (sourceRoot).c_str(), W_OK | X_OK) != 0)
                return failure (errno);

            sourceParent = ::open (folderOf (sourceRoot).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            targetParent = ::open (folderOf (targetRoot).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

            if (sourceParent < 0 || targetParent < 0)
                return failure (errno);

            // Links are told where they lead from the source's real place.
            if (std::string folder; realFolder (folderOf (sourceRoot), folder))
                realSourceRoot = childOf (folder, nameOf (sourceRoot));
            else
                realSourceRoot = sourceRoot;

            // The copy's folder must be on the target's disk to take its
            // name there in one step.
            auto staged = stagingRoot;
            stagingParent = ::open (staged.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat stagingInfo {}, targetInfo {};

            if (stagingParent < 0 || ::fstat (stagingParent, &stagingInfo) != 0 || ::fstat (targetParent, &targetInfo) != 0
                 || stagingInfo.st_dev != targetInfo.st_dev)
            {
                if (stagingParent >= 0)
                    ::close (stagingParent);

                staged = folderOf (targetRoot);
                stagingParent = ::dup (targetParent);

                if (stagingParent < 0)
                    return failure (errno);
            }

            SafeFile::removeUnfinishedMoves (File (staged));

            const auto targetName = nameOf (targetRoot);

            if (! staging.make (stagingParent, targetName))
                return failure (errno);

            root.name = nameOf (sourceRoot);
            auto result = copyEntry (sourceParent, sourceRoot, childOf (staging.path (staged), targetName), root);

            if (result.wasOk())
            {
                if (const int error = staging.finish (targetParent, targetName, S_ISDIR (root.info.st_mode)); error != 0)
                    result = failure (error);
                else
                    arrived = true;
            }

            staging.remove();

            if (result.failed())
                removeTarget();

            return result;
        }

        // Removes the copied source, deepest entries first. Nothing is
        // removed when any entry changed since it was copied; the target
        // then goes instead.
        Result removeSource()
        {
            std::string changed;

            if (! unchanged (sourceParent, root, changed))
            {
                removeTarget();
                return Result::fail ("\"" + String (changed) + "\" changed while it was being copied; it was left as it is");
            }

            std::string failed;
            const int error = removeEntry (sourceParent, root, failed);

            if (error == 0)
            {
                syncFolder (sourceParent);
                return Result::ok();
            }

            const auto why = error == changedMeanwhile ? String ("it changed meanwhile") : SafeFile::describeError (error);

            if (removed == 0)
            {
                removeTarget();
                return Result::fail ("\"" + String (failed) + "\" could not be removed from where it was (" + why + "); it was left as it is");
            }

            // Part of the source has gone: the copy is the whole of it now
            // and stays; what remains at the source (something that
            // appeared meanwhile, or that could not be removed) is kept.
            return Result::fail ("it was copied, but \"" + String (failed) + "\" could not be removed "
                                 "from where it was (" + why + ")");
        }

    private:
        struct Node
        {
            std::string name;
            struct stat info {};
            std::vector<Node> children;
        };

        Result copyEntry (int parent, const std::string& source, const std::string& target, Node& node)
        {
            const auto* name = node.name.c_str();

            if (::fstatat (parent, name, &node.info, AT_SYMLINK_NOFOLLOW) != 0)
                return failure (errno);

            if (S_ISLNK (node.info.st_mode))
            {
                std::vector<char> buffer (PATH_MAX + 1);
                const auto n = ::readlinkat (parent, name, buffer.data(), buffer.size());

                if (n < 0 || (size_t) n >= buffer.size())
                    return failure (n < 0 ? errno : ENAMETOOLONG);

                const std::string text (buffer.data(), (size_t) n);

                if (::symlink (linkTextForCopy (source, text).c_str(), target.c_str()) != 0)
                    return failure (errno);

                return Result::ok();
            }

            if (S_ISREG (node.info.st_mode))
            {
                MemoryBlock data;

                if (auto result = readWhole (::openat (parent, name, readFlags | O_NOFOLLOW), data, node.info); result.failed())
                    return Result::fail ("\"" + String (node.name) + "\" in it " + result.getErrorMessage());

                return writeBytes (target, static_cast<const char*> (data.getData()), data.getSize(),
                                   SafeFile::Existing::keep, node.info.st_mode & 07777);
            }

            if (! S_ISDIR (node.info.st_mode))
                return Result::fail ("\"" + String (node.name) + "\" in it is not a file, a folder or a link");

            const int folder = ::openat (parent, name, folderFlags);
            struct stat opened {};

            if (folder < 0 || ::fstat (folder, &opened) != 0 || ! sameEntry (opened, node.info))
            {
                const int error = errno;

                if (folder >= 0)
                    ::close (folder);

                return folder < 0 && error != ELOOP && error != ENOTDIR
                         ? failure (error)
                         : Result::fail ("\"" + String (node.name) + "\" changed while it was being copied; it was left as it is");
            }

            node.info = opened;
            auto result = copyFolder (folder, source, target, node);
            ::close (folder);
            return result;
        }

        Result copyFolder (int folder, const std::string& source, const std::string& target, Node& node)
        {
            if (::faccessat (folder, ".", W_OK | X_OK, 0) != 0)
                return failure (errno);

            if (::mkdir (target.c_str(), 0700) != 0)
                return failure (errno);

            errno = 0;
            const auto names = namesIn (folder);

            if (errno != 0)
                return failure (errno);

            for (auto& name : names)
            {
                node.children.push_back ({ name, {}, {} });

                if (auto result = copyEntry (folder, childOf (source, name), childOf (target, name), node.children.back()); result.failed())
                    return result;
            }

            // The folder's own permissions once its content is in.
            const int made = ::open (target.c_str(), folderFlags);

            if (made < 0)
                return failure (errno);

            const int error = keepPermissions (made, node.info.st_mode & 07777);
            ::close (made);

            if (error != 0)
                return failure (error);

            return Result::ok();
        }

        static bool unchanged (int parent, const Node& node, std::string& changed)
        {
            struct stat now {};

            // A folder's time changes when an entry comes or goes.
            if (::fstatat (parent, node.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || ! sameEntry (now, node.info)
                 || now.st_size != node.info.st_size || now.st_mtim.tv_sec != node.info.st_mtim.tv_sec
                 || now.st_mtim.tv_nsec != node.info.st_mtim.tv_nsec)
            {
                changed = node.name;
                return false;
            }

            if (! S_ISDIR (node.info.st_mode))
                return true;

            const int folder = ::openat (parent, node.name.c_str(), folderFlags);
            bool same = folder >= 0 && ::fstat (folder, &now) == 0 && sameEntry (now, node.info);

            for (size_t i = 0; same && i < node.children.size(); ++i)
                same = unchanged (folder, node.children[i], changed);

            if (folder >= 0)
                ::close (folder);

            if (! same && changed.empty())
                changed = node.name;

            return same;
        }

        // Returns 0, or the error and in `failed` the entry's name.
        int removeEntry (int parent, const Node& node, std::string& failed)
        {
            struct stat now {};
            const auto* name = node.name.c_str();

            // Only the very entry that was copied goes: one that took its
            // place meanwhile (a link to elsewhere above all) is kept.
            if (::fstatat (parent, name, &now, AT_SYMLINK_NOFOLLOW) != 0)
            {
                failed = node.name;
                return errno;
            }

            if (! sameEntry (now, node.info))
            {
                failed = node.name;
                return changedMeanwhile;
            }

            if (S_ISDIR (node.info.st_mode))
            {
                const int folder = ::openat (parent, name, folderFlags);

                if (folder < 0 || ::fstat (folder, &now) != 0 || ! sameEntry (now, node.info))
                {
                    const int error = folder < 0 && errno != ELOOP && errno != ENOTDIR ? errno : changedMeanwhile;

                    if (folder >= 0)
                        ::close (folder);

                    failed = node.name;
                    return error;
                }

                for (auto child = node.children.rbegin(); child != node.children.rend(); ++child)
                {
                    if (const int error = removeEntry (folder, *child, failed); error != 0)
                    {
                        ::close (folder);
                        return error;
                    }
                }

                ::close (folder);
            }

            if (::unlinkat (parent, name, S_ISDIR (node.info.st_mode) ? AT_REMOVEDIR : 0) != 0)
            {
                failed = node.name;
                return errno;
            }

            ++removed;
            return 0;
        }

        // Where the link's text leads, as the system resolves it now: from
        // the link's real folder, through every link on the way but the
        // last entry it names. Empty when the way there does not exist.
        static std::string leadsTo (const std::string& link, const std::string& text)
        {
            auto from = text;
            std::string folder;

            if (text[0] != '/')
            {
                if (! realFolder (folderOf (link), folder))
                    return {};

                from = childOf (folder, text);
            }

            const auto name = nameOf (from);

            if (name.empty() || name == "." || name == "..")
                return realFolder (from, folder) ? folder : std::string();

            return realFolder (folderOf (from), folder) ? childOf (folder, name) : std::string();
        }

        static std::vector<std::string> partsOf (const std::string& relative)
        {
            std::vector<std::string> parts;
            size_t at = 0;

            while (at < relative.size())
            {
                const auto end = std::min (relative.find ('/', at), relative.size());

                if (end > at)
                    parts.push_back (relative.substr (at, end - at));

                at = end + 1;
            }

            return parts;
        }

        // A link keeps leading where it led: within the tree to the copy,
        // out of it to the same place (a relative link leading out becomes
        // absolute, since its starting point moves). Where it leads is taken
        // from the real places of the folders, as the system resolves it.
        std::string linkTextForCopy (const std::string& link, const std::string& text) const
        {
            if (text.empty())
                return text;

            const auto target = leadsTo (link, text);

            // A link whose way does not exist now: its text read as it is.
            if (target.empty())
            {
                if (text[0] == '/')
                {
                    const auto named = normalise (text);
                    return isWithin (named, sourceRoot) ? targetRoot + named.substr (sourceRoot.size()) : text;
                }

                const auto named = normalise (childOf (folderOf (link), text));
                return isWithin (named, sourceRoot) && link != sourceRoot ? text : named;
            }

            if (isWithin (target, realSourceRoot) && link != sourceRoot)
            {
                if (text[0] == '/')
                    return targetRoot + target.substr (realSourceRoot.size());

                // The way from the link's folder to the entry, within the
                // tree, whose folders are all real ones.
                const auto from = partsOf (folderOf (link).substr (sourceRoot.size()));
                const auto to = partsOf (target.substr (realSourceRoot.size()));
                size_t common = 0;

                while (common < from.size() && common < to.size() && from[common] == to[common])
                    ++common;

                std::string relative;

                for (auto i = common; i < from.size(); ++i)
                    relative += (relative.empty() ? "" : "/") + std::string ("..");

                for (auto i = common; i < to.size(); ++i)
                    relative += (relative.empty() ? "" : "/") + to[i];

                return relative.empty() ? "." : relative;
            }

            return text[0] == '/' ? text : target;
        }

        void removeTarget()
        {
            if (arrived)
                removeTreeAt (targetParent, nameOf (targetRoot));

            arrived = false;
        }

        const std::string sourceRoot, targetRoot, stagingRoot;
        std::string realSourceRoot;   // the source's path with the links of its folders followed
        int sourceParent = -1, targetParent = -1, stagingParent = -1;
        Staging staging;
        Node root;
        static constexpr int changedMeanwhile = -1;
        size_t removed = 0;
        bool arrived = false;
    };
}

Result SafeFile::write (const File& target, const void* data, size_t numBytes, Existing existing)
{
    if (target == File())
        return Result::fail ("there is no file name");

    return writeBytes (pathOf (target), static_cast<const char*> (data), numBytes, existing, 0);
}

Result SafeFile::write (const File& target, const MemoryBlock& data, Existing existing)
{
    return write (target, data.getData(), data.getSize(), existing);
}

Result SafeFile::write (const File& target, const MemoryBlock& data, Existing existing, int permissions)
{
    if (target == File())
        return Result::fail ("there is no file name");

    return writeBytes (pathOf (target), static_cast<const char*> (data.getData()), data.getSize(), existing,
                       (mode_t) (permissions & 07777));
}

Result SafeFile::writeText (const File& target, const String& text, Existing existing)
{
    const auto utf8 = text.toStdString();
    return write (target, utf8.data(), utf8.size(), existing);
}

Result SafeFile::copy (const File& source, const File& target)
{
    if (! source.existsAsFile())
        return Result::fail ("it no longer exists");

    return copyFileBytes (source, target);
}

Result SafeFile::move (const File& source, const File& target)
{
    return move (source, target, File());
}

Result SafeFile::move (const File& source, const File& target, const File& stagingFolder)
{
    if (! source.exists() && ! source.isSymbolicLink())
        return Result::fail ("it no longer exists");

    if (target.exists() || target.isSymbolicLink())
        return Result::fail ("a file of that name already exists");

    const auto from = pathOf (source), to = pathOf (target);
    struct stat info {};

    if (::lstat (from.c_str(), &info) != 0)
        return failure (errno);

    // Within one file system the entry takes the name only while it is
    // free (on a disk without hard links, through a claim of the name).
    if (const int error = nameWithoutReplacing (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), S_ISDIR (info.st_mode)); error == 0)
        return Result::ok();
    else if (error != EXDEV)
        return failure (error);

    // Another file system: every entry is copied and checked first, hidden
    // ones too; the source goes only after it, and on any failure the
    // partial copy goes instead.
    TreeCopy tree (from, to, stagingFolder == File() ? std::string() : pathOf (stagingFolder));

    if (auto copied = tree.copy(); copied.failed())
        return copied;

    return tree.removeSource();
}

StringArray SafeFile::removeUnfinishedMoves (const File& folder, const std::function<StringArray()>& expectedNames)
{
    StringArray names, expected;
    bool expectedAsked = false;
    const int parent = ::open (pathOf (folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (parent < 0)
        return names;

    for (auto& name : namesIn (parent))
    {
        if (! isStagingName (name))
            continue;

        const int staged = ::openat (parent, name.c_str(), folderFlags);

        if (staged < 0)
            continue;

        // The lock is free only when the process that copied is gone.
        struct stat opened {}, named {};

        if (::flock (staged, LOCK_EX | LOCK_NB) == 0 && ::fstat (staged, &opened) == 0
             && ::fstatat (parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry (opened, named))
        {
            const auto entries = namesIn (staged);

            for (auto& entry : entries)
                names.add (String::fromUTF8 (entry.c_str()));

            // Only such a folder needs the expected names, so they are asked
            // for only then, and once.
            if (entries.empty() && expectedNames != nullptr)
            {
                if (! expectedAsked)
                {
                    expected = expectedNames();
                    expectedAsked = true;
                }

                for (auto& candidate : expected)
                    if (stagingNameFor (candidate.toStdString()) == name)
                        names.add (candidate);
            }

            removeTreeAt (parent, name);
            Logger::writeToLog ("Removed the partial copy of a move that was cut short: " + pathOf (folder) + "/" + name);
        }

        ::close (staged);
    }

    ::close (parent);
    return names;
}

bool SafeFile::isUnfinishedMoveName (const String& name)
{
    return isStagingName (name.toStdString());
}

String SafeFile::getUnfinishedMoveName (const String& entryName)
{
    return String::fromUTF8 (stagingNameFor (entryName.toStdString()).c_str());
}

String SafeFile::getTemporaryNameStart (const String& targetName)
{
    return String::fromUTF8 (temporaryNameStart (targetName.toStdString()).c_str());
}

String SafeFile::describeError (int errorNumber)
{
    switch (errorNumber)
    {
        case ENOSPC:
        case EDQUOT:      return "the disk is full";
        case EROFS:       return "the disk is read-only";
        case EACCES:
        case EPERM:       return "permission was denied";
        case ENAMETOOLONG:return "the name is too long";
        case ENOENT:
        case ENOTDIR:     return "the folder does not exist";
        case EEXIST:      return "a file of that name already exists";
        case EIO:         return "the bytes did not read back as written";
        default:          return String (std::strerror (errorNumber)).toLowerCase();
    }
}

namespace
{
    // The name's bytes, taken from the path's bytes: the framework's
    // character-wise name functions misread bytes that are not UTF-8.
    std::string nameBytes (const File& file)
    {
        const auto path = pathOf (file);
        const auto slash = path.find_last_of ('/');
        return slash == std::string::npos ? path : path.substr (slash + 1);
    }
}

bool SafeFile::hasTextName (const File& file)
{
    const auto name = nameBytes (file);
    return CharPointer_UTF8::isValidString (name.c_str(), (int) name.size());
}

String SafeFile::getShownName (const File& file)
{
    if (hasTextName (file))
        return file.getFileName();

    // Only printable ASCII passes unchanged; every other byte shows as '?'.
    String shown;

    for (unsigned char c : nameBytes (file))
        shown << (c >= 0x20 && c < 0x7f ? (juce_wchar) c : (juce_wchar) '?');

    return shown;
}
