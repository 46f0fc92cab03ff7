#include "SimulatedDuloxFirmware.h"
#include "UpdaterFixtures.h"
#include "TestHome.h"
#include "UpdaterLog.h"

using namespace juce;
using namespace UpdaterTest;
using Mode = SimulatedDuloxFirmware::Mode;

namespace
{
    // The built-in definitions against the simulated instrument, every wait
    // shrunk a hundredfold (a second of the program is 10 ms).
    struct Runner : ::testing::Test
    {
        const ScaledClock clock { 0.01 };
        File desktop = TestHome::getHome().getChildFile ("RunnerDesktop");
        SimulatedDuloxFirmware dulox { { "Midi Through Port-0" } };
        RecordingCallback callback;
        MemoryBlock image;
        std::unique_ptr<FirmwareUpdater> updater;

        void SetUp() override
        {
            desktop.deleteRecursively();
            UpdaterLog::create ("Dulox");
            dulox.setApplicationVersion (267);
            dulox.setReattachTime (30);
            dulox.setCheckTime (0);                 // back with its new version the moment it has the image,
            dulox.setRebootTime (0);                // so surely before the runner's 5 s pause ends
        }

        void TearDown() override
        {
            updater.reset();
            UpdaterLog::release();
            desktop.deleteRecursively();
        }

        void start (size_t imageSize = 3000, int newVersion = 270)
        {
            image = makeImage (imageSize);
            writeFirmwareArchive (desktop, "2.7.0", image);
            dulox.expectImage (image.getSize(), newVersion);
            startWithArchives();
        }

        void startWithArchives()
        {
            updater = makeUpdater (builtInDefinitions(), { desktop.getFullPathName() }, &callback);
            updater->selectFirmware (updater->getLatestAvailableFirmware());
            updater->startThread();
        }

        bool reach (const String& state, int timeoutMs = 20000)
        {
            return pumpUntil ([&] { return callback.states.contains (state); }, timeoutMs);
        }

        bool erased() const
        {
            for (auto& m : dulox.sentTo (SimulatedDuloxFirmware::portName))
                if (m.getRawDataSize() == 5 && m.getRawData()[3] == 0x11)
                    return true;

            return false;
        }

        // The user restarts the instrument into its updater mode.
        void restartIntoBootloader()
        {
            ASSERT_TRUE (reach ("Idle, device detected"));
            dulox.setMode (Mode::absent);
            ASSERT_TRUE (reach ("Waiting"));
            dulox.setMode (Mode::bootloader);
        }

        String logText() const { return UpdaterLog::fileFor ("Dulox").loadFileAsString(); }

        // The states so far and what the window says now.
        String shown()
        {
            return callback.states.joinIntoString (" > ") + "\n" + callback.texts["InstalledVersion"] + ": "
                   + callback.texts["InstructionsField"];
        }
    };
}

TEST_F (Runner, AFullUpdate)
{
    start();
    restartIntoBootloader();

    ASSERT_TRUE (reach ("Download complete"));
    EXPECT_EQ (callback.states, StringArray ({ "Idle, no device", "Idle, device detected", "Waiting", "Firmware erase",
                                               "Erase, waiting for reattach", "Firmware download", "Download complete" }));

    ASSERT_TRUE (pumpUntil ([&] { return callback.texts["InstructionsField"] == "Update completed successfully."; }));
    EXPECT_EQ (callback.texts["InstalledVersion"], "2.7.0");
    EXPECT_EQ (dulox.receivedImage(), image);
    EXPECT_EQ (dulox.eraseCount(), 1);

    // Progress rose from 0 to 100 % with the last packet.
    ASSERT_FALSE (callback.progress.empty());
    EXPECT_EQ (*std::max_element (callback.progress.begin(), callback.progress.end()), 1.0);
    EXPECT_TRUE (logText().contains ("Send 'dulox-fw-2.7.0.syx' : 0 %%"));
    EXPECT_TRUE (logText().contains ("Send 'dulox-fw-2.7.0.syx' : 100 %%"));
}

TEST_F (Runner, AnInstrumentThatComesBackWithTheOldVersionFails)
{
    start (3000, 267);
    restartIntoBootloader();

    ASSERT_TRUE (reach ("Download complete"));
    ASSERT_TRUE (pumpUntil ([&] { return callback.texts["InstructionsField"] == "Update has failed. Please try again."; }));
    EXPECT_EQ (callback.texts["InstalledVersion"], "2.6.7");
}

TEST_F (Runner, CancelDuringTheDownload)
{
    start (60000);
    restartIntoBootloader();

    ASSERT_TRUE (reach ("Firmware download"));
    ASSERT_TRUE (pumpUntil ([&] { return dulox.receivedImage().getSize() > 1000; }));
    updater->requestState ("Update cancelled");

    ASSERT_TRUE (reach ("Update cancelled"));
    EXPECT_LT (dulox.receivedImage().getSize(), image.getSize());
    EXPECT_TRUE (logText().contains ("Exit to _pendingState = 'Update cancelled' !!!"));

    // After its pause it goes back to the start and finds the instrument
    // still in its updater mode.
    ASSERT_TRUE (reach ("Idle, bootloader detected"));
    const auto stateAfterCancel = callback.states.indexOf ("Update cancelled");
    EXPECT_EQ (callback.states[stateAfterCancel + 1], "Idle, no device");
    EXPECT_TRUE (pumpUntil ([&] { return callback.texts["InstallCancel"] == "Install" && callback.buttonsEnabled["InstallCancel"]; }));
}

TEST_F (Runner, AnInstrumentThatDoesNotComeBackTimesOut)
{
    start();
    ASSERT_TRUE (reach ("Idle, device detected"));
    dulox.setMode (Mode::absent);

    // 45 s of the program without an answer.
    ASSERT_TRUE (pumpUntil ([&] { return callback.states.size() >= 4; }));
    EXPECT_EQ (callback.states, StringArray ({ "Idle, no device", "Idle, device detected", "Waiting", "Idle, no device" }));

    // Then any port may lead to an instrument again.
    EXPECT_TRUE (pumpUntil ([&] { return MIDIPortsSelector::getOutputName() == "Auto"; }));
}

TEST_F (Runner, AStalledInstrumentAfterTheEraseLeadsBackToTheStart)
{
    dulox.setMode (Mode::bootloader);
    start();
    ASSERT_TRUE (reach ("Idle, bootloader detected"));
    EXPECT_TRUE (pumpUntil ([&] { return callback.texts["InstallCancel"] == "Install"; }));

    updater->requestState ("Firmware erase");       // the user clicks Install
    ASSERT_TRUE (pumpUntil ([&] { return dulox.eraseCount() == 1; }));
    dulox.setStalled (true);

    ASSERT_TRUE (reach ("Erase, waiting for reattach"));
    ASSERT_TRUE (pumpUntil ([&] { return callback.states[callback.states.size() - 1] == "Idle, no device"; }));
    EXPECT_EQ (dulox.receivedImage().getSize(), 0u);
}

TEST_F (Runner, AnInstrumentThatDropsOutMidwayLeadsToWaitingForNewFirmware)
{
    start (60000);
    dulox.dropOutAfter (5000);
    restartIntoBootloader();

    ASSERT_TRUE (reach ("Waiting for new firmware"));
    EXPECT_TRUE (logText().contains ("Connection break !!!"));
    EXPECT_LT (dulox.receivedImage().getSize(), image.getSize());

    // The window says so at once, and it stays said while the runner waits.
    ASSERT_TRUE (pumpUntil ([&] { return callback.texts["InstructionsField"].startsWith ("The Dulox disappeared during the update, at "); }, 500));
    EXPECT_TRUE (callback.texts["InstructionsField"].contains ("The firmware was not completely written"));
}

TEST_F (Runner, NothingIsErasedWithoutACheckedImage)
{
    // The archive's digest list lists an image of another name: it passes the
    // archive check, but holds no image of the version to install.
    image = makeImage (1000);
    desktop.createDirectory();
    writeZip (desktop.getChildFile ("dulox-fw-2.7.0.ofw"),
              { { "other.syx", image }, { "dulox-fw-2.7.0.sha", text (sha256Hex (image) + "  other.syx\n") } });
    dulox.setMode (Mode::bootloader);
    startWithArchives();

    ASSERT_TRUE (reach ("Idle, bootloader detected"));
    updater->requestState ("Firmware erase");
    ASSERT_TRUE (pumpUntil ([&] { return callback.texts["InstructionsField"].startsWith ("The firmware cannot be installed"); }));

    EXPECT_EQ (callback.texts["InstructionsField"],
               "The firmware cannot be installed: the archive holds no image dulox-fw-2.7.0.syx.\r\nNothing was erased.");
    Thread::sleep (100);
    EXPECT_FALSE (erased());
    EXPECT_EQ (callback.states[callback.states.size() - 1], "Firmware erase");

    // Cancel still leads out.
    updater->requestState ("Idle, no device");
    ASSERT_TRUE (pumpUntil ([&] { return callback.states[callback.states.size() - 1] != "Firmware erase"; }));
}

TEST_F (Runner, AnImageChangedOnDiskAfterItsCheckIsNotSent)
{
    dulox.setMode (Mode::bootloader);
    start();

    // Rewrite the archive in place with another image of the same name: the
    // open archive now reads bytes that were never checked.
    const auto archive = desktop.getChildFile ("dulox-fw-2.7.0.ofw");
    auto other = TestHome::getHome().getChildFile ("other.ofw");
    const auto otherImage = makeImage (2000);
    writeZip (other, { { "dulox-fw-2.7.0.syx", otherImage },
                       { "dulox-fw-2.7.0.sha", text (sha256Hex (otherImage) + "  dulox-fw-2.7.0.syx\n") } });
    MemoryBlock replacement;
    other.loadFileAsData (replacement);

    {
        FileOutputStream out (archive);
        ASSERT_TRUE (out.openedOk());
        out.setPosition (0);
        out.truncate();
        out.write (replacement.getData(), replacement.getSize());
    }

    ASSERT_TRUE (reach ("Idle, bootloader detected"));
    updater->requestState ("Firmware erase");
    ASSERT_TRUE (pumpUntil ([&] { return callback.texts["InstructionsField"].startsWith ("The firmware cannot be installed"); }));
    EXPECT_TRUE (callback.texts["InstructionsField"].contains ("does not match its digest"));
    Thread::sleep (100);
    EXPECT_FALSE (erased());
}

TEST_F (Runner, AnInstrumentThatStopsAnsweringDuringTheDownloadIsSaidNotToHaveComeBack)
{
    dulox.setMode (Mode::bootloader);
    start (60000);
    ASSERT_TRUE (reach ("Idle, bootloader detected"));
    updater->requestState ("Firmware erase");       // the user clicks Install

    ASSERT_TRUE (reach ("Firmware download"));
    ASSERT_TRUE (pumpUntil ([&] { return dulox.receivedImage().getSize() > 1000; }));
    dulox.setStalled (true);                        // still listed, but takes nothing and answers nothing

    // The definitions' states: after the time-out it is back at the start...
    ASSERT_TRUE (reach ("Waiting for new firmware"));
    ASSERT_TRUE (pumpUntil ([&] { return callback.states[callback.states.size() - 1] == "Idle, no device"; }));
    EXPECT_EQ (callback.states, StringArray ({ "Idle, no device", "Idle, bootloader detected", "Firmware erase",
                                               "Erase, waiting for reattach", "Firmware download",
                                               "Waiting for new firmware", "Idle, no device" }));

    // ...and the window says that the update did not complete, and what to do.
    ASSERT_TRUE (pumpUntil ([&] { return callback.texts["InstructionsField"].startsWith ("The Dulox did not come back after the download."); }));
    EXPECT_TRUE (callback.texts["InstructionsField"].contains ("The firmware update is not complete"));
    EXPECT_TRUE (callback.texts["InstructionsField"].contains ("run the update again"));
    EXPECT_EQ (callback.texts["InstalledVersion"], "No device");
    EXPECT_FALSE (logText().contains ("Connection break"));
    EXPECT_LT (dulox.receivedImage().getSize(), image.getSize());

    // It stays said while nothing answers.
    Thread::sleep (200);
    MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (callback.texts["InstructionsField"].startsWith ("The Dulox did not come back after the download."));
}

//==============================================================================
// Two identical synths: the ports of both are named "Orvo Dulox".

TEST_F (Runner, UnpluggingTheInstrumentBeingWrittenBreaksTheDownloadBesideAnotherOfItsName)
{
    SimulatedDuloxFirmware twin (dulox);             // listed after it, already at the new version
    twin.setApplicationVersion (270);
    dulox.setMode (Mode::bootloader);
    start (60000);
    dulox.dropOutAfter (5000);

    ASSERT_TRUE (reach ("Idle, bootloader detected"));
    updater->requestState ("Firmware erase");
    ASSERT_TRUE (reach ("Firmware download"));

    ASSERT_TRUE (reach ("Waiting for new firmware")) << shown();
    EXPECT_TRUE (logText().contains ("Connection break !!!"));
    EXPECT_LT (dulox.receivedImage().getSize(), image.getSize());

    // It waits for the instrument it was writing; the other one may be asked
    // whether it is that one back in its bootloader, but is never taken for
    // it.
    ASSERT_TRUE (pumpUntil ([&] { return callback.states[callback.states.size() - 1] == "Idle, no device"; }));
    ASSERT_TRUE (pumpUntil ([&] { return callback.texts["InstructionsField"].startsWith ("The Dulox disappeared during the update"); }));
    EXPECT_TRUE (callback.texts["InstructionsField"].contains ("The firmware was not completely written"));
    EXPECT_FALSE (callback.states.contains ("Download complete"));
    EXPECT_NE (callback.texts["InstalledVersion"], "2.7.0");
    EXPECT_EQ (twin.eraseCount(), 0);
    EXPECT_EQ (twin.receivedImage().getSize(), 0u);
}

namespace
{
    // A whole update of the first of two synths of one name. It drops off
    // the lists after the erase and after the image and comes back, under
    // its old identifier or a new one, listed after the other then.
    void updateBesideATwin (Runner& t, bool newIdentifierOnReturn)
    {
        UpdaterClock::setScale (0.05);               // time-out 2.25 s: room for the reboot below
        SimulatedDuloxFirmware twin (t.dulox);
        twin.setApplicationVersion (260);
        t.dulox.setNewIdentifierOnReturn (newIdentifierOnReturn);
        t.dulox.setMode (Mode::bootloader);
        t.dulox.setCheckTime (20);
        t.dulox.setRebootTime (1000);             // longer than the pause after the image
        const auto firstIdentifier = t.dulox.getIdentifier();
        t.start();

        ASSERT_TRUE (t.reach ("Idle, bootloader detected"));
        t.updater->requestState ("Firmware erase");
        ASSERT_TRUE (pumpUntil ([&] { return t.dulox.eraseCount() == 1; }));
        const auto twinRequests = twin.identityRequestsOn (SimulatedDuloxFirmware::portName);

        ASSERT_TRUE (t.reach ("Download complete")) << t.shown();
        ASSERT_TRUE (pumpUntil ([&] { return t.callback.texts["InstructionsField"] == "Update completed successfully."; })) << t.shown();
        EXPECT_EQ (t.callback.texts["InstalledVersion"], "2.7.0");
        EXPECT_EQ (t.dulox.receivedImage(), t.image);
        EXPECT_EQ (t.dulox.getIdentifier() != firstIdentifier, newIdentifierOnReturn);
        EXPECT_FALSE (t.callback.states.contains ("Error, device detected"));
        EXPECT_EQ (twin.identityRequestsOn (SimulatedDuloxFirmware::portName), twinRequests);
        EXPECT_EQ (twin.eraseCount(), 0);
        EXPECT_TRUE (twin.sentTo (SimulatedDuloxFirmware::portName).size() == (size_t) twinRequests);
    }
}

TEST_F (Runner, BesideAnotherOfItsNameTheInstrumentBackUnderItsIdentifierIsFollowed)
{
    updateBesideATwin (*this, false);
}

TEST_F (Runner, BesideAnotherOfItsNameTheInstrumentBackUnderANewIdentifierIsFollowed)
{
    updateBesideATwin (*this, true);
}

namespace
{
    // The instrument being written (A, at 2.6.7) is cut off mid-image, and
    // another unit of its name (B, at the version being installed) answers
    // where A was: plugged in for the first time, or switched off and on
    // so that it takes A's client number. A half-written instrument can only
    // come back in its bootloader: B is never taken for it.
    void anotherUnitAnswersAfterABreak (Runner& t, bool twinListedBefore)
    {
        SimulatedDuloxFirmware twin (t.dulox);
        twin.setApplicationVersion (270);

        if (! twinListedBefore)
            twin.setMode (Mode::absent);

        t.dulox.setMode (Mode::bootloader);
        t.start (60000);
        t.dulox.dropOutAfter (5000);

        ASSERT_TRUE (t.reach ("Idle, bootloader detected"));
        t.updater->requestState ("Firmware erase");
        ASSERT_TRUE (t.reach ("Firmware download"));
        ASSERT_TRUE (pumpUntil ([&] { return t.dulox.getMode() == Mode::absent && t.logText().contains ("Connection break !!!"); }));

        if (twinListedBefore)
        {
            twin.setMode (Mode::absent);
            twin.setClientNumberOnReturn (t.dulox.getClientNumber());
        }

        twin.setMode (Mode::application);
        const auto statesAtBreak = t.callback.states.size();

        // B is asked (it stands where A was, or is the only unit of the
        // name) and answers, again and again, through the time-out.
        ASSERT_TRUE (pumpUntil ([&]
        {
            const auto& states = t.callback.states;
            return states.indexOf ("Idle, no device", false, jmax (1, states.indexOf ("Waiting for new firmware"))) > 0;
        }, 30000)) << t.shown();
        const auto asked = twin.identityRequestsOn (SimulatedDuloxFirmware::portName);
        ASSERT_TRUE (pumpUntil ([&] { return twin.identityRequestsOn (SimulatedDuloxFirmware::portName) >= asked + 3; }, 30000)) << t.shown();

        EXPECT_FALSE (t.callback.states.contains ("Download complete")) << t.shown();
        EXPECT_EQ (t.callback.states.indexOf ("Idle, device detected", false, (int) statesAtBreak), -1) << t.shown();
        EXPECT_NE (t.callback.texts["InstructionsField"], "Update completed successfully.") << t.shown();
        EXPECT_TRUE (t.callback.texts["InstructionsField"].contains ("run the update again")) << t.shown();
        EXPECT_NE (t.callback.texts["InstalledVersion"], "2.7.0") << t.shown();
        EXPECT_TRUE (t.updater->isWritingFirmware()) << "the update is not complete";
        EXPECT_LT (t.dulox.receivedImage().getSize(), t.image.getSize());
        EXPECT_EQ (twin.eraseCount(), 0);
        EXPECT_EQ (twin.receivedImage().getSize(), 0u);
    }
}

TEST_F (Runner, AUnitPluggedInAfterABreakIsNotTakenForTheOneWritten)
{
    anotherUnitAnswersAfterABreak (*this, false);
}

TEST_F (Runner, AUnitThatTakesTheNumberOfTheOneWrittenIsNotTakenForIt)
{
    anotherUnitAnswersAfterABreak (*this, true);
}

// A is cut off mid-image; both units are unplugged; A comes back first, in
// its bootloader, under B's old client number, and B later under A's. A is
// the one that needs the update: it is offered it and takes it, and B is
// never shown as if the update were fine.
TEST_F (Runner, AHalfWrittenUnitBackUnderTheOthersNumberIsOfferedTheUpdate)
{
    SimulatedDuloxFirmware twin (dulox);
    twin.setApplicationVersion (270);
    const int aNumber = dulox.getClientNumber(), bNumber = twin.getClientNumber();
    dulox.setMode (Mode::bootloader);
    start (60000);
    dulox.dropOutAfter (5000);

    ASSERT_TRUE (reach ("Idle, bootloader detected"));
    updater->requestState ("Firmware erase");
    ASSERT_TRUE (reach ("Firmware download"));
    ASSERT_TRUE (pumpUntil ([&] { return dulox.getMode() == Mode::absent && logText().contains ("Connection break !!!"); }));
    const auto statesAtBreak = callback.states.size();
    twin.setMode (Mode::absent);

    dulox.dropOutAfter (0);
    dulox.setClientNumberOnReturn (bNumber);
    dulox.setMode (Mode::bootloader);
    ASSERT_EQ (dulox.getIdentifier(), String (bNumber) + ":0");

    // Offered the update: Install leads to the erase.
    ASSERT_TRUE (pumpUntil ([&] { return callback.texts["InstallCancel"] == "Install" && callback.buttonsEnabled["InstallCancel"]; }, 30000)) << shown();
    const auto offeredIn = updater->getCurrentStateName();
    EXPECT_TRUE (offeredIn == "Error, bootloader detected" || offeredIn == "Idle, bootloader detected") << offeredIn;

    twin.setClientNumberOnReturn (aNumber);
    twin.setMode (Mode::application);

    const auto erasesBefore = dulox.eraseCount();
    updater->requestState ("Firmware erase");
    ASSERT_TRUE (pumpUntil ([&] { return dulox.eraseCount() > erasesBefore; }, 30000)) << shown();
    ASSERT_TRUE (pumpUntil ([&] { return callback.texts["InstructionsField"] == "Update completed successfully."; }, 30000)) << shown();

    EXPECT_EQ (dulox.receivedImage(), image);
    EXPECT_EQ (callback.texts["InstalledVersion"], "2.7.0");
    EXPECT_EQ (twin.eraseCount(), 0);
    EXPECT_EQ (twin.receivedImage().getSize(), 0u);
    EXPECT_EQ (callback.states.indexOf ("Idle, device detected", false, (int) statesAtBreak), -1) << shown();
    EXPECT_FALSE (updater->isWritingFirmware());
}

//==============================================================================
TEST_F (Runner, AnArchiveRemovedAfterItsCheckIsSaidToBeGone)
{
    dulox.setMode (Mode::bootloader);
    start();
    ASSERT_TRUE (desktop.getChildFile ("dulox-fw-2.7.0.ofw").deleteFile());

    ASSERT_TRUE (reach ("Idle, bootloader detected"));
    updater->requestState ("Firmware erase");
    ASSERT_TRUE (pumpUntil ([&] { return callback.texts["InstructionsField"].startsWith ("The firmware cannot be installed"); }));

    EXPECT_TRUE (callback.texts["InstructionsField"].startsWith (
        "The firmware cannot be installed: the archive dulox-fw-2.7.0.ofw was removed or changed since it was checked.\r\n"
        "Nothing was erased."));

    // The archives were looked at again, and none is left.
    EXPECT_TRUE (callback.texts["InstructionsField"].contains ("No firmware archive was found"));
    EXPECT_TRUE (pumpUntil ([&] { return callback.texts.count ("AvailableVersion") != 0 && callback.texts["AvailableVersion"].isEmpty(); }));
    EXPECT_TRUE (updater->getAvailableFirmwares().isEmpty());
    Thread::sleep (100);
    EXPECT_FALSE (erased());
}

TEST_F (Runner, AnArchiveRenamedAfterItsCheckIsFoundAgainAndInstalled)
{
    dulox.setMode (Mode::bootloader);
    start();
    const auto renamed = desktop.getChildFile ("dulox-fw-2.7.0 kept.ofw");
    ASSERT_TRUE (desktop.getChildFile ("dulox-fw-2.7.0.ofw").moveFileTo (renamed));

    ASSERT_TRUE (reach ("Idle, bootloader detected"));
    updater->requestState ("Firmware erase");
    ASSERT_TRUE (pumpUntil ([&] { return callback.texts["InstructionsField"].startsWith ("The firmware cannot be installed"); }));
    EXPECT_TRUE (callback.texts["InstructionsField"].startsWith (
        "The firmware cannot be installed: the archive dulox-fw-2.7.0.ofw was removed or changed since it was checked.\r\n"
        "Nothing was erased."));
    EXPECT_TRUE (callback.texts["InstructionsField"].contains ("looked at again"));
    EXPECT_TRUE (callback.texts["InstructionsField"].contains ("2.7.0"));
    Thread::sleep (100);
    EXPECT_FALSE (erased());

    // Cancel, then Install: the archive under its new name is installed.
    const auto statesBefore = callback.states.size();
    updater->requestState ("Idle, no device");
    ASSERT_TRUE (pumpUntil ([&] { return callback.states.size() > statesBefore
                                         && callback.states[callback.states.size() - 1] == "Idle, bootloader detected"; }));
    updater->requestState ("Firmware erase");
    ASSERT_TRUE (reach ("Download complete"));
    EXPECT_EQ (dulox.receivedImage(), image);
    EXPECT_TRUE (pumpUntil ([&] { return callback.texts["InstructionsField"] == "Update completed successfully."; }));
}

TEST (RunnerRules, ChecksGotoAndFirstEntry)
{
    const ScaledClock clock (0.01);
    const String definitions = R"xml(<FirmwareUpdaters>
        <FirmwareUpdater deviceName="Dulox" communicationMode="MIDI" MIDIDeviceID="0018" fileNamePattern="f"
                         initialState="A" timeout="45" timeoutState="A">
          <State name="A" pollingMode="none">
            <GotoState state="B"/>
            <Check name="versionNumber" value="false"><TextField name="X" text="failed ?(version)"/></Check>
            <Check name="versionNumber" value="true"><TextField name="X" text="ok"/></Check>
            <Print text="printed after the jump"/>
          </State>
          <State name="B" pollingMode="none">
            <Button name="InstallCancel" text="Go" state="enabled" gotoState="C"/>
          </State>
          <State name="C" pollingMode="none"><Button name="InstallCancel" text="Stay" state="disabled"/></State>
        </FirmwareUpdater></FirmwareUpdaters>)xml";

    RecordingCallback callback;
    auto updater = makeUpdater (definitions, {}, &callback);
    updater->startThread();

    ASSERT_TRUE (pumpUntil ([&] { return callback.states.contains ("B"); }));
    EXPECT_EQ (callback.texts["X"], "failed Unknown");
    EXPECT_EQ (callback.printed, StringArray ({ "printed after the jump" }));
    EXPECT_TRUE (pumpUntil ([&] { return callback.texts["InstallCancel"] == "Go"; }));

    // A request for the current state only clears the request.
    updater->requestState ("B");
    Thread::sleep (50);
    updater->requestState ("C");
    ASSERT_TRUE (pumpUntil ([&] { return callback.states.contains ("C"); }));
    EXPECT_TRUE (pumpUntil ([&] { return callback.texts["InstallCancel"] == "Stay"; }));
    EXPECT_EQ (callback.states, StringArray ({ "A", "B", "C" }));
    EXPECT_FALSE (callback.buttonsEnabled["InstallCancel"]);
}
