// A stand-in for the port-handler program, for the link tests. It opens no
// MIDI port: it speaks the link's messages, answers open requests from the
// port name alone, sends a fixed burst of incoming MIDI after a successful
// "openMidiIn", and logs every payload it receives.
//
//   port_handler_test_peer --pipe <name>   serves the named pipe <name>
//   port_handler_test_peer <anything else> worker process of the link id
//                                          "DuloxEditorUID"
//
// Environment:
//   DULOX_PEER_LOG     file the log is appended to (standard output if unset)
//   DULOX_PEER_STDERR  when set, standard error (the framework's assertions
//                      and leak reports, the sanitizers' reports) is appended
//                      to this file
//
// Log format, one line per event, fields separated by single blanks:
//   # start pid=<pid> mode=pipe|child
//   <type> <name>=<value> <name>=<value> ...   one received value tree: its
//                                              type, then its properties in
//                                              stored order, values as text
//                                              ("MidiData" stays base-64 text)
//   <undecodable>                              a payload that is not exactly
//                                              one value tree
//   # exit pid=<pid> code=<n> reason=<word>
// In types, names and values '%', blank, '=' and control characters are
// written as %XX (two upper-case hex digits).
//
// Exit codes and reasons: 0 the link ended as expected ("disconnected": the
// plug-in left the pipe after "quit"; "link-lost": the worker link ended),
// 1 bad command line ("no-pipe", "no-link"), 2 the overall limit of 60 s
// passed ("timeout"), 3 the plug-in still held the pipe 5 s after "quit"
// ("still-connected").

#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>
#include "OrvoWorkerProcess.h"
#include "PortHandlerPipe.h"
#include <cstdio>
#include <mutex>
#include <string>
#include <fcntl.h>
#include <unistd.h>

using namespace juce;

namespace
{
    constexpr uint32 magicNumber = 0xf2b49e2cu;
    constexpr const char* linkId = "DuloxEditorUID";
    constexpr const char* keepAliveText = "DuloxMidiPortHandler : activeSense";
    constexpr uint32 overallTimeLimitMs = 60000;
    constexpr uint32 quitGraceTimeMs = 5000;

    //==============================================================================
    class PeerLog
    {
    public:
        PeerLog()
        {
            if (auto* path = std::getenv ("DULOX_PEER_LOG"); path != nullptr && *path != 0)
                file = std::fopen (path, "a");
        }

        ~PeerLog()
        {
            if (file != nullptr)
                std::fclose (file);
        }

        void write (const String& line)
        {
            const auto text = (line + "\n").toStdString();
            const std::lock_guard<std::mutex> lock (mutex);
            auto* out = file != nullptr ? file : stdout;
            std::fwrite (text.data(), 1, text.size(), out);
            std::fflush (out);
        }

        // Built in one buffer: growing a String a character at a time copies
        // it whole each time, which for the large messages some tests send
        // made the stand-in slower than the link it stands in for.
        static String escape (const String& text)
        {
            const char* hex = "0123456789ABCDEF";
            std::string result;
            const std::string utf8 = text.toStdString();
            result.reserve (utf8.size() + 16);

            for (auto byte : utf8)
            {
                const auto c = (unsigned char) byte;

                if (c == '%' || c == ' ' || c == '=' || c < 0x20 || c == 0x7f)
                {
                    result += '%';
                    result += hex[c >> 4];
                    result += hex[c & 15];
                }
                else
                {
                    result += (char) c;
                }
            }

            return String::fromUTF8 (result.data(), (int) result.size());
        }

    private:
        std::mutex mutex;
        std::FILE* file = nullptr;
    };

    MemoryBlock encode (const ValueTree& tree)
    {
        MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }

    // The tree the payload holds, or an invalid tree when the payload is not
    // exactly one tree in the binary form.
    ValueTree decode (const MemoryBlock& payload)
    {
        auto tree = ValueTree::readFromData (payload.getData(), payload.getSize());

        if (! tree.isValid() || encode (tree) != payload)
            return {};

        return tree;
    }

    String describe (const ValueTree& tree)
    {
        if (! tree.isValid())
            return "<undecodable>";

        auto line = PeerLog::escape (tree.getType().toString());

        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            line << " " << PeerLog::escape (name.toString()) << "=" << PeerLog::escape (tree[name].toString());
        }

        return line;
    }

    //==============================================================================
    // What the peer does with a received payload; the same in both modes.
    class Responder
    {
    public:
        Responder (PeerLog& l, std::function<bool (const MemoryBlock&)> sendFunction)
            : log (l), send (std::move (sendFunction)) {}

        void handle (const MemoryBlock& payload)
        {
            const auto tree = decode (payload);
            log.write (describe (tree));

            const auto type = tree.getType().toString();

            if (type == "quit")
                quitReceived = true;
            else if (type == "openMidiIn" || type == "openMidiOut")
                answerOpen (type, tree["name"].toString());
        }

        bool sendTree (const ValueTree& tree)  { return sendBytes (encode (tree)); }

        bool sendBytes (const MemoryBlock& payload)
        {
            const ScopedLock sl (sendLock);
            return send (payload);
        }

        std::atomic<bool> quitReceived { false };

    private:
        void answerOpen (const String& type, const String& portName)
        {
            const bool ok = ! portName.contains ("FAIL");
            sendTree (ValueTree ("String", { { "Message", type + (ok ? "-OK" : "-FAIL") } }));

            if (type == "openMidiIn" && ok)
                sendIncomingBurst();
        }

        // What an instrument's input would bring: the keep-alive, a System
        // Exclusive message in progress, then two complete messages.
        void sendIncomingBurst()
        {
            sendBytes ({ keepAliveText, std::strlen (keepAliveText) });

            for (int soFar : { 100, 200 })
                sendTree (ValueTree ("MidiMessagePartial", { { "numBytesSoFar", soFar } }));

            const uint8 controller[] = { 0xb0, 0x07, 0x64 };
            const uint8 sysex[] = { 0xf0, 0x04, 0x18, 0x07, 0x00, 0x01, 0x02, 0xf7 };

            for (auto block : { MemoryBlock (controller, sizeof (controller)), MemoryBlock (sysex, sizeof (sysex)) })
                sendTree (ValueTree ("MidiMessage", { { "MidiData", block.toBase64Encoding() } }));
        }

        PeerLog& log;
        std::function<bool (const MemoryBlock&)> send;
        CriticalSection sendLock;
    };

    //==============================================================================
    class PipePeer final : public InterprocessConnection
    {
    public:
        explicit PipePeer (PeerLog& log)
            : InterprocessConnection (false, magicNumber),
              responder (log, [this] (const MemoryBlock& m) { return sendMessage (m); }) {}

        ~PipePeer() override { disconnect(); }

        void connectionMade() override {}
        void connectionLost() override {}
        void messageReceived (const MemoryBlock& message) override  { responder.handle (message); }

        Responder responder;
    };

    class WorkerPeer final : public OrvoWorkerProcess
    {
    public:
        explicit WorkerPeer (PeerLog& log)
            : responder (log, [this] (const MemoryBlock& m) { return sendMessageToCoordinator (m); }) {}

        void handleConnectionMade() override                              { responder.sendTree (ValueTree ("SlaveConnected")); }
        void handleMessageFromCoordinator (const MemoryBlock& m) override  { responder.handle (m); }
        void handleConnectionLost() override                              { linkLost = true; }

        ~WorkerPeer() override  { closeLink(); }

        Responder responder;
        std::atomic<bool> linkLost { false };
    };

    //==============================================================================
    struct Outcome { int code; const char* reason; };

    // Runs the message loop (the worker link delivers its loss through it)
    // until the condition holds or the deadline passes.
    template <typename Condition>
    bool runUntil (Condition&& condition, uint32 deadline)
    {
        while (! condition())
        {
            if (Time::getMillisecondCounter() >= deadline)
                return false;

            MessageManager::getInstance()->runDispatchLoopUntil (20);
        }

        return true;
    }

    // Whether the plug-in still holds its end of the pipe: the pipe's FIFO
    // towards the plug-in has a reader only while it is connected. Opening
    // it for writing without blocking fails when nobody reads it.
    bool pluginHoldsPipe (const String& pipeName)
    {
        return PortHandlerPipe::clientIsConnected (pipeName);
    }

    Outcome runPipe (PeerLog& log, const String& pipeName, uint32 deadline)
    {
        PipePeer peer (log);

        // Read time-out -1: reads wait for the plug-in instead of taking a
        // quiet moment for a lost link.
        if (! PortHandlerPipe::prepareFifos (pipeName)
             || ! peer.createPipe (PortHandlerPipe::getBasePath (pipeName), -1, false))
            return { 1, "no-pipe" };

        if (! runUntil ([&] { return peer.responder.quitReceived.load(); }, deadline))
            return { 2, "timeout" };

        const auto graceEnd = jmin (deadline, Time::getMillisecondCounter() + quitGraceTimeMs);

        if (runUntil ([&] { return ! pluginHoldsPipe (pipeName); }, graceEnd))
            return { 0, "disconnected" };

        return graceEnd == deadline ? Outcome { 2, "timeout" } : Outcome { 3, "still-connected" };
    }

    Outcome runWorker (PeerLog& log, const String& commandLine, uint32 deadline)
    {
        WorkerPeer peer (log);

        if (! peer.initialiseFromCommandLine (commandLine, linkId, 0))
            return { 1, "no-link" };

        if (! runUntil ([&] { return peer.linkLost.load(); }, deadline))
            return { 2, "timeout" };

        return { 0, "link-lost" };
    }

    void redirectStandardError()
    {
        if (auto* path = std::getenv ("DULOX_PEER_STDERR"); path != nullptr && *path != 0)
        {
            const int fd = ::open (path, O_WRONLY | O_CREAT | O_APPEND, 0644);

            if (fd >= 0)
            {
                ::dup2 (fd, STDERR_FILENO);
                ::close (fd);
            }
        }
    }
}

int main (int argc, char* argv[])
{
    redirectStandardError();

    StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    const bool pipeMode = args.size() == 2 && args[0] == "--pipe";

    if (args.isEmpty() || (args[0] == "--pipe" && ! pipeMode))
    {
        std::fprintf (stderr, "usage: %s --pipe <name> | <worker command line>\n", argv[0]);
        return 1;
    }

    PeerLog log;
    log.write ("# start pid=" + String ((int) ::getpid()) + " mode=" + (pipeMode ? "pipe" : "child"));

    Outcome outcome;

    {
        ScopedJuceInitialiser_GUI juce;
        const auto deadline = Time::getMillisecondCounter() + overallTimeLimitMs;

        outcome = pipeMode ? runPipe (log, args[1], deadline)
                           : runWorker (log, args.joinIntoString (" "), deadline);
    }

    log.write ("# exit pid=" + String ((int) ::getpid()) + " code=" + String (outcome.code) + " reason=" + outcome.reason);
    return outcome.code;
}
