/*
 * Routes the ALSA library's error reports through logOnce. logOnce formats the message and, for a
 * nonzero code, appends the library's text for it. It keys each report by its source place and
 * message in a set guarded by a mutex, so only the first occurrence is written. install and
 * uninstall switch the library's handler.
 */
#include "AlsaErrorLog.h"
#include "UpdaterLog.h"
#include <alsa/asoundlib.h>
#include <cstdarg>
#include <iostream>
#include <mutex>
#include <set>

namespace
{
    std::mutex seenLock;
    std::set<std::string> seen;

    void logOnce (const char* file, int line, const char* function, int err, const char* format, ...)
    {
        char text[512] = {};
        va_list args;
        va_start (args, format);
        vsnprintf (text, sizeof (text), format, args);
        va_end (args);

        juce::String message (text);

        if (err != 0)
            message << ": " << snd_strerror (err);

        const auto place = juce::String (file != nullptr ? file : "") + ":" + juce::String (line) + " ("
                           + (function != nullptr ? function : "") + ")";

        {
            const std::lock_guard<std::mutex> sl (seenLock);

            // insert's second is false when the key was already there. Messages whose formatted
            // values differ, such as another port number, count as new errors and are logged.
            if (! seen.insert ((place + " " + message).toStdString()).second)
                return;
        }

        const auto entry = "ALSA " + place + ": " + message + " (repeats are not logged)";
        std::cerr << entry << std::endl;
        ofu_log (entry);
    }
}

void AlsaErrorLog::install()
{
    snd_lib_error_set_handler (logOnce);
}

void AlsaErrorLog::uninstall()
{
    snd_lib_error_set_handler (nullptr);
}
