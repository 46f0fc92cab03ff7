/*
 * Tests what building a processor does to the user's home. On a first start it writes the data
 * folders, the category file, 50 factory presets and the default preferences. Keys and files
 * already present are kept, and the factory folder is refilled only when it holds no file at its
 * top level. Instance numbers are never reused. MIDI ports are chosen from saved names or by a
 * search whose rules depend on the host. Stale temporary files are removed. SetUp wipes the
 * configuration, so each test is a first start unless it writes files or preferences before
 * building a processor.
 */
#include <gtest/gtest.h>
#include "PluginProcessor.h"
#include "DataPaths.h"
#include "FakeMidiPorts.h"
#include "TestHome.h"
#include "BinaryData.h"

using namespace juce;

// The framework deletes DeletedAtShutdown objects itself when it shuts down, so a processor
// derived from it would have two owners.
static_assert (! std::is_base_of_v<DeletedAtShutdown, PluginAudioProcessor>,
               "the host owns the processor; the framework's shutdown must not delete it");

namespace
{
    struct ProcessorStartup : ::testing::Test
    {
        void SetUp() override    { TestHome::wipeConfig(); HostInfo::setOverride ({}, {}); }
        void TearDown() override { HostInfo::setOverride ({}, {}); }

        File dataFolder() const  { return DataPaths::getDataFolder ("Dulox"); }
        File factoryFolder() const { return DataPaths::getFactoryPresetsFolder (dataFolder()); }

        // Each call returns a new preferences object, so a test reads what is in the file at that
        // moment.
        std::unique_ptr<PreferencesFile> openPrefs() const { return DataPaths::openPreferences ("Dulox Editor", "Dulox"); }

        FakeMidiPorts ports;
    };
}

TEST_F (ProcessorStartup, FirstStartWritesTheDataFolderAndDefaults)
{
    {
        // The processor lives only in this block, so every file checked below was written by
        // building it or by destroying it.
        PluginAudioProcessor processor;
        EXPECT_EQ (processor.modelName, "Dulox");
        EXPECT_EQ (processor.getName(), "Dulox Editor");
        EXPECT_EQ (processor.dataFolder, dataFolder());
        EXPECT_EQ (processor.getNumParameters(), 46);
        EXPECT_EQ (processor.connectionMode, LinkMode::directAccess);
        // -1 means no slot is chosen.
        EXPECT_EQ (processor.currentSlot, -1);
        ASSERT_NE (processor.panelSound, nullptr);
        EXPECT_EQ (processor.getPresetSelectorFolder(), processor.hardwareBankFolder);
    }

    for (auto* sub : { "Hardware bank", "Presets Library", "Presets Library/User", "Presets Library/Factory Presets" })
        EXPECT_TRUE (dataFolder().getChildFile (sub).isDirectory()) << sub;

    MemoryBlock categories;
    ASSERT_TRUE (dataFolder().getChildFile ("PresetCategories.xml").loadFileAsData (categories));
    EXPECT_EQ (categories, MemoryBlock (BinaryData::PresetCategories_xml, (size_t) BinaryData::PresetCategories_xmlSize));

    const auto presets = factoryFolder().findChildFiles (File::findFiles, false, "*.syx");
    EXPECT_EQ (presets.size(), 50);
    // All 50 files have the same size, 381 bytes.
    for (auto& f : presets)
        EXPECT_EQ (f.getSize(), 381) << f.getFileName();

    EXPECT_FALSE (dataFolder().getChildFile ("Dulox MidiPortHandler(x64).exe").exists());

    auto prefs = openPrefs();
    ASSERT_TRUE (dataFolder().getChildFile ("Dulox Editor.prefs").existsAsFile());
    // Nothing is written to the maker folder's top level; the preferences file goes into the data
    // folder.
    EXPECT_EQ (DataPaths::getMakerFolder().findChildFiles (File::findFiles, false).size(), 0);

    // Sixteen keys with their first-start values. The folders are full paths built from this
    // home's data folder.
    const struct { const char* key; String value; } defaults[] = {
        { "KnobBehavior", "Vertical" },     { "MIDI_CH_IN", "" },            { "midi_channel_in", "" },
        { "TooltipsActive", "1" },          { "MidiPortWarnings", "1" },
        { "PresetSelectorFolder", dataFolder().getChildFile ("Hardware bank").getFullPathName() },
        { "CurrentWorkingDirectory", dataFolder().getFullPathName() },
        { "CurrentWorkingDirectoryBank", dataFolder().getFullPathName() },
        { "LibrarianBrowserFolder", factoryFolder().getFullPathName() },
        { "AutoSend", "1" },                { "pluginMIDIPort", "pipeConnection" },
        { "DelayFilterControlInSendAll", "0" }, { "PreferencesShouldFade", "1" },
        { "SearchSubfolders", "1" },        { "expandView", "1" },           { "RELEASE_MODE", "1" },
    };

    for (auto& d : defaults)
    {
        // Checked apart from the value, since an absent key and a key holding "" would both read
        // as "".
        EXPECT_TRUE (prefs->containsKey (d.key)) << d.key;
        EXPECT_EQ (prefs->getValue (d.key), d.value) << d.key;
    }

    // The empty channel value reads as 0 when taken as an integer.
    EXPECT_EQ (prefs->getIntValue ("MIDI_CH_IN"), 0);
    EXPECT_EQ (prefs->getAllProperties().getAllKeys()[0], "KnobBehavior");
    // The keys are kept in the order written: the first of the sixteen at index 0 and the last at
    // index 15.
    EXPECT_EQ (prefs->getAllProperties().getAllKeys()[15], "RELEASE_MODE");
}

TEST_F (ProcessorStartup, PresentKeysAndFilesAreKept)
{
    {
        auto prefs = openPrefs();
        // An empty value still counts as present, so start-up must not replace it with the
        // default.
        prefs->setValue ("KnobBehavior", "");
        prefs->setValue ("AutoSend", "0");
        prefs->setValue ("RELEASE_MODE", "0");
        ASSERT_TRUE (prefs->save());
    }

    const auto categories = DataPaths::getPresetCategoriesFile (dataFolder());
    dataFolder().createDirectory();
    // A category file that already exists is kept even when it is not XML.
    ASSERT_TRUE (categories.replaceWithText ("not xml at all"));

    PluginAudioProcessor processor;

    auto prefs = openPrefs();
    EXPECT_TRUE (prefs->containsKey ("KnobBehavior"));
    EXPECT_EQ (prefs->getValue ("KnobBehavior"), "");
    EXPECT_EQ (prefs->getValue ("AutoSend"), "0");
    EXPECT_EQ (prefs->getValue ("RELEASE_MODE"), "0");
    // Keys that were absent are still filled in beside the kept ones.
    EXPECT_EQ (prefs->getValue ("TooltipsActive"), "1");
    EXPECT_EQ (categories.loadFileAsString(), "not xml at all");
}

TEST_F (ProcessorStartup, FactoryPresetsComeBackWhenTheFolderHoldsNoFile)
{
    { PluginAudioProcessor first; }

    // Only sub-folders left, and one preset file replaced by the user's own.
    for (auto& f : factoryFolder().findChildFiles (File::findFiles, false))
        f.deleteFile();

    // A sub-folder is not a file, so the folder still counts as empty and is refilled.
    factoryFolder().getChildFile ("My Sub Folder").createDirectory();

    { PluginAudioProcessor second; }
    EXPECT_EQ (factoryFolder().findChildFiles (File::findFiles, false, "*.syx").size(), 50);

    // Files already there are not replaced when the archive is unpacked.
    const auto presets = factoryFolder().findChildFiles (File::findFiles, false, "*.syx");
    const auto kept = presets[0];
    const auto keptName = kept.getFileName();

    for (auto& f : presets)
        f.deleteFile();

    ASSERT_TRUE (factoryFolder().getChildFile ("Another").createDirectory());
    // The search for files is not recursive, so a file inside a sub-folder does not stop a refill.
    factoryFolder().getChildFile ("Another").getChildFile ("x.syx").replaceWithText ("x");
    { PluginAudioProcessor third; }
    // The third processor recreated the file deleted above.
    ASSERT_TRUE (kept.existsAsFile());
    // Marked so that a later refill would be seen as lost content.
    ASSERT_TRUE (kept.replaceWithText ("mine"));

    // A folder holding at least one file is left alone.
    for (auto& f : factoryFolder().findChildFiles (File::findFiles, false))
        if (f != kept)
            f.deleteFile();

    { PluginAudioProcessor fourth; }
    // One top-level file is enough to leave the folder alone: no preset is added and the marked
    // file keeps its content.
    EXPECT_EQ (factoryFolder().findChildFiles (File::findFiles, false).size(), 1);
    EXPECT_EQ (kept.loadFileAsString(), "mine");
    EXPECT_EQ (keptName, kept.getFileName());
}

TEST_F (ProcessorStartup, FactoryPresetsDoNotReplaceExistingFiles)
{
    { PluginAudioProcessor first; }
    const auto presets = factoryFolder().findChildFiles (File::findFiles, false, "*.syx");
    ASSERT_FALSE (presets.isEmpty());

    // Empty the folder but for sub-folders, and leave a same-named file in a
    // sub-folder: the archive fills the folder again.
    for (auto& f : presets)
        f.deleteFile();

    const auto sub = factoryFolder().getChildFile ("Keep");
    sub.createDirectory();
    // A file with the name of a factory preset, one level down, is not overwritten when the folder
    // is refilled.
    sub.getChildFile (presets[0].getFileName()).replaceWithText ("user file");

    { PluginAudioProcessor second; }
    EXPECT_EQ (factoryFolder().findChildFiles (File::findFiles, false, "*.syx").size(), 50);
    EXPECT_EQ (sub.getChildFile (presets[0].getFileName()).loadFileAsString(), "user file");
}

TEST_F (ProcessorStartup, InstanceNumbersAreNeverReused)
{
    // Read first, since the count of live instances is shared by the whole process.
    const int liveBefore = OrvoPluginAudioProcessor::getNumLiveInstances();
    auto a = std::make_unique<PluginAudioProcessor>();
    auto b = std::make_unique<PluginAudioProcessor>();
    EXPECT_EQ (b->instanceId, a->instanceId + 1);
    EXPECT_EQ (OrvoPluginAudioProcessor::getNumLiveInstances(), liveBefore + 2);

    const int bId = b->instanceId;
    a.reset();

    auto c = std::make_unique<PluginAudioProcessor>();
    // The number freed by a is not handed out again: c comes after the highest number given so
    // far.
    EXPECT_EQ (c->instanceId, bId + 1);

    OrvoPluginAudioProcessor::setActiveInstanceId (c->instanceId);
    c.reset();
    b.reset();
    EXPECT_EQ (OrvoPluginAudioProcessor::getNumLiveInstances(), liveBefore);
    // Destroying the active instance resets the active id to -1.
    EXPECT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), -1);
}

// The saved ports are opened; a name that is not saved is looked for as at
// a first start (the last port that carries the instrument's name), so a
// user whose preferences hold one name alone still reaches the instrument.
// The preferences end up holding both names or, where nothing was found,
// what they held.
TEST_F (ProcessorStartup, ChoosesPortsAtStartUp)
{
    using Host = HostInfo::Host;
    // The last input differs from the instrument's name only in case and is not matched. The
    // search therefore picks "In B" as the last match.
    const StringArray inputs { "Other In", "Orvo Dulox In A", "Orvo Dulox In B", "orvo dulox lower" };
    const StringArray outputs { "Orvo Dulox Out A", "Orvo Dulox Out B", "Other Out" };

    const struct
    {
        const char* label;
        StringArray inputs, outputs;
        String savedIn, savedOut;
        Host host;
        StringArray expectIn, expectOut;
        // What the preferences hold after start-up.
        String keptIn, keptOut;   // in the preferences afterwards
    }
    cases[] = {
        { "first start opens the last matching ports", inputs, outputs, {}, {}, Host::other,
          { "Orvo Dulox In B" }, { "Orvo Dulox Out B" }, "Orvo Dulox In B", "Orvo Dulox Out B" },
        { "no output match: nothing opens", inputs, { "Other Out" }, {}, {}, Host::other, {}, {}, {}, {} },
        { "saved input only: the output is found", inputs, outputs, "Other In", {}, Host::other,
          { "Other In" }, { "Orvo Dulox Out B" }, "Other In", "Orvo Dulox Out B" },
        { "saved output only: the input is found", inputs, outputs, {}, "Other Out", Host::other,
          { "Orvo Dulox In B" }, { "Other Out" }, "Orvo Dulox In B", "Other Out" },
        { "saved input only, no output match: the input alone", inputs, { "Other Out" }, "Other In", {}, Host::other,
          { "Other In" }, {}, "Other In", {} },
        { "saved ports are opened", inputs, outputs, "Orvo Dulox In A", "Other Out", Host::other,
          { "Orvo Dulox In A" }, { "Other Out" }, "Orvo Dulox In A", "Other Out" },
        { "saved port gone: stays closed", inputs, outputs, "Gone", "Other Out", Host::other, {}, { "Other Out" },
          "Gone", "Other Out" },
        { "Pro Tools opens no input", inputs, outputs, "Other In", "Other Out", Host::proTools, {}, { "Other Out" },
          "Other In", "Other Out" },
        { "Pro Tools search opens the output", inputs, outputs, {}, {}, Host::proTools, {}, { "Orvo Dulox Out B" },
          {}, "Orvo Dulox Out B" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        TestHome::wipeConfig();
        // Declared before the processor, so the fake outlives it and the ports are closed while
        // its state still exists.
        FakeMidiPorts fake;
        fake.setPorts (c.inputs, c.outputs);
        HostInfo::setOverride (c.host);

        {
            auto prefs = openPrefs();
            // An empty value means nothing is saved for that direction.
            prefs->setValue ("DefaultMidiInput", c.savedIn);
            prefs->setValue ("DefaultMidiOutput", c.savedOut);
            prefs->save();
        }

        PluginAudioProcessor processor;
        EXPECT_EQ (fake.state->openedInputs, c.expectIn);
        EXPECT_EQ (fake.state->openedOutputs, c.expectOut);
        // The processor's own view of its ports must agree with what the fake recorded as opened.
        EXPECT_EQ (processor.isMidiInputOpen(), ! c.expectIn.isEmpty());
        EXPECT_EQ (processor.isMidiOutputOpen(), ! c.expectOut.isEmpty());
        EXPECT_EQ (openPrefs()->getValue ("DefaultMidiInput"), c.keptIn);
        EXPECT_EQ (openPrefs()->getValue ("DefaultMidiOutput"), c.keptOut);
    }
}

TEST_F (ProcessorStartup, DuplicateNamesOpenTheRightDevice)
{
    ports.setPorts ({ "Orvo Dulox", "Orvo Dulox" }, { "Orvo Dulox", "Orvo Dulox" });
    PluginAudioProcessor processor;
    // The second port of a repeated name gets " 2" added. The search takes the last match, so
    // device index 1 is opened both ways.
    EXPECT_EQ (processor.midiInputNames, StringArray ({ "Orvo Dulox", "Orvo Dulox 2" }));
    EXPECT_EQ (processor.currentMidiInputName, "Orvo Dulox 2");
    EXPECT_EQ (processor.currentMidiOutputName, "Orvo Dulox 2");
    EXPECT_EQ (ports.state->openedInputIndexes, Array<int> ({ 1 }));
    EXPECT_EQ (ports.state->openedOutputIndexes, Array<int> ({ 1 }));
}

TEST_F (ProcessorStartup, PluginScannerLeavesThePortsAlone)
{
    ports.setPorts ({ "Orvo Dulox In" }, { "Orvo Dulox Out" });
    // With this host path, the processor neither lists nor opens any port.
    HostInfo::setOverride (HostInfo::Host::other, String ("C:/Program Files/Host/vst2xscanner.exe"));

    PluginAudioProcessor processor;
    EXPECT_TRUE (processor.midiInputNames.isEmpty());
    EXPECT_TRUE (processor.midiOutputNames.isEmpty());
    EXPECT_TRUE (ports.state->openedInputs.isEmpty());
    EXPECT_TRUE (ports.state->openedOutputs.isEmpty());
}

TEST_F (ProcessorStartup, ClosingReleasesThePorts)
{
    ports.setPorts ({ "Orvo Dulox In" }, { "Orvo Dulox Out" });

    {
        PluginAudioProcessor processor;
        // One port of each kind is held while the processor lives, and both are released when it
        // is destroyed.
        EXPECT_EQ (ports.state->liveInputs, 1);
        EXPECT_EQ (ports.state->liveOutputs, 1);
    }

    EXPECT_EQ (ports.state->liveInputs, 0);
    EXPECT_EQ (ports.state->liveOutputs, 0);
}

// Saves cut short by a kill leave their temporary files in the data folder
// and the bank folder. A start removes those that are the editor's own and
// older than a minute; a fresh one (a save of another instance under way)
// and every file of the user's stay. A name a preset can have is never taken
// for a temporary file's, not even the one earlier versions wrote slot files
// through ("<slot>_temp<hex>.syx"): a user may have named a preset so.
TEST_F (ProcessorStartup, RemovesItsOwnStaleTemporaryFiles)
{
    // Created first, because some temporary files are written into it.
    const auto bank = DataPaths::getHardwareBankFolder (dataFolder());
    ASSERT_TRUE (bank.createDirectory());

    struct Case { const char* name; bool inBank; bool old; bool removed; };

    // Each removable name is paired with near misses that must stay. These differ in their tail
    // after "temp", add a suffix, change the prefix or extension case, or come without the leading
    // dot. Each "fresh" case is a removable name that stays because it is new.
    const Case cases[] =
    {
        // What the framework's preferences file leaves: <name>_temp<hex>.prefs.
        { "Dulox Editor Standalone_temp10839c04.prefs", false, true,  true },
        { "Dulox Editor_temp5.prefs",                   false, true,  true },
        { "Dulox Editor_tempe8a70352_2.prefs",          false, true,  true },
        { "Dulox Editor Standalone_temp10839c05.prefs", false, false, false },   // fresh
        // What earlier versions' framework writes of the category file left.
        { ".PresetCategories_temp3fa9c0d2.xml",         false, true,  true },
        // What a safe write leaves: .<name>.<hex>.tmp.
        { ".PresetCategories.xml.3fa9c0d21e4b5a67.tmp", false, true,  true },
        { ".122.syx.e8a70353cfbbce7a.tmp",              true,  true,  true },
        { ".007.syx.e8a70353cfbbce7b.tmp",              true,  false, false },   // fresh
        // The marks file's own temporary file.
        { ".unsent-slots.xml.tmp-1b2c3d4e5f60718",      true,  true,  true },
        // The user's files, however alike.
        { "Dulox Editor_template.prefs",                false, true,  false },
        { "Dulox Editor_temp1234.prefs.bak",            false, true,  false },
        { "Notes_temp1234.prefs",                       false, true,  false },
        { "PresetCategories.xml.3fa9.tmp",              false, true,  false },
        { "122_tempe8a70353.syx",                       true,  true,  false },
        { ".122_tempe8a70353.syx",                      true,  true,  false },
        { ".006_tempcfbbce7a.SYX",                      true,  true,  false },
        { ".122_tempe8a70353.syx.keep",                 true,  true,  false },
        { ".200_tempe8a70353.syx",                      true,  true,  false },
        { ".My Pad_tempe8a70353.syx",                   true,  true,  false },
        { ".122_tempxyz.syx",                           true,  true,  false },
    };

    const auto fileOf = [&] (const Case& c) { return (c.inBank ? bank : dataFolder()).getChildFile (c.name); };

    for (auto& c : cases)
    {
        ASSERT_TRUE (fileOf (c).replaceWithText ("left by a save")) << c.name;

        // Two minutes old is past the one-minute limit; fresh files keep the current time.
        if (c.old)
            ASSERT_TRUE (fileOf (c).setLastModificationTime (Time::getCurrentTime() - RelativeTime::minutes (2))) << c.name;
    }

    // Building the processor runs the clean-up of both folders.
    PluginAudioProcessor processor;

    for (auto& c : cases)
        EXPECT_EQ (fileOf (c).existsAsFile(), ! c.removed) << c.name;
}
