#include "RuntimeFolder.h"
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace juce;

File RuntimeFolder::location()
{
    const auto runtime = SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

    if (runtime.isNotEmpty() && File::isAbsolutePath (runtime))
        return File (runtime).getChildFile ("Dulox");

    return File ("/tmp/dulox-" + String ((int) ::geteuid()));
}

bool RuntimeFolder::isTrusted (const File& folder)
{
    struct stat info {};

    return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0
            && S_ISDIR (info.st_mode)
            && info.st_uid == ::geteuid()
            && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

File RuntimeFolder::get (String* whyNot)
{
    const auto folder = location();
    const auto path = folder.getFullPathName();

    const auto refuse = [whyNot] (const String& reason)
    {
        if (whyNot != nullptr)
            *whyNot = reason;

        return File();
    };

    // mkdir never follows a symlink at the last component; one already there
    // fails the check below.
    if (::mkdir (path.toRawUTF8(), S_IRWXU) != 0 && errno != EEXIST)
        return refuse ("the runtime folder " + path + " cannot be made: " + String (std::strerror (errno)));

    if (isTrusted (folder))
        return folder;

    struct stat info {};

    if (::lstat (path.toRawUTF8(), &info) != 0)
        return refuse ("the runtime folder " + path + " cannot be examined: " + String (std::strerror (errno)));

    if (! S_ISDIR (info.st_mode))
        return refuse ("the runtime folder " + path + " is not a folder");

    if (info.st_uid != ::geteuid())
        return refuse ("the runtime folder " + path + " belongs to another user");

    return refuse ("the runtime folder " + path + " may be written by other users");
}

String RuntimeFolder::pathFor (const String& name)
{
    if (File::isAbsolutePath (name))
        return name;

    const auto folder = get();

    if (folder == File())
        return {};

    return folder.getChildFile (File::createLegalFileName (name)).getFullPathName();
}

bool RuntimeFolder::isOwnFifo (const String& path)
{
    struct stat info {};

    return ::lstat (path.toRawUTF8(), &info) == 0
            && S_ISFIFO (info.st_mode)
            && info.st_uid == ::geteuid()
            && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool RuntimeFolder::makeOwnFifo (const String& path)
{
    if (isOwnFifo (path))
        return true;

    ::unlink (path.toRawUTF8());

    if (::mkfifo (path.toRawUTF8(), S_IRUSR | S_IWUSR) != 0 && errno != EEXIST)
        return false;

    // mkfifo applies the umask, which can only take bits away.
    ::chmod (path.toRawUTF8(), S_IRUSR | S_IWUSR);
    return isOwnFifo (path);
}
