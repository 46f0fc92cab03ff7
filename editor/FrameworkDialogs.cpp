/*
 * Wraps JUCE's asynchronous dialogs (popup menus, a text-entry alert window, native message boxes
 * and file choosers) so each one reports through a completion function, which is skipped when
 * null. The object keeps at most one text window, tracked by a safe pointer, and at most one file
 * chooser. A new request replaces the one before it. The destructor deletes both, so neither
 * outlives textWindowLook, the look the text window draws with.
 */
#include "FrameworkDialogs.h"

using namespace juce;

FrameworkDialogs::FrameworkDialogs() = default;

FrameworkDialogs::~FrameworkDialogs()
{
    // A window still open would outlive the look it is drawn with.
    if (auto* window = textWindow.getComponent())
        delete window;

    chooser.reset();
}

void FrameworkDialogs::showMenu (const PopupMenu& menu, const PopupMenu::Options& options,
                                 std::function<void (int)> done)
{
    // Shown from a copy, so the caller's menu, passed as const, is left untouched.
    PopupMenu copy (menu);
    copy.showMenuAsync (options, [done = std::move (done)] (int result)
    {
        if (done != nullptr)
            done (result);
    });
}

// Every button gets the same width of 70, whatever its text: two buttons give {70, 70}.
Array<int> FrameworkDialogs::TextWindowLook::getWidthsForTextButtons (AlertWindow&, const Array<TextButton*>& buttons)
{
    Array<int> widths;

    for (int i = 0; i < buttons.size(); ++i)
        widths.add (70);

    return widths;
}

void FrameworkDialogs::askForText (const TextRequest& request,
                                   std::function<void (bool, const String&)> done)
{
    // One question at a time: a new one replaces a window still open.
    if (auto* old = textWindow.getComponent())
        delete old;

    auto* window = new AlertWindow (request.title, String(), MessageBoxIconType::NoIcon,
                                    request.associatedComponent);
    window->setLookAndFeel (&textWindowLook);
    window->addTextBlock (request.message);
    window->addTextEditor ("text", request.initialText, String(), false);
    // Cancel returns 0 and OK returns 1, with Escape and Return as their keys, so a result other
    // than 0 in the callback means OK.
    window->addButton (request.cancelText, 0, KeyPress (KeyPress::escapeKey));
    window->addButton (request.okText, 1, KeyPress (KeyPress::returnKey));

    for (auto* child : window->getChildren())
    {
        if (auto* button = dynamic_cast<TextButton*> (child))
        {
            button->setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight
                                       | Button::ConnectedOnTop | Button::ConnectedOnBottom);
            button->setColour (TextButton::buttonColourId,
                               button->getName() == request.cancelText ? Colours::lightgrey : Colours::grey);
            button->setColour (TextButton::textColourOffId, Colours::black);
            button->setColour (TextButton::textColourOnId, Colours::black);
        }
    }

    textWindow = window;
    Component::SafePointer<AlertWindow> safeWindow (window);

    // The last argument makes JUCE delete the window once it is dismissed, which also empties
    // textWindow. The safe pointer covers a window that was deleted earlier, and then the text
    // passed on is empty.
    window->enterModalState (true, ModalCallbackFunction::create ([safeWindow, done = std::move (done)] (int result)
    {
        // The window is deleted only after this callback.
        const auto text = safeWindow != nullptr ? safeWindow->getTextEditorContents ("text") : String();

        if (done != nullptr)
            done (result != 0, text);
    }), true);
}

void FrameworkDialogs::showMessage (const MessageBoxOptions& options, std::function<void (int)> done)
{
    NativeMessageBox::showAsync (options, [done = std::move (done)] (int result)
    {
        if (done != nullptr)
            done (result);
    });
}

void FrameworkDialogs::chooseFile (const FileRequest& request,
                                   std::function<void (const Array<File>&)> done)
{
    // A new chooser replaces one still open; the chooser lives until the next
    // request or until this object goes.
    chooser = std::make_unique<FileChooser> (request.title, request.initialLocation, request.patterns);
    // A cancelled choice reports an empty array.
    chooser->launchAsync (request.flags, [done = std::move (done)] (const FileChooser& fc)
    {
        if (done != nullptr)
            done (fc.getResults());
    });
}
