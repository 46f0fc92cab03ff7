#include "LibraryFolderFilter.h"
#include <sys/stat.h>

using namespace juce;

namespace
{
    bool sameFolder (const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }
}

bool LibraryFolderFilter::isDirectorySuitable (const File& folder) const
{
    return ! repeatsAFolderAbove (folder.getParentDirectory());
}

bool LibraryFolderFilter::repeatsAFolderAbove (const File& folder)
{
    // Without a link on the way up, a folder cannot repeat one above it: one
    // lstat per level is all the usual tree costs.
    bool linked = false;

    for (auto f = folder; ! linked && f != f.getParentDirectory(); f = f.getParentDirectory())
        linked = f.isSymbolicLink();

    if (! linked)
        return false;

    struct stat self {};

    if (::stat (folder.getFullPathName().toRawUTF8(), &self) != 0)
        return false;

    // The folders above, as the path names them (each followed through its
    // own links), compared by device and inode.
    for (auto f = folder.getParentDirectory(); ; f = f.getParentDirectory())
    {
        struct stat above {};

        if (::stat (f.getFullPathName().toRawUTF8(), &above) == 0 && sameFolder (self, above))
            return true;

        if (f == f.getParentDirectory())
            return false;
    }
}
