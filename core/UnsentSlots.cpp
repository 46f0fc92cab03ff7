#include "UnsentSlots.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace juce;

namespace
{
    String attributeName (int slot) { return "row" + String (slot); }

    File markFileOf (const File& bankFolder) { return bankFolder.getChildFile (UnsentSlots::markFileName); }

    // What a file is on disk now: a new identity after every rename over it
    // (another inode) and after any write in place (size or time).
    String identityOf (const File& file)
    {
        struct stat st {};

        if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
            return {};

        return String ((int64) st.st_dev) + ":" + String ((int64) st.st_ino) + ":" + String ((int64) st.st_size)
                 + ":" + String ((int64) st.st_mtim.tv_sec) + "." + String ((int64) st.st_mtim.tv_nsec);
    }

    UnsentSlots::Marks marksFromXml (const XmlElement* stored)
    {
        UnsentSlots::Marks marks {};

        if (stored != nullptr)
            for (int slot = 0; slot < UnsentSlots::numSlots; ++slot)
                marks[(size_t) slot] = stored->getBoolAttribute (attributeName (slot), false);

        return marks;
    }

    String markText (const UnsentSlots::Marks& marks)
    {
        XmlElement stored (UnsentSlots::preferenceKey);

        for (int slot = 0; slot < UnsentSlots::numSlots; ++slot)
            stored.setAttribute (attributeName (slot), marks[(size_t) slot] ? "1" : "0");

        return stored.toString();
    }

    String systemError (const String& what, const File& file)
    {
        return what + " " + file.getFullPathName() + ": " + String (std::strerror (errno));
    }

    // Writes the whole text into a new file beside the target, makes sure it
    // reached the disk, then renames it over the target. Any failure leaves
    // the target as it was and removes the new file.
    String writeWhole (const File& target, const String& text)
    {
        const auto temporary = target.getSiblingFile (target.getFileName() + ".tmp-" + String::toHexString (Random::getSystemRandom().nextInt64()));
        const auto path = temporary.getFullPathName();
        const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (fd < 0)
            return systemError ("couldn't create", temporary);

        const auto* data = text.toRawUTF8();
        size_t left = std::strlen (data);
        String error;

        while (left > 0 && error.isEmpty())
        {
            const auto n = ::write (fd, data, left);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                error = systemError ("couldn't write", temporary);
            else
            {
                data += n;
                left -= (size_t) n;
            }
        }

        if (error.isEmpty() && ::fsync (fd) != 0)
            error = systemError ("couldn't write", temporary);

        if (::close (fd) != 0 && error.isEmpty())
            error = systemError ("couldn't write", temporary);

        if (error.isEmpty() && ::rename (path.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            error = systemError ("couldn't replace", target);

        if (error.isNotEmpty())
            ::unlink (path.toRawUTF8());

        return error;
    }

    // Holds the bank folder's lock file for a read, change and write of the
    // marks, so two processes never write from the same old marks.
    struct FolderLock
    {
        explicit FolderLock (const File& bankFolder)
        {
            fd = ::open (bankFolder.getChildFile (String (UnsentSlots::markFileName) + ".lock").getFullPathName().toRawUTF8(),
                         O_RDWR | O_CREAT | O_CLOEXEC, 0644);

            if (fd >= 0)
                while (::flock (fd, LOCK_EX) != 0 && errno == EINTR) {}
        }

        ~FolderLock()
        {
            if (fd >= 0)
                ::close (fd);   // releases the lock
        }

        int fd = -1;
    };
}

//==============================================================================
UnsentSlots::Marks UnsentSlots::read (const File& bankFolder)
{
    const auto file = markFileOf (bankFolder);

    if (! file.existsAsFile())
        return {};

    const auto stored = parseXML (file);
    return marksFromXml (stored.get());
}

String UnsentSlots::update (const File& bankFolder, const std::function<void (Marks&)>& change)
{
    if (! bankFolder.isDirectory() && ! bankFolder.createDirectory())
        return "couldn't create the folder " + bankFolder.getFullPathName();

    const FolderLock lock (bankFolder);
    auto marks = read (bankFolder);
    const auto before = marks;
    change (marks);

    if (marks == before)
        return {};

    return writeWhole (markFileOf (bankFolder), markText (marks));
}

bool UnsentSlots::mayDumpOverwrite (const File& bankFolder, int slot)
{
    return ! isPositiveAndBelow (slot, numSlots) || ! read (bankFolder)[(size_t) slot];
}

String UnsentSlots::takeOverFromPreferences (const File& bankFolder, PropertiesFile& preferences)
{
    if (! preferences.containsKey (preferenceKey))
        return {};

    const auto old = preferences.getXmlValue (preferenceKey);
    const auto oldMarks = marksFromXml (old.get());

    if (std::find (oldMarks.begin(), oldMarks.end(), true) != oldMarks.end())
    {
        const auto error = update (bankFolder, [&] (Marks& marks)
        {
            for (size_t slot = 0; slot < marks.size(); ++slot)
                marks[slot] = marks[slot] || oldMarks[slot];
        });

        if (error.isNotEmpty())
            return error;
    }

    preferences.removeValue (preferenceKey);
    preferences.saveIfNeeded();
    return {};
}

//==============================================================================
void UnsentSlots::attach (const File& bankFolder)
{
    const std::lock_guard<std::mutex> sl (cacheLock);
    folder = bankFolder;
    cachedIdentity = {};
    cachedMarks = {};
}

File UnsentSlots::getMarkFile() const
{
    return markFileOf (folder);
}

UnsentSlots::Marks UnsentSlots::current() const
{
    const std::lock_guard<std::mutex> sl (cacheLock);

    if (folder == File())
        return {};

    const auto file = markFileOf (folder);
    const auto identity = identityOf (file);

    if (identity.isEmpty())
    {
        cachedIdentity = {};
        cachedMarks = {};
    }
    else if (identity != cachedIdentity)
    {
        cachedMarks = read (folder);
        cachedIdentity = identity;
    }

    return cachedMarks;
}

bool UnsentSlots::get (int slot) const
{
    return isPositiveAndBelow (slot, numSlots) && current()[(size_t) slot];
}

bool UnsentSlots::set (int slot, bool modified)
{
    if (! isPositiveAndBelow (slot, numSlots) || folder == File())
        return false;

    const auto error = update (folder, [&] (Marks& marks) { marks[(size_t) slot] = modified; });

    if (error.isEmpty())
        return true;

    if (onWriteFailed)
        onWriteFailed (error);

    return false;
}

bool UnsentSlots::fill (bool modified)
{
    if (folder == File())
        return false;

    const auto error = update (folder, [&] (Marks& marks) { marks.fill (modified); });

    if (error.isEmpty())
        return true;

    if (onWriteFailed)
        onWriteFailed (error);

    return false;
}

int UnsentSlots::count() const
{
    const auto marks = current();
    return (int) std::count (marks.begin(), marks.end(), true);
}

Array<int> UnsentSlots::list() const
{
    const auto marks = current();
    Array<int> slots;

    for (int slot = 0; slot < numSlots; ++slot)
        if (marks[(size_t) slot])
            slots.add (slot);

    return slots;
}
