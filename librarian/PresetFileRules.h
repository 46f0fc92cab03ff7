// What counts as a preset file of the library, and the file operations the
// library makes on presets: none of them ever writes over an existing file.
#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <sys/types.h>

class SysexReader;

class PresetFileRules
{
public:
    // A file the preset table lists: extension ".syx" in any letter case,
    // exactly one preset image long, and a file name (with extension) longer
    // than 4 characters.
    static bool isListedPreset (const juce::File& file);

    // A listed preset whose bytes are a well-formed preset image. Files that
    // come from outside the library must pass this before they are taken in.
    static bool isWellFormedPreset (const juce::File& file);

    // Fails, saying why, for a file whose name is not valid UTF-8 text: the
    // framework's name handling would mangle it (a copy of "x\xff.syx" would
    // end in ".sy copy 1x"). Every operation below refuses such a source.
    static juce::Result checkName (const juce::File& file);

    // True when both names lead to one file (the same device and inode), as
    // two names that differ only in letter case do on a disk that ignores
    // case.
    static bool isSameFile (const juce::File& a, const juce::File& b);

    // Moves a file or folder, refusing when the target exists (the framework's
    // move would delete it first). Moving a file onto itself succeeds.
    static juce::Result moveWithoutOverwrite (const juce::File& source, const juce::File& target);

    // Copies a file to a target that must not exist yet, through a temporary
    // file beside the target, so the target appears only complete.
    static juce::Result copyToNewFile (const juce::File& source, const juce::File& target);

    // Reads the preset as it is on disk at this moment, lets the change act
    // on it and writes it back through a temporary file beside it, keeping
    // the file's permissions. A read-only file, or one that no longer reads
    // as a preset, is left as it is.
    static juce::Result changePreset (const juce::File& file, const std::function<void (SysexReader&)>& change);

    // The same, but the changed preset goes into a new file, which must not
    // exist yet; the old file goes only once the new one is complete, so the
    // change happens whole or not at all. On a disk that ignores letter
    // case, a target that differs from the file's name only in case is the
    // file itself, and the file takes that name.
    //
    // Where the disk cannot change the case in one rename, the file steps
    // aside under a hidden name while the changed preset takes the new name;
    // a rename cut short there (the process killed, the disk pulled) leaves
    // that hidden file, which the next reading of the folder puts right
    // (finishRename). When the file cannot take its name back after a failed
    // rename (another program took the name meanwhile), it is kept under a
    // free name beside it, and the result says so.
    static juce::Result changePresetInto (const juce::File& file, const juce::File& target,
                                          const std::function<void (SysexReader&)>& change);

    // Whether the name is that of the hidden file a rename of a preset
    // leaves while it is under way.
    static bool isUnfinishedRenameName (const juce::String& fileName);

    // Puts right what a rename cut short left under that hidden name: the
    // preset back under its own name, or, when that name holds another
    // file, under a free name beside it; the hidden file removed when the
    // rename was done but for that. A rename still under way (in another
    // instance) is left alone. Returns the preset file now listed, or an
    // empty file when nothing is to be listed.
    static juce::File finishRename (const juce::File& aside);

private:
    static juce::Result renameLetterCase (const juce::File& file, const juce::File& target, const juce::MemoryBlock& image,
                                          mode_t mode, const std::function<juce::Result (const juce::String&)>& notRenamed);
};
