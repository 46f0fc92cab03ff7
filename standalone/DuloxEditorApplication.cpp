#include "DuloxEditorApplication.h"
#include "MainComponent.h"
#include "AppIcon.h"
#include "DisplayPresence.h"
#include "UserWarning.h"

using namespace juce;

DuloxEditorApplication::~DuloxEditorApplication()
{
    mainWindow.reset();
}

void DuloxEditorApplication::initialise (const String&)
{
    // SIGTERM at logout, and SIGINT, end the app as its window's close does.
    terminationSignals = std::make_unique<TerminationSignals> ([this] { systemRequestedQuit(); });

    const auto outcome = instanceLock.acquire();

    // Another copy already runs: this one ends without a window.
    if (outcome == SingleInstanceLock::Outcome::heldElsewhere)
    {
        quit();
        return;
    }

    // No lock can be taken at all (the runtime folder is missing, not a
    // folder, read-only or another user's): the app says why and ends with
    // an error, rather than passing for a copy already running.
    if (outcome == SingleInstanceLock::Outcome::refused)
    {
        const String title ("Dulox Editor cannot start");
        const auto text = "Dulox Editor cannot start: " + instanceLock.getProblem() + ".";
        UserWarning::log (title, text);
        setApplicationReturnValue (1);

        if (! DisplayPresence::exists())
        {
            quit();
            return;
        }

        NativeMessageBox::showAsync (MessageBoxOptions().withIconType (MessageBoxIconType::WarningIcon)
                                                        .withTitle (title)
                                                        .withMessage (text)
                                                        .withButton ("OK"),
                                     [] (int) { quit(); });
        return;
    }

    mainWindow = std::make_unique<MainWindow>();
}

void DuloxEditorApplication::shutdown()
{
    mainWindow.reset();
    terminationSignals.reset();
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
