// Preferences that cannot be read or written: the editor goes on with
// defaults, keeps what it could not read, and tells the user once.
#include <gtest/gtest.h>
#include "PanelLibrarian.h"
#include "PluginProcessor.h"
#include "BoundedXml.h"
#include "DataPaths.h"
#include "ScriptedDialogs.h"
#include "TestHome.h"
#include "../SmallDisk.h"
#include "InChildProcess.h"
#include "PostedMessages.h"
#include <unistd.h>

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

        // Runs the loop for a while and until what was posted so far has
        // been handled, however long that takes on a busy machine.
        void pumpFor (int ms)
        {
            const auto end = Time::getMillisecondCounter() + (uint32) ms;
            while (Time::getMillisecondCounter() < end)
                MessageManager::getInstance()->runDispatchLoopUntil (5);
            EXPECT_TRUE (PostedMessages::pumpUntilHandled());
        }

        // The time-out only bounds a test that has already failed.
        bool pumpUntil (std::function<bool()> done, int timeoutMs = 300000)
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

// It runs in a process of its own, ended if reading a damaged file hangs.
TEST_F (PreferencesProblems, AnUnreadableFileIsKeptAsideTheUserIsToldOnceAndDefaultsAreSaved)
{
    DULOX_IN_CHILD_PROCESS (300000);

    struct Case { const char* what; std::function<void (const File&)> make; };
    const Case cases[] = {
        { "damaged",  [] (const File& f) { f.replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"MIDI_IN\" val=\"My Dulox"); } },
        { "an empty question-mark tag", [] (const File& f)
            { f.replaceWithText ("<PROPERTIES><VALUE name=\"KnobBehavior\" val=\"Circular\"/><??>></PROPERTIES>"); } },
        { "50,000 deep", [] (const File& f)
            { f.replaceWithText ("<PROPERTIES>" + String::repeatedString ("<a>", 50000) + String::repeatedString ("</a>", 50000) + "</PROPERTIES>"); } },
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

// A file as the framework's writer left it in earlier versions: a value
// that parsed as XML as an element of its own (the framework kept only the
// first element of such a text), a control character as a reference XML
// does not allow, other characters as references. Every value is read as
// the framework read it, and the file is saved again with each of them.
TEST_F (PreferencesProblems, AFileAnEarlierVersionWroteIsReadWithEveryValue)
{
    DULOX_IN_CHILD_PROCESS (120000);

    const auto file = prefsFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                          "  <VALUE name=\"KnobBehavior\" val=\"Circular\"/>\n"
                          "  <VALUE name=\"shareSenderEmail\" val=\"&lt;ann@example.org&gt;\"/>\n"
                          "  <VALUE name=\"shareSubject\">\n    <b>New pads</b>\n  </VALUE>\n"
                          "  <VALUE name=\"shareBody\" val=\"Line one&#11;line two&#12;&#10;&#27;[1;31mred&#27;[0m &#233;&#8364;\"/>\n"
                          "  <VALUE name=\"shareReceiverEmail\">\n    <p a=\"x&#27;y\">Hello,&#11; there</p>\n  </VALUE>\n"
                          "  <VALUE name=\"LibrarianBrowserFolder\" val=\"&lt;3 these pads &amp; &lt;R&gt;&lt;??&gt;&gt;\"/>\n"
                          "  <VALUE name=\"DefaultMidiInput\" val=\"Orvo Dulox In 2\"/>\n"
                          "</PROPERTIES>\n");
    open();
    pumpFor (50);

    const std::pair<const char*, String> expected[] = {
        { "KnobBehavior", "Circular" },
        { "shareSenderEmail", "<ann@example.org>" },
        { "shareSubject", "<b>New pads</b>" },
        { "shareBody", String::fromUTF8 ("Line one\x0bline two\x0c\n\x1b[1;31mred\x1b[0m \xc3\xa9\xe2\x82\xac") },
        { "shareReceiverEmail", "<p a=\"x&#27;y\">Hello,&#11; there</p>" },
        { "LibrarianBrowserFolder", "<3 these pads & <R><??>>" },
        { "DefaultMidiInput", "Orvo Dulox In 2" },
    };

    for (auto& [key, value] : expected)
        EXPECT_EQ (processor->preferences->getValue (key), value) << key;

    EXPECT_TRUE (dialogs.messages.empty());
    EXPECT_FALSE (file.getSiblingFile ("Dulox Editor (damaged).prefs").exists());

    // Saved and read again, by a reader of its own.
    processor->preferences->setValue ("AutoSend", "0");
    EXPECT_TRUE (processor->preferences->save());
    page.reset();
    processor.reset();

    auto again = DataPaths::openPreferences ("Dulox Editor", "Dulox");

    for (auto& [key, value] : expected)
        EXPECT_EQ (again->getValue (key), value) << key;

    EXPECT_EQ (again->getValue ("AutoSend"), "0");
}

// A value that looks like XML is a text like any other, kept as it is; one
// an earlier version kept as an element comes back as that element written
// out by the editor itself. The framework's parser never sees either: it
// would loop for ever on the first.
TEST_F (PreferencesProblems, AValueHoldingXmlIsReadAsItsTreeAndSavedAgain)
{
    DULOX_IN_CHILD_PROCESS (120000);

    const auto file = prefsFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<PROPERTIES>"
                          "<VALUE name=\"KnobBehavior\" val=\"Circular\"/>"
                          "<VALUE name=\"shareSubject\" val=\"&lt;R&gt;&lt;?x y?&gt;text&lt;/R&gt;\"/>"
                          "<VALUE name=\"shareBody\"><B a=\"1\"><?x y?>more</B></VALUE>"
                          // The framework's one-line writer fails on an element
                          // that follows a text and holds elements.
                          "<VALUE name=\"shareSenderEmail\"><A>t<B><C/></B></A></VALUE>"
                          "</PROPERTIES>");
    open();
    pumpFor (50);

    EXPECT_EQ (processor->preferences->getValue ("KnobBehavior"), "Circular");
    EXPECT_EQ (processor->preferences->getValue ("shareSubject"), "<R><?x y?>text</R>");
    EXPECT_EQ (processor->preferences->getValue ("shareBody"), "<B a=\"1\">more</B>");
    const auto mixed = BoundedXml::parse (processor->preferences->getValue ("shareSenderEmail"), { 1024, 4 });
    ASSERT_NE (mixed.root, nullptr) << mixed.problem;
    EXPECT_TRUE (mixed.root->isEquivalentTo (parseXML ("<A>t<B><C/></B></A>").get(), false));
    EXPECT_TRUE (dialogs.messages.empty());

    processor->preferences->setValue ("AutoSend", "0");
    EXPECT_TRUE (processor->preferences->save());
    page.reset();
    processor.reset();

    const auto saved = file.loadFileAsString();
    EXPECT_TRUE (saved.contains ("name=\"shareSubject\" val=\"&lt;R&gt;&lt;?x y?&gt;text&lt;/R&gt;\"")) << saved;
    EXPECT_TRUE (saved.contains ("name=\"shareBody\" val=\"&lt;B a=&quot;1&quot;&gt;more&lt;/B&gt;\"")) << saved;
    EXPECT_TRUE (saved.contains ("name=\"AutoSend\" val=\"0\"")) << saved;
}

// What a save writes can always be read back: a save that would make the
// file larger than the reader takes is refused, the user is told which
// setting is too long, and the file keeps the last settings saved. A file
// of exactly the largest size is saved and read back.
TEST_F (PreferencesProblems, ASaveLargerThanTheFileMayBeIsRefusedAndTheLastFileKept)
{
    const auto file = prefsFile();
    const auto openPrefs = [] { return DataPaths::openPreferences ("Dulox Editor", "Dulox"); };
    const auto saveWith = [&] (const String& body)
    {
        TestHome::wipeConfig();
        auto prefs = openPrefs();
        prefs->setValue ("KnobBehavior", "Circular");
        prefs->setValue ("shareBody", body);
        return prefs->save();
    };

    ASSERT_TRUE (saveWith ({}));
    const auto fitting = (int) (PreferencesFile::maxFileSize - file.getSize());

    struct Case { const char* what; String body; bool fits; };
    const Case cases[] = {
        { "exactly as large as the file may be", String::repeatedString ("x", fitting),       true },
        { "one byte more",                       String::repeatedString ("x", fitting + 1),   false },
        // Each letter outside ASCII takes six bytes or more in the file.
        { "pasted German text",                  String::repeatedString (String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e, sch\xc3\xb6ne Kl\xc3\xa4nge! "), 30000), false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (saveWith ("Dear all,"));
        const auto before = file.loadFileAsString();

        auto prefs = openPrefs();
        ASSERT_TRUE (prefs->takeProblems().isEmpty());
        prefs->setValue ("shareBody", c.body);
        EXPECT_EQ (prefs->save(), c.fits);

        if (c.fits)
        {
            EXPECT_EQ (file.getSize(), PreferencesFile::maxFileSize);
        }
        else
        {
            EXPECT_TRUE (file.loadFileAsString() == before);

            StringArray told;
            EXPECT_TRUE (pumpUntil ([&] { told.addArray (prefs->takeProblems()); return ! told.isEmpty(); }));
            EXPECT_TRUE (told[0].contains (file.getFullPathName()) && told[0].contains ("\"shareBody\"")) << told[0];
        }

        prefs.reset();

        // The next start reads every setting.
        auto again = openPrefs();
        EXPECT_TRUE (again->takeProblems().isEmpty());
        EXPECT_EQ (again->getValue ("KnobBehavior"), "Circular");
        EXPECT_TRUE (again->getValue ("shareBody") == (c.fits ? c.body : String ("Dear all,")));
    }
}

// A text of the share form too long to be saved is named as the form shows
// it, not by the key it is kept under.
TEST_F (PreferencesProblems, AShareTextTooLongToSaveIsNamedAsTheFormShowsIt)
{
    open();
    pumpFor (50);
    ASSERT_TRUE (dialogs.messages.empty());

    struct Case { const char* key; const char* shown; };
    const Case cases[] = {
        { "shareBody",    "The longest setting, \"Message:\" in the SHARE PRESETS form, holds 1048576 characters" },
        { "shareSubject", "The longest setting, \"Subject:\" in the SHARE PRESETS form, holds 1048576 characters" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        dialogs.messages.clear();
        processor->preferences->setValue (c.key, String::repeatedString ("x", (int) PreferencesFile::maxFileSize));
        processor->preferences->saveIfNeeded();

        ASSERT_TRUE (pumpUntil ([this] { return ! dialogs.messages.empty(); }));
        EXPECT_TRUE (dialogs.messages.front().contains (c.shown)) << dialogs.messages.front();
        EXPECT_FALSE (dialogs.messages.front().contains (c.key)) << dialogs.messages.front();

        // A text that fits ends the failure, so the next one is told again.
        processor->preferences->setValue (c.key, "Short");
        EXPECT_TRUE (processor->preferences->saveIfNeeded());
        pumpFor (50);
    }
}

// A preferences file kept elsewhere through a symbolic link (a settings
// folder another tool keeps in step) is written where the link leads; the
// link stays, and no temporary file is left in either folder.
TEST_F (PreferencesProblems, APreferencesFileThatIsALinkIsWrittenThroughIt)
{
    const auto file = prefsFile();
    const auto synced = file.getParentDirectory().getSiblingFile ("sync").getChildFile (file.getFileName());
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (synced.getParentDirectory().createDirectory());
    ASSERT_TRUE (synced.replaceWithText ("<PROPERTIES><VALUE name=\"KnobBehavior\" val=\"Circular\"/></PROPERTIES>"));
    ASSERT_EQ (::symlink (("../sync/" + file.getFileName()).toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);

    {
        auto prefs = DataPaths::openPreferences ("Dulox Editor", "Dulox");
        ASSERT_EQ (prefs->getValue ("KnobBehavior"), "Circular");
        prefs->setValue ("KnobBehavior", "Vertical");
        EXPECT_TRUE (prefs->save());
    }

    EXPECT_TRUE (file.isSymbolicLink());
    EXPECT_TRUE (synced.loadFileAsString().contains ("val=\"Vertical\"")) << synced.loadFileAsString();
    EXPECT_EQ (DataPaths::openPreferences ("Dulox Editor", "Dulox")->getValue ("KnobBehavior"), "Vertical");
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (File::findFiles, "*"), 1);
    EXPECT_EQ (synced.getParentDirectory().getNumberOfChildFiles (File::findFiles, "*"), 1);
}

// A linked preferences file whose file is damaged (a synced copy cut
// short): the damaged file is kept beside itself, the link stays, and the
// settings are saved where it leads.
TEST_F (PreferencesProblems, ALinkedPreferencesFileWhoseFileIsDamagedKeepsItsLink)
{
    const auto file = prefsFile();
    const auto synced = file.getParentDirectory().getSiblingFile ("sync").getChildFile ("editor.settings");
    const String damaged ("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"KnobBehavior\" val=\"Circ");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (synced.getParentDirectory().createDirectory());
    ASSERT_TRUE (synced.replaceWithData (damaged.toRawUTF8(), damaged.getNumBytesAsUTF8()));
    ASSERT_EQ (::symlink ("../sync/editor.settings", file.getFullPathName().toRawUTF8()), 0);

    {
        auto prefs = DataPaths::openPreferences ("Dulox Editor", "Dulox");
        const auto problems = prefs->takeProblems();
        ASSERT_EQ (problems.size(), 1);
        EXPECT_TRUE (problems[0].contains (synced.getSiblingFile ("editor (damaged).settings").getFullPathName())) << problems[0];
        prefs->setValue ("KnobBehavior", "Circular");
        EXPECT_TRUE (prefs->save());
    }

    EXPECT_TRUE (file.isSymbolicLink());
    EXPECT_EQ (file.getLinkedTarget(), synced);
    EXPECT_EQ (synced.getSiblingFile ("editor (damaged).settings").loadFileAsString(), damaged);
    EXPECT_TRUE (synced.loadFileAsString().contains ("val=\"Circular\"")) << synced.loadFileAsString();
    EXPECT_EQ (DataPaths::openPreferences ("Dulox Editor", "Dulox")->getValue ("KnobBehavior"), "Circular");
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (File::findFiles, "*"), 1);
}

// Values as earlier versions kept them: the framework's own writer stored a
// text that parsed as XML as an element, and its reader gave it back as one
// line. Each comes back exactly as that reader gave it.
TEST_F (PreferencesProblems, ValuesAnEarlierVersionKeptAsElementsComeBackAsTheFrameworkReadThem)
{
    const std::pair<const char*, String> stored[] = {
        { "shareBody",          "<p><b>x</b><i>y</i></p>" },
        { "shareSubject",       "<ul><li>Pad one</li><li>Pad two</li></ul>" },
        { "shareSenderEmail",   "<a href=\"https://example.org/presets/pads/the-long-way-round\" target=\"_blank\" rel=\"noopener\">pads</a>" },
        { "shareReceiverEmail", String::fromUTF8 ("<p>Hello <b>you</b> &amp; <i>me</i>, caf\xc3\xa9 \xe2\x82\xac<br/>bye</p>") },
        { "LibrarianBrowserFolder", "<d><d><d><s t=\"1&#10;2\" u=\"&lt;'&quot;&gt;\">deep\tand\nlong</s></d></d><e/></d>" },
        { "DefaultMidiInput",   "<p><b>x</b> after</p>" },
    };

    const auto file = prefsFile();
    auto options = DataPaths::getPreferencesOptions ("Dulox Editor", "Dulox");
    options.millisecondsBeforeSaving = -1;

    {
        juce::PropertiesFile earlier (file, options);

        for (auto& [key, value] : stored)
            earlier.setValue (key, value);

        ASSERT_TRUE (earlier.save());
    }

    ASSERT_TRUE (file.loadFileAsString().contains ("<VALUE name=\"shareBody\">")) << file.loadFileAsString();
    const juce::PropertiesFile frameworkReading (file, options);
    EXPECT_EQ (frameworkReading.getValue ("shareBody"), "<p><b>x</b><i>y</i></p>");

    const auto reading = DataPaths::openPreferences ("Dulox Editor", "Dulox");
    EXPECT_TRUE (reading->takeProblems().isEmpty());

    for (auto& [key, value] : stored)
        EXPECT_EQ (reading->getValue (key), frameworkReading.getValue (key)) << key;
}
