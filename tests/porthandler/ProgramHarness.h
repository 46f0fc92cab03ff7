// Runs the port-handler program under test as real processes and talks to
// it like a plug-in does. Every run gets its own pipe name, single-instance
// key and log, so tests may run side by side.
#pragma once

#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>
#include "PortHandlerMessage.h"
#include "SpawnedProcess.h"

namespace ProgramHarness
{
    juce::File programUnderTest();

    // How long a test waits for an event before it fails. Tests wait for
    // events, not for times: this only bounds a test that has already gone
    // wrong. A sanitized program takes seconds to start on a busy machine,
    // and many times that under ThreadSanitizer.
    constexpr int eventWaitMs = 60000;

    // Runs the message loop until the condition holds; false on time-out.
    bool waitUntil (std::function<bool()> condition, int timeoutMs = eventWaitMs);

    //==============================================================================
    // The environment of one test's programs.
    struct Environment
    {
        Environment();
        ~Environment();

        juce::String pipeName, applicationName;
        juce::File log, errors;

        void set (const char* name, const juce::String& value);

        juce::StringArray logLines() const;
        juce::StringArray logLinesStartingWith (const juce::String& prefix) const;
        bool exited (int pid) const;
        // Exited, or gone without a word: an instance kills a worker copy
        // that does not end within its wait (a sanitized copy on a busy
        // machine can be that slow in its own exit), and a killed copy
        // writes no exit line.
        bool ended (int pid) const;
        int startedPid() const;   // the first "start" line's process, 0 if none

        // Starts a copy of the program; pipe mode with no arguments.
        std::unique_ptr<SpawnedProcess> start (const juce::StringArray& arguments = {});

        // Fails the test when a program reported a framework assertion, a
        // leak or a sanitizer error.
        void expectCleanErrors() const;
    };

    //==============================================================================
    // The plug-in's end of the pipe: records what the program sends.
    class PipeClient final : public juce::InterprocessConnection
    {
    public:
        PipeClient();
        ~PipeClient() override;

        // Waits for the program's pipe, then connects.
        bool connectTo (const juce::String& pipeName, int timeoutMs = eventWaitMs);

        bool send (const juce::ValueTree& tree)   { return sendMessage (PortHandlerMessage::encode (tree)); }

        void connectionMade() override {}
        void connectionLost() override {}
        void messageReceived (const juce::MemoryBlock& message) override;

        std::vector<juce::ValueTree> trees();     // every decoded tree so far
        std::vector<juce::ValueTree> treesOfType (const juce::String& type);
        int keepAlives();
        std::vector<juce::ValueTree> waitForTreesOfType (const juce::String& type, size_t count, int timeoutMs = eventWaitMs);

    private:
        juce::CriticalSection lock;
        std::vector<juce::ValueTree> received;
        int numKeepAlives = 0;
    };

    juce::ValueTree midiTree (const juce::String& hexBytes, int channel = 0);
    juce::String hexOf (const juce::MemoryBlock& bytes);
}
