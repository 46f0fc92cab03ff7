/*
 * Recognises, by name alone, the temporary files the editor's writers leave beside a target, and
 * deletes those left unchanged for at least minimumAgeMinutes. isTemporaryFileOf is the one name
 * test. removeFrom applies it to each plain file of a folder against a list of target names, and
 * removeFromDataFolders builds those lists for the data and bank folders.
 * isTemporaryPresetFileName works out the target from the name itself before testing it.
 * removeStale and removeEmptyPresetFiles act on lists the caller has already chosen; the latter
 * checks a file's emptiness and identity through an open descriptor.
 */
#include "StaleTemporaryFiles.h"
#include "DataPaths.h"
#include "DuloxSysex.h"
#include "SafeFile.h"
#include "UnsentSlots.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace juce;

namespace
{
    // Only lower-case digits count, so a random part written in upper case, or longer than
    // maxLength, is not matched; an empty text never is.
    bool isHex (const String& text, int maxLength)
    {
        return text.isNotEmpty() && text.length() <= maxLength && text.containsOnly ("0123456789abcdef");
    }

    // "<hex>", "<hex>_<n>" or "<hex><n>": the framework's random part, and
    // the number it adds when that name was taken.
    bool isFrameworkRandomPart (const String& text)
    {
        if (isHex (text, 8))
            return true;

        // Example: "3fa2_12" splits into "3fa2" and "12" and matches; "3fa2_" fails, because the
        // number after the underscore is empty.
        if (text.containsChar ('_'))
            return isHex (text.upToFirstOccurrenceOf ("_", false, false), 8)
                    && text.fromFirstOccurrenceOf ("_", false, false).containsOnly ("0123456789")
                    && text.fromFirstOccurrenceOf ("_", false, false).isNotEmpty();

        // A number added straight after hex digits: some split of the text
        // into up to 8 hex digits and a number.
        for (int split = 1; split <= jmin (8, text.length() - 1); ++split)
            if (isHex (text.substring (0, split), 8) && text.substring (split).containsOnly ("0123456789"))
                return true;

        // Example: "abcdef0123" fails the first test by its length of ten, then split 8 gives
        // "abcdef01" and "23", which matches; the loop stops one short of the end, so the number
        // is never empty.
        return false;
    }

    // Every file whose name ends in ".syx" is a preset to the library, hidden
    // ones included, whatever else its name holds.
    bool isPresetName (const String& fileName)
    {
        // The test ignores case, so ".SYX" also marks a preset and protects the file.
        return fileName.endsWithIgnoreCase (".syx");
    }
}

bool StaleTemporaryFiles::isTemporaryFileOf (const String& fileName, const String& targetName)
{
    // This check runs before every pattern, so a preset name overrules them all: a "_temp" name
    // ending in ".syx" returns false here.
    if (targetName.isEmpty() || isPresetName (fileName))
        return false;

    // SafeFile: ".<target>.<hex>.tmp", a long target's name cut short; an
    // earlier version put the whole of a long name in.
    for (auto& start : { SafeFile::getTemporaryNameStart (targetName), "." + targetName + "." })
    {
        // The length test keeps the span between the start and ".tmp" from being negative; an
        // empty span then fails isHex.
        if (fileName.startsWith (start) && fileName.endsWith (".tmp") && fileName.length() >= start.length() + 4)
            if (isHex (fileName.substring (start.length(), fileName.length() - 4), 16))
                return true;
    }

    // The marks file: "<target>.tmp-<hex>"
    {
        const auto start = targetName + ".tmp-";

        // Example: for a target "x.xml", "x.xml.tmp-1f" matches, while "x.xml.tmp-" fails because
        // its hex part is empty.
        if (fileName.startsWith (start) && isHex (fileName.substring (start.length()), 16))
            return true;
    }

    // The framework's TemporaryFile: "[.]<stem>_temp<random><ext>"
    {
        // getFileExtension includes the dot, so a target "Model.settings" gives ".settings" and
        // the stem "Model"; a target with no extension keeps its whole name as the stem.
        const auto extension = File::createFileWithoutCheckingPath (targetName).getFileExtension();
        const auto stem = targetName.dropLastCharacters (extension.length());
        // The leading "." is expected only when the file is hidden and the target is not. For
        // example, ".Model_temp3fa2.settings" is tested against ".Model_temp".
        const auto start = (fileName.startsWithChar ('.') && ! targetName.startsWithChar ('.') ? "." : "") + stem + "_temp";
        const auto& name = fileName;

        // The strict ">" leaves at least one character for the random part between "_temp" and the
        // extension.
        if (name.startsWith (start) && name.endsWith (extension) && name.length() > start.length() + extension.length())
            return isFrameworkRandomPart (name.substring (start.length(), name.length() - extension.length()));
    }

    return false;
}

bool StaleTemporaryFiles::isTemporaryPresetFileName (const String& fileName)
{
    // SafeFile's, the one writer of presets: ".<name>.syx.<hex>.tmp"
    if (! fileName.startsWithChar ('.') || ! fileName.endsWith (".tmp"))
        return false;

    // Example: ".A.syx.3fa2.tmp" loses its first dot and ".tmp" to become "A.syx.3fa2", and the
    // text before its last "." is "A.syx". The length of more than 4 requires a name before
    // ".syx".
    const auto target = fileName.substring (1, fileName.length() - 4).upToLastOccurrenceOf (".", false, false);
    return target.length() > 4 && isPresetName (target) && isTemporaryFileOf (fileName, target);
}

int StaleTemporaryFiles::removeStale (const Array<File>& files, Time now)
{
    // A file modified at or after the cut-off is kept, so anything changed within the last minute
    // survives.
    const auto cutOff = now - RelativeTime::minutes (minimumAgeMinutes);
    int removed = 0;

    for (auto& file : files)
    {
        if (file.isSymbolicLink() || file.getLastModificationTime() >= cutOff)
            continue;

        if (file.deleteFile())
        {
            ++removed;
            Logger::writeToLog ("Removed a temporary file left by a save that was cut short: " + file.getFullPathName());
        }
    }

    return removed;
}

int StaleTemporaryFiles::removeEmptyPresetFiles (const Array<File>& files, Time now)
{
    // The cut-off is in milliseconds so that it can be compared with the stat modification time
    // converted at the same scale below.
    const auto cutOff = (now - RelativeTime::minutes (minimumAgeMinutes)).toMilliseconds();
    int removed = 0;

    for (auto& file : files)
    {
        if (! isPresetName (file.getFileName()))
            continue;

        const auto path = file.getFullPathName().toStdString();
        // O_NOFOLLOW makes the open fail on a symlink, which is then skipped; O_NONBLOCK keeps an
        // entry such as a FIFO from blocking the open.
        const int fd = ::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

        if (fd < 0)
            continue;

        // Judged on the open file, then by its name again just before it
        // goes: the name must still lead to that very empty file.
        struct stat opened {}, named {};
        const auto modified = [] (const struct stat& info) { return (int64) info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000; };

        // lstat on the name must give the same device and inode as the open descriptor, and still
        // a size of 0. A file that was replaced or filled after the open is kept.
        if (::fstat (fd, &opened) == 0 && S_ISREG (opened.st_mode) && opened.st_size == 0 && modified (opened) < cutOff
             && ::lstat (path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino
             && named.st_size == 0 && ::unlink (path.c_str()) == 0)
        {
            ++removed;
            Logger::writeToLog ("Removed an empty preset file left by a write that was cut short: " + file.getFullPathName());
        }

        ::close (fd);
    }

    return removed;
}

int StaleTemporaryFiles::removeFrom (const File& folder, const StringArray& targetNames, Time now)
{
    if (! folder.isDirectory())
        return 0;

    const auto cutOff = now - RelativeTime::minutes (minimumAgeMinutes);
    int removed = 0;

    // The search is not recursive and lists files only; folders in the folder are never looked at.
    for (const auto& entry : RangedDirectoryIterator (folder, false, "*", File::findFiles))
    {
        const auto file = entry.getFile();

        if (file.isSymbolicLink() || entry.getModificationTime() >= cutOff)
            continue;

        const auto name = file.getFileName();

        for (auto& target : targetNames)
        {
            // The loop breaks at the first matching target, so a file is deleted and counted at
            // most once.
            if (isTemporaryFileOf (name, target))
            {
                if (file.deleteFile())
                {
                    ++removed;
                    Logger::writeToLog ("Removed a temporary file left by a save that was cut short: " + file.getFullPathName());
                }

                break;
            }
        }
    }

    return removed;
}

int StaleTemporaryFiles::removeFromDataFolders (const File& dataFolder, const File& bankFolder, const String& modelName)
{
    StringArray dataFiles;

    // One preferences file name is added for each of the two application names built from the
    // model name.
    for (auto* application : { " Editor", " Editor Standalone" })
        dataFiles.add (DataPaths::getPreferencesFile (modelName + application, modelName).getFileName());

    dataFiles.add (DataPaths::getPresetCategoriesFile (dataFolder).getFileName());

    StringArray bankFiles { UnsentSlots::markFileName };

    // One slot file name is added for each slot, 0 to numSlots - 1, after the marks file.
    for (int slot = 0; slot < DuloxSysex::numSlots; ++slot)
        bankFiles.add (DataPaths::getSlotFile (bankFolder, slot).getFileName());

    // Each folder is checked only against its own names: the data folder against the data files,
    // the bank folder against the bank files.
    return removeFrom (dataFolder, dataFiles) + removeFrom (bankFolder, bankFiles);
}
