#include "DuloxEditorApplication.h"
#include "MainComponent.h"
#include "AppIcon.h"

using namespace juce;

DuloxEditorApplication::~DuloxEditorApplication()
{
    mainWindow.reset();
}

void DuloxEditorApplication::initialise (const String&)
{
    // Another copy already runs: this one ends without a window.
    if (! instanceLock.tryAcquire())
    {
        quit();
        return;
    }

    mainWindow = std::make_unique<MainWindow>();
}

void DuloxEditorApplication::shutdown()
{
    mainWindow.reset();
}

void DuloxEditorApplication::systemRequestedQuit()
{
    quit();
}

//==============================================================================
DuloxEditorApplication::MainWindow::MainWindow()
    : DocumentWindow ("Dulox Editor", Colours::lightgrey, DocumentWindow::minimiseButton | DocumentWindow::closeButton, true)
{
    setContentOwned (new MainComponent(), true);
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    centreWithSize (880, 620);
    setSize (880, 620);

    // The window's own icon, for the window manager and task bars; set once
    // the calls above that make the native window anew are done.
    if (auto* peer = getPeer())
        peer->setIcon (ImageCache::getFromMemory (AppIcon::duloxeditor_png, AppIcon::duloxeditor_pngSize));

    setVisible (true);
}

void DuloxEditorApplication::MainWindow::closeButtonPressed()
{
    if (auto* app = JUCEApplication::getInstance())
        app->systemRequestedQuit();
}
