// Either end of a named pipe of the port-handler link (see PortHandlerPipe),
// speaking the framework's interprocess message format: each message is a
// header of two little-endian 32-bit words, the magic number and the size,
// followed by that many bytes.
//
// Unlike the framework's own pipe, every connect and every write here has a
// time-out of its own while reads wait as long as the other side stays
// quiet, and the FIFOs are the user's own, made 0600 in the user's runtime
// folder and never opened through a symlink.
//
// The client end (connectToPipe) notices the loss of the server: a write
// that fails or times out, or nobody left reading the server's end, ends the
// connection and reports connectionLost.
//
// The server end (createPipe) serves one client at a time and goes on
// serving after a client leaves. Each client's stream starts clean: when the
// last writer has closed its end, whatever it left of a message is dropped
// and logged, and the next client's first message is read from its first
// byte. A write waits up to its time-out for a client to read; a client that
// stops reading in the middle of a message is dropped: the pipe is made
// afresh, so that client sees the server gone while the next one gets a
// clean stream. Each dropped client is reported through connectionLost.
// Closing the server removes its FIFOs.
//
// A message larger than the link carries (PortHandlerMessage::
// largestPayloadBytes) is neither sent nor taken in: a send refuses it, and
// one that arrives is read past and logged, the link going on.
//
// Callbacks arrive on the connection's own thread.
#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <thread>

class OrvoInterprocessConnection
{
public:
    static constexpr juce::uint32 magicNumber = 0xf2b49e2cu;
    static constexpr int defaultWriteTimeoutMs = 1000;

    explicit OrvoInterprocessConnection (juce::uint32 magic = magicNumber);

    // A derived class disconnects in its own destructor, so that no callback
    // reaches it while it is being destroyed.
    virtual ~OrvoInterprocessConnection();

    // Connects to the pipe of this name (see PortHandlerPipe::getBasePath),
    // waiting up to timeoutMs for a server to read it. False when nobody
    // serves it in time or the FIFOs are not the user's own.
    bool connectToPipe (const juce::String& pipeName, int timeoutMs);

    // Makes the pipe of this name as its server: both FIFOs are made afresh
    // for this user alone. False when the runtime folder is refused or the
    // FIFOs cannot be made.
    bool createPipe (const juce::String& pipeName);

    // Sends one message; false when it could not be written whole within the
    // time-out. A client's failed write ends the connection; a server waits
    // within the same time-out for a client to read.
    bool sendMessage (const juce::MemoryBlock& message, int timeoutMs = defaultWriteTimeoutMs);

    // Server: how many clients were dropped so far. A reply sent with the
    // count taken when its request arrived goes only to that request's
    // client: false once that client was dropped.
    int getNumDroppedClients() const noexcept  { return droppedClients.load(); }
    bool sendMessageToClient (const juce::MemoryBlock& message, int client, int timeoutMs = defaultWriteTimeoutMs);

    // Ends the connection without reporting a loss. Safe from any thread,
    // including from inside a callback.
    void disconnect();

    // For a connection about to end: a write under way, and every later
    // one, gives up as soon as the other side does not take its bytes,
    // instead of waiting out its time-out. Any thread.
    void abandonWrites() noexcept  { writesAbandoned = true; }

    bool isConnected() const noexcept  { return connected.load(); }

    virtual void connectionMade() {}
    virtual void connectionLost() {}
    virtual void messageReceived (const juce::MemoryBlock&) {}

private:
    void run();
    void closeDescriptors();
    bool openServerEnds();
    int openServerReader() const;
    bool openClientReader (juce::uint32 deadline);

    const juce::uint32 magic;
    bool isServer = false;
    juce::String basePath;
    juce::CriticalSection writeLock;   // guards writeFd against a close while writing
    int readFd = -1, writeFd = -1;
    std::thread reader;
    std::atomic<bool> connected { false }, stopRequested { false }, lossRequested { false }, writesAbandoned { false };
    std::atomic<int> droppedClients { 0 };   // changed under writeLock

    JUCE_DECLARE_NON_COPYABLE (OrvoInterprocessConnection)
};
