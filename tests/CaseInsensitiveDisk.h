// A folder that ignores letter case in names, as a folder on an exFAT or FAT
// disk does (and one of ext4 or tmpfs marked casefold), for tests on a disk
// that keeps case. While a Scope lives, the names of the folder's own entries
// follow these rules of such disks, in every call of this process that
// reaches them by path (stat, access, open, link, rename, unlink and their
// *at forms):
//
//   - A name finds the entry whose name equals it when letter case is
//     ignored (ASCII letters here; exFAT folds every letter its up-case
//     table holds). The entry keeps the case it was made with.
//   - A new entry (open with O_CREAT, link, rename to a name no entry holds
//     in any case) takes the name as given.
//   - A rename whose two names find one entry does nothing and succeeds:
//     POSIX rename() for two names of one file, which the kernel's rename
//     gives for "Cold.syx" to "COLD.syx" on such a disk. Only through a
//     third name does the case change.
//
// The calls are taken over in this program itself (its own definitions of
// the C library's functions come before the library's); outside the folder
// they pass through unchanged.
#pragma once

#include <juce_core/juce_core.h>

namespace CaseInsensitiveDisk
{
    class Scope
    {
    public:
        explicit Scope (const juce::File& folder);
        ~Scope();

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;
    };
}
