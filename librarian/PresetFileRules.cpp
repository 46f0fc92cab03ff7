#include "PresetFileRules.h"
#include "PluginProcessor.h"
#include "SysexReader.h"
#include "SafeFile.h"
#include "CopyNaming.h"
#include <dirent.h>
#include <sys/file.h>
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

namespace
{
    // A case-only rename on a disk that ignores letter case, where one
    // rename(2) cannot change the case, moves the preset aside under a
    // hidden name while the changed preset takes the new name:
    // ".<old name>.<tag>.renaming", the tag being drawn from the bytes of
    // the changed preset (FNV-1a, 64 bits), so that a later reading of the
    // folder tells a rename that was done (the new name holds exactly those
    // bytes) from one that was cut short. Names of earlier versions, with a
    // random tag, are read the same way.
    constexpr const char* renamingSuffix = ".renaming";

    String tagOf (const MemoryBlock& bytes)
    {
        uint64_t hash = 14695981039346656037ull;

        for (size_t i = 0; i < bytes.getSize(); ++i)
            hash = (hash ^ static_cast<const uint8*> (bytes.getData())[i]) * 1099511628211ull;

        return String::toHexString ((int64) hash).paddedLeft ('0', 16);
    }

    String renamingNameOf (const String& fileName, const String& tag)
    {
        return "." + fileName + "." + tag + renamingSuffix;
    }

    // The preset's own name and the tag, from a hidden renaming name.
    bool parseRenamingName (const String& name, String& original, String& tag)
    {
        if (! name.startsWithChar ('.') || ! name.endsWith (renamingSuffix))
            return false;

        const auto middle = name.substring (1, name.length() - String (renamingSuffix).length());
        original = middle.upToLastOccurrenceOf (".", false, false);
        tag = middle.fromLastOccurrenceOf (".", false, false);

        return original.length() > 4 && original.endsWithIgnoreCase (".syx")
                && tag.isNotEmpty() && tag.length() <= 16 && tag.containsOnly ("0123456789abcdef");
    }

    // Whether the folder holds an entry of exactly this name, letter case
    // included (the disk may find a name in any case).
    bool listsExactly (const File& folder, const String& name)
    {
        bool found = false;

        if (DIR* list = ::opendir (folder.getFullPathName().toRawUTF8()))
        {
            while (auto* entry = ::readdir (list))
                if (name == String::fromUTF8 (entry->d_name))
                    found = true;

            ::closedir (list);
        }

        return found;
    }

    // The file opened and locked by this process, while its name still
    // leads to it; -1 and the error when another process holds it
    // (EWOULDBLOCK: a rename of it under way) or it is gone. The lock goes
    // with the file through its renames and with the process when it ends,
    // however it ends.
    int openLocked (const File& file, int& error)
    {
        const auto path = file.getFullPathName().toRawUTF8();
        const int fd = ::open (path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        error = errno;

        if (fd < 0)
            return -1;

        struct stat opened {}, named {};

        if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
            error = errno;
        else if (::fstat (fd, &opened) == 0 && ::lstat (path, &named) == 0 && opened.st_dev == named.st_dev
                  && opened.st_ino == named.st_ino && S_ISREG (opened.st_mode))
            return fd;
        else
            error = ENOENT;

        ::close (fd);
        return -1;
    }

    struct Closer
    {
        ~Closer() { if (fd >= 0) ::close (fd); }
        int fd;
    };

    bool holdsBytesTagged (const File& file, const String& tag)
    {
        MemoryBlock data;
        return file.existsAsFile() && file.getSize() < 65536 && file.loadFileAsData (data) && tagOf (data) == tag;
    }

    // Gives a preset that could not take its own name a free one beside it
    // ("<name> copy 1.syx"): the preset stays listed. The file or an empty
    // file when there was none.
    File giveFreeName (const File& aside, const String& ownName)
    {
        const auto folder = aside.getParentDirectory();

        for (int attempt = 0; attempt < 10; ++attempt)
        {
            const auto free = CopyNaming::findFreeName (folder, ownName, ".syx");
            const int error = renameToFreeName (aside, free);

            if (error == 0)
                return free;

            if (error != EEXIST)
                break;
        }

        return {};
    }
}

File PresetFileRules::finishRename (const File& aside)
{
    String ownName, tag;

    if (! parseRenamingName (aside.getFileName(), ownName, tag))
        return {};

    // A rename still under way holds its lock.
    int error = 0;
    const int locked = openLocked (aside, error);

    if (locked < 0)
        return {};

    const Closer closer { locked };
    const auto folder = aside.getParentDirectory();
    const auto own = folder.getChildFile (ownName);

    // Cut short before the new name held the changed preset: the preset
    // takes its name back.
    if (! own.exists() && ! own.isSymbolicLink())
    {
        if (renameToFreeName (aside, own) == 0)
        {
            Logger::writeToLog ("A preset whose rename was cut short took its name back: " + own.getFullPathName());
            return own;
        }
    }
    // Done but for the removal of the old file: the new name holds what the
    // rename wrote.
    else if (tag.length() == 16 && holdsBytesTagged (own, tag))
    {
        if (::unlink (aside.getFullPathName().toRawUTF8()) == 0)
            Logger::writeToLog ("Removed the old file of a rename that was cut short: " + aside.getFullPathName());

        return {};
    }

    // The name holds another file: the preset is kept beside it.
    const auto kept = giveFreeName (aside, ownName);

    if (kept != File())
        Logger::writeToLog ("A preset whose rename was cut short found its name taken and is now " + kept.getFullPathName());

    return kept;
}

bool PresetFileRules::isUnfinishedRenameName (const String& fileName)
{
    String ownName, tag;
    return parseRenamingName (fileName, ownName, tag);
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

    if (ownName)
        return renameLetterCase (file, target, preset.getImage(), mode, notRenamed);

    // The new file appears under its name only if that name is still free
    // (a file that took the name meanwhile is kept), with the permissions
    // of the file it replaces.
    if (auto written = SafeFile::write (target, preset.getImage(), SafeFile::Existing::keep, (int) mode); written.failed())
        return notRenamed (written.getErrorMessage());

    if (! file.deleteFile())
    {
        target.deleteFile();
        return Result::fail ("\"" + file.getFileName() + "\" could not be renamed.");
    }

    return Result::ok();
}

Result PresetFileRules::renameLetterCase (const File& file, const File& target, const MemoryBlock& image, mode_t mode,
                                          const std::function<Result (const String&)>& notRenamed)
{
    const auto folder = file.getParentDirectory();
    const auto inUse = Result::fail ("This file name is already in use. Please use another name.");

    // An entry of exactly the new name is another name of the file (a
    // second link on a disk that keeps case), not a name it can take.
    if (listsExactly (folder, target.getFileName()))
        return inUse;

    // Locked for the whole rename, so that a reading of the folder by
    // another instance leaves what this one is doing alone.
    int error = 0;
    const int locked = openLocked (file, error);

    if (locked < 0)
        return notRenamed (error == EWOULDBLOCK ? String ("another rename of it is under way") : SafeFile::describeError (error));

    const Closer closer { locked };

    // One rename(2) where the disk changes the case itself; where it finds
    // both names to be the one entry it does nothing (the kernel's FAT and
    // exFAT drivers), which the folder's listing shows.
    if (::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0
         && listsExactly (folder, target.getFileName()))
    {
        if (auto written = SafeFile::write (target, image, SafeFile::Existing::replace); written.failed())
        {
            if (::rename (target.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
                return Result::fail (notRenamed (written.getErrorMessage()).getErrorMessage()
                                     + " The preset keeps its old content under the new name.");

            return notRenamed (written.getErrorMessage());
        }

        return Result::ok();
    }

    // Otherwise in steps: the file steps aside under a hidden name, which
    // frees the name in every case; the changed preset takes the new name;
    // the old file goes. A step cut short is put right when the folder is
    // next read (finishRename).
    const auto tag = tagOf (image);
    const auto aside = folder.getChildFile (renamingNameOf (file.getFileName(), tag));

    if (aside.getFileName().getNumBytesAsUTF8() > 255)
        return inUse;

    if (const int stepped = renameToFreeName (file, aside); stepped != 0)
        return notRenamed (SafeFile::describeError (stepped));

    // The new file appears under its name only if that name is still free
    // (a file another program put there meanwhile is kept), with the
    // permissions of the file it replaces.
    if (auto written = SafeFile::write (target, image, SafeFile::Existing::keep, (int) mode); written.failed())
    {
        const auto why = notRenamed (written.getErrorMessage()).getErrorMessage();

        if (renameToFreeName (aside, file) == 0)
            return Result::fail (why);

        // The old name was taken meanwhile too: the preset is kept under a
        // free name, and the user told where.
        if (const auto kept = giveFreeName (aside, file.getFileName()); kept != File())
            return Result::fail (why + " Another file took the name \"" + file.getFileName() + "\" meanwhile, so the preset is now \""
                                 + kept.getFileName() + "\".");

        Logger::writeToLog ("A preset whose rename failed could not take its name back; it is kept as " + aside.getFullPathName());
        return Result::fail (why + " The preset could not take its name back: it is kept as \"" + aside.getFileName()
                             + "\" and takes it back the next time the folder is shown.");
    }

    // Left, the old file is removed the next time the folder is read: the
    // new name holds the bytes its name is drawn from.
    if (! aside.deleteFile())
        Logger::writeToLog ("A renamed preset's old file could not be removed: " + aside.getFullPathName());

    return Result::ok();
}
