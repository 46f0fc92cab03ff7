// The folder of this user's own where the editor's programs keep what must
// not be shared with other users of the machine: the named pipes, the
// presence pipe, the worker link's FIFOs and the single-instance locks.
//
// Every program of one user must pick the same folder whatever its
// environment, or a copy started outside the session (cron, env -i, su)
// would not find the locks and pipes of the copies started in it. So the
// choice depends on the machine alone: "/run/user/<uid>/Dulox" when
// "/run/user/<uid>" is this user's own (a real folder, owned by the user,
// mode 0700); else "/tmp/dulox-<uid>". $XDG_RUNTIME_DIR is never read: it
// can be missing in one program and set in another, and su or sudo -E hand
// one user's value to another user. (Tests give each run roots of its own:
// DULOX_USER_RUNTIME_ROOT stands for "/run/user" and DULOX_TEMP_ROOT for
// "/tmp" when set to an absolute path.) The folder is made with mode 0700
// when missing and is used only when it is a real folder (not a symlink)
// owned by this user that neither the group nor others may write; otherwise
// nothing is made or opened there and every caller goes without.
#pragma once

#include <juce_core/juce_core.h>

class RuntimeFolder
{
public:
    // The folder, made when missing; an empty File when it cannot be made or
    // is refused, and then, when whyNot is given, the reason, naming the
    // folder.
    static juce::File get (juce::String* whyNot = nullptr);

    // "<folder>/<name made legal>", or an empty string when the folder is
    // refused. Absolute names are returned as given.
    static juce::String pathFor (const juce::String& name);

    // Where the folder would be, without making or checking it.
    static juce::File location();

    // Whether the folder at this path may be used: a folder, not a symlink,
    // owned by this user, not writable by group or others.
    static bool isTrusted (const juce::File& folder);

    // Whether the entry at this path is a FIFO owned by this user that only
    // the user may open. Never follows a symlink.
    static bool isOwnFifo (const juce::String& path);

    // Makes a FIFO with mode 0600 at the path. An entry that is not already
    // such a FIFO (a symlink, a file, someone else's FIFO) is removed first.
    // Returns whether an own FIFO is there now.
    static bool makeOwnFifo (const juce::String& path);
};
