// Runs the stand-in sharing service (share_service.py) on the loopback
// address for one test and reads back what it received.
#pragma once

#include <juce_core/juce_core.h>
#include "TestHome.h"
#include "SpawnedProcess.h"

class ShareServiceProcess
{
public:
    ShareServiceProcess()
    {
        log = TestHome::getHome().getNonexistentChildFile ("share-requests", ".jsonl");
        const juce::File portFile (log.getFullPathName() + ".port");

        if (! process.start (juce::StringArray { DULOX_PYTHON3, DULOX_SHARE_SERVICE, log.getFullPathName() }, 0))
            return;

        // The service writes its port once it listens. An interpreter that
        // starts in well under a second on an idle machine has been seen to
        // take a minute on a heavily loaded one: the bound only stops a
        // service that never comes from holding the test for ever.
        const auto deadline = juce::Time::getMillisecondCounter() + 180000;

        while (! portFile.existsAsFile() && process.isRunning() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (20);

        port = portFile.loadFileAsString().trim().getIntValue();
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
    SpawnedProcess process;
    juce::File log;
    int port = 0;
};
