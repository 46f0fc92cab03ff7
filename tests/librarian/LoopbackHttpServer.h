// A bare HTTP server on the loopback address for one test. Each request is
// read whole and handed to the test's answer function, which gives a status
// and a body, or leaves the client waiting: the connection is then held open
// without a byte of answer until the server stops.
#pragma once

#include <juce_core/juce_core.h>
#include <functional>

class LoopbackHttpServer : private juce::Thread
{
public:
    struct Request
    {
        juce::String method, path;
        juce::MemoryBlock body;
    };

    struct Answer
    {
        int status = 200;
        juce::String body;
        bool never = false;   // hold the connection, answer nothing
    };

    // Called on the server's thread with the request and its number (0 first).
    using Responder = std::function<Answer (const Request&, int)>;

    explicit LoopbackHttpServer (Responder r)
        : juce::Thread ("LoopbackHttpServer"), responder (std::move (r))
    {
        if (listener.createListener (0, "127.0.0.1"))
            startThread();
    }

    ~LoopbackHttpServer() override
    {
        signalThreadShouldExit();
        listener.close();
        // It looks for the signal every 50 ms; the bound is for a machine
        // too busy to run it for a while.
        stopThread (60000);
    }

    bool isRunning() const              { return listener.getBoundPort() > 0 && isThreadRunning(); }
    juce::String getAddress() const     { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/"; }

    juce::Array<Request> getRequests() const
    {
        const juce::ScopedLock sl (lock);
        return requests;
    }

    int countRequests (const juce::String& method) const
    {
        int n = 0;

        for (auto& r : getRequests())
            n += r.method == method ? 1 : 0;

        return n;
    }

private:
    void run() override
    {
        juce::OwnedArray<juce::StreamingSocket> held;

        while (! threadShouldExit())
        {
            if (listener.waitUntilReady (true, 50) != 1)
                continue;

            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

            if (client == nullptr)
                continue;

            Request request;

            if (! readRequest (*client, request))
                continue;

            int index;
            {
                const juce::ScopedLock sl (lock);
                index = requests.size();
                requests.add (request);
            }

            const auto answer = responder (request, index);

            if (answer.never)
            {
                held.add (client.release());
                continue;
            }

            const auto body = answer.body.toStdString();
            const auto head = "HTTP/1.0 " + juce::String (answer.status) + (answer.status == 200 ? " OK" : " Error")
                            + "\r\nContent-Type: text/plain\r\nContent-Length: " + juce::String ((int) body.size())
                            + "\r\nConnection: close\r\n\r\n";
            const auto whole = head.toStdString() + body;
            client->write (whole.data(), (int) whole.size());
        }
    }

    // Gives up on a client that sends nothing more for a minute: the bound
    // is for a client that went away, not for a slow one on a busy machine.
    bool readSome (juce::StreamingSocket& client, std::string& into)
    {
        for (int waited = 0; waited < 60000 && ! threadShouldExit(); waited += 50)
        {
            if (client.waitUntilReady (true, 50) != 1)
                continue;

            char buffer[4096];
            const int n = client.read (buffer, (int) sizeof (buffer), false);

            if (n <= 0)
                return false;

            into.append (buffer, (size_t) n);
            return true;
        }

        return false;
    }

    bool readRequest (juce::StreamingSocket& client, Request& request)
    {
        std::string data;
        size_t headEnd;

        while ((headEnd = data.find ("\r\n\r\n")) == std::string::npos)
            if (! readSome (client, data))
                return false;

        const juce::String head (data.substr (0, headEnd));
        const auto lines = juce::StringArray::fromLines (head);
        request.method = lines[0].upToFirstOccurrenceOf (" ", false, false);
        request.path = lines[0].fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
        size_t length = 0;

        for (auto& line : lines)
        {
            if (line.startsWithIgnoreCase ("Content-Length:"))
                length = (size_t) line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

            if (line.startsWithIgnoreCase ("Expect:") && line.containsIgnoreCase ("100-continue"))
                client.write ("HTTP/1.1 100 Continue\r\n\r\n", 25);
        }

        while (data.size() < headEnd + 4 + length)
            if (! readSome (client, data))
                return false;

        request.body.append (data.data() + headEnd + 4, length);
        return true;
    }

    Responder responder;
    juce::StreamingSocket listener;
    juce::CriticalSection lock;
    juce::Array<Request> requests;
};
