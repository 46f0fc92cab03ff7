// The user's runtime folder and what lives in it: the pipes of the
// port-handler link and the single-instance locks. Entries that another user
// made under the pipes' and locks' names, old or new, change nothing: no
// link to them, no write through them, one program.

#include <gtest/gtest.h>
#include "PluginProcessor.h"
#include "PortHandlerLinkStartup.h"
#include "PortHandlerPipe.h"
#include "RuntimeFolder.h"
#include "SingleInstanceLock.h"
#include "FakeMidiPorts.h"
#include "DataPaths.h"
#include "ProgramHarness.h"
#include "TestHome.h"
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace juce;
using namespace ProgramHarness;

namespace
{
    constexpr uid_t otherUser = 65534;

    bool canActAsAnotherUser()  { return ::geteuid() == 0; }

    // Restores $XDG_RUNTIME_DIR when a test has pointed it elsewhere.
    struct ScopedRuntimeDir
    {
        explicit ScopedRuntimeDir (const String& value)
        {
            previous = SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

            if (value.isEmpty())
                unsetenv ("XDG_RUNTIME_DIR");
            else
                setenv ("XDG_RUNTIME_DIR", value.toRawUTF8(), 1);
        }

        ~ScopedRuntimeDir()  { setenv ("XDG_RUNTIME_DIR", previous.toRawUTF8(), 1); }

        String previous;
    };

    // Points a machine-wide root (/run/user: DULOX_USER_RUNTIME_ROOT; /tmp:
    // DULOX_TEMP_ROOT) at a folder of the test's own for the scope's life;
    // an empty File unsets it.
    struct ScopedRoot
    {
        ScopedRoot (const char* v, const File& f) : variable (v), folder (f)
        {
            previous = SystemStats::getEnvironmentVariable (variable, {});

            if (folder == File())
                unsetenv (variable);
            else
                setenv (variable, folder.getFullPathName().toRawUTF8(), 1);
        }

        ~ScopedRoot()  { setenv (variable, previous.toRawUTF8(), 1); }

        const char* variable;
        File folder;
        String previous;
    };

    struct ScopedUserRuntimeRoot : ScopedRoot
    {
        explicit ScopedUserRuntimeRoot (const File& f) : ScopedRoot ("DULOX_USER_RUNTIME_ROOT", f) {}
    };

    struct ScopedTempRoot : ScopedRoot
    {
        explicit ScopedTempRoot (const File& f) : ScopedRoot ("DULOX_TEMP_ROOT", f) {}
    };

    // The folder's name under the root that stands for /tmp.
    String tempFolderName()  { return "dulox-" + String ((int) ::geteuid()); }

    int modeOf (const String& path)
    {
        struct stat info {};
        return ::lstat (path.toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    }

    // A FIFO as another user leaves it: theirs, open to everyone.
    void makeForeignFifo (const String& path)
    {
        ::unlink (path.toRawUTF8());
        ASSERT_EQ (::mkfifo (path.toRawUTF8(), 0666), 0) << path;
        ::chmod (path.toRawUTF8(), 0666);
        ASSERT_EQ (::chown (path.toRawUTF8(), otherUser, otherUser), 0);
    }

    // The old place of a pipe or lock name: machine-wide folders.
    String oldPipeBase (const String& pipeName)  { return "/tmp/" + File::createLegalFileName (pipeName); }
}

//==============================================================================
TEST (RuntimeFolder, IsTheUsersOwnFolderOrNone)
{
    const auto scratch = TestHome::getHome().getChildFile ("runtime-cases");
    scratch.deleteRecursively();
    ASSERT_TRUE (scratch.createDirectory());

    // Missing: made with mode 0700.
    {
        ScopedTempRoot temp (scratch.getChildFile ("fresh"));
        ASSERT_TRUE (scratch.getChildFile ("fresh").createDirectory());
        const auto folder = RuntimeFolder::get();
        EXPECT_EQ (folder, scratch.getChildFile ("fresh").getChildFile (tempFolderName()));
        EXPECT_EQ (modeOf (folder.getFullPathName()), 0700);
        EXPECT_EQ (RuntimeFolder::pathFor ("Dulox MidiPorthandler pipe"), folder.getChildFile ("Dulox MidiPorthandler pipe").getFullPathName());
    }

    const struct { const char* what; std::function<void (const File&)> prepare; bool needsRoot; } refused[] = {
        { "writable by the group",  [] (const File& f) { f.createDirectory(); ::chmod (f.getFullPathName().toRawUTF8(), 0770); }, false },
        { "writable by others",     [] (const File& f) { f.createDirectory(); ::chmod (f.getFullPathName().toRawUTF8(), 0777); }, false },
        { "a symlink to a folder",  [&] (const File& f) { scratch.getChildFile ("elsewhere").createDirectory();
                                                           ::symlink (scratch.getChildFile ("elsewhere").getFullPathName().toRawUTF8(), f.getFullPathName().toRawUTF8()); }, false },
        { "a plain file",           [] (const File& f) { f.replaceWithText ("x"); }, false },
        { "another user's folder",  [] (const File& f) { f.createDirectory(); ::chmod (f.getFullPathName().toRawUTF8(), 0700);
                                                          [[maybe_unused]] auto r = ::chown (f.getFullPathName().toRawUTF8(), otherUser, otherUser); }, true },
    };

    int number = 0;

    for (auto& c : refused)
    {
        SCOPED_TRACE (c.what);

        if (c.needsRoot && ! canActAsAnotherUser())
        {
            std::cout << "[  SKIPPED ] \"" << c.what << "\" needs a second user: run as root to make one's files\n";
            continue;
        }

        const auto parent = scratch.getChildFile ("case" + String (++number));
        ASSERT_TRUE (parent.createDirectory());
        c.prepare (parent.getChildFile (tempFolderName()));

        ScopedTempRoot temp (parent);
        EXPECT_EQ (RuntimeFolder::get(), File());
        EXPECT_TRUE (RuntimeFolder::pathFor ("Dulox MidiPorthandler pipe").isEmpty());
        EXPECT_TRUE (PortHandlerPipe::getBasePath ("Dulox MidiPorthandler pipe").isEmpty());
        EXPECT_FALSE (SingleInstanceLock ("Dulox Editor Standalone").tryAcquire());
        EXPECT_EQ (parent.getChildFile (tempFolderName()).getNumberOfChildFiles (File::findFilesAndDirectories), 0);
    }

    // Without a system folder of the user: a folder under /tmp named with
    // the user id, whatever $XDG_RUNTIME_DIR says.
    for (auto& variable : { String(), scratch.getFullPathName() })
    {
        ScopedTempRoot temp ({});
        ScopedRuntimeDir runtime (variable);
        EXPECT_EQ (RuntimeFolder::location(), File ("/tmp/" + tempFolderName()));
    }

    scratch.deleteRecursively();
}

// The system's runtime folder of this user (/run/user/<uid>, here under a
// root of the test's own) comes first when it is the user's own, whatever
// $XDG_RUNTIME_DIR says: a program started from cron or `env -i` and one
// started in the session pick the same folder, for the locks and the pipes
// alike. One that is not the user's own is passed over, for
// /tmp/dulox-<uid> (here under a root of the test's own), whatever
// $XDG_RUNTIME_DIR says too.
TEST (RuntimeFolder, TheSystemsFolderOfTheUserComesFirstWhateverTheVariable)
{
    const auto scratch = TestHome::getHome().getChildFile ("system-runtime-cases");
    scratch.deleteRecursively();
    ASSERT_TRUE (scratch.createDirectory());

    const auto session = scratch.getChildFile ("session");
    ASSERT_EQ (::mkdir (session.getFullPathName().toRawUTF8(), 0700), 0);
    const auto uid = String ((int) ::geteuid());

    {
        ScopedUserRuntimeRoot root (scratch.getChildFile ("usable"));
        const auto own = root.folder.getChildFile (uid);
        ASSERT_TRUE (own.createDirectory());
        ::chmod (own.getFullPathName().toRawUTF8(), 0700);
        const auto expected = own.getChildFile ("Dulox");

        for (auto& variable : { session.getFullPathName(), String(), scratch.getChildFile ("missing").getFullPathName() })
        {
            SCOPED_TRACE ("$XDG_RUNTIME_DIR: \"" + variable + "\"");
            ScopedRuntimeDir runtime (variable);
            EXPECT_EQ (RuntimeFolder::location().getFullPathName(), expected.getFullPathName());
            EXPECT_EQ (RuntimeFolder::get().getFullPathName(), expected.getFullPathName());
            EXPECT_EQ (modeOf (expected.getFullPathName()), 0700);
            EXPECT_EQ (File (SingleInstanceLock ("Dulox Editor Standalone").getPath()).getParentDirectory().getFullPathName(), expected.getFullPathName());
            EXPECT_EQ (File (PortHandlerPipe::getBasePath ("Dulox MidiPorthandler pipe")).getParentDirectory().getFullPathName(), expected.getFullPathName());
        }

        EXPECT_FALSE (session.getChildFile ("Dulox").exists());
    }

    const struct { const char* what; std::function<void (const File&)> prepare; bool needsRoot; } passedOver[] = {
        { "missing",                [] (const File&) {}, false },
        { "a plain file",           [] (const File& f) { f.replaceWithText ("x"); }, false },
        { "a symlink to a folder",  [&] (const File& f) { const auto target = scratch.getChildFile ("target-" + f.getParentDirectory().getFileName());
                                                          ::mkdir (target.getFullPathName().toRawUTF8(), 0700);
                                                          ::symlink (target.getFullPathName().toRawUTF8(), f.getFullPathName().toRawUTF8()); }, false },
        { "open to the group",      [] (const File& f) { ::mkdir (f.getFullPathName().toRawUTF8(), 0700); ::chmod (f.getFullPathName().toRawUTF8(), 0750); }, false },
        { "open to others",         [] (const File& f) { ::mkdir (f.getFullPathName().toRawUTF8(), 0700); ::chmod (f.getFullPathName().toRawUTF8(), 0705); }, false },
        { "not writable by the user", [] (const File& f) { ::mkdir (f.getFullPathName().toRawUTF8(), 0700); ::chmod (f.getFullPathName().toRawUTF8(), 0500); }, false },
        { "another user's folder",  [] (const File& f) { ::mkdir (f.getFullPathName().toRawUTF8(), 0700);
                                                          [[maybe_unused]] auto r = ::chown (f.getFullPathName().toRawUTF8(), otherUser, otherUser); }, true },
    };

    int number = 0;

    for (auto& c : passedOver)
    {
        SCOPED_TRACE (c.what);

        if (c.needsRoot && ! canActAsAnotherUser())
        {
            std::cout << "[  SKIPPED ] \"" << c.what << "\" needs a second user: run as root to make one's files\n";
            continue;
        }

        ScopedUserRuntimeRoot root (scratch.getChildFile ("case" + String (++number)));
        ASSERT_TRUE (root.folder.createDirectory());
        const auto own = root.folder.getChildFile (uid);
        c.prepare (own);

        const auto expected = TestHome::getTempRoot().getChildFile (tempFolderName());

        for (auto& variable : { session.getFullPathName(), String() })
        {
            SCOPED_TRACE ("$XDG_RUNTIME_DIR: \"" + variable + "\"");
            ScopedRuntimeDir runtime (variable);
            EXPECT_EQ (RuntimeFolder::get().getFullPathName(), expected.getFullPathName());
            EXPECT_EQ (File (SingleInstanceLock ("Dulox Editor Standalone").getPath()).getParentDirectory().getFullPathName(), expected.getFullPathName());
        }

        EXPECT_FALSE (own.getChildFile ("Dulox").exists()) << "something was made in a folder passed over";
        EXPECT_FALSE (session.getChildFile ("Dulox").exists()) << "something was made in $XDG_RUNTIME_DIR";
        ::chmod (own.getFullPathName().toRawUTF8(), 0700);
    }

    scratch.deleteRecursively();
}

TEST (RuntimeFolder, SingleInstanceLockHoldsOnceAndReplacesWhatIsNotItsOwn)
{
    SingleInstanceLock first ("Dulox lock test"), second ("Dulox lock test");
    ASSERT_TRUE (first.tryAcquire());
    EXPECT_FALSE (second.tryAcquire());
    EXPECT_EQ (modeOf (first.getPath()), 0600);
    first.release();
    EXPECT_TRUE (second.tryAcquire());
    second.release();

    // A symlink under the lock's name: the lock never opens its target.
    const auto target = TestHome::getHome().getChildFile ("lock-target");
    ASSERT_TRUE (target.replaceWithText ("keep"));
    File (first.getPath()).deleteFile();
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), first.getPath().toRawUTF8()), 0);

    ASSERT_TRUE (first.tryAcquire());
    EXPECT_FALSE (File (first.getPath()).isSymbolicLink());
    EXPECT_EQ (target.loadFileAsString(), "keep");
    first.release();
}

// The program started again by the same user outside the session that runs
// the first copy (without $XDG_RUNTIME_DIR, as from cron or `env -i`, or
// with another one) finds that copy and does not serve.
TEST (RuntimeFolder, ASecondProgramStartedOutsideTheSessionFindsTheFirst)
{
    ScopedUserRuntimeRoot root (TestHome::getHome().getChildFile ("second-start-root"));
    const auto own = root.folder.getChildFile (String ((int) ::geteuid()));
    ASSERT_TRUE (own.createDirectory());
    ::chmod (own.getFullPathName().toRawUTF8(), 0700);
    const auto otherSession = TestHome::getHome().getChildFile ("other-session");
    ASSERT_EQ (::mkdir (otherSession.getFullPathName().toRawUTF8(), 0700), 0);

    Environment env;
    env.set ("DULOX_PH_KEEPALIVE_MS", "300");

    // The first copy, in the session.
    SingleInstanceLock held (env.applicationName);
    ASSERT_TRUE (held.tryAcquire()) << held.getProblem();

    for (auto& variable : { String(), otherSession.getFullPathName() })
    {
        SCOPED_TRACE ("$XDG_RUNTIME_DIR: \"" + variable + "\"");
        ScopedRuntimeDir runtime (variable);
        auto second = env.start();
        ASSERT_NE (second, nullptr);
        ASSERT_TRUE (second->waitForProcessToFinish (eventWaitMs));
    }

    EXPECT_TRUE (env.logLinesStartingWith ("start ").isEmpty()) << "a second copy served:\n" << env.logLines().joinIntoString ("\n");
    env.expectCleanErrors();
}

//==============================================================================
// FIFOs another user made under the pipe's names, where pipes are now and
// where they used to be, with that user reading them: the processor does not
// link to them and writes nothing into them.
TEST (RuntimeFolder, AnotherUsersFifosGetNoLinkAndNoBytes)
{
    if (! canActAsAnotherUser())
        GTEST_SKIP() << "needs a second user: run as root to make one's FIFOs";

    FakeMidiPorts ports;
    const String pipeName ("DuloxForeignFifoTest_" + String ((int) ::getpid()));

    for (const auto& base : { PortHandlerPipe::getBasePath (pipeName), oldPipeBase (pipeName) })
    {
        SCOPED_TRACE (base);

        for (auto* end : { "_in", "_out" })
            makeForeignFifo (base + end);

        // The other user's "program" reads the pipe.
        const int reader = ::open ((base + "_in").toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE (reader, 0);

        {
            PluginAudioProcessor processor;
            EXPECT_FALSE (processor.connectPortHandlerPipe (pipeName, 200));
            EXPECT_FALSE (processor.portHandlerConnected);
            processor.sendMidiMessage (MidiMessage::controllerEvent (1, 7, 1));
        }

        char byte = 0;
        EXPECT_EQ (::read (reader, &byte, 1), -1) << "the plug-in wrote into another user's pipe";
        ::close (reader);

        for (auto* end : { "_in", "_out" })
            ::unlink ((base + end).toRawUTF8());
    }
}

// Symlinks under the pipe's names: the program makes its own FIFOs in their
// place, and nothing is ever written through them.
TEST (RuntimeFolder, SymlinksUnderThePipesNamesAreNeverWrittenThrough)
{
    Environment env;
    env.set ("DULOX_PH_KEEPALIVE_MS", "300");
    const auto base = PortHandlerPipe::getBasePath (env.pipeName);
    const auto target = TestHome::getHome().getChildFile ("symlink-target");
    ASSERT_TRUE (target.replaceWithText ("keep"));

    for (auto* end : { "_in", "_out" })
    {
        ::unlink ((base + end).toRawUTF8());
        ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), (base + end).toRawUTF8()), 0);
    }

    // The processor finds no program behind a symlink.
    {
        FakeMidiPorts ports;
        PluginAudioProcessor processor;
        EXPECT_FALSE (processor.connectPortHandlerPipe (env.pipeName, 100));
    }

    auto program = env.start();
    ASSERT_NE (program, nullptr);

    {
        PipeClient client;
        ASSERT_TRUE (client.connectTo (env.pipeName));
        EXPECT_TRUE (RuntimeFolder::isOwnFifo (base + "_in"));
        EXPECT_TRUE (RuntimeFolder::isOwnFifo (base + "_out"));
        EXPECT_TRUE (client.send (ValueTree ("rescanMidiPorts")));
    }

    ASSERT_TRUE (program->waitForProcessToFinish (eventWaitMs));
    EXPECT_EQ (target.loadFileAsString(), "keep");
    env.expectCleanErrors();
}

// Lock files another user left under the program's lock names, old and new:
// still exactly one copy serves. Under the old name, in a folder every user
// may write, they can leave a lock file only they may open or a folder; the
// new name is in this user's own folder.
TEST (RuntimeFolder, AnotherUsersLockFilesLeaveExactlyOneProgram)
{
    if (! canActAsAnotherUser())
        GTEST_SKIP() << "needs a second user: run as root to make one's lock files";

    const struct { const char* what; bool folder; } entries[] = {
        { "their lock file under the old name", false },
        { "their folder under the old name",    true },
    };

    for (auto& entry : entries)
    {
        SCOPED_TRACE (entry.what);
        // The first copy, with no client, ends at its first keep-alive: that
        // is long enough for the second to start and look for it on a busy
        // machine (one second's start there took over five seconds).
        Environment env;
        env.set ("DULOX_PH_KEEPALIVE_MS", "30000");
        const String oldLock ("/var/tmp/juceAppLock_" + env.applicationName);
        const auto newLock = RuntimeFolder::pathFor (env.applicationName + ".lock");

        ASSERT_TRUE (entry.folder ? File (oldLock).createDirectory() : File (oldLock).replaceWithText ({}));
        ASSERT_TRUE (File (newLock).replaceWithText ({}));

        for (auto& path : { oldLock, newLock })
        {
            ::chmod (path.toRawUTF8(), File (path).isDirectory() ? 0700 : 0600);
            ASSERT_EQ (::chown (path.toRawUTF8(), otherUser, otherUser), 0);
        }

        auto first = env.start();
        ASSERT_TRUE (waitUntil ([&] { return env.startedPid() != 0; }));
        auto second = env.start();
        ASSERT_TRUE (second->waitForProcessToFinish (eventWaitMs)) << "a second copy runs";
        EXPECT_TRUE (first->isRunning());
        EXPECT_EQ (env.logLinesStartingWith ("start ").size(), 1);

        ASSERT_TRUE (first->waitForProcessToFinish (eventWaitMs));
        File (oldLock).deleteRecursively();
        env.expectCleanErrors();
    }
}

//==============================================================================
namespace
{
    // This user's FIFOs in the folder named as the worker link names its
    // pipe ("p" and hex digits, then "_in" or "_out"), each with its mode.
    StringArray workerLinkFifos (const String& folder)
    {
        StringArray found;

        if (auto* dir = ::opendir (folder.toRawUTF8()))
        {
            while (auto* entry = ::readdir (dir))
            {
                const String name (entry->d_name);
                const auto stem = name.upToLastOccurrenceOf ("_", false, false);
                struct stat info {};

                if ((name.endsWith ("_in") || name.endsWith ("_out"))
                     && stem.startsWith ("p") && stem.length() > 1
                     && stem.substring (1).containsOnly ("0123456789abcdefABCDEF")
                     && ::lstat ((folder + "/" + name).toRawUTF8(), &info) == 0
                     && S_ISFIFO (info.st_mode) && info.st_uid == ::geteuid())
                    found.add (name + " " + String::formatted ("%o", (unsigned) (info.st_mode & 07777)));
            }

            ::closedir (dir);
        }

        found.sort (false);
        return found;
    }
}

// The worker link's pipe is made in the user's own folder for the user
// alone and goes with the link; nothing of it lands in /tmp.
TEST (RuntimeFolder, TheWorkerLinksPipeIsTheUsersOwnAndGoesWithTheLink)
{
    Environment env;
    env.set ("DULOX_PH_OUTPUTS", "Out");
    FakeMidiPorts ports;

    PortHandlerLinkStartup::settings().programData = [] (const char* name, int& size) -> const void*
    {
        static MemoryBlock bytes;

        if (bytes.isEmpty())
            programUnderTest().loadFileAsData (bytes);

        size = String (name) == "Dulox_MidiPortHandlerx64_exe" ? (int) bytes.getSize() : 0;
        return size > 0 ? bytes.getData() : nullptr;
    };

    const auto folder = RuntimeFolder::get().getFullPathName();
    ASSERT_TRUE (folder.isNotEmpty());
    const auto inTmpBefore = workerLinkFifos ("/tmp");

    {
        PluginAudioProcessor processor;
        ASSERT_TRUE (processor.launchPortHandlerChild (programUnderTest(), "DuloxEditorUID"));
        ASSERT_TRUE (waitUntil ([&] { return env.startedPid() != 0; }));

        // The link carries a request and its answer.
        ASSERT_TRUE (processor.openMidiOut ("Out"));
        ASSERT_TRUE (waitUntil ([&] { return env.logLinesStartingWith ("open-out ").size() == 1; }));

        const auto inFolder = workerLinkFifos (folder);
        ASSERT_EQ (inFolder.size(), 2) << inFolder.joinIntoString (", ");
        EXPECT_TRUE (inFolder[0].endsWith ("_in 600")) << inFolder[0];
        EXPECT_TRUE (inFolder[1].endsWith ("_out 600")) << inFolder[1];
        EXPECT_EQ (workerLinkFifos ("/tmp"), inTmpBefore) << "the link made FIFOs in /tmp";
    }

    ASSERT_TRUE (waitUntil ([&] { return env.startedPid() != 0; }));
    const auto pid = env.startedPid();
    EXPECT_TRUE (waitUntil ([&] { return env.exited (pid); })) << "the worker outlived its link";
    EXPECT_TRUE (workerLinkFifos (folder).isEmpty()) << workerLinkFifos (folder).joinIntoString (", ");
    EXPECT_EQ (workerLinkFifos ("/tmp"), inTmpBefore);

    PortHandlerLinkStartup::settings() = {};
    env.expectCleanErrors();
}

//==============================================================================
// The port-handler program with its runtime folder refused: it says why and
// ends with an error, instead of passing for a copy already running; a copy
// that really holds the lock still makes it end quietly.
#include "RefusedRuntimeFolders.h"

TEST (RuntimeFolder, TheProgramSaysWhyItsFolderIsRefusedAndEndsWithAnError)
{
    RefusedRuntimeFolders::expectEachIsSaid (DULOX_PORT_HANDLER_PROGRAM);
}

TEST (RuntimeFolder, TheProgramEndsQuietlyOnlyWhenAnotherCopyHoldsTheLock)
{
    RefusedRuntimeFolders::expectQuietEndWhileHeld (DULOX_PORT_HANDLER_PROGRAM, PortHandlerMessage::programNameFor ("Dulox"));
}

// A plug-in whose runtime folder is refused cannot link in either mode: it
// warns the user, as it does when the program cannot be started.
TEST (RuntimeFolder, APluginThatCannotLinkForItWarns)
{
    const auto script = "#!/bin/sh\nexec " + programUnderTest().getFullPathName().quoted ('\'') + " \"$@\"\n";
    static MemoryBlock carried;
    carried = MemoryBlock (script.toRawUTF8(), script.getNumBytesAsUTF8());

    for (auto* mode : { "pipeConnection", "childProcess" })
    {
        SCOPED_TRACE (mode);
        TestHome::wipeConfig();
        HostInfo::setOverride ({}, {});
        FakeMidiPorts ports;
        Environment env;
        std::vector<String> warnings;

        auto& s = PortHandlerLinkStartup::settings();
        s.enabled = true;
        s.pipeName = env.pipeName;
        s.workerLinkTimeoutMs = 2000;
        s.startupBudgetMs = 5000;
        s.programData = [] (const char* name, int& size) -> const void*
        {
            size = String (name) == "Dulox_MidiPortHandlerx64_exe" ? (int) carried.getSize() : 0;
            return size > 0 ? carried.getData() : nullptr;
        };
        s.showWarning = [&] (const String&, const String& text) { warnings.push_back (text); };

        {
            auto prefs = DataPaths::openPreferences ("Dulox Editor", "Dulox");
            prefs->setValue ("pluginMIDIPort", mode);
            ASSERT_TRUE (prefs->save());
        }

        const auto notAFolder = TestHome::getHome().getChildFile ("runtime-is-a-file");
        ASSERT_TRUE (notAFolder.replaceWithText ("x"));

        {
            ScopedTempRoot temp (notAFolder);
            auto processor = std::make_unique<PluginAudioProcessor>();
            EXPECT_FALSE (processor->portHandlerConnected);
            EXPECT_TRUE (waitUntil ([&] { return ! warnings.empty(); })) << "no warning";
            processor.reset();
        }

        EXPECT_EQ (warnings.size(), 1u);
        PortHandlerLinkStartup::settings() = {};
        notAFolder.deleteFile();
    }
}
