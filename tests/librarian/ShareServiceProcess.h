// Runs the stand-in sharing service (share_service.py) on the loopback
// address for one test and reads back what it received.
#pragma once

#include <juce_core/juce_core.h>
#include "TestHome.h"

class ShareServiceProcess
{
public:
    ShareServiceProcess()
    {
        log = TestHome::getHome().getNonexistentChildFile ("share-requests", ".jsonl");

        if (! process.start (juce::StringArray { "python3", DULOX_SHARE_SERVICE, log.getFullPathName() }, juce::ChildProcess::wantStdOut))
            return;

        juce::String line;
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;

        while (! line.containsChar ('\n') && juce::Time::getMillisecondCounter() < deadline)
        {
            // One byte at a time: the pipe is read through a buffered stream
            // that would wait for more than the one line the service writes.
            char c = 0;

            if (process.readProcessOutput (&c, 1) != 1)
                break;

            line += juce::String::charToString ((juce::juce_wchar) (unsigned char) c);
        }

        port = line.trim().getIntValue();
    }

    ~ShareServiceProcess() { process.kill(); }

    bool isRunning() const noexcept     { return port > 0; }
    juce::String getAddress() const     { return "http://127.0.0.1:" + juce::String (port) + "/"; }

    // The requests received so far, oldest first.
    juce::Array<juce::var> getRequests() const
    {
        juce::Array<juce::var> requests;

        for (auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
            if (line.isNotEmpty())
                requests.add (juce::JSON::parse (line));

        return requests;
    }

private:
    juce::ChildProcess process;
    juce::File log;
    int port = 0;
};
