// The client end of the port-handler link's named pipe (see PortHandlerPipe),
// speaking the framework's interprocess message format: each message is a
// header of two little-endian 32-bit words, the magic number and the size,
// followed by that many bytes.
//
// Unlike the framework's own pipe client, every connect and every write here
// has a time-out of its own while reads wait as long as the program stays
// quiet, the FIFOs are opened only when they are the user's own (never
// through a symlink), and the loss of the program is noticed: a write that
// fails or times out, or nobody left reading the program's end, ends the
// connection and reports connectionLost. Callbacks arrive on the
// connection's own thread.
#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <thread>

class OrvoInterprocessConnection
{
public:
    static constexpr juce::uint32 magicNumber = 0xf2b49e2cu;
    static constexpr int defaultWriteTimeoutMs = 1000;

    OrvoInterprocessConnection();

    // A derived class disconnects in its own destructor, so that no callback
    // reaches it while it is being destroyed.
    virtual ~OrvoInterprocessConnection();

    // Connects to the pipe of this name (see PortHandlerPipe::getBasePath),
    // waiting up to timeoutMs for a server to read it. False when nobody
    // serves it in time or the FIFOs are not the user's own.
    bool connectToPipe (const juce::String& pipeName, int timeoutMs);

    // Sends one message; false when it could not be written whole within the
    // time-out. A failed write ends the connection.
    bool sendMessage (const juce::MemoryBlock& message, int timeoutMs = defaultWriteTimeoutMs);

    // Ends the connection without reporting a loss. Safe from any thread,
    // including from inside a callback.
    void disconnect();

    bool isConnected() const noexcept  { return connected.load(); }

    virtual void connectionMade() {}
    virtual void connectionLost() {}
    virtual void messageReceived (const juce::MemoryBlock&) {}

private:
    void run();
    void closeDescriptors();

    juce::CriticalSection writeLock;   // guards writeFd against a close while writing
    int readFd = -1, writeFd = -1;
    std::thread reader;
    std::atomic<bool> connected { false }, stopRequested { false }, lossRequested { false };

    JUCE_DECLARE_NON_COPYABLE (OrvoInterprocessConnection)
};
