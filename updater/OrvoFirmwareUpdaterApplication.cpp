/*
 * Runs the updater as an application. initialise first takes a single-instance lock, and only the
 * copy that holds it creates the log, the ALSA error log and a main window whose content is
 * MainComponent. Quits from the close button or the system pass through quitRequested, so an
 * update in progress is confirmed first.
 */
#include "OrvoFirmwareUpdaterApplication.h"
#include "MainComponent.h"
#include "UpdaterLog.h"
#include "AlsaErrorLog.h"
#include "DisplayPresence.h"
#include <iostream>

using namespace juce;

OrvoFirmwareUpdaterApplication::MainWindow::MainWindow (const String& title, const String& device)
    : DocumentWindow (title, Colours::lightgrey, DocumentWindow::minimiseButton | DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent (device), true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void OrvoFirmwareUpdaterApplication::MainWindow::closeButtonPressed()
{
    JUCEApplication::getInstance()->systemRequestedQuit();
}

void OrvoFirmwareUpdaterApplication::initialise (const String&)
{
    // Runs in this copy when another copy starts, raising the window; before the window exists it
    // does nothing.
    instanceLock = std::make_unique<UpdaterInstanceLock> ("DuloxFirmwareUpdater", [this]
    {
        if (mainWindow != nullptr)
        {
            ofu_log ("Another copy was started: this window comes to the front");
            mainWindow->setMinimised (false);
            mainWindow->toFront (true);
        }
    });

    switch (instanceLock->acquire())
    {
        case UpdaterInstanceLock::Outcome::first:
            break;

        // A second copy quits at once, without creating a log or a window.
        case UpdaterInstanceLock::Outcome::second:
            instanceLock.reset();
            quit();
            return;

        case UpdaterInstanceLock::Outcome::unavailable:
            // Without a safe place for the lock a second copy could not be
            // kept out: say why and end.
        {
            const auto message = "The updater cannot start: " + instanceLock->getProblem() + ".";
            instanceLock.reset();
            std::cerr << message << std::endl;

            // With no display a message box would end the process: the line
            // above is all that can be said.
            if (! DisplayPresence::exists())
            {
                quit();
                return;
            }

            AlertWindow::showAsync (MessageBoxOptions().withIconType (MessageBoxIconType::WarningIcon)
                                        .withTitle ("Error...").withMessage (message).withButton ("OK"),
                                    [] (int) { JUCEApplicationBase::quit(); });
            return;
        }
    }

    // The logs and the window are set up only in the copy that holds the lock.
    const String device (deviceName);
    UpdaterLog::create (device);
    AlsaErrorLog::install();
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), device);
}

void OrvoFirmwareUpdaterApplication::shutdown()
{
    ofu_log ("shutdown");
    // The logs are released before the window goes, and the lock is released last.
    AlsaErrorLog::uninstall();
    UpdaterLog::release();
    mainWindow = nullptr;
    instanceLock.reset();
}

void OrvoFirmwareUpdaterApplication::systemRequestedQuit()
{
    // With no MainComponent, for example when no window was ever created, the quit happens at
    // once.
    auto* content = mainWindow != nullptr ? dynamic_cast<MainComponent*> (mainWindow->getContentComponent()) : nullptr;

    if (content == nullptr)
    {
        quit();
        return;
    }

    content->quitRequested ([] { JUCEApplicationBase::quit(); });
}
