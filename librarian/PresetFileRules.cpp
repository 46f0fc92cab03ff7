#include "PresetFileRules.h"
#include "PluginProcessor.h"
#include "SysexReader.h"
#include "SafeFile.h"
#include <sys/stat.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <cerrno>

using namespace juce;

bool PresetFileRules::isListedPreset (const File& file)
{
    return file.hasFileExtension ("syx")
        && file.getFileName().length() > 4
        && file.getSize() == SysexReader::presetImageSize;
}

bool PresetFileRules::isWellFormedPreset (const File& file)
{
    if (! file.existsAsFile() || ! isListedPreset (file))
        return false;

    MemoryBlock data;

    if (! file.loadFileAsData (data))
        return false;

    return PluginAudioProcessor::isWellFormedPresetImage (static_cast<const uint8*> (data.getData()), data.getSize());
}

Result PresetFileRules::checkName (const File& file)
{
    if (SafeFile::hasTextName (file))
        return Result::ok();

    return Result::fail ("The name of \"" + SafeFile::getShownName (file) + "\" is not valid text, so the editor cannot "
                         "name a copy or a change of it without mangling the name. It was left as it is: rename it "
                         "outside the editor to use it here.");
}

Result PresetFileRules::moveWithoutOverwrite (const File& source, const File& target)
{
    if (! source.exists())
        return Result::fail ("\"" + source.getFileName() + "\" no longer exists.");

    if (auto named = checkName (source); named.failed())
        return named;

    if (source == target)
        return Result::ok();

    if (target.exists())
        return Result::fail ("\"" + target.getFileName() + "\" already exists in \""
                             + target.getParentDirectory().getFileName() + "\".");

    if (source.isDirectory() && target.isAChildOf (source))
        return Result::fail ("A folder cannot be moved into itself.");

    // Across disks the move copies, checks the copy and only then removes
    // the source: the framework's move reports a copy as done before it is.
    if (auto moved = SafeFile::move (source, target); moved.failed())
        return Result::fail ("\"" + source.getFileName() + "\" could not be moved: " + moved.getErrorMessage() + ".");

    return Result::ok();
}

Result PresetFileRules::copyToNewFile (const File& source, const File& target)
{
    if (! source.existsAsFile())
        return Result::fail ("\"" + source.getFileName() + "\" no longer exists.");

    if (auto named = checkName (source); named.failed())
        return named;

    if (target.exists())
        return Result::fail ("\"" + target.getFileName() + "\" already exists.");

    // The copy appears under the target's name only once it reads back
    // whole; a file that took the name meanwhile is kept.
    if (auto copied = SafeFile::copy (source, target); copied.failed())
        return Result::fail ("\"" + source.getFileName() + "\" could not be copied: " + copied.getErrorMessage() + ".");

    return Result::ok();
}

namespace
{
    // Reads the preset for a change, and the permissions it must keep.
    Result readForChange (const File& file, SysexReader& preset, mode_t& mode)
    {
        if (auto named = PresetFileRules::checkName (file); named.failed())
            return named;

        struct stat info {};

        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
            return Result::fail ("\"" + file.getFileName() + "\" no longer exists.");

        // The owner's write permission decides, whoever runs the editor.
        if ((info.st_mode & S_IWUSR) == 0)
            return Result::fail ("\"" + file.getFileName() + "\" is read-only: it was left as it is.");

        if (! PresetFileRules::isWellFormedPreset (file))
            return Result::fail ("\"" + file.getFileName() + "\" no longer reads as a preset: it was left as it is.");

        preset = SysexReader (file);
        mode = info.st_mode & 07777;
        return Result::ok();
    }
}

Result PresetFileRules::changePreset (const File& file, const std::function<void (SysexReader&)>& change)
{
    SysexReader preset;
    mode_t mode = 0;

    if (auto read = readForChange (file, preset, mode); read.failed())
        return read;

    change (preset);

    // The replace keeps the file's permissions.
    if (! preset.writePresetToFile (file))
        return Result::fail ("\"" + file.getFileName() + "\" could not be written.");

    return Result::ok();
}

bool PresetFileRules::isSameFile (const File& a, const File& b)
{
    struct stat first {}, second {};

    return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &second) == 0
            && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

namespace
{
    // Renames only while the new name is free (in any letter case, on a
    // disk that ignores it); 0 or the error.
    int renameToFreeName (const File& from, const File& to)
    {
        const auto source = from.getFullPathName().toRawUTF8(), target = to.getFullPathName().toRawUTF8();

        if (::renameat2 (AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
            return 0;

        // File systems without the flag: a rename after a check.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return errno;

        struct stat existing {};

        if (::lstat (target, &existing) == 0)
            return EEXIST;

        return ::rename (source, target) == 0 ? 0 : errno;
    }
}

Result PresetFileRules::changePresetInto (const File& file, const File& target, const std::function<void (SysexReader&)>& change)
{
    SysexReader preset;
    mode_t mode = 0;

    if (auto read = readForChange (file, preset, mode); read.failed())
        return read;

    // On a disk that ignores letter case a name that differs from the
    // file's own only in case leads to the file itself.
    const bool ownName = target.exists() && isSameFile (file, target);

    if (target.exists() && ! ownName)
        return Result::fail ("\"" + target.getFileName() + "\" already exists.");

    change (preset);
    preset.fillMemoryFromPreset();

    const auto notRenamed = [&] (const String& why)
    {
        return Result::fail (why == SafeFile::describeError (ENAMETOOLONG)
                                 ? "The name \"" + target.getFileNameWithoutExtension() + "\" is too long for a file name."
                                 : "\"" + file.getFileName() + "\" could not be renamed to \"" + target.getFileName() + "\": " + why + ".");
    };

    // There a rename between the two names would do nothing (both lead to
    // one file): the file steps aside under a hidden name first, which
    // frees the new name in every case, and goes only once the changed
    // preset is whole under it; on failure it takes its name back.
    File aside;

    if (ownName)
    {
        const auto start = SafeFile::getTemporaryNameStart (file.getFileName());

        for (int attempt = 0; attempt < 100 && aside == File(); ++attempt)
        {
            const auto candidate = file.getSiblingFile (start + String::toHexString (Random().nextInt64()) + ".renaming");

            if (const int error = renameToFreeName (file, candidate); error == 0)
                aside = candidate;
            else if (error != EEXIST)
                return notRenamed (SafeFile::describeError (error));
        }

        if (aside == File())
            return notRenamed (SafeFile::describeError (EEXIST));
    }

    // The new file appears under its name only if that name is still free
    // (a file that took the name meanwhile is kept), with the permissions
    // of the file it replaces.
    if (auto written = SafeFile::write (target, preset.getImage(), SafeFile::Existing::keep, (int) mode); written.failed())
    {
        if (aside != File() && renameToFreeName (aside, file) != 0)
            Logger::writeToLog ("A preset whose rename failed could not take its name back; it is kept as " + aside.getFullPathName());

        return notRenamed (written.getErrorMessage());
    }

    if (aside != File())
    {
        if (! aside.deleteFile())
            Logger::writeToLog ("A renamed preset's old file could not be removed: " + aside.getFullPathName());

        return Result::ok();
    }

    if (! file.deleteFile())
    {
        target.deleteFile();
        return Result::fail ("\"" + file.getFileName() + "\" could not be renamed.");
    }

    return Result::ok();
}
