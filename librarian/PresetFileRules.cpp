#include "PresetFileRules.h"
#include "PluginProcessor.h"
#include "SysexReader.h"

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

Result PresetFileRules::moveWithoutOverwrite (const File& source, const File& target)
{
    if (! source.exists())
        return Result::fail ("\"" + source.getFileName() + "\" no longer exists.");

    if (source == target)
        return Result::ok();

    if (target.exists())
        return Result::fail ("\"" + target.getFileName() + "\" already exists in \""
                             + target.getParentDirectory().getFileName() + "\".");

    if (source.isDirectory() && target.isAChildOf (source))
        return Result::fail ("A folder cannot be moved into itself.");

    if (! source.moveFileTo (target))
        return Result::fail ("\"" + source.getFileName() + "\" could not be moved.");

    return Result::ok();
}

Result PresetFileRules::copyToNewFile (const File& source, const File& target)
{
    if (! source.existsAsFile())
        return Result::fail ("\"" + source.getFileName() + "\" no longer exists.");

    if (target.exists())
        return Result::fail ("\"" + target.getFileName() + "\" already exists.");

    TemporaryFile temp (target, TemporaryFile::useHiddenFile);

    if (! source.copyFileTo (temp.getFile()))
        return Result::fail ("\"" + source.getFileName() + "\" could not be copied.");

    // The target was free a moment ago; a file that appeared since is kept.
    if (target.exists() || ! temp.getFile().moveFileTo (target))
        return Result::fail ("\"" + source.getFileName() + "\" could not be copied.");

    return Result::ok();
}
