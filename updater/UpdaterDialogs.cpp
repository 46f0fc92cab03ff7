/*
 * Supplies the program's dialogs. AlertDialogs implements UpdaterDialogs with the framework's
 * asynchronous alert windows, and standard() returns the one shared instance. Each call returns at
 * once; the callback passed in runs on the message thread once the user closes the box.
 */
#include "UpdaterDialogs.h"

using namespace juce;

const char* const UpdaterDialogs::quitDuringUpdateQuestion =
    "The firmware update is not complete. Quitting now leaves the instrument without its firmware. "
    "To recover it, switch the instrument off and on again and run the update again. Quit anyway?";

String UpdaterDialogs::noFirmwareMessage (const String& refusals)
{
    // With no refusals the text is the no-file line, a blank line and the quit line. Otherwise a
    // "Refused:" block sits between them.
    return "No firmware file was found.\n\n" + (refusals.isEmpty() ? String() : "Refused:\n" + refusals + "\n\n")
           + "The application will quit.";
}

namespace
{
    struct AlertDialogs final : UpdaterDialogs
    {
        void showBadDefinitions (const String& message, std::function<void()> afterwards) override
        {
            AlertWindow::showAsync (MessageBoxOptions()
                                        .withIconType (MessageBoxIconType::WarningIcon)
                                        .withTitle ("Bad XML Document")
                                        .withMessage (message)
                                        .withButton (TRANS ("OK")),
                                    [afterwards] (int) { afterwards(); });
        }

        void showNoFirmware (const String& refusals, std::function<void()> afterwards) override
        {
            AlertWindow::showAsync (MessageBoxOptions()
                                        .withIconType (MessageBoxIconType::WarningIcon)
                                        .withTitle ("Error...")
                                        .withMessage (noFirmwareMessage (refusals))
                                        .withButton ("OK"),
                                    [afterwards] (int) { afterwards(); });
        }

        void confirmQuitDuringUpdate (std::function<void (bool)> answered) override
        {
            AlertWindow::showAsync (MessageBoxOptions()
                                        .withIconType (MessageBoxIconType::WarningIcon)
                                        .withTitle ("Quit")
                                        .withMessage (quitDuringUpdateQuestion)
                                        .withButton ("Quit")
                                        .withButton ("Cancel"),
                                    [answered] (int button) { answered (button == 1); });
        }

        void requestQuit() override
        {
            // Goes through systemRequestedQuit, so the application's own quit handling runs rather
            // than an immediate quit. Without an application instance nothing happens.
            if (auto* app = JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        }
    };
}

UpdaterDialogs& UpdaterDialogs::standard()
{
    // Built on the first call and shared by every caller afterwards.
    static AlertDialogs dialogs;
    return dialogs;
}
