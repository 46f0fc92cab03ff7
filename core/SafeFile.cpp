#include "SafeFile.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace juce;

namespace
{
    std::string pathOf (const File& f)   { return f.getFullPathName().toStdString(); }

    Result failure (int errorNumber)     { return Result::fail (SafeFile::describeError (errorNumber)); }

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

    // A hidden file of a fresh name in the target's folder, created empty.
    int createTemporary (const File& target, std::string& path)
    {
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            path = pathOf (target.getParentDirectory().getChildFile ("." + target.getFileName() + "."
                              + String::toHexString (Random::getSystemRandom().nextInt64()) + ".tmp"));
            const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

            if (fd >= 0 || errno != EEXIST)
                return fd;
        }

        return -1;
    }

    Result writeBytes (const File& target, const char* data, size_t numBytes, SafeFile::Existing existing, mode_t mode)
    {
        if (target == File())
            return Result::fail ("there is no file name");

        if (target.isDirectory())
            return Result::fail ("a folder of that name is in the way");

        if (existing == SafeFile::Existing::keep && target.exists())
            return Result::fail ("a file of that name already exists");

        std::string temp;
        const int fd = createTemporary (target, temp);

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
            const auto targetPath = pathOf (target);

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
                const int dir = ::open (pathOf (target.getParentDirectory()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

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

    Result readWhole (const File& source, MemoryBlock& data)
    {
        FileInputStream in (source);

        if (in.failedToOpen())
            return Result::fail ("it cannot be read (" + in.getStatus().getErrorMessage() + ")");

        data.reset();

        if (in.readIntoMemoryBlock (data) != (size_t) source.getSize())
            return Result::fail ("it cannot be read");

        return Result::ok();
    }

    Result copyFileBytes (const File& source, const File& target)
    {
        MemoryBlock data;

        if (auto read = readWhole (source, data); read.failed())
            return read;

        return writeBytes (target, static_cast<const char*> (data.getData()), data.getSize(), SafeFile::Existing::keep, 0);
    }

    Result copyTree (const File& source, const File& target)
    {
        if (! source.isDirectory())
            return copyFileBytes (source, target);

        if (::mkdir (pathOf (target).c_str(), 0777) != 0)
            return failure (errno);

        for (const auto& entry : RangedDirectoryIterator (source, false, "*", File::findFilesAndDirectories | File::ignoreHiddenFiles))
        {
            const auto child = entry.getFile();

            // A link inside the folder is not followed: it could lead back.
            if (child.isSymbolicLink())
            {
                if (::symlink (child.getLinkedTarget().getFullPathName().toRawUTF8(),
                               pathOf (target.getChildFile (child.getFileName())).c_str()) != 0)
                    return failure (errno);

                continue;
            }

            if (auto copied = copyTree (child, target.getChildFile (child.getFileName())); copied.failed())
                return copied;
        }

        return Result::ok();
    }
}

Result SafeFile::write (const File& target, const void* data, size_t numBytes, Existing existing)
{
    return writeBytes (target, static_cast<const char*> (data), numBytes, existing, 0);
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

    // renameat2 with RENAME_NOREPLACE would close the gap between the check
    // and the rename; a link-then-unlink does the same for files.
    if (! source.isDirectory())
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

    // Another file system: a checked copy first, the source only after it.
    if (auto copied = copyTree (source, target); copied.failed())
    {
        if (source.isDirectory())
            target.deleteRecursively (false);

        return copied;
    }

    const bool removed = source.isDirectory() ? source.deleteRecursively (false) : source.deleteFile();

    if (! removed)
    {
        const int error = errno;

        // The source stays whole where it was, so the copy goes again.
        if (source.isDirectory())
            return Result::fail ("it was copied but could not be removed from where it was");

        target.deleteFile();
        return failure (error);
    }

    return Result::ok();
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
