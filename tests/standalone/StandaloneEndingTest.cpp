// The standalone app as a process of its own, in a virtual display of its
// own, on the simulated instrument, ended while it writes the bank it got:
// by its window's close, by SIGTERM (what a desktop sends at logout), by
// SIGINT, and killed outright.
#include <gtest/gtest.h>
#include "MainComponent.h"
#include "PanelLibrarian.h"
#include "HardwareBank.h"
#include "PluginAudioProcessorEditor.h"
#include "BankImage.h"
#include "DataPaths.h"
#include "FakeMidiPorts.h"
#include "ChildRun.h"
#include "KillTestProcess.h"
#include "SimulatedDulox.h"
#include "TestHome.h"
#include "UnsentSlots.h"
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace juce;

namespace
{
    // Starts a program with this process's environment plus the given
    // variables, its output going to a file the test reads as it grows.
    class RunningProgram
    {
    public:
        RunningProgram (const StringArray& arguments, const StringPairArray& set, const File& outputFile, int extraFd = -1, int extraFdAs = -1)
            : output (outputFile)
        {
            std::vector<std::string> environment, args;

            for (auto** e = environ; *e != nullptr; ++e)
                if (! set.containsKey (String (*e).upToFirstOccurrenceOf ("=", false, false)))
                    environment.push_back (*e);

            for (auto& name : set.getAllKeys())
                environment.push_back ((name + "=" + set[name]).toStdString());

            for (auto& a : arguments)
                args.push_back (a.toStdString());

            std::vector<char*> argv, envp;

            for (auto& a : args)         argv.push_back (a.data());
            for (auto& e : environment)  envp.push_back (e.data());

            argv.push_back (nullptr);
            envp.push_back (nullptr);

            const int fd = ::open (output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

            if (fd < 0)
                return;

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_adddup2 (&actions, fd, 1);
            posix_spawn_file_actions_adddup2 (&actions, fd, 2);
            posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);

            if (extraFd >= 0)
                posix_spawn_file_actions_adddup2 (&actions, extraFd, extraFdAs);

            if (::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
                pid = 0;

            posix_spawn_file_actions_destroy (&actions);
            ::close (fd);
        }

        ~RunningProgram()
        {
            if (pid > 0 && ! ended)
            {
                killTestProcess (pid);
                ::waitpid (pid, &status, 0);
            }
        }

        bool started() const        { return pid > 0; }
        String getOutput() const    { return output.loadFileAsString(); }

        bool signal (int sig) const { return pid > 1 && ! ended && ::kill (pid, sig) == 0; }

        // The line that begins with the text, once it is written.
        String waitForLine (const String& start, int timeoutMs)
        {
            const auto deadline = Time::getMillisecondCounter() + (uint32) timeoutMs;

            for (;;)
            {
                for (auto& line : StringArray::fromLines (getOutput()))
                    if (line.startsWith (start))
                        return line;

                if (Time::getMillisecondCounter() > deadline || hasEnded())
                    return {};

                Thread::sleep (5);
            }
        }

        bool hasEnded()
        {
            if (! ended && pid > 0 && ::waitpid (pid, &status, WNOHANG) == pid)
                ended = true;

            return ended;
        }

        // False when it did not end in time.
        bool waitForEnd (int timeoutMs)
        {
            const auto deadline = Time::getMillisecondCounter() + (uint32) timeoutMs;

            while (! hasEnded())
            {
                if (Time::getMillisecondCounter() > deadline)
                    return false;

                Thread::sleep (10);
            }

            return true;
        }

        String describeEnd() const
        {
            if (! ended)                 return "still running";
            if (WIFSIGNALED (status))    return "died of signal " + String (WTERMSIG (status));
            return "exited with status " + String (WEXITSTATUS (status));
        }

        bool endedCleanly() const     { return ended && WIFEXITED (status) && WEXITSTATUS (status) == 0; }

        pid_t pid = 0;

    private:
        File output;
        bool ended = false;
        int status = 0;
    };

    // A virtual X display of the test's own: the server picks a free number
    // and writes it back, so tests side by side never meet.
    class OwnDisplay
    {
    public:
        OwnDisplay()
        {
            int fds[2];

            if (::pipe2 (fds, O_CLOEXEC) != 0)
                return;

            server = std::make_unique<RunningProgram> (StringArray { "/usr/bin/Xvfb", "-displayfd", "9", "-nolisten", "tcp", "-noreset",
                                                                     "-screen", "0", "1280x1024x24" },
                                                       StringPairArray(), TestHome::getHome().getChildFile ("xvfb-" + String (Random::getSystemRandom().nextInt64()) + ".log"),
                                                       fds[1], 9);
            ::close (fds[1]);

            // A busy machine can take its time to start a server.
            String number;
            pollfd p { fds[0], POLLIN, 0 };

            while (::poll (&p, 1, 60000) > 0)
            {
                char c = 0;

                if (::read (fds[0], &c, 1) != 1 || c == '\n')
                    break;

                number << String::charToString (c);
            }

            ::close (fds[0]);

            if (number.containsOnly ("0123456789") && number.isNotEmpty())
                name = ":" + number;
        }

        ~OwnDisplay()
        {
            if (server != nullptr && server->started() && ! server->hasEnded())
            {
                server->signal (SIGTERM);
                server->waitForEnd (10000);
            }
        }

        String name;

    private:
        std::unique_ptr<RunningProgram> server;
    };

    enum class Ending { closeWindow, terminate, interrupt };

    const char* describe (Ending e)
    {
        switch (e)
        {
            case Ending::closeWindow: return "window closed";
            case Ending::terminate:   return "SIGTERM";
            case Ending::interrupt:   return "SIGINT";
        }

        return "";
    }

    struct StandaloneEnding : ::testing::Test
    {
        void SetUp() override
        {
            if (! File ("/usr/bin/Xvfb").existsAsFile())
                GTEST_SKIP() << "needs Xvfb";

            prepareOldBank();
        }

        // A fresh data folder whose slot files hold the bank the editor read
        // some time ago.
        static void prepareOldBank()
        {
            TestHome::wipeConfig();
            ASSERT_TRUE (bankFolder().createDirectory());

            for (int slot = 0; slot < 128; ++slot)
                ASSERT_TRUE (SimulatedDulox::makePreset (old (slot)).writePresetToFile (slotFile (slot)));
        }

        static String old (int slot)            { return "Old " + String (slot).paddedLeft ('0', 3); }
        static String fresh (int slot)          { return "New " + String (slot).paddedLeft ('0', 3); }
        static File dataFolder()                { return DataPaths::getDataFolder ("Dulox"); }
        static File bankFolder()                { return DataPaths::getHardwareBankFolder (dataFolder()); }
        static File slotFile (int slot)         { return DataPaths::getSlotFile (bankFolder(), slot); }
        static String nameIn (int slot)         { return SysexReader (slotFile (slot)).getPresetName(); }

        std::unique_ptr<RunningProgram> startApp (const OwnDisplay& display, const StringArray& options)
        {
            StringArray args { DULOX_STANDALONE_ON_INSTRUMENT };
            args.addArray (options);
            return std::make_unique<RunningProgram> (args, displayEnvironment (display), TestHome::getHome().getChildFile ("app.log"));
        }

        static StringPairArray displayEnvironment (const OwnDisplay& display)
        {
            StringPairArray set;
            set.set ("DISPLAY", display.name);
            return set;
        }

        // What the slot files hold: "new", "old", or how many of each.
        static String describeBank()
        {
            int fresh = 0, old = 0;

            for (int slot = 0; slot < 128; ++slot)
            {
                const auto name = nameIn (slot);
                fresh += name == StandaloneEnding::fresh (slot) ? 1 : 0;
                old += name == StandaloneEnding::old (slot) ? 1 : 0;
            }

            if (fresh == 128) return "new";
            if (old == 128)   return "old";
            return String (fresh) + " new and " + String (old) + " old slots";
        }
    };
}

// Ended while the bank it got is written, the app ends as a window close
// ends it: the write finishes, so the folder holds the whole new bank, and
// the settings of the session are saved.
TEST_F (StandaloneEnding, EndedWhileWritingABankTheAppFinishesTheBankAndSavesItsSettings)
{
    for (auto ending : { Ending::closeWindow, Ending::terminate, Ending::interrupt })
    {
        SCOPED_TRACE (describe (ending));

        prepareOldBank();

        OwnDisplay display;
        ASSERT_TRUE (display.name.isNotEmpty()) << "no virtual display";

        // A bare server has no window manager: the atoms one would make known
        // are made first, so the app offers to be closed as a manager does.
        const auto prepared = ChildRun::run ({ "/usr/bin/python3", DULOX_CLOSE_WINDOW_SCRIPT, "--prepare" }, displayEnvironment (display));
        ASSERT_TRUE (prepared.exitedWith (0)) << prepared.output;

        const auto chosenFolder = TestHome::getHome().getChildFile ("My presets").getFullPathName();
        auto app = startApp (display, { "--get", "--change-folder", chosenFolder.quoted() });
        ASSERT_TRUE (app->started());

        const auto window = app->waitForLine ("window ", 120000).fromFirstOccurrenceOf (" ", false, false);
        ASSERT_TRUE (window.isNotEmpty()) << app->getOutput();
        ASSERT_TRUE (app->waitForLine ("writing", 120000).isNotEmpty()) << app->getOutput();

        switch (ending)
        {
            case Ending::closeWindow:
            {
                const auto closed = ChildRun::run ({ "/usr/bin/python3", DULOX_CLOSE_WINDOW_SCRIPT, window }, displayEnvironment (display));
                ASSERT_TRUE (closed.exitedWith (0)) << closed.output;
                break;
            }
            case Ending::terminate:  ASSERT_TRUE (app->signal (SIGTERM)); break;
            case Ending::interrupt:  ASSERT_TRUE (app->signal (SIGINT)); break;
        }

        ASSERT_TRUE (app->waitForEnd (120000));
        const auto output = app->getOutput();
        EXPECT_TRUE (app->endedCleanly()) << app->describeEnd() << "\n" << output;
        EXPECT_FALSE (output.contains ("JUCE Assertion failure") || output.contains ("Leaked objects")) << output;

        EXPECT_EQ (describeBank(), String ("new"));

        for (auto& f : bankFolder().findChildFiles (File::findFiles, false, "*"))
            EXPECT_TRUE (BankImage::slotNumberOf (f) >= 0 || f.getFileName().startsWith (UnsentSlots::markFileName)) << f.getFileName();

        auto prefs = DataPaths::openPreferences ("Dulox Editor Standalone", "Dulox");
        EXPECT_EQ (prefs->getValue ("LibrarianBrowserFolder"), chosenFolder);
    }
}

// Killed outright while it writes the bank, the app leaves old and new slots
// side by side; the next start tells the user that the slot files are not
// the instrument's bank.
TEST_F (StandaloneEnding, KilledWhileWritingABankTheNextStartTellsTheUser)
{
    {
        OwnDisplay display;
        ASSERT_TRUE (display.name.isNotEmpty()) << "no virtual display";

        auto app = startApp (display, { "--get" });
        ASSERT_TRUE (app->started());
        ASSERT_TRUE (app->waitForLine ("writing", 120000).isNotEmpty()) << app->getOutput();
        ASSERT_TRUE (killTestProcess (app->pid));
        ASSERT_TRUE (app->waitForEnd (60000));
    }

    // Each file is whole, old or new; the bank is neither.
    for (int slot = 0; slot < 128; ++slot)
        ASSERT_TRUE (BankImage::isIntactSlotFile (slotFile (slot))) << slot;

    ASSERT_NE (describeBank(), String ("new"));

    // The next start, here without the instrument.
    FakeMidiPorts ports;
    MainComponent content;
    auto* editor = dynamic_cast<PluginAudioProcessorEditor*> (content.getEditor());
    ASSERT_NE (editor, nullptr);
    auto* library = editor->getLibrarianPage();
    ASSERT_NE (library, nullptr);

    auto& status = *library->hardwareBank->statusLabel;
    EXPECT_TRUE (status.isVisible());
    EXPECT_TRUE (status.getText().contains ("NOT THE DULOX'S BANK")) << status.getText();
    EXPECT_FALSE (library->hardwareBank->bankInSync);
}
