#include "SafeFile.h"
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace juce;

namespace
{
    std::string pathOf (const File& f)   { return f.getFullPathName().toStdString(); }

    Result failure (int errorNumber)     { return Result::fail (SafeFile::describeError (errorNumber)); }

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

    // Where a chain of symbolic links ends: the file that writing through
    // the path would change, which need not exist yet.
    bool followLinks (std::string& path)
    {
        for (int hops = 0; hops < 40; ++hops)
        {
            struct stat info {};

            if (::lstat (path.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
                return true;

            std::string text;

            if (! readLink (path, text))
                return false;

            if (text.empty())
            {
                errno = ENOENT;
                return false;
            }

            path = normalise (text[0] == '/' ? text : childOf (folderOf (path), text));
        }

        errno = ELOOP;
        return false;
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

    // A hidden file of a fresh name beside the target, created empty.
    int createTemporary (const std::string& target, std::string& path)
    {
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            path = childOf (folderOf (target), "." + nameOf (target) + "."
                              + String::toHexString (Random::getSystemRandom().nextInt64()).toStdString() + ".tmp");
            const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

            if (fd >= 0 || errno != EEXIST)
                return fd;
        }

        return -1;
    }

    // mode 0 leaves a new file with the permissions the user's umask gives;
    // a replaced file keeps its own.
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

        if (mode != 0 && error == 0 && ::fchmod (fd, mode) != 0)
            error = errno;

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
                // A hard link takes the name only while it is free.
                if (::link (temp.c_str(), targetPath.c_str()) != 0)
                    error = errno;

                ::unlink (temp.c_str());

                if (error == EEXIST)
                    return Result::fail ("a file of that name already exists");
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

    // Reads a whole file; info is what the open file was when read. A link
    // is followed only when asked.
    Result readWhole (const std::string& path, MemoryBlock& data, struct stat& info, bool followLink)
    {
        const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));

        if (fd < 0)
            return Result::fail ("cannot be read (" + SafeFile::describeError (errno) + ")");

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

    Result copyFileBytes (const File& source, const File& target)
    {
        MemoryBlock data;
        struct stat info {};

        if (auto read = readWhole (pathOf (source), data, info, true); read.failed())
            return Result::fail ("it " + read.getErrorMessage());

        return writeBytes (pathOf (target), static_cast<const char*> (data.getData()), data.getSize(), SafeFile::Existing::keep, 0);
    }

    //==========================================================================
    // A file or folder copied to another disk, entry by entry, so that the
    // source can go afterwards: exactly what was copied, and only if it has
    // not changed since.
    class TreeCopy
    {
    public:
        TreeCopy (const std::string& sourceRoot, const std::string& targetRoot)
            : sourceRoot (normalise (sourceRoot)), targetRoot (normalise (targetRoot)) {}

        Result copy()
        {
            // The source must be removable once copied; better to know
            // before copying anything.
            if (::access (folderOf (sourceRoot).c_str(), W_OK | X_OK) != 0)
                return failure (errno);

            auto result = copyEntry (sourceRoot, targetRoot);

            if (result.failed())
                removeTarget();

            return result;
        }

        // Removes the copied source, deepest entries first. Nothing is
        // removed when any entry changed since it was copied; the target
        // then goes instead.
        Result removeSource()
        {
            for (auto& entry : copied)
            {
                struct stat now {};

                // A folder's time changes when an entry comes or goes.
                if (::lstat (entry.path.c_str(), &now) != 0 || now.st_dev != entry.device || now.st_ino != entry.inode
                     || now.st_size != entry.size || now.st_mtim.tv_sec != entry.modified.tv_sec
                     || now.st_mtim.tv_nsec != entry.modified.tv_nsec)
                {
                    removeTarget();
                    return Result::fail ("\"" + String (nameOf (entry.path)) + "\" changed while it was being copied; it was left as it is");
                }
            }

            for (auto entry = copied.rbegin(); entry != copied.rend(); ++entry)
            {
                if ((entry->isFolder ? ::rmdir (entry->path.c_str()) : ::unlink (entry->path.c_str())) == 0)
                {
                    ++removed;
                    continue;
                }

                const int error = errno;

                if (removed == 0)
                {
                    removeTarget();
                    return failure (error);
                }

                // Part of the source has gone: the copy is the whole of it now
                // and stays; what remains at the source (something that
                // appeared meanwhile, or that could not be removed) is kept.
                return Result::fail ("it was copied, but \"" + String (nameOf (entry->path)) + "\" could not be removed "
                                     "from where it was (" + SafeFile::describeError (error) + ")");
            }

            return Result::ok();
        }

    private:
        struct Entry
        {
            std::string path;
            bool isFolder;
            dev_t device;
            ino_t inode;
            off_t size;
            timespec modified;
        };

        void remember (const std::string& path, const struct stat& info)
        {
            copied.push_back ({ path, S_ISDIR (info.st_mode), info.st_dev, info.st_ino, info.st_size, info.st_mtim });
        }

        Result copyEntry (const std::string& source, const std::string& target)
        {
            struct stat info {};

            if (::lstat (source.c_str(), &info) != 0)
                return failure (errno);

            if (S_ISLNK (info.st_mode))
            {
                std::string text;

                if (! readLink (source, text))
                    return failure (errno);

                if (::symlink (linkTextForCopy (source, text).c_str(), target.c_str()) != 0)
                    return failure (errno);

                remember (source, info);
                return Result::ok();
            }

            if (S_ISREG (info.st_mode))
            {
                MemoryBlock data;
                struct stat read {};

                if (auto result = readWhole (source, data, read, false); result.failed())
                    return Result::fail ("\"" + String (nameOf (source)) + "\" in it " + result.getErrorMessage());

                const auto written = writeBytes (target, static_cast<const char*> (data.getData()), data.getSize(),
                                                 SafeFile::Existing::keep, read.st_mode & 07777);

                if (written.failed())
                    return written;

                remember (source, read);
                return Result::ok();
            }

            if (! S_ISDIR (info.st_mode))
                return Result::fail ("\"" + String (nameOf (source)) + "\" in it is not a file, a folder or a link");

            if (::access (source.c_str(), W_OK | X_OK) != 0)
                return failure (errno);

            if (::mkdir (target.c_str(), 0700) != 0)
                return failure (errno);

            remember (source, info);
            madeTarget = true;

            DIR* folder = ::opendir (source.c_str());

            if (folder == nullptr)
                return failure (errno);

            std::vector<std::string> names;
            errno = 0;

            while (auto* item = ::readdir (folder))
            {
                const std::string name (item->d_name);

                if (name != "." && name != "..")
                    names.push_back (name);
            }

            const int listError = errno;
            ::closedir (folder);

            if (listError != 0)
                return failure (listError);

            for (auto& name : names)
                if (auto result = copyEntry (childOf (source, name), childOf (target, name)); result.failed())
                    return result;

            // The folder's own permissions once its content is in.
            if (::chmod (target.c_str(), info.st_mode & 07777) != 0)
                return failure (errno);

            return Result::ok();
        }

        // A link keeps leading where it led: within the tree to the copy,
        // out of it to the same place (a relative link leading out becomes
        // absolute, since its starting point moves).
        std::string linkTextForCopy (const std::string& link, const std::string& text) const
        {
            if (text.empty())
                return text;

            if (text[0] == '/')
            {
                const auto leadsTo = normalise (text);
                return isWithin (leadsTo, sourceRoot) ? targetRoot + leadsTo.substr (sourceRoot.size()) : text;
            }

            const auto leadsTo = normalise (childOf (folderOf (link), text));
            return isWithin (leadsTo, sourceRoot) && link != sourceRoot ? text : leadsTo;
        }

        void removeTarget()
        {
            if (copied.empty() && ! madeTarget)
                return;

            removeTree (targetRoot);
        }

        static void removeTree (const std::string& path)
        {
            struct stat info {};

            if (::lstat (path.c_str(), &info) != 0)
                return;

            if (S_ISDIR (info.st_mode))
            {
                ::chmod (path.c_str(), 0700);

                if (DIR* folder = ::opendir (path.c_str()))
                {
                    std::vector<std::string> names;

                    while (auto* item = ::readdir (folder))
                        if (std::strcmp (item->d_name, ".") != 0 && std::strcmp (item->d_name, "..") != 0)
                            names.push_back (item->d_name);

                    ::closedir (folder);

                    for (auto& name : names)
                        removeTree (childOf (path, name));
                }

                ::rmdir (path.c_str());
                return;
            }

            ::unlink (path.c_str());
        }

        const std::string sourceRoot, targetRoot;
        std::vector<Entry> copied;
        size_t removed = 0;
        bool madeTarget = false;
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
    if (! source.exists() && ! source.isSymbolicLink())
        return Result::fail ("it no longer exists");

    if (target.exists() || target.isSymbolicLink())
        return Result::fail ("a file of that name already exists");

    const auto from = pathOf (source), to = pathOf (target);
    struct stat info {};

    if (::lstat (from.c_str(), &info) != 0)
        return failure (errno);

    // renameat2 with RENAME_NOREPLACE would close the gap between the check
    // and the rename; a link-then-unlink does the same for files.
    if (! S_ISDIR (info.st_mode))
    {
        if (::link (from.c_str(), to.c_str()) == 0)
        {
            if (::unlink (from.c_str()) == 0)
                return Result::ok();

            const int error = errno;
            ::unlink (to.c_str());
            return failure (error);
        }

        if (errno != EXDEV)
        {
            // File systems without hard links fall back to a rename.
            if (errno != EPERM && errno != EOPNOTSUPP)
                return failure (errno);

            if (::rename (from.c_str(), to.c_str()) == 0)
                return Result::ok();

            if (errno != EXDEV)
                return failure (errno);
        }
    }
    else if (::rename (from.c_str(), to.c_str()) == 0)
    {
        return Result::ok();
    }
    else if (errno != EXDEV)
    {
        return failure (errno);
    }

    // Another file system: every entry is copied and checked first, hidden
    // ones too; the source goes only after it, and on any failure the
    // partial copy goes instead.
    TreeCopy tree (from, to);

    if (auto copied = tree.copy(); copied.failed())
        return copied;

    return tree.removeSource();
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
