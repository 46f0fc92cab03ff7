// Writing, copying and moving files so that a failure never costs a file:
// the bytes go into a hidden temporary file in the target's own folder, are
// flushed to the disk and read back, and only then take the target's name.
// Every step's result is checked; on failure the temporary file is removed,
// the target (and, for a move, the source) stays as it was, and the result
// says why in words a user understands ("the disk is full").
#pragma once

#include <juce_core/juce_core.h>
#include <functional>

class SafeFile
{
public:
    enum class Existing
    {
        // An existing target is replaced in one step and keeps its
        // permissions; through a symbolic link the file the link leads to is
        // replaced and the link stays. A new file takes the permissions the
        // user's umask gives.
        replace,

        // An existing target (even one appearing meanwhile) is kept and the
        // write fails. On a disk with neither a rename that cannot replace
        // nor hard links (FAT, exFAT through a FUSE driver) the name is
        // claimed first and checked just before the rename: only a file put
        // there in that last moment is replaced unseen.
        keep
    };

    static juce::Result write (const juce::File& target, const void* data, size_t numBytes, Existing existing);
    static juce::Result write (const juce::File& target, const juce::MemoryBlock& data, Existing existing);
    static juce::Result writeText (const juce::File& target, const juce::String& text, Existing existing);

    // As write, the file taking the given permissions (as chmod takes them).
    static juce::Result write (const juce::File& target, const juce::MemoryBlock& data, Existing existing, int permissions);

    // Copies a file's bytes to a target that must not exist yet. Only a
    // plain file is read: a FIFO, a device or a socket is refused without
    // waiting on it.
    static juce::Result copy (const juce::File& source, const juce::File& target);

    // Moves a file or folder to a target that must not exist yet. Within one
    // file system this is a rename. Across file systems every entry, hidden
    // ones included, is copied as above with its permissions, each file
    // read back equal; a symbolic link is copied as a link, never followed,
    // and keeps leading where it led; anything but a file, a folder or a
    // link is refused by name. The copy is made in a hidden folder of its
    // own beside the target and takes the target's name only when whole.
    // Only then does the source go, entry by entry, through the folders
    // that were copied (a link put in a folder's place is never followed),
    // and only if nothing in it changed meanwhile; on any failure before
    // that the partial copy goes and the source stays whole.
    static juce::Result move (const juce::File& source, const juce::File& target);

    // The same, the copy to another disk being made in the staging folder
    // (a folder of the target's disk that holds little else) rather than
    // beside the target: a folder of many entries is then never read for
    // what killed moves left, and what is under way never shows among the
    // target folder's entries. On another disk than the target the copy is
    // made beside the target after all.
    static juce::Result move (const juce::File& source, const juce::File& target, const juce::File& stagingFolder);

    // Removes from the folder what moves into it (or staged in it) left when
    // their process was killed before the copy was whole (moves still under
    // way are left alone). Returns the names those moves were to take. A
    // move killed before anything of its copy was made is known by its name
    // only when that name is among the expected ones, which are asked for
    // only when such a move is found. A move to another disk does this
    // itself first, in the folder it stages in.
    static juce::StringArray removeUnfinishedMoves (const juce::File& folder,
                                                    const std::function<juce::StringArray()>& expectedNames = {});

    // Whether the name is that of the hidden folder a move to another disk
    // fills before its copy takes the target's name.
    static bool isUnfinishedMoveName (const juce::String& name);

    // The name of the hidden folder a move to another disk first tries for
    // an entry of the given name.
    static juce::String getUnfinishedMoveName (const juce::String& entryName);

    // How the names of the temporary files written beside a target of the
    // given name begin: ".<name>." (a long name cut short, its extension
    // kept), then a random part and ".tmp". The length is bounded whatever
    // the target's, so every name a disk holds can be written. The ".tmp" at
    // the end is what no preset's name holds: only by it is a temporary file
    // told from a preset, and a stale one ever removed.
    static juce::String getTemporaryNameStart (const juce::String& targetName);

    // The reason for a system error number, as a user would read it.
    static juce::String describeError (int errorNumber);

    // True when the file's name is valid UTF-8 text: names that are not
    // cannot be shown or changed without being mangled.
    static bool hasTextName (const juce::File& file);

    // The file's name as it can be shown, each byte that is not text
    // replaced by '?'.
    static juce::String getShownName (const juce::File& file);
};
