#include "DesktopTrash.h"
#include "SafeFile.h"
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace juce;

File DesktopTrash::getTrashFolder()
{
    const String dataHome (SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}));

    if (File::isAbsolutePath (dataHome))
        return File (dataHome).getChildFile ("Trash");

    return File ("~/.local/share/Trash");
}

namespace
{
    // The names tried for an item: its own, then numbered ones, the first
    // numbers in turn, then drawn from a wide range.
    constexpr int numbersInTurn = 9, maxDrawnNumber = 1000000000, maxNameAttempts = 1000;

    // The longest name in bytes the folder's disk takes.
    int maxNameBytes (const File& folder)
    {
        const auto longest = ::pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
        return longest > 0 ? (int) jmin (longest, 4096L) : 255;
    }

    // Makes the folder and those above it. Another process or thread may
    // make the same folder meanwhile: one that is there when looked at again
    // is as good as one made here.
    bool makeFolder (const File& folder)
    {
        if (folder.isDirectory())
            return true;

        const auto parent = folder.getParentDirectory();

        if (parent != folder && ! makeFolder (parent))
            return false;

        return ::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0 || (errno == EEXIST && folder.isDirectory());
    }

    // A record locked by this process while its name still leads to it, or
    // -1. A move into the trash holds its record's lock until the item is
    // in, so a record whose lock can be taken belongs to no move under way:
    // the lock goes with the process, however it ends.
    int lockRecord (const File& record)
    {
        const auto path = record.getFullPathName().toRawUTF8();
        const int fd = ::open (path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);

        if (fd < 0)
            return -1;

        struct stat opened {}, named {};

        if (::flock (fd, LOCK_EX | LOCK_NB) == 0 && ::fstat (fd, &opened) == 0 && ::lstat (path, &named) == 0
             && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
            return fd;

        ::close (fd);
        return -1;
    }

    // At most that many bytes of the start of the text, whole characters.
    String startWithin (const String& text, int maxBytes)
    {
        String start;

        for (auto c = text.getCharPointer(); ! c.isEmpty(); ++c)
        {
            const auto more = start + String::charToString (*c);

            if ((int) more.getNumBytesAsUTF8() > maxBytes)
                break;

            start = more;
        }

        return start;
    }

    // The item's name in the trash: its own, then with ".2", ".3"... before
    // the extension; its start only when that is longer than the bytes given.
    String nameWithin (const File& item, int number, int maxBytes)
    {
        auto stem = item.getFileNameWithoutExtension(), extension = item.getFileExtension();
        const auto numbered = number > 1 ? "." + String (number) : String();

        // An extension that leaves no room for the start of the name is
        // taken as part of it.
        if ((int) (extension + numbered).getNumBytesAsUTF8() > maxBytes / 2)
        {
            stem = item.getFileName();
            extension = {};
        }

        const auto tail = numbered + extension;
        return startWithin (stem, maxBytes - (int) tail.getNumBytesAsUTF8()) + tail;
    }
}

Result DesktopTrash::moveToTrash (const File& item)
{
    if (! item.exists())
        return Result::fail ("\"" + item.getFileName() + "\" no longer exists.");

    // The record names the item's path as text: a name that is not text
    // could not be put back from the trash.
    if (! SafeFile::hasTextName (item))
        return Result::fail ("The name of \"" + SafeFile::getShownName (item) + "\" is not valid text, so it cannot be "
                             "moved to the trash and put back from there. It was left as it is: rename it outside the editor.");

    const auto trash = getTrashFolder();
    const auto files = trash.getChildFile ("files");
    const auto info = trash.getChildFile ("info");

    if (! makeFolder (files) || ! makeFolder (info))
        return Result::fail ("The trash folder " + trash.getFullPathName() + " could not be created.");

    // A move into the trash from another disk makes its copy in a hidden
    // folder in the trash folder itself, beside files and info (never among
    // the items, so that no file manager lists it and no DELETE has to read
    // every item to find it). One killed midway left that copy, which goes,
    // and the record of an item that never arrived, which goes with it. The
    // records without their item are the names such a move may have been
    // for when it was killed before anything of its copy was made; only
    // then are the records read. An empty copy folder is also what a move
    // under way shows between making its folder and locking it: a record
    // goes only when its own lock shows that no move holds it.
    const auto isAbsent = [&files] (const String& name)
    {
        return ! files.getChildFile (name).exists() && ! files.getChildFile (name).isSymbolicLink();
    };

    const auto recordsWithoutItem = [&]
    {
        StringArray names;

        for (auto& record : info.findChildFiles (File::findFiles, false, "*.trashinfo", File::FollowSymlinks::no))
            if (isAbsent (record.getFileNameWithoutExtension()))
                names.add (record.getFileNameWithoutExtension());

        return names;
    };

    for (auto& unfinished : SafeFile::removeUnfinishedMoves (trash, recordsWithoutItem))
    {
        if (! isAbsent (unfinished))
            continue;

        const auto record = info.getChildFile (unfinished + ".trashinfo");

        if (const int locked = lockRecord (record); locked >= 0)
        {
            record.deleteFile();
            ::close (locked);
        }
    }

    // One name for both the item and its record, free in both folders.
    // The record's name is the item's and ".trashinfo": an item whose name
    // leaves no room for that goes in under a shorter name of its own (its
    // record's Path, which is what puts it back, keeps the whole name).
    // Another process may trash an item of the same name at the same
    // moment: a name is claimed by creating its record, which only one can
    // do (as every program that keeps this trash claims it), and whoever
    // finds it taken, or finds an item of that name already there, tries
    // another. The first few numbers are tried in turn, then numbers drawn
    // at random: a trash holding thousands of items of one name still
    // gives a free name at the first few tries.
    const auto longest = maxNameBytes (info) - (int) String (".trashinfo").getNumBytesAsUTF8();
    const String content = "[Trash Info]\nPath=" + URL::addEscapeChars (item.getFullPathName(), false, false).replace ("%2F", "/")
                         + "\nDeletionDate=" + Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S") + "\n";
    const auto taken = SafeFile::describeError (EEXIST);
    const auto failed = [&item, &trash] (const String& why)
    {
        return Result::fail ("\"" + item.getFileName() + "\" was not moved to the trash " + trash.getFullPathName() + ": " + why + ".");
    };

    Random random;

    for (int attempt = 1; attempt <= maxNameAttempts; ++attempt)
    {
        const auto n = attempt <= numbersInTurn ? attempt : numbersInTurn + 1 + random.nextInt (maxDrawnNumber);
        const auto name = nameWithin (item, n, longest);

        if (! isAbsent (name) || info.getChildFile (name + ".trashinfo").exists())
            continue;

        // The record first, checked as written: an item in the trash without
        // its record could not be put back. The item goes only once it is
        // whole in the trash (across disks that is a checked copy).
        const auto record = info.getChildFile (name + ".trashinfo");

        if (auto written = SafeFile::writeText (record, content, SafeFile::Existing::keep); written.failed())
        {
            if (written.getErrorMessage() == taken)
                continue;

            return failed (written.getErrorMessage());
        }

        // Locked until the item is in. A record that another DELETE's
        // clean-up took first (it found the lock free) is that one's to
        // remove: another name is tried.
        const int locked = lockRecord (record);

        if (locked < 0)
            continue;

        const auto moved = SafeFile::move (item, files.getChildFile (name), trash);

        if (moved.failed())
            record.deleteFile();

        ::close (locked);

        if (moved.failed())
        {
            if (moved.getErrorMessage() == taken)
                continue;

            return failed (moved.getErrorMessage());
        }

        return Result::ok();
    }

    return failed ("it holds too many items of that name");
}

