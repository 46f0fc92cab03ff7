// The editor's menus, questions and file choosers, shown asynchronously.
// Components take a Dialogs reference instead of opening framework windows
// themselves, so tests can answer them with a scripted double; the product
// uses FrameworkDialogs. Every callback runs later on the message thread,
// once the user has answered, and never inside the call that opened it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // A popup menu. The callback gets the chosen item's id, or 0 when the
    // menu was dismissed without a choice.
    virtual void showMenu (const juce::PopupMenu& menu,
                           const juce::PopupMenu::Options& options,
                           std::function<void (int result)> done) = 0;

    // A question that asks for one line of text, with an OK and a Cancel
    // button (Return and Escape). The callback gets whether the user
    // confirmed, and the text as it stood when the window closed.
    struct TextRequest
    {
        juce::String title;           // the window's title
        juce::String message;         // the text above the field
        juce::String initialText;     // what the field holds when it opens
        juce::String okText { "OK" };
        juce::String cancelText { "Cancel" };
        juce::Component* associatedComponent = nullptr;
    };

    virtual void askForText (const TextRequest& request,
                             std::function<void (bool confirmed, const juce::String& text)> done) = 0;

    // A message box with one to three buttons (juce::MessageBoxOptions).
    // The callback gets the index of the pressed button as the framework
    // counts them (the first button of a one-button box gives 0; of two or
    // three buttons: 1 for the first, 0 for the last, 2 for the middle one).
    virtual void showMessage (const juce::MessageBoxOptions& options,
                              std::function<void (int buttonIndex)> done) = 0;

    // A file or folder chooser. The callback gets the chosen files, or an
    // empty array when the user cancelled.
    struct FileRequest
    {
        juce::String title;
        juce::File initialLocation;
        juce::String patterns;        // e.g. "*.syx"; empty: every file
        int flags = juce::FileBrowserComponent::openMode
                  | juce::FileBrowserComponent::canSelectFiles;
    };

    virtual void chooseFile (const FileRequest& request,
                             std::function<void (const juce::Array<juce::File>& results)> done) = 0;
};
