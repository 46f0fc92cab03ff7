/*
 * Tests the updater window: where its definitions come from, starts that must end the program, its
 * layout and lists, and archive checking on a thread of its own. It also tests closing during that
 * check, state-driven enabling and texts, pictures of each screen, refused archives, and quitting
 * at each step of an update. Each test gets the clock at a hundredth of its speed and a fresh
 * Desktop and Resources tree. Dialogs answer at once, so each flow goes on without a person. A log
 * for "Dulox" is opened in SetUp and released in TearDown, so logText reads everything the test's
 * windows wrote.
 */
#include "MainComponent.h"
#include "SimulatedDuloxFirmware.h"
#include "UpdaterFixtures.h"
#include "TestHome.h"
#include "UpdaterLog.h"

using namespace juce;
using namespace UpdaterTest;
using State = FirmwareUpdater::StatesMachine::State;

namespace
{
    // Answers every dialog synchronously and counts it, so a test can check which ones appeared
    // and how often.
    struct RecordingDialogs final : UpdaterDialogs
    {
        void showBadDefinitions (const String& message, std::function<void()> afterwards) override
        {
            badDefinitions.add (message);
            // Called at once, so the window carries on inside this call, as if the user had closed
            // the dialog.
            afterwards();
        }

        void showNoFirmware (const String& refusals, std::function<void()> afterwards) override
        {
            ++noFirmware;
            noFirmwareRefusals = refusals;
            afterwards();
        }

        void confirmQuitDuringUpdate (std::function<void (bool)> answered) override
        {
            ++quitQuestions;
            // Always confirms, so a quit during an update goes ahead and is logged as confirmed.
            answered (true);
        }

        // Only counts; the process keeps running, so several windows can ask to quit within one
        // test.
        void requestQuit() override { ++quits; }

        StringArray badDefinitions;
        String noFirmwareRefusals;
        int noFirmware = 0, quits = 0, quitQuestions = 0;
    };

    struct Window : ::testing::Test
    {
        // First member, so the scale is in place before anything else in the fixture exists and is
        // reset only after it all has gone.
        const ScaledClock clock { 0.01 };
        File root = TestHome::getHome().getChildFile ("UpdaterWindow");
        MainComponent::Places places { root.getChildFile ("Desktop"), root.getChildFile ("Resources") };
        RecordingDialogs dialogs;

        void SetUp() override
        {
            // Earlier runs may have left archives or definition files; every test starts from an
            // empty tree.
            root.deleteRecursively();
            places.desktop.createDirectory();
            places.resources.getChildFile ("dist").createDirectory();
            UpdaterLog::create ("Dulox");
        }

        void TearDown() override
        {
            // The log is released before the folder tree is removed.
            UpdaterLog::release();
            root.deleteRecursively();
        }

        // A window once it has checked the archives.
        std::unique_ptr<MainComponent> open()
        {
            auto w = std::make_unique<MainComponent> ("Dulox", dialogs, places);
            // EXPECT rather than ASSERT: the window is returned even when the check overran 60 s,
            // so the test's own checks still report.
            EXPECT_TRUE (pumpUntil ([&] { return ! w->isCheckingArchives(); }, 60000));
            return w;
        }

        String logText() const { return UpdaterLog::fileFor ("Dulox").loadFileAsString(); }

        static ComboBox& box (MainComponent& w, const String& name)
        {
            for (auto* c : w.getChildren())
                if (c->getName() == name)
                    if (auto* b = dynamic_cast<ComboBox*> (c))
                        return *b;

            // A missing box ends the test with an exception rather than handing back a null
            // reference.
            throw std::runtime_error ("no box");
        }

        static Component* child (MainComponent& w, const String& name)
        {
            for (auto* c : w.getChildren())
                if (c->getName() == name)
                    return c;

            return nullptr;
        }

        static String labelText (MainComponent& w, const String& name)
        {
            auto* l = dynamic_cast<Label*> (child (w, name));
            // "(none)" tells a missing or non-label component apart from a label whose text is
            // empty.
            return l != nullptr ? l->getText() : "(none)";
        }
    };

    // A single state, so a window using it shows 1 state where the built-in definitions show 13;
    // this tells which file was read.
    const String minimal = R"(<FirmwareUpdaters><FirmwareUpdater deviceName="Dulox" communicationMode="MIDI" MIDIDeviceID="0018"
        fileNamePattern="f" initialState="Only" timeout="45" timeoutState="Only"><State name="Only" pollingMode="none"/>
        </FirmwareUpdater></FirmwareUpdaters>)";
}

TEST_F (Window, DefinitionsComeFromTheDesktopThenTheResourcesThenTheProgram)
{
    writeFirmwareArchive (places.desktop, "1.0.0", makeImage (100));

    {
        auto w = open();
        EXPECT_TRUE (logText().contains ("Using inbuilt state machine definitions"));
        // No definitions file exists yet, so the built-in set is used, with its 13 states.
        EXPECT_EQ (w->getUpdater()->getStatesMachine()->_states.size(), 13u);
    }

    // Both places now hold a file; the Desktop one wins, as the single state of minimal shows.
    places.resources.getChildFile ("StateMachines.xml").replaceWithText (builtInDefinitions());
    places.desktop.getChildFile ("StateMachines.xml").replaceWithText (minimal);

    {
        auto w = open();
        EXPECT_TRUE (logText().contains ("Using state machine definition in " + places.desktop.getChildFile ("StateMachines.xml").getFullPathName()));
        EXPECT_EQ (w->getUpdater()->getStatesMachine()->_states.size(), 1u);
    }

    // With the Desktop file gone, the Resources copy is next in line.
    places.desktop.getChildFile ("StateMachines.xml").deleteFile();

    {
        auto w = open();
        EXPECT_TRUE (logText().contains ("Using state machine definition in " + places.resources.getChildFile ("StateMachines.xml").getFullPathName()));
    }

    // None of the three sources is fatal, so no window asked to quit.
    EXPECT_EQ (dialogs.quits, 0);
}

TEST_F (Window, FatalStartsNeverStartTheRunner)
{
    // A Desktop file that does not parse: the resources' good file is not tried.
    places.resources.getChildFile ("StateMachines.xml").replaceWithText (builtInDefinitions());
    // Parses as XML but has the wrong root, so the error comes from checking the definitions, not
    // from reading the file.
    places.desktop.getChildFile ("StateMachines.xml").replaceWithText ("<FirmwareUpdater/>");
    writeFirmwareArchive (places.desktop, "1.0.0", makeImage (100));

    {
        auto w = open();
        EXPECT_EQ (dialogs.badDefinitions, StringArray ({ "<FirmwareUpdaters> must be the root element.\n\nThe app will quit." }));
        EXPECT_EQ (dialogs.quits, 1);
        // With bad definitions no updater is made at all, and the window takes its 408-pixel error
        // layout instead of the usual 320.
        EXPECT_EQ (w->getUpdater(), nullptr);
        EXPECT_EQ (w->getHeight(), 408);
    }

    // No element for the device.
    places.desktop.getChildFile ("StateMachines.xml").replaceWithText ("<FirmwareUpdaters/>");

    {
        // Quits is now 2: one per fatal start.
        auto w = open();
        EXPECT_EQ (dialogs.badDefinitions.size(), 2);
        EXPECT_EQ (w->getUpdater(), nullptr);
    }

    // No firmware anywhere.
    places.desktop.deleteRecursively();
    places.desktop.createDirectory();

    {
        // Definitions come from the Resources file again, but no archive exists in either folder.
        // The updater is built but its runner never starts, and the third quit is requested.
        auto w = open();
        EXPECT_EQ (dialogs.noFirmware, 1);
        EXPECT_EQ (dialogs.quits, 3);
        ASSERT_NE (w->getUpdater(), nullptr);
        EXPECT_FALSE (w->getUpdater()->isThreadRunning());
        EXPECT_EQ (labelText (*w, "AvailableVersion"), "");
        EXPECT_EQ (box (*w, "Firmware versions").getNumItems(), 0);
    }
}

TEST_F (Window, LayoutAndLists)
{
    SimulatedDuloxFirmware dulox ({ "Midi Through Port-0" });
    // Absent, so the input list holds only the Through port, and no instrument traffic changes the
    // state during the checks.
    dulox.setMode (SimulatedDuloxFirmware::Mode::absent);
    // Archives from both the Desktop and Resources' dist folder go into one version list.
    writeFirmwareArchive (places.resources.getChildFile ("dist"), "1.2.3", makeImage (100));
    writeFirmwareArchive (places.desktop, "1.2.4", makeImage (100));
    writeFirmwareArchive (places.desktop, "1.2.3p1", makeImage (100));

    auto w = open();
    EXPECT_EQ (w->getWidth(), 640);
    EXPECT_EQ (w->getHeight(), 320);
    EXPECT_EQ (w->getNumChildComponents(), 16);
    EXPECT_EQ (labelText (*w, "device"), "DULOX");
    EXPECT_EQ (labelText (*w, "AvailableVersion"), "1.2.4");
    EXPECT_EQ (labelText (*w, "Installing"), "Installing 0%");
    EXPECT_TRUE (w->getUpdater()->isThreadRunning());
    // 1.2.4 heads the list and is selected at start.
    EXPECT_EQ (w->getUpdater()->getSelectedFirmwareVersion(), "1.2.4");

    auto& versions = box (*w, "Firmware versions");
    ASSERT_EQ (versions.getNumItems(), 3);
    EXPECT_EQ (versions.getItemText (0), "1.2.4");
    // Item ids count from 1 in list order, so position 2 carries id 3.
    EXPECT_EQ (versions.getItemId (0), 1);
    EXPECT_EQ (versions.getItemText (2), "1.2.3p1");
    EXPECT_EQ (versions.getItemId (2), 3);
    EXPECT_EQ (versions.getText(), "1.2.4");

    auto& inputs = box (*w, "MIDI Inputs");
    EXPECT_EQ (inputs.getNumItems(), 2);     // "Auto" and the one port present
    // "Auto" carries id -1 so it never clashes with a port's id, which starts at 1.
    EXPECT_EQ (inputs.getItemId (0), -1);
    EXPECT_EQ (inputs.getItemId (1), 1);
    EXPECT_EQ (inputs.getText(), "Auto");

    // The selection rows lie below the window; five components carry an id.
    EXPECT_GE (inputs.getY(), w->getHeight());
    StringArray ids;

    for (auto* c : w->getChildren())
        if (c->getComponentID().isNotEmpty())
            ids.add (c->getComponentID());

    // Exactly these five, in this order: the names the definitions' instructions address.
    EXPECT_EQ (ids, StringArray ({ "InstructionsField", "InstalledVersion", "AvailableVersion", "Installing", "InstallCancel" }));
    EXPECT_EQ (w->getComboBoxFont (inputs).getHeight(), 15.0f);
}

// The window shows at once and says what it is doing; the archives are
// checked on a thread of their own and the runner starts once they are in.
TEST_F (Window, ArchivesAreCheckedWhileTheWindowShows)
{
    writeFirmwareArchive (places.desktop, "1.2.4", makeImage (100));
    // Built without open(), so the state before the message loop has run can be checked.
    auto w = std::make_unique<MainComponent> ("Dulox", dialogs, places);

    // Nothing of the check reaches the window before the message loop runs.
    EXPECT_EQ (labelText (*w, "InstructionsField"), "Checking the firmware archives...");
    // The check's result is delivered through the message loop, so until it runs the updater knows
    // no firmware and its runner has not started.
    EXPECT_TRUE (w->getUpdater()->getAvailableFirmwares().isEmpty());
    EXPECT_FALSE (w->getUpdater()->isThreadRunning());
    EXPECT_EQ (w->getHeight(), 320);

    ASSERT_TRUE (pumpUntil ([&] { return ! w->isCheckingArchives(); }, 60000));
    EXPECT_TRUE (w->getUpdater()->isThreadRunning());
    EXPECT_EQ (labelText (*w, "AvailableVersion"), "1.2.4");
    EXPECT_EQ (box (*w, "Firmware versions").getText(), "1.2.4");
    EXPECT_EQ (w->getUpdater()->getSelectedFirmwareVersion(), "1.2.4");
    EXPECT_EQ (dialogs.quits, 0);
}

// Closing the window while the archives are checked, or once the result is
// on its way to the window, touches nothing of the window.
TEST_F (Window, ClosingWhileTheArchivesAreChecked)
{
    // Eight archives of 1 MiB each make the check last long enough to close the window in the
    // middle of it.
    for (int i = 0; i < 8; ++i)
        writeFirmwareArchive (places.desktop, "1.0." + String (i), makeImage (1 << 20));

    // Closed during the check.
    std::make_unique<MainComponent> ("Dulox", dialogs, places).reset();
    // Pumping for 300 ms delivers anything the check posts after the window has gone.
    pumpUntil ([] { return false; }, 300);

    // Closed after the check ended, before its result arrived.
    auto w = std::make_unique<MainComponent> ("Dulox", dialogs, places);
    // This wait sleeps without pumping. The check's result is posted but cannot be delivered until
    // the window below is gone.
    const auto end = Time::getMillisecondCounter() + 60000;

    while (! logText().contains ("Firmware archives checked: 8 usable, 0 refused") && Time::getMillisecondCounter() < end)
        Thread::sleep (10);

    EXPECT_TRUE (logText().contains ("Firmware archives checked: 8 usable, 0 refused"));
    w.reset();
    // Delivering the result now must not reach the destroyed window; a dialog or a quit request
    // here would show it did.
    pumpUntil ([] { return false; }, 300);

    EXPECT_EQ (dialogs.noFirmware, 0);
    EXPECT_EQ (dialogs.quits, 0);
}

TEST_F (Window, StatesTextsButtonAndProgress)
{
    writeFirmwareArchive (places.desktop, "1.0.0", makeImage (100));
    auto w = open();
    // Stopped so the runner's own reports cannot change what the calls below set.
    w->getUpdater()->stopThread (2000);

    // Which states leave the selection boxes enabled. The match is case-sensitive, so "idle, no
    // device" in lower case disables them.
    const std::pair<const char*, bool> enabling[] {
        { "Idle, no device", true }, { "Idle, device detected", true }, { "Idle, bootloader detected", true },
        { "Download complete", true }, { "Error, no device", true }, { "Error, device detected", true },
        { "Error, bootloader detected", true }, { "Firmware erase", false }, { "Waiting", false },
        { "Firmware download", false }, { "Update cancelled", false }, { "idle, no device", false },
    };

    for (auto [state, enabled] : enabling)
    {
        w->stateChanged ("before", state);
        EXPECT_EQ (w->areComboBoxesEnabled(), enabled) << state;
        EXPECT_EQ (box (*w, "MIDI Outputs").isEnabled(), enabled) << state;
    }

    // Each change is logged with its new and old state in this form.
    EXPECT_TRUE (logText().contains ("State 'Waiting' (from State 'before')"));

    w->updateTextField ("InstructionsField", "hello", false);
    EXPECT_EQ (labelText (*w, "InstructionsField"), "hello");
    EXPECT_FALSE (child (*w, "InstructionsField")->isVisible());

    // The device label and the Install/Cancel button keep their content when named in
    // updateTextField; updateButton on a label changes nothing either.
    w->updateTextField ("device", "changed", true);
    w->updateTextField ("InstallCancel", "changed", true);
    w->updateButton ("InstalledVersion", "changed", true);
    EXPECT_EQ (labelText (*w, "device"), "DULOX");
    EXPECT_EQ (dynamic_cast<TextButton*> (child (*w, "InstallCancel"))->getButtonText(), "Cancel");

    w->updateButton ("InstallCancel", "Install", true);
    EXPECT_EQ (dynamic_cast<TextButton*> (child (*w, "InstallCancel"))->getButtonText(), "Install");
    EXPECT_TRUE (child (*w, "InstallCancel")->isEnabled());

    // The expected values match rounding half to even: 12.5 gives 12, 37.5 gives 38. 99.4 gives
    // 99, so 100% shows only once everything is sent.
    const std::pair<double, const char*> progress[] {
        { 0.0, "Installing 0%" }, { 1.0, "Installing 100%" }, { 0.5, "Installing 50%" },
        { 0.125, "Installing 12%" }, { 0.375, "Installing 38%" }, { 0.994, "Installing 99%" },
    };

    for (auto [p, text] : progress)
    {
        w->downloadingProgress (p);
        EXPECT_EQ (labelText (*w, "Installing"), text) << p;
    }
}

TEST_F (Window, InstallClickGoesToTheStateTheDefinitionsName)
{
    SimulatedDuloxFirmware dulox;
    // Already in bootloader mode, so the runner reaches a state with Install enabled without an
    // erase by hand.
    dulox.setMode (SimulatedDuloxFirmware::Mode::bootloader);
    writeFirmwareArchive (places.desktop, "1.0.0", makeImage (100));

    auto w = open();
    auto* button = dynamic_cast<TextButton*> (child (*w, "InstallCancel"));
    ASSERT_TRUE (pumpUntil ([&] { return button->getButtonText() == "Install" && button->isEnabled(); }));

    button->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return w->getUpdater()->getCurrentStateName() == "Firmware erase"; }));
    // The click starts the erase, and from then on the port boxes are locked.
    EXPECT_FALSE (w->areComboBoxesEnabled());
}

//==============================================================================
// Pictures of the window in its main states, for a person to look at.
namespace
{
    // Plays a state's instructions on the window as the runner would, but with the runner stopped.
    // Text fields get ?(version) replaced, and a button is enabled when its state reads "enabled".
    // A check instruction runs its nested list only when its value equals updateSucceeded.
    void apply (MainComponent& w, const FirmwareUpdater& updater, const String& stateName, const String& version, bool updateSucceeded)
    {
        // A std::function captured by reference so the lambda can call itself for nested check
        // instructions.
        std::function<void (const FirmwareUpdater::Instructions&)> run = [&] (const FirmwareUpdater::Instructions& list)
        {
            for (auto& i : list)
            {
                if (auto* t = dynamic_cast<const State::TextFieldInstruction*> (i.get()))
                    w.updateTextField (t->_name, t->_text.replace ("?(version)", version), t->_visible);
                else if (auto* b = dynamic_cast<const State::ButtonInstruction*> (i.get()))
                    w.updateButton (b->_name, b->_text, b->_state == "enabled");
                else if (auto* c = dynamic_cast<const State::CheckInstruction*> (i.get()))
                    if (c->_value == updateSucceeded)
                        run (c->_instructions);
            }
        };

        w.stateChanged ("picture", stateName);
        run (updater.getStatesMachine()->findState (stateName)->_instructions);
    }

    void writePicture (Component& c, const String& name)
    {
        // A folder set when the tests are built, so the pictures outlast the test's own folder
        // tree.
        auto dir = File (DULOX_PICTURES_DIR);
        dir.createDirectory();
        auto image = c.createComponentSnapshot (c.getLocalBounds());
        auto file = dir.getChildFile (name);
        // FileOutputStream appends, so the old picture is deleted first.
        file.deleteFile();
        FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        PNGImageFormat().writeImageToStream (image, out);
    }

    // Share of the area's pixels that differ from the window's background.
    double inkIn (const Image& image, Rectangle<int> area)
    {
        // Counts pixels darker than half brightness. For the title's 199 by 24 area, 4776 pixels,
        // a share above 0.05 needs at least 239 of them.
        int ink = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() < 0.5f)
                    ++ink;

        return ink / (double) area.getWidth() / area.getHeight();
    }
}

TEST_F (Window, Pictures)
{
    writeFirmwareArchive (places.desktop, "2.7.0", makeImage (100));
    auto w = open();
    // Stopped so only the states applied below reach the window.
    w->getUpdater()->stopThread (2000);
    const auto& updater = *w->getUpdater();

    apply (*w, updater, "Idle, no device", "", false);
    w->updateTextField ("InstalledVersion", "No device", true);
    writePicture (*w, "updater-idle.png");

    const auto idle = w->createComponentSnapshot (w->getLocalBounds());
    EXPECT_GT (inkIn (idle, { 424, 21, 199, 24 }), 0.05);     // the title
    EXPECT_GT (inkIn (idle, { 290, 76, 320, 40 }), 0.03);     // the instructions
    EXPECT_GT (inkIn (idle, { 24, 11, 131, 38 }), 0.05);      // the logo

    apply (*w, updater, "Firmware download", "", false);
    w->updateTextField ("InstalledVersion", "Unknown", true);
    w->downloadingProgress (0.42);
    // Pumped for 300 ms because the bar follows on its timer; the picture is taken afterwards.
    pumpUntil ([] { return false; }, 300);          // the bar follows on its timer
    writePicture (*w, "updater-updating.png");

    // The last packet sent.
    w->downloadingProgress (1.0);
    pumpUntil ([] { return false; }, 300);
    writePicture (*w, "updater-sent.png");
    EXPECT_EQ (labelText (*w, "Installing"), "Installing 100%");

    apply (*w, updater, "Download complete", "2.7.0", true);
    w->downloadingProgress (0.0);
    writePicture (*w, "updater-done.png");

    apply (*w, updater, "Error, device detected", "2.6.7", false);
    writePicture (*w, "updater-error.png");

    // A refused archive and nothing else: the window names it and why.
    w.reset();
    places.desktop.deleteRecursively();
    places.desktop.createDirectory();
    const auto image = makeImage (100);
    writeZip (places.desktop.getChildFile ("dulox-fw-2.7.0.ofw"),
              { { "dulox-fw-2.7.0.syx", image }, { "dulox-fw-2.7.0.sha", text (sha256Hex (makeImage (50)) + "  dulox-fw-2.7.0.syx\n") } });
    auto refused = open();
    writePicture (*refused, "updater-refused.png");
    EXPECT_TRUE (labelText (*refused, "InstructionsField").contains ("dulox-fw-2.7.0.ofw: wrong digest"));
    EXPECT_GT (inkIn (refused->createComponentSnapshot (refused->getLocalBounds()), { 290, 76, 320, 60 }), 0.03);
}

//==============================================================================
namespace
{
    // A zip whose first entry declares a size it does not hold.
    void declareSizeOfFirstEntry (const File& zip, uint32 declared)
    {
        MemoryBlock data;
        ASSERT_TRUE (zip.loadFileAsData (data));
        auto* b = static_cast<uint8*> (data.getData());

        // Finds the first place the little-endian signature occurs and overwrites 4 bytes at
        // offset past it with the declared size. Only the first match is patched, so only the
        // first entry changes. FAIL() here ends only the lambda.
        auto patchAfter = [&] (uint32 signature, int offset)
        {
            for (size_t i = 0; i + 4 <= data.getSize(); ++i)
            {
                if (ByteOrder::littleEndianInt (b + i) == signature)
                {
                    const auto le = ByteOrder::swapIfBigEndian (declared);
                    memcpy (b + i + (size_t) offset, &le, 4);
                    return;
                }
            }

            FAIL() << "no header";
        };

        // At 22 after the local header's signature and at 24 after the central directory's, the
        // zip format holds the entry's uncompressed size; both are patched so the two records
        // agree.
        patchAfter (0x04034b50, 22);     // the entry's own header
        patchAfter (0x02014b50, 24);     // the archive's list of entries
        ASSERT_TRUE (zip.replaceWithData (data.getData(), data.getSize()));
    }

    void writeStoredZip (const File& file, const std::vector<std::pair<String, MemoryBlock>>& entries)
    {
        ZipFile::Builder builder;

        for (auto& [name, data] : entries)
            builder.addEntry (new MemoryInputStream (data.getData(), data.getSize(), true), 0, name, Time::getCurrentTime());

        file.deleteFile();
        FileOutputStream out (file);
        builder.writeToStream (out, nullptr);
    }
}

// Each refused archive is named with its reason in the window, in the
// "no firmware" message and in the log, and nothing reaches the instrument.
TEST_F (Window, RefusedArchivesAreNamedWithTheirReason)
{
    const auto image = makeImage (3000);
    const String syx ("dulox-fw-2.7.0.syx"), sha ("dulox-fw-2.7.0.sha");
    auto digestOf = [&] (const MemoryBlock& m, const String& name) { return text (sha256Hex (m) + "  " + name + "\n"); };

    struct Case { const char* what; std::function<void (const File&)> write; const char* reason; };

    // Each case breaks the archive in one way only; the others stay valid, so the refusal names
    // that one reason.
    const Case cases[] {
        { "truncated", [&] (const File& f)
          {
              // Written in the same folder under the same name, then cut in half, so the zip's end
              // records are lost.
              writeFirmwareArchive (f.getParentDirectory(), "2.7.0", image);
              MemoryBlock whole;
              f.loadFileAsData (whole);
              f.replaceWithData (whole.getData(), whole.getSize() / 2);
          }, "damaged" },
        { "wrong digest", [&] (const File& f) { writeZip (f, { { syx, image }, { sha, digestOf (makeImage (10), syx) } }); }, "wrong digest" },
        { "empty image", [&] (const File& f) { writeZip (f, { { syx, {} }, { sha, digestOf ({}, syx) } }); }, "is empty" },
        { "oversized entry", [&] (const File& f)
          {
              writeStoredZip (f, { { syx, image }, { sha, digestOf (image, syx) } });
              declareSizeOfFirstEntry (f, 1u << 30);
          }, "too large" },
        { "entry escaping its folder", [&] (const File& f)
          {
              writeZip (f, { { "../" + syx, image }, { sha, digestOf (image, "../" + syx) } });
          }, "unsafe entry name" },
        { "not a zip", [&] (const File& f) { f.replaceWithText ("not a zip"); }, "not a zip archive" },
        { "not System Exclusive", [&] (const File& f)
          {
              // The digest matches the plain text, so only the check of the image's content can
              // refuse it.
              writeZip (f, { { syx, text ("plain text") }, { sha, digestOf (text ("plain text"), syx) } });
          }, "not a run of System Exclusive messages" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh Desktop per case, so exactly one archive, the broken one, is ever found.
        places.desktop.deleteRecursively();
        places.desktop.createDirectory();
        const auto archive = places.desktop.getChildFile ("dulox-fw-2.7.0.ofw");
        c.write (archive);

        // Declared before the window, so the window is destroyed first at the end of each pass.
        SimulatedDuloxFirmware dulox;
        const int before = dialogs.noFirmware;
        auto w = open();

        EXPECT_EQ (dialogs.noFirmware, before + 1);
        EXPECT_TRUE (dialogs.noFirmwareRefusals.contains ("dulox-fw-2.7.0.ofw: ")) << dialogs.noFirmwareRefusals;
        EXPECT_TRUE (dialogs.noFirmwareRefusals.contains (c.reason)) << dialogs.noFirmwareRefusals;
        EXPECT_TRUE (labelText (*w, "InstructionsField").contains (c.reason));
        EXPECT_TRUE (logText().contains ("Firmware archive '" + archive.getFullPathName() + "' refused: "));
        EXPECT_TRUE (UpdaterDialogs::noFirmwareMessage (dialogs.noFirmwareRefusals).startsWith ("No firmware file was found.\n\n"));

        // With no firmware the runner ends by itself. Then the instrument's port must have
        // received nothing.
        EXPECT_TRUE (pumpUntil ([&] { return ! w->getUpdater()->isThreadRunning(); }, 60000));
        EXPECT_TRUE (dulox.sentTo (SimulatedDuloxFirmware::portName).empty());
    }
}

TEST_F (Window, AGoodArchiveBesideABadOneIsUsedAndTheRefusalLogged)
{
    const auto image = makeImage (3000);
    writeFirmwareArchive (places.desktop, "2.7.0", image);
    // A higher version than the good archive, but refused, so the lower 2.7.0 is selected and the
    // runner starts.
    writeZip (places.desktop.getChildFile ("dulox-fw-2.8.0.ofw"),
              { { "dulox-fw-2.8.0.syx", image }, { "dulox-fw-2.8.0.sha", text (sha256Hex (makeImage (5)) + "  dulox-fw-2.8.0.syx\n") } });

    auto w = open();
    EXPECT_EQ (dialogs.noFirmware, 0);
    EXPECT_EQ (w->getUpdater()->getSelectedFirmwareVersion(), "2.7.0");
    EXPECT_TRUE (w->getUpdater()->isThreadRunning());
    EXPECT_TRUE (logText().contains ("Firmware archive '" + places.desktop.getChildFile ("dulox-fw-2.8.0.ofw").getFullPathName()
                                     + "' refused: wrong digest"));
}

//==============================================================================
// Closing the window at each step of an update: the program ends within a
// second, the runner is never killed, and "shutdown" is the last line of the
// log. From the erase until the instrument answers from its new firmware it
// is without a whole firmware: the user is asked first, and a quit says so
// and how to recover.
TEST_F (Window, ClosingAtEachStepOfAnUpdateEndsWithinASecond)
{
    // Half speed overrides the fixture's hundredth, so each step lasts long enough to be caught.
    const ScaledClock halfSpeed (0.5);
    using Mode = SimulatedDuloxFirmware::Mode;

    // Per case: the step to reach, the image size, after how many image bytes the instrument
    // vanishes (0: never), how long it stays away after the erase, whether quitting asks first,
    // and a log text that must appear.
    struct Case { const char* step; size_t imageSize; size_t dropAfter; int reattachTime; bool asks; const char* logged; };

    const Case cases[] {
        { "erase wait",        3000,   0,    30,      true,  "Erase wait cut short" },
        { "waiting for reattach", 3000, 0,   600000,  true,  nullptr },
        { "download",          100000, 0,    30,      true,  "stopped after" },
        { "pause",             3000,   0,    30,      true,  nullptr },
        { "Wait instruction",  100000, 2000, 30,      true,  nullptr },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.step);
        places.desktop.deleteRecursively();
        // The log is opened again for each case, so the last line checked belongs to this case.
        UpdaterLog::create ("Dulox");
        MIDIPortsSelector::reset();

        const auto image = makeImage (c.imageSize);
        writeFirmwareArchive (places.desktop, "2.7.0", image);
        SimulatedDuloxFirmware dulox;
        dulox.setApplicationVersion (267);
        dulox.setReattachTime (c.reattachTime);
        dulox.setCheckTime (40);
        dulox.setRebootTime (5);
        // Reports 2.6.7 until it has the expected number of bytes, then comes back at 2.7.0.
        dulox.expectImage (image.getSize(), 270);

        if (c.dropAfter > 0)
            dulox.dropOutAfter (c.dropAfter);

        auto w = open();
        auto& updater = *w->getUpdater();
        auto in = [&] (const char* state) { return updater.getCurrentStateName() == state; };

        ASSERT_TRUE (pumpUntil ([&] { return in ("Idle, device detected"); }, 20000));
        // Taking the instrument away, then back in bootloader mode, leads the runner through
        // "Waiting" into the update.
        dulox.setMode (Mode::absent);
        ASSERT_TRUE (pumpUntil ([&] { return in ("Waiting"); }, 20000));
        dulox.setMode (Mode::bootloader);

        const String step (c.step);
        const bool reached = pumpUntil ([&]
        {
            if (step == "erase wait")       return in ("Firmware erase") && updater.isWritingFirmware();
            if (step == "waiting for reattach") return in ("Erase, waiting for reattach");
            if (step == "download")         return in ("Firmware download") && updater.isWritingFirmware()
                                                    && dulox.receivedImage().getSize() > 1000;
            if (step == "pause")            return in ("Firmware download") && updater.getDownloadProgress() >= 1.0
                                                    && logText().contains ("Send 'dulox-fw-2.7.0.syx' : 100 %%");
            return in ("Waiting for new firmware");
        }, 30000);
        ASSERT_TRUE (reached);

        // As the program closes: the question, then shutdown's order.
        const int questions = dialogs.quitQuestions;
        bool quit = false;
        const auto start = Time::getMillisecondCounterHiRes();
        // The dialogs answer at once, so the quit callback has already run when this returns.
        w->quitRequested ([&] { quit = true; });
        ASSERT_TRUE (quit);
        EXPECT_EQ (dialogs.quitQuestions - questions, c.asks ? 1 : 0);

        // Written and released before the window is destroyed, so the test can require it to be
        // the log's last line.
        ofu_log ("shutdown");
        UpdaterLog::release();
        w.reset();
        // Measured from the quit request to the end of destruction: the whole close must take
        // under a second.
        EXPECT_LT (Time::getMillisecondCounterHiRes() - start, 1000.0);

        const auto lines = StringArray::fromLines (logText().trimEnd());
        // trimEnd drops the final newline, so the last element is the last written line.
        EXPECT_TRUE (lines[lines.size() - 1].endsWith (" - shutdown")) << lines[lines.size() - 1];

        if (c.asks)
        {
            EXPECT_TRUE (logText().contains ("Quit during the firmware update, confirmed by the user: the instrument is left "
                                             "without its firmware; switch it off and on again and run the update again"));
        }

        if (c.logged != nullptr)
            EXPECT_TRUE (logText().contains (c.logged));
    }
}
