#include "RuntimeFolder.h"
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace juce;

namespace
{
    // A machine-wide root, or the folder a test gives in its place when the
    // variable holds an absolute path. A folder given there that another
    // user owns is not taken (sudo -E keeps the variables of the user who
    // ran it): nothing is ever made in another user's folder.
    File rootStandingFor (const char* variable, const char* root)
    {
        const auto given = SystemStats::getEnvironmentVariable (variable, {});

        if (given.isEmpty() || ! File::isAbsolutePath (given))
            return File (root);

        struct stat info {};

        if (::stat (given.toRawUTF8(), &info) == 0 && info.st_uid != ::geteuid() && info.st_uid != 0)
            return File (root);

        return File (given);
    }

    // The system's runtime folder of this user ("/run/user/<uid>", made by the
    // login manager while the user has a session).
    File systemFolderOfUser()
    {
        return rootStandingFor ("DULOX_USER_RUNTIME_ROOT", "/run/user").getChildFile (String ((int) ::geteuid()));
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
    // Chosen from the machine alone, never from the environment: two
    // programs of one user pick the same folder however they were started
    // (in the session, from cron, with `env -i`, through su or sudo, which
    // keep another user's $XDG_RUNTIME_DIR). $XDG_RUNTIME_DIR is not read:
    // it may be missing, differ between two programs of the user, or name
    // another user's folder.
    const auto system = systemFolderOfUser();

    if (isUsersOwnFolder (system))
        return system.getChildFile ("Dulox");

    return rootStandingFor ("DULOX_TEMP_ROOT", "/tmp").getChildFile ("dulox-" + String ((int) ::geteuid()));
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
