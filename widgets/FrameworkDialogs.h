// The product's Dialogs: the framework's asynchronous menus, alert windows,
// message boxes and file choosers. Nothing here runs a nested message loop.
#pragma once

#include "Dialogs.h"
#include <memory>

class FrameworkDialogs : public Dialogs
{
public:
    FrameworkDialogs();
    ~FrameworkDialogs() override;

    void showMenu (const juce::PopupMenu& menu,
                   const juce::PopupMenu::Options& options,
                   std::function<void (int)> done) override;

    // The text window draws its buttons as plain 70 x 20 rectangles with
    // black text, Cancel in light grey and OK in grey.
    void askForText (const TextRequest& request,
                     std::function<void (bool, const juce::String&)> done) override;

    void showMessage (const juce::MessageBoxOptions& options,
                      std::function<void (int)> done) override;

    void chooseFile (const FileRequest& request,
                     std::function<void (const juce::Array<juce::File>&)> done) override;

private:
    struct TextWindowLook : juce::LookAndFeel_V3
    {
        int getAlertWindowButtonHeight() override { return 20; }
        juce::Array<int> getWidthsForTextButtons (juce::AlertWindow&, const juce::Array<juce::TextButton*>& buttons) override;
    };

    // Declared first: the windows that use it go before it.
    TextWindowLook textWindowLook;
    juce::Component::SafePointer<juce::AlertWindow> textWindow;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrameworkDialogs)
};
