/*
 * Turns a warning into one log line and, on the message thread with a display, a non-blocking box;
 * without a message manager or display it goes to log, which also writes standard error when a
 * logger is set.
 */
#include "UserWarning.h"
#include "DisplayPresence.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <iostream>

using namespace juce;

// Gives one line, prefixed with the title unless the text already starts with it: title "Save" and
// text "Save failed\n" give "Save failed".
static String lineFor (const String& title, const String& text)
{
    const auto body = text.trim().replace ("\n", " ");
    return body.startsWith (title) ? body : title + ": " + body;
}

void UserWarning::log (const String& title, const String& text)
{
    const auto line = lineFor (title, text);
    Logger::writeToLog (line);

    // Without a logger of the host's or the program's own, the framework
    // writes the log to standard error already.
    if (Logger::getCurrentLogger() != nullptr)
        std::cerr << line << std::endl;
}

void UserWarning::show (const String& title, const String& text)
{
    auto* mm = MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr)
    {
        log (title, text);
        return;
    }

    if (! mm->isThisTheMessageThread())
    {
        // Copies of title and text travel with the call, which then takes the message-thread path.
        MessageManager::callAsync ([title, text] { show (title, text); });
        return;
    }

    if (! DisplayPresence::exists())
    {
        log (title, text);
        return;
    }

    Logger::writeToLog (lineFor (title, text));

    // Shown without holding up the caller.
    NativeMessageBox::showAsync (MessageBoxOptions().withIconType (MessageBoxIconType::WarningIcon)
                                                    .withTitle (title)
                                                    .withMessage (text)
                                                    .withButton ("OK"),
                                 nullptr);
}
