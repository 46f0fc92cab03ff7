// The named pipe of the port-handler link on this platform. The framework
// keeps a named pipe as two FIFOs, "<path>_in" (read by the side that made
// the pipe) and "<path>_out" (read by the side that connected), where the
// path is the name itself when absolute, else "/tmp/" + the name made legal.
// A FIFO can be opened by any number of processes and keeps existing after a
// crash, so the program and the processor agree on three extra rules here:
// only the user may open the FIFOs, the server is there only while something
// reads "<path>_in", and one client at a time holds "<path>_client".
#pragma once

#include <juce_core/juce_core.h>

class PortHandlerPipe
{
public:
    static juce::String getBasePath (const juce::String& pipeName);

    // Whether a process has the FIFO open for reading: opening it for
    // writing without waiting succeeds only then.
    static bool hasReader (const juce::String& fifoPath);

    // Server side: whether a client is connected (it reads "<path>_out").
    static bool clientIsConnected (const juce::String& pipeName)  { return hasReader (getBasePath (pipeName) + "_out"); }

    // Client side: whether a server serves the pipe (it reads "<path>_in").
    static bool serverIsRunning (const juce::String& pipeName)    { return hasReader (getBasePath (pipeName) + "_in"); }

    // Makes both FIFOs readable and writable by their owner only; false when
    // they are missing or belong to someone else.
    static bool restrictToOwner (const juce::String& pipeName);

    // The one-client rule: held from connecting until disconnecting.
    class ClientLock
    {
    public:
        ClientLock() = default;
        ~ClientLock()  { release(); }

        // False when another client (in any process) holds the pipe.
        bool tryAcquire (const juce::String& pipeName);
        void release();
        bool isHeld() const  { return descriptor >= 0; }

    private:
        int descriptor = -1;
        JUCE_DECLARE_NON_COPYABLE (ClientLock)
    };
};
