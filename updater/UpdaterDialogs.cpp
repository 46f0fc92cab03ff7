#include "UpdaterDialogs.h"

using namespace juce;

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

        void showNoFirmware (std::function<void()> afterwards) override
        {
            AlertWindow::showAsync (MessageBoxOptions()
                                        .withIconType (MessageBoxIconType::WarningIcon)
                                        .withTitle ("Error...")
                                        .withMessage ("No firmware file was found.\n\nThe application will quit.")
                                        .withButton ("OK"),
                                    [afterwards] (int) { afterwards(); });
        }

        void requestQuit() override
        {
            if (auto* app = JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        }
    };
}

UpdaterDialogs& UpdaterDialogs::standard()
{
    static AlertDialogs dialogs;
    return dialogs;
}
