// Preferences that cannot be read or written: the editor goes on with
// defaults, keeps what it could not read, and tells the user once.
#include <gtest/gtest.h>
#include "PanelLibrarian.h"
#include "PluginProcessor.h"
#include "DataPaths.h"
#include "ScriptedDialogs.h"
#include "TestHome.h"
#include "../SmallDisk.h"

using namespace juce;

namespace
{
    struct ScopedEnv
    {
        ScopedEnv (const char* n, const String& value) : name (n)
        {
            if (auto* old = getenv (n)) { had = true; previous = old; }
            if (value.isNotEmpty()) setenv (n, value.toRawUTF8(), 1); else unsetenv (n);
        }
        ~ScopedEnv() { if (had) setenv (name, previous.toRawUTF8(), 1); else unsetenv (name); }
        const char* name; bool had = false; String previous;
    };

    struct PreferencesProblems : ::testing::Test
    {
        void SetUp() override    { TestHome::wipeConfig(); HostInfo::setOverride ({}, {}); }
        void TearDown() override { page.reset(); processor.reset(); }

        File prefsFile() const   { return DataPaths::getPreferencesFile ("Dulox Editor", "Dulox"); }

        void open()
        {
            processor = std::make_unique<PluginAudioProcessor>();
            page = std::make_unique<PanelLibrarian> (processor.get());
            page->setDialogs (&dialogs);
        }

        void pumpFor (int ms)
        {
            const auto end = Time::getMillisecondCounter() + (uint32) ms;
            while (Time::getMillisecondCounter() < end)
                MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        bool pumpUntil (std::function<bool()> done, int timeoutMs = 10000)
        {
            const auto end = Time::getMillisecondCounter() + (uint32) timeoutMs;
            while (! done() && Time::getMillisecondCounter() < end)
                MessageManager::getInstance()->runDispatchLoopUntil (5);
            return done();
        }

        ScriptedDialogs dialogs;
        std::unique_ptr<PluginAudioProcessor> processor;
        std::unique_ptr<PanelLibrarian> page;
    };
}

TEST_F (PreferencesProblems, AnUnreadableFileIsKeptAsideTheUserIsToldOnceAndDefaultsAreSaved)
{
    struct Case { const char* what; std::function<void (const File&)> make; };
    const Case cases[] = {
        { "damaged",  [] (const File& f) { f.replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"MIDI_IN\" val=\"My Dulox"); } },
        { "empty",    [] (const File& f) { f.replaceWithText ({}); } },
        { "a folder", [] (const File& f) { f.getChildFile ("inside").createDirectory(); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestHome::wipeConfig();
        dialogs.messages.clear();
        const auto file = prefsFile();
        file.getParentDirectory().createDirectory();
        c.make (file);
        const auto kept = file.getSiblingFile ("Dulox Editor (damaged).prefs");
        const auto before = file.isDirectory() ? String ("folder") : file.loadFileAsString();

        open();
        pumpFor (50);

        // Defaults, saved in a file of their own.
        EXPECT_EQ (processor->preferences->getValue ("KnobBehavior"), "Vertical");
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_EQ (DataPaths::openPreferences ("Dulox Editor", "Dulox")->getValue ("KnobBehavior"), "Vertical");

        // What could not be read is kept beside it.
        EXPECT_EQ (kept.isDirectory() ? String ("folder") : kept.loadFileAsString(), before);

        ASSERT_EQ (dialogs.messages.size(), 1u);
        EXPECT_TRUE (dialogs.messages.front().contains (kept.getFullPathName())) << dialogs.messages.front();

        // Once: a second page does not tell again.
        page = std::make_unique<PanelLibrarian> (processor.get());
        page->setDialogs (&dialogs);
        pumpFor (50);
        EXPECT_EQ (dialogs.messages.size(), 1u);

        page.reset();
        processor.reset();
        kept.deleteRecursively();
    }
}

TEST_F (PreferencesProblems, AChangeThatCannotBeSavedOnAFullDiskIsReported)
{
    DULOX_ON_SMALL_DISKS ("1m");
    ScopedEnv config ("XDG_CONFIG_HOME", SmallDisk::getDisks()[0].getFullPathName());
    open();
    pumpFor (50);
    ASSERT_TRUE (dialogs.messages.empty());
    SmallDisk::fill (SmallDisk::getDisks()[0]);

    processor->preferences->setValue ("KnobBehavior", String::repeatedString ("Rotary", 2000));
    processor->preferences->saveIfNeeded();

    ASSERT_TRUE (pumpUntil ([this] { return ! dialogs.messages.empty(); }));
    EXPECT_TRUE (dialogs.messages.front().contains ("the disk is full")) << dialogs.messages.front();
    EXPECT_TRUE (dialogs.messages.front().contains (prefsFile().getFullPathName())) << dialogs.messages.front();

    // Told once while the failure lasts.
    processor->preferences->setValue ("KnobBehavior", String::repeatedString ("Linear", 2000));
    processor->preferences->saveIfNeeded();
    pumpFor (100);
    EXPECT_EQ (dialogs.messages.size(), 1u);
}

TEST_F (PreferencesProblems, WithoutAUsableHomeFolderTheUserIsToldWhereItWasLookedFor)
{
    const auto blocker = TestHome::getHome().getChildFile ("not a folder");
    blocker.replaceWithText ("x");
    ScopedEnv home ("HOME", blocker.getChildFile ("home").getFullPathName());
    ScopedEnv config ("XDG_CONFIG_HOME", {});

    open();
    pumpFor (50);

    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_TRUE (dialogs.messages.front().contains (DataPaths::getDataFolder ("Dulox").getFullPathName())) << dialogs.messages.front();
}
