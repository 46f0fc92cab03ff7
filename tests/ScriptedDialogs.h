// A Dialogs double for tests: it records every request and keeps its
// callback until the test answers it, so a test can check what was asked,
// what happened before the answer and what the answer did.
#pragma once

#include <gtest/gtest.h>
#include "Dialogs.h"
#include <deque>

// Each request is only queued here; no callback runs until the test answers, so code that
// continues only from its callback stays suspended until then.
class ScriptedDialogs : public Dialogs
{
public:
    // A copy of one menu entry, taken when the menu is shown, so tests can check ids, text and
    // states after the PopupMenu itself is gone.
    struct MenuItem
    {
        int id;
        juce::String text;
        bool enabled, ticked;
    };

    struct MenuRequest
    {
        std::vector<MenuItem> items;
        juce::PopupMenu::Options options;
        std::function<void (int)> done;
    };

    struct TextQuestion
    {
        TextRequest request;
        std::function<void (bool, const juce::String&)> done;
    };

    struct MessageRequest
    {
        juce::MessageBoxOptions options;
        std::function<void (int)> done;
    };

    struct FileQuestion
    {
        FileRequest request;
        std::function<void (const juce::Array<juce::File>&)> done;
    };

    void showMenu (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                   std::function<void (int)> done) override
    {
        MenuRequest r { {}, options, std::move (done) };

        // Items are copied in iteration order, so r.items can be indexed in the order the iterator
        // yields them.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            r.items.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked });
        }

        menus.push_back (std::move (r));
    }

    void askForText (const TextRequest& request, std::function<void (bool, const juce::String&)> done) override
    {
        texts.push_back ({ request, std::move (done) });
    }

    void showMessage (const juce::MessageBoxOptions& options, std::function<void (int)> done) override
    {
        messages.push_back ({ options, std::move (done) });
    }

    void chooseFile (const FileRequest& request, std::function<void (const juce::Array<juce::File>&)> done) override
    {
        files.push_back ({ request, std::move (done) });
    }

    // Answers the oldest open request of each kind.
    void chooseFromMenu (int result)                      { auto r = pop (menus); if (r.done) r.done (result); }
    // The request leaves its queue before its callback runs, so a callback that opens another
    // dialog of the same kind queues it behind the rest. With nothing open, the test fails and the
    // default request's empty callback is skipped.
    void answerText (bool confirmed, const juce::String& t) { auto r = pop (texts); if (r.done) r.done (confirmed, t); }
    void pressMessageButton (int index)                  { auto r = pop (messages); if (r.done) r.done (index); }
    void chooseFiles (const juce::Array<juce::File>& f)   { auto r = pop (files); if (r.done) r.done (f); }

    // Public so tests can inspect open requests, oldest at the front.
    std::deque<MenuRequest> menus;
    std::deque<TextQuestion> texts;
    std::deque<MessageRequest> messages;
    std::deque<FileQuestion> files;

private:
    // Moves the front out before pop_front so its callback survives removal. On an empty queue it
    // records a non-fatal failure and returns a value-initialised T, so the test goes on.
    template <typename T>
    static T pop (std::deque<T>& queue)
    {
        if (queue.empty())
        {
            ADD_FAILURE() << "no open request to answer";
            return {};
        }

        auto front = std::move (queue.front());
        queue.pop_front();
        return front;
    }
};
