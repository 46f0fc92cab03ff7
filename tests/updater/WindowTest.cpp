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
    struct RecordingDialogs final : UpdaterDialogs
    {
        void showBadDefinitions (const String& message, std::function<void()> afterwards) override
        {
            badDefinitions.add (message);
            afterwards();
        }

        void showNoFirmware (std::function<void()> afterwards) override
        {
            ++noFirmware;
            afterwards();
        }

        void requestQuit() override { ++quits; }

        StringArray badDefinitions;
        int noFirmware = 0, quits = 0;
    };

    struct Window : ::testing::Test
    {
        const ScaledClock clock { 0.01 };
        File root = TestHome::getHome().getChildFile ("UpdaterWindow");
        MainComponent::Places places { root.getChildFile ("Desktop"), root.getChildFile ("Resources") };
        RecordingDialogs dialogs;

        void SetUp() override
        {
            root.deleteRecursively();
            places.desktop.createDirectory();
            places.resources.getChildFile ("dist").createDirectory();
            UpdaterLog::create ("Dulox");
        }

        void TearDown() override
        {
            UpdaterLog::release();
            root.deleteRecursively();
        }

        std::unique_ptr<MainComponent> open()
        {
            return std::make_unique<MainComponent> ("Dulox", dialogs, places);
        }

        String logText() const { return UpdaterLog::fileFor ("Dulox").loadFileAsString(); }

        static ComboBox& box (MainComponent& w, const String& name)
        {
            for (auto* c : w.getChildren())
                if (c->getName() == name)
                    if (auto* b = dynamic_cast<ComboBox*> (c))
                        return *b;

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
            return l != nullptr ? l->getText() : "(none)";
        }
    };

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
        EXPECT_EQ (w->getUpdater()->getStatesMachine()->_states.size(), 13u);
    }

    places.resources.getChildFile ("StateMachines.xml").replaceWithText (builtInDefinitions());
    places.desktop.getChildFile ("StateMachines.xml").replaceWithText (minimal);

    {
        auto w = open();
        EXPECT_TRUE (logText().contains ("Using state machine definition in " + places.desktop.getChildFile ("StateMachines.xml").getFullPathName()));
        EXPECT_EQ (w->getUpdater()->getStatesMachine()->_states.size(), 1u);
    }

    places.desktop.getChildFile ("StateMachines.xml").deleteFile();

    {
        auto w = open();
        EXPECT_TRUE (logText().contains ("Using state machine definition in " + places.resources.getChildFile ("StateMachines.xml").getFullPathName()));
    }

    EXPECT_EQ (dialogs.quits, 0);
}

TEST_F (Window, FatalStartsNeverStartTheRunner)
{
    // A Desktop file that does not parse: the resources' good file is not tried.
    places.resources.getChildFile ("StateMachines.xml").replaceWithText (builtInDefinitions());
    places.desktop.getChildFile ("StateMachines.xml").replaceWithText ("<FirmwareUpdater/>");
    writeFirmwareArchive (places.desktop, "1.0.0", makeImage (100));

    {
        auto w = open();
        EXPECT_EQ (dialogs.badDefinitions, StringArray ({ "<FirmwareUpdaters> must be the root element.\n\nThe app will quit." }));
        EXPECT_EQ (dialogs.quits, 1);
        EXPECT_EQ (w->getUpdater(), nullptr);
        EXPECT_EQ (w->getHeight(), 408);
    }

    // No element for the device.
    places.desktop.getChildFile ("StateMachines.xml").replaceWithText ("<FirmwareUpdaters/>");

    {
        auto w = open();
        EXPECT_EQ (dialogs.badDefinitions.size(), 2);
        EXPECT_EQ (w->getUpdater(), nullptr);
    }

    // No firmware anywhere.
    places.desktop.deleteRecursively();
    places.desktop.createDirectory();

    {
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
    dulox.setMode (SimulatedDuloxFirmware::Mode::absent);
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
    EXPECT_EQ (w->getUpdater()->getSelectedFirmwareVersion(), "1.2.4");

    auto& versions = box (*w, "Firmware versions");
    ASSERT_EQ (versions.getNumItems(), 3);
    EXPECT_EQ (versions.getItemText (0), "1.2.4");
    EXPECT_EQ (versions.getItemId (0), 1);
    EXPECT_EQ (versions.getItemText (2), "1.2.3p1");
    EXPECT_EQ (versions.getItemId (2), 3);
    EXPECT_EQ (versions.getText(), "1.2.4");

    auto& inputs = box (*w, "MIDI Inputs");
    EXPECT_EQ (inputs.getNumItems(), 2);     // "Auto" and the one port present
    EXPECT_EQ (inputs.getItemId (0), -1);
    EXPECT_EQ (inputs.getItemId (1), 1);
    EXPECT_EQ (inputs.getText(), "Auto");

    // The selection rows lie below the window; five components carry an id.
    EXPECT_GE (inputs.getY(), w->getHeight());
    StringArray ids;

    for (auto* c : w->getChildren())
        if (c->getComponentID().isNotEmpty())
            ids.add (c->getComponentID());

    EXPECT_EQ (ids, StringArray ({ "InstructionsField", "InstalledVersion", "AvailableVersion", "Installing", "InstallCancel" }));
    EXPECT_EQ (w->getComboBoxFont (inputs).getHeight(), 15.0f);
}

TEST_F (Window, StatesTextsButtonAndProgress)
{
    writeFirmwareArchive (places.desktop, "1.0.0", makeImage (100));
    auto w = open();
    w->getUpdater()->stopThread (2000);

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

    EXPECT_TRUE (logText().contains ("State 'Waiting' (from State 'before')"));

    w->updateTextField ("InstructionsField", "hello", false);
    EXPECT_EQ (labelText (*w, "InstructionsField"), "hello");
    EXPECT_FALSE (child (*w, "InstructionsField")->isVisible());

    w->updateTextField ("device", "changed", true);
    w->updateTextField ("InstallCancel", "changed", true);
    w->updateButton ("InstalledVersion", "changed", true);
    EXPECT_EQ (labelText (*w, "device"), "DULOX");
    EXPECT_EQ (dynamic_cast<TextButton*> (child (*w, "InstallCancel"))->getButtonText(), "Cancel");

    w->updateButton ("InstallCancel", "Install", true);
    EXPECT_EQ (dynamic_cast<TextButton*> (child (*w, "InstallCancel"))->getButtonText(), "Install");
    EXPECT_TRUE (child (*w, "InstallCancel")->isEnabled());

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
    dulox.setMode (SimulatedDuloxFirmware::Mode::bootloader);
    writeFirmwareArchive (places.desktop, "1.0.0", makeImage (100));

    auto w = open();
    auto* button = dynamic_cast<TextButton*> (child (*w, "InstallCancel"));
    ASSERT_TRUE (pumpUntil ([&] { return button->getButtonText() == "Install" && button->isEnabled(); }));

    button->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return w->getUpdater()->getCurrentStateName() == "Firmware erase"; }));
    EXPECT_FALSE (w->areComboBoxesEnabled());
}

//==============================================================================
// Pictures of the window in its main states, for a person to look at.
namespace
{
    void apply (MainComponent& w, const FirmwareUpdater& updater, const String& stateName, const String& version, bool updateSucceeded)
    {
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
        auto dir = File (DULOX_PICTURES_DIR);
        dir.createDirectory();
        auto image = c.createComponentSnapshot (c.getLocalBounds());
        auto file = dir.getChildFile (name);
        file.deleteFile();
        FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        PNGImageFormat().writeImageToStream (image, out);
    }

    // Share of the area's pixels that differ from the window's background.
    double inkIn (const Image& image, Rectangle<int> area)
    {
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
    pumpUntil ([] { return false; }, 300);          // the bar follows on its timer
    writePicture (*w, "updater-updating.png");

    apply (*w, updater, "Download complete", "2.7.0", true);
    w->downloadingProgress (0.0);
    writePicture (*w, "updater-done.png");

    apply (*w, updater, "Error, device detected", "2.6.7", false);
    writePicture (*w, "updater-error.png");
}
