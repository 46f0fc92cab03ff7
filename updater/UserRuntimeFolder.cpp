/*
 * Finds the per-user runtime folder. It is $XDG_RUNTIME_DIR/Dulox when that variable holds an
 * absolute path, else /tmp/dulox- followed by the numeric user id. The folder is created with mode
 * 0700 and rejected unless the checks below pass.
 */
#include "UserRuntimeFolder.h"
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

juce::File UserRuntimeFolder::get (juce::String* whyNot)
{
    auto fail = [whyNot] (const juce::String& reason)
    {
        if (whyNot != nullptr)
            *whyNot = reason;

        return juce::File();
    };

    const auto* runtime = getenv ("XDG_RUNTIME_DIR");
    // An unset, empty or relative variable falls back to /tmp.
    const juce::String path = runtime != nullptr && runtime[0] == '/'
                                  ? juce::String (runtime) + "/Dulox"
                                  : "/tmp/dulox-" + juce::String ((int) getuid());

    // EEXIST is accepted, so an existing path goes on to the checks below.
    if (mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
        return fail ("cannot create " + path + ": " + juce::String (strerror (errno)));

    struct stat info {};

    // lstat rather than stat, so a symbolic link at the path fails the folder test.
    if (lstat (path.toRawUTF8(), &info) != 0)
        return fail ("cannot examine " + path + ": " + juce::String (strerror (errno)));

    if (! S_ISDIR (info.st_mode))
        return fail (path + " is not a folder");

    if (info.st_uid != getuid())
        return fail (path + " belongs to another user");

    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return fail (path + " may be written by other users");

    return juce::File (path);
}
