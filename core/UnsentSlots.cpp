#include "UnsentSlots.h"
#include "BoundedXml.h"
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

    // Beside the marks: whether earlier marks were lost, why, and the name
    // of the copy of the file that could not be read.
    constexpr const char* lostAttribute = "marksLost";
    constexpr const char* damageAttribute = "damage";
    constexpr const char* keptAttribute = "keptAs";

    UnsentSlots::State stateFromXml (const XmlElement& stored, const File& bankFolder)
    {
        UnsentSlots::State state;
        state.marks = marksFromXml (&stored);
        state.lost = stored.getBoolAttribute (lostAttribute, false);

        if (state.lost)
        {
            state.damage = stored.getStringAttribute (damageAttribute);
            const auto kept = stored.getStringAttribute (keptAttribute);

            if (kept.isNotEmpty() && ! kept.containsAnyOf ("/\\"))
                state.keptAs = bankFolder.getChildFile (kept);
        }

        return state;
    }

    String markText (const UnsentSlots::State& state)
    {
        XmlElement stored (UnsentSlots::preferenceKey);

        for (int slot = 0; slot < UnsentSlots::numSlots; ++slot)
            stored.setAttribute (attributeName (slot), state.marks[(size_t) slot] ? "1" : "0");

        if (state.lost)
        {
            stored.setAttribute (lostAttribute, "1");
            stored.setAttribute (damageAttribute, state.damage);
            stored.setAttribute (keptAttribute, state.keptAs.getFileName());
        }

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
namespace
{
    // The marks file read within what it may hold; a root of another name
    // is no marks file either.
    BoundedXml::Reading readMarkFile (const File& file)
    {
        auto reading = BoundedXml::read (file, { UnsentSlots::maxFileSize, UnsentSlots::maxFileDepth });

        if (reading.root != nullptr && ! reading.root->hasTagName (UnsentSlots::preferenceKey))
        {
            reading.root.reset();
            reading.problem = "it holds no marks";
        }

        return reading;
    }

    bool isSameFile (const File& a, const File& b)
    {
        struct stat sa {}, sb {};
        return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0
                 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }

    // A copy of the damaged marks file beside it, under a name of its own:
    // the one made already when a write after it failed, or a new one.
    // None when no copy can be made.
    File keepAside (const File& file)
    {
        const auto folder = file.getParentDirectory();
        const auto keptName = file.getFileNameWithoutExtension() + " (damaged)";

        for (auto& kept : folder.findChildFiles (File::findFiles, false, keptName + "*" + file.getFileExtension()))
            if (isSameFile (kept, file) || (kept.getSize() == file.getSize() && kept.hasIdenticalContentTo (file)))
                return kept;

        const auto kept = folder.getNonexistentChildFile (keptName, file.getFileExtension(), true);

        // A second name for the same bytes; where the disk has none, a copy
        // checked for its size.
        if (::link (file.getFullPathName().toRawUTF8(), kept.getFullPathName().toRawUTF8()) == 0)
            return kept;

        if (file.copyFileTo (kept) && kept.getSize() == file.getSize())
            return kept;

        kept.deleteFile();
        return {};
    }

    struct Found
    {
        UnsentSlots::State state;
        bool mayWrite = true;   // false: a damaged file that has no copy yet
    };

    // Reads the marks with the folder's lock held. A file that cannot be
    // read is kept aside, and the file then says that the marks were lost.
    Found readLocked (const File& bankFolder)
    {
        const auto file = markFileOf (bankFolder);
        const auto reading = readMarkFile (file);

        if (! reading.exists)
            return {};

        if (reading.root != nullptr)
            return { stateFromXml (*reading.root, bankFolder), true };

        Found found;
        found.state.lost = true;
        found.state.damage = reading.problem;
        found.state.keptAs = keepAside (file);

        if (found.state.keptAs == File())
        {
            Logger::writeToLog ("The marks of unsent slots in " + file.getFullPathName() + " could not be read ("
                                + reading.problem + ") and could not be kept aside: they are left as they are.");
            found.mayWrite = false;
            return found;
        }

        Logger::writeToLog ("The marks of unsent slots in " + file.getFullPathName() + " could not be read ("
                            + reading.problem + "); the file was kept as " + found.state.keptAs.getFullPathName() + ".");

        if (const auto error = writeWhole (file, markText (found.state)); error.isNotEmpty())
            Logger::writeToLog ("Couldn't note that the marks of unsent slots were lost: " + error);

        return found;
    }
}

UnsentSlots::Marks UnsentSlots::read (const File& bankFolder)
{
    return readState (bankFolder).marks;
}

UnsentSlots::State UnsentSlots::readState (const File& bankFolder)
{
    // Readers take no lock: the file is only ever replaced whole. A file
    // that cannot be read is read again under the lock and kept aside.
    const auto reading = readMarkFile (markFileOf (bankFolder));

    if (! reading.exists)
        return {};

    if (reading.root != nullptr)
        return stateFromXml (*reading.root, bankFolder);

    const FolderLock lock (bankFolder);
    return readLocked (bankFolder).state;
}

String UnsentSlots::update (const File& bankFolder, const std::function<void (Marks&)>& change)
{
    return updateState (bankFolder, [&] (State& state) { change (state.marks); });
}

String UnsentSlots::updateState (const File& bankFolder, const std::function<void (State&)>& change)
{
    if (! bankFolder.isDirectory() && ! bankFolder.createDirectory())
        return "couldn't create the folder " + bankFolder.getFullPathName();

    const FolderLock lock (bankFolder);
    const auto found = readLocked (bankFolder);

    if (! found.mayWrite)
        return "the file " + markFileOf (bankFolder).getFullPathName() + " could not be read (" + found.state.damage
                 + ") and could not be kept aside";

    auto state = found.state;
    change (state);

    if (state == found.state)
        return {};

    return writeWhole (markFileOf (bankFolder), markText (state));
}

bool UnsentSlots::mayDumpOverwrite (const File& bankFolder, int slot)
{
    if (! isPositiveAndBelow (slot, numSlots))
        return true;

    const auto state = readState (bankFolder);
    return ! state.lost && ! state.marks[(size_t) slot];
}

String UnsentSlots::takeOverFromPreferences (const File& bankFolder, PreferencesFile& preferences)
{
    if (! preferences.containsKey (preferenceKey))
        return {};

    const auto old = BoundedXml::parse (preferences.getValue (preferenceKey), { maxFileSize, maxFileDepth });
    const auto oldMarks = marksFromXml (old.root.get());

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
    cachedState = {};
}

File UnsentSlots::getMarkFile() const
{
    return markFileOf (folder);
}

UnsentSlots::State UnsentSlots::current() const
{
    const std::lock_guard<std::mutex> sl (cacheLock);

    if (folder == File())
        return {};

    const auto file = markFileOf (folder);
    const auto identity = identityOf (file);

    if (identity.isEmpty())
    {
        cachedIdentity = {};
        cachedState = {};
    }
    else if (identity != cachedIdentity)
    {
        cachedState = readState (folder);
        cachedIdentity = identity;
    }

    return cachedState;
}

bool UnsentSlots::get (int slot) const
{
    return isPositiveAndBelow (slot, numSlots) && current().marks[(size_t) slot];
}

bool UnsentSlots::report (const String& error)
{
    if (error.isEmpty())
        return true;

    if (onWriteFailed)
        onWriteFailed (error);

    return false;
}

bool UnsentSlots::set (int slot, bool modified)
{
    if (! isPositiveAndBelow (slot, numSlots) || folder == File())
        return false;

    return report (update (folder, [&] (Marks& marks) { marks[(size_t) slot] = modified; }));
}

bool UnsentSlots::fill (bool modified)
{
    if (folder == File())
        return false;

    return report (update (folder, [&] (Marks& marks) { marks.fill (modified); }));
}

bool UnsentSlots::settleLostMarks (bool markEverySlot)
{
    if (folder == File())
        return false;

    return report (updateState (folder, [&] (State& state)
    {
        if (! state.lost)
            return;

        if (markEverySlot)
            state.marks.fill (true);

        State settled;
        settled.marks = state.marks;
        state = settled;
    }));
}

int UnsentSlots::count() const
{
    const auto marks = current().marks;
    return (int) std::count (marks.begin(), marks.end(), true);
}

Array<int> UnsentSlots::list() const
{
    const auto marks = current().marks;
    Array<int> slots;

    for (int slot = 0; slot < numSlots; ++slot)
        if (marks[(size_t) slot])
            slots.add (slot);

    return slots;
}

bool UnsentSlots::marksLost() const
{
    return current().lost;
}

UnsentSlots::State UnsentSlots::getState() const
{
    return current();
}
