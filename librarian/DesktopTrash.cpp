#include "DesktopTrash.h"
#include "SafeFile.h"

using namespace juce;

File DesktopTrash::getTrashFolder()
{
    const String dataHome (SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}));

    if (File::isAbsolutePath (dataHome))
        return File (dataHome).getChildFile ("Trash");

    return File ("~/.local/share/Trash");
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

    if (! files.createDirectory() || ! info.createDirectory())
        return Result::fail ("The trash folder " + trash.getFullPathName() + " could not be created.");

    // A move into the trash from another disk that was killed midway left
    // its partial copy, which goes, and the record of an item that never
    // arrived, which goes with it. The records without their item are the
    // names such a move may have been for, even one killed before anything
    // of its copy was made.
    const auto isAbsent = [&files] (const String& name)
    {
        return ! files.getChildFile (name).exists() && ! files.getChildFile (name).isSymbolicLink();
    };

    StringArray recordsWithoutItem;

    for (auto& record : info.findChildFiles (File::findFiles, false, "*.trashinfo", File::FollowSymlinks::no))
        if (isAbsent (record.getFileNameWithoutExtension()))
            recordsWithoutItem.add (record.getFileNameWithoutExtension());

    for (auto& unfinished : SafeFile::removeUnfinishedMoves (files, recordsWithoutItem))
        if (isAbsent (unfinished))
            info.getChildFile (unfinished + ".trashinfo").deleteFile();

    // One name for both the item and its record, free in both folders.
    String name = item.getFileName();

    for (int n = 2; files.getChildFile (name).exists() || info.getChildFile (name + ".trashinfo").exists(); ++n)
        name = item.getFileNameWithoutExtension() + "." + String (n) + item.getFileExtension();

    const auto record = info.getChildFile (name + ".trashinfo");
    const String content = "[Trash Info]\nPath=" + URL::addEscapeChars (item.getFullPathName(), false, false).replace ("%2F", "/")
                         + "\nDeletionDate=" + Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S") + "\n";

    // The record first, checked as written: an item in the trash without
    // its record could not be put back. The item goes only once it is
    // whole in the trash (across disks that is a checked copy).
    if (auto written = SafeFile::writeText (record, content, SafeFile::Existing::keep); written.failed())
        return Result::fail ("\"" + item.getFileName() + "\" was not moved to the trash " + trash.getFullPathName()
                             + ": " + written.getErrorMessage() + ".");

    if (auto moved = SafeFile::move (item, files.getChildFile (name)); moved.failed())
    {
        record.deleteFile();
        return Result::fail ("\"" + item.getFileName() + "\" was not moved to the trash " + trash.getFullPathName()
                             + ": " + moved.getErrorMessage() + ".");
    }

    return Result::ok();
}
