#include "PresetFileRules.h"
#include "PluginProcessor.h"
#include "SysexReader.h"
#include "SafeFile.h"
#include <sys/stat.h>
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

Result PresetFileRules::changePresetInto (const File& file, const File& target, const std::function<void (SysexReader&)>& change)
{
    SysexReader preset;
    mode_t mode = 0;

    if (auto read = readForChange (file, preset, mode); read.failed())
        return read;

    if (target.exists())
        return Result::fail ("\"" + target.getFileName() + "\" already exists.");

    change (preset);
    preset.fillMemoryFromPreset();

    // The new file appears under its name only if that name is still free
    // (a file that took the name meanwhile is kept), with the permissions
    // of the file it replaces.
    if (auto written = SafeFile::write (target, preset.getImage(), SafeFile::Existing::keep, (int) mode); written.failed())
        return Result::fail (written.getErrorMessage() == SafeFile::describeError (ENAMETOOLONG)
                                 ? "The name \"" + target.getFileNameWithoutExtension() + "\" is too long for a file name."
                                 : "\"" + file.getFileName() + "\" could not be renamed to \"" + target.getFileName() + "\": "
                                       + written.getErrorMessage() + ".");

    if (! file.deleteFile())
    {
        target.deleteFile();
        return Result::fail ("\"" + file.getFileName() + "\" could not be renamed.");
    }

    return Result::ok();
}
