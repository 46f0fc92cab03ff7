#include "RuntimeFolder.h"
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace juce;

namespace
{
    // The system's runtime folder of this user ("/run/user/<uid>", made by the
    // login manager while the user has a session). DULOX_USER_RUNTIME_ROOT
    // stands for "/run/user" when set to an absolute path: tests give each
    // run a root of its own.
    File systemFolderOfUser()
    {
        auto root = SystemStats::getEnvironmentVariable ("DULOX_USER_RUNTIME_ROOT", {});

        if (root.isEmpty() || ! File::isAbsolutePath (root))
            root = "/run/user";

        return File (root).getChildFile (String ((int) ::geteuid()));
    }

    // A real folder (not a symlink) of this user's, mode 0700.
    bool isUsersOwnFolder (const File& folder)
    {
        struct stat info {};

        return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0
                && S_ISDIR (info.st_mode)
                && info.st_uid == ::geteuid()
                && (info.st_mode & 0777) == S_IRWXU;
    }
}

File RuntimeFolder::location()
{
    // The system's folder of the user comes first whatever $XDG_RUNTIME_DIR
    // says, so that a program started outside the session (cron, env -i, a
    // shell without the variable) finds the locks and pipes of the copies
    // started in it.
    const auto system = systemFolderOfUser();

    if (isUsersOwnFolder (system))
        return system.getChildFile ("Dulox");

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
