// The named pipe of the port-handler link on this platform. The framework
// keeps a named pipe as two FIFOs, "<path>_in" (read by the side that made
// the pipe) and "<path>_out" (read by the side that connected). Here the path
// is the name itself when absolute, else the name made legal inside the
// user's runtime folder (RuntimeFolder), so the pipe is never shared with
// another user. A FIFO keeps existing after a crash, so the program and the
// processor agree on three extra rules: both FIFOs are the user's own with
// mode 0600, the server is there only while something reads "<path>_in", and
// one client at a time holds "<path>_client".
#pragma once

#include <juce_core/juce_core.h>

class SingleInstanceLock;

class PortHandlerPipe
{
public:
    // The pipe's base path; empty when the runtime folder is refused.
    static juce::String getBasePath (const juce::String& pipeName);

    // Whether a process has the FIFO open for reading: opening it for
    // writing without waiting succeeds only then. False for anything that is
    // not the user's own FIFO.
    static bool hasReader (const juce::String& fifoPath);

    // Server side: whether a client is connected (it reads "<path>_out").
    static bool clientIsConnected (const juce::String& pipeName);

    // Client side: whether a server serves the pipe (it reads "<path>_in").
    static bool serverIsRunning (const juce::String& pipeName);

    // Server side, before making the pipe: both FIFOs become the user's own
    // with mode 0600; whatever else stood under their names is removed.
    static bool prepareFifos (const juce::String& pipeName);

    // Whether both FIFOs are the user's own, readable and writable by the
    // user only.
    static bool restrictToOwner (const juce::String& pipeName);

    // The key of the lock (SingleInstanceLock) that a client holds from its
    // look for the server until it has opened both FIFOs. A server that
    // finds no client takes it before it stops serving and closes the pipe
    // while it holds it: a client that looked and found the server is then
    // seen connected, and one that looks later finds no server. A server
    // never ends between a client's look and its connect.
    static juce::String connectingLockKey (const juce::String& pipeName);

    // The one-client rule: held from connecting until disconnecting.
    class ClientLock
    {
    public:
        ClientLock();
        ~ClientLock();

        // False when another client (in any process) holds the pipe.
        bool tryAcquire (const juce::String& pipeName);
        void release();
        bool isHeld() const;

    private:
        std::unique_ptr<SingleInstanceLock> lock;
        JUCE_DECLARE_NON_COPYABLE (ClientLock)
    };
};
