// Dialogs answered by the test: each file request takes the next scripted
// answer (none left: the user cancels), each message box is recorded and
// dismissed. Answers arrive later on the message thread, as the real ones do.
#pragma once

#include "Dialogs.h"
#include <deque>

// Its own namespace: the editor's tests have a recording double of the same
// name, and one test binary may hold both.
namespace AutoAnswering
{
struct ScriptedDialogs : Dialogs
{
    void showMenu (const juce::PopupMenu&, const juce::PopupMenu::Options&, std::function<void (int)> done) override
    {
        const int answer = menuAnswer;
        juce::MessageManager::callAsync ([done, answer] { done (answer); });
    }

    void askForText (const TextRequest&, std::function<void (bool, const juce::String&)> done) override
    {
        juce::MessageManager::callAsync ([done] { done (false, {}); });
    }

    void showMessage (const juce::MessageBoxOptions& options, std::function<void (int)> done) override
    {
        messages.push_back (options.getTitle() + " / " + options.getMessage());
        const int answer = options.getNumButtons() > 1 ? questionAnswer : 0;
        juce::MessageManager::callAsync ([done, answer] { if (done) done (answer); });
    }

    void chooseFile (const FileRequest& request, std::function<void (const juce::Array<juce::File>&)> done) override
    {
        requests.push_back (request);
        juce::Array<juce::File> result;

        if (! fileAnswers.empty())
        {
            if (fileAnswers.front() != juce::File())
                result.add (fileAnswers.front());

            fileAnswers.pop_front();
        }

        juce::MessageManager::callAsync ([done, result] { done (result); });
    }

    std::deque<juce::File> fileAnswers;
    std::vector<FileRequest> requests;
    std::vector<juce::String> messages;
    int menuAnswer = 0;

    // The button pressed in a box of two or three buttons, as the framework
    // counts them (two buttons: 1 the first, 0 the last).
    int questionAnswer = 0;
};
}

using AutoAnswering::ScriptedDialogs;
