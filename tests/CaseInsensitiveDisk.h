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
//   - A rename whose two names find one entry does nothing and succeeds
//     (with RENAME_NOREPLACE it finds the name taken): the kernel's rule for
//     "Cold.syx" to "COLD.syx" on its vfat and exfat drivers. Their
//     case-blind d_hash/d_compare make the new name find the old name's
//     dentry, which their d_revalidate keeps ("it's unsupported like
//     rename("filename", "FILENAME") for now", fs/exfat/namei.c and
//     fs/fat/namei_vfat.c); do_renameat2 then refuses it under
//     RENAME_NOREPLACE as positive, and vfs_rename returns 0 at once for
//     one inode (fs/namei.c). Only through a third name does the case
//     change.
//   - Unless the scope is made with Rename::takesNewName: then such a rename
//     gives the entry the new name in one step, as a driver does that is
//     handed both names (the FUSE exFAT driver's exfat_rename, libexfat's
//     node.c, finds the target to be the source's own node, keeps it, and
//     writes the entry under the new name).
//
// The calls are taken over in this program itself (its own definitions of
// the C library's functions come before the library's); outside the folder
// they pass through unchanged.
#pragma once

#include <juce_core/juce_core.h>

namespace CaseInsensitiveDisk
{
    enum class Rename { keepsEntry, takesNewName };

    class Scope
    {
    public:
        explicit Scope (const juce::File& folder, Rename rename = Rename::keepsEntry);
        ~Scope();

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;
    };
}
