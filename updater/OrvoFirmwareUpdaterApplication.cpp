#include "OrvoFirmwareUpdaterApplication.h"
#include "MainComponent.h"
#include "UpdaterLog.h"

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
    const String device (deviceName);
    UpdaterLog::create (device);
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), device);
}

void OrvoFirmwareUpdaterApplication::shutdown()
{
    ofu_log ("shutdown");
    UpdaterLog::release();
    mainWindow = nullptr;
}
