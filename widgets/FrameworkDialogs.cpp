#include "FrameworkDialogs.h"
#include "DisplayPresence.h"
#include "UserWarning.h"

using namespace juce;

// Without a display no window can be made (the framework would read a
// display that is not there): a message goes to the log and standard error,
// and every request is answered later, as if dismissed.
static bool answeredWithoutDisplay (std::function<void()> dismissed)
{
    if (DisplayPresence::exists())
        return false;

    MessageManager::callAsync (std::move (dismissed));
    return true;
}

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
    if (answeredWithoutDisplay ([done] { if (done != nullptr) done (0); }))
        return;

    PopupMenu copy (menu);
    copy.showMenuAsync (options, [done = std::move (done)] (int result)
    {
        if (done != nullptr)
            done (result);
    });
}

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
    if (answeredWithoutDisplay ([done] { if (done != nullptr) done (false, {}); }))
        return;

    // One question at a time: a new one replaces a window still open.
    if (auto* old = textWindow.getComponent())
        delete old;

    auto* window = new AlertWindow (request.title, String(), MessageBoxIconType::NoIcon,
                                    request.associatedComponent);
    window->setLookAndFeel (&textWindowLook);
    window->setColour (AlertWindow::textColourId, Colours::black);   // the text block takes it when made
    window->addTextBlock (request.message);
    window->addTextEditor ("text", request.initialText, String(), false);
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
    // A box of one button gives 0 for it; of two or three, 0 is the last
    // (the one that dismisses).
    if (answeredWithoutDisplay ([done] { if (done != nullptr) done (0); }))
    {
        UserWarning::log (options.getTitle(), options.getMessage());
        return;
    }

    NativeMessageBox::showAsync (options, [done = std::move (done)] (int result)
    {
        if (done != nullptr)
            done (result);
    });
}

void FrameworkDialogs::chooseFile (const FileRequest& request,
                                   std::function<void (const Array<File>&)> done)
{
    if (answeredWithoutDisplay ([done] { if (done != nullptr) done ({}); }))
        return;

    // A new chooser replaces one still open; the chooser lives until the next
    // request or until this object goes.
    chooser = std::make_unique<FileChooser> (request.title, request.initialLocation, request.patterns);
    chooser->launchAsync (request.flags, [done = std::move (done)] (const FileChooser& fc)
    {
        if (done != nullptr)
            done (fc.getResults());
    });
}
