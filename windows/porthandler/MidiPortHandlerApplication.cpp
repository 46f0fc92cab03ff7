#include "MidiPortHandlerApplication.h"
#include "MidiPortNames.h"
#include "OrvoMasterProcess.h"
#include "PortHandlerPipe.h"
#include "UserWarning.h"

using namespace juce;

// The worker's output has ended long before the plug-in kills it, however
// busy the machine.
static_assert (MidiPortHandlerApplication::workerEndDrainMs * 4 <= OrvoMasterProcess::workerEndWaitMs);

MidiPortHandlerApplication::MidiPortHandlerApplication() : MidiPortHandlerApplication (Settings()) {}

MidiPortHandlerApplication::MidiPortHandlerApplication (Settings s)
    : OrvoInterprocessConnection (PortHandlerMessage::magicNumber),
      settings (std::move (s)),
      backend (MidiPortBackend::create())
{
}

MidiPortHandlerApplication::~MidiPortHandlerApplication()
{
    outgoing.stop();
    closePorts();
    disconnect();
    closeLink();
}

//==============================================================================
void MidiPortHandlerApplication::initialise (const String& commandLine)
{
    instanceLock = std::make_unique<SingleInstanceLock> (settings.applicationName);

    const auto outcome = instanceLock->acquire();

    if (outcome != SingleInstanceLock::Outcome::acquired)
    {
        // Another copy runs: this one ends at once. A runtime folder that is
        // not safe to use (or a lock that cannot be taken) is said, and the
        // program ends with an error.
        if (outcome == SingleInstanceLock::Outcome::refused)
        {
            UserWarning::log (settings.applicationName, settings.applicationName + " cannot run: " + instanceLock->getProblem() + ".");
            setApplicationReturnValue (1);
        }

        quitting = true;
        quit();
        return;
    }

    serving = true;
    childMode = commandLine.trim().isNotEmpty();

    if (childMode)
    {
        // A worker that cannot join the link it was started for has nobody
        // to serve, and in this mode no keep-alive would ever end it: it ends
        // with an error and frees the one-copy place for the next start.
        if (! initialiseFromCommandLine (commandLine, settings.linkId, 0))
        {
            UserWarning::log (settings.applicationName, settings.applicationName + " cannot join the link it was started for: \""
                                                         + commandLine.trim() + "\".");
            serving = false;
            instanceLock.reset();
            setApplicationReturnValue (1);
            quitting = true;
            quit();
            return;
        }
    }
    else
    {
        // The pipe lives in the user's runtime folder and is made for this
        // user alone; whatever else stood under its names is removed first,
        // so nothing is opened through a symlink. Reads wait for the plug-in
        // as long as it stays quiet; a write is attempted only while a
        // plug-in reads the other end (see sendToPlugin). Without a safe
        // folder nothing is served: the keep-alive then finds nobody and the
        // program ends.
        createPipe (settings.pipeName);
    }

    rescanMidiPorts();
    startTimer (keepAliveTimerId, settings.keepAliveIntervalMs);
    startTimer (sysexProgressTimerId, sysexProgressIntervalMs);
    startTimer (devicePollTimerId, settings.devicePollIntervalMs);
}

void MidiPortHandlerApplication::shutdown()
{
    stopTimer (keepAliveTimerId);
    stopTimer (sysexProgressTimerId);
    stopTimer (devicePollTimerId);
    outgoing.stop();   // what is queued goes out first, for a second at most
    closePorts();
    disconnect();
    closeLink();
    instanceLock.reset();
}

void MidiPortHandlerApplication::systemRequestedQuit()
{
    quitting = true;
    outgoing.stop();
    closePorts();
    quit();
}

//==============================================================================
void MidiPortHandlerApplication::timerCallback (int timerId)
{
    if (timerId == sysexProgressTimerId)
    {
        reportSysexProgress();
        return;
    }

    if (timerId == devicePollTimerId)
    {
        pollMidiDevices();
        return;
    }

    if (timerId != keepAliveTimerId || childMode)
        return;

    const MemoryBlock keepAlive (PortHandlerMessage::keepAliveText, std::strlen (PortHandlerMessage::keepAliveText));

    if (! sendToPlugin (keepAlive) && stopServingUnlessAPluginConnects())
    {
        stopTimer (keepAliveTimerId);
        systemRequestedQuit();
    }
}

bool MidiPortHandlerApplication::stopServingUnlessAPluginConnects()
{
    // A plug-in holds the connecting lock from its look for the pipe until
    // it has opened it: while it does, the program stays for the next
    // keep-alive. Otherwise the pipe is closed before the lock is let go, so
    // a plug-in that looks afterwards finds no program and starts one.
    SingleInstanceLock connecting (PortHandlerPipe::connectingLockKey (settings.pipeName));

    if (connecting.acquire() == SingleInstanceLock::Outcome::heldElsewhere)
        return false;

    if (connecting.isHeld() && PortHandlerPipe::clientIsConnected (settings.pipeName))
        return false;

    disconnect();
    return true;
}

bool MidiPortHandlerApplication::sendToPlugin (const MemoryBlock& payload, int client)
{
    const ScopedLock sl (sendLock);

    if (childMode)
        return sendMessageToCoordinator (payload);

    // Nothing is written while no plug-in reads; one that stops reading
    // holds a write up for the time-out at most.
    if (! PortHandlerPipe::clientIsConnected (settings.pipeName))
        return false;

    return sendMessageToClient (payload, client, settings.writeTimeoutMs);
}

//==============================================================================
namespace
{
    // What a waiting request costs besides its bytes.
    constexpr size_t receivedRequestOverhead = 64;

    void askToHandleReceivedRequests()
    {
        MessageManager::callAsync ([]
        {
            if (auto* app = dynamic_cast<MidiPortHandlerApplication*> (JUCEApplicationBase::getInstance()))
                app->handleReceivedRequests();
        });
    }
}

void MidiPortHandlerApplication::messageReceived (const MemoryBlock& message)
{
    const auto cost = message.getSize() + receivedRequestOverhead;
    const auto client = getNumDroppedClients();
    bool askForHandling = false;

    {
        std::unique_lock<std::mutex> l (receivedLock);

        // One request always gets in, however large.
        while (receivedBytes > 0 && receivedBytes + cost > receivedQueueBytes)
        {
            if (! readingPaused)
            {
                readingPaused = true;
                Logger::writeToLog ("Port-handler link: " + String ((int) receivedRequests.size())
                                    + " messages wait to be handled; reading pauses until there is room");
            }

            // The program's end, or the pipe's, ends the wait: nobody would
            // handle the message any more.
            if (quitting || ! isConnected())
                return;

            receivedTaken.wait_for (l, std::chrono::milliseconds (50));
        }

        readingPaused = false;
        receivedRequests.push_back ({ message, client });
        receivedBytes += cost;
        askForHandling = ! std::exchange (handlingAsked, true);
    }

    if (askForHandling)
        askToHandleReceivedRequests();
}

void MidiPortHandlerApplication::handleReceivedRequests()
{
    size_t toHandle = 0;

    {
        const std::lock_guard<std::mutex> l (receivedLock);
        toHandle = receivedRequests.size();
    }

    // What came while these were handled waits for the next call, so the
    // timers get their turn in between.
    for (; toHandle > 0; --toHandle)
    {
        ReceivedRequest request;

        {
            const std::lock_guard<std::mutex> l (receivedLock);
            request = std::move (receivedRequests.front());
            receivedRequests.pop_front();
            receivedBytes -= request.payload.getSize() + receivedRequestOverhead;
        }

        receivedTaken.notify_all();
        handleRequest (request.payload, request.client);
    }

    bool askAgain = false;

    {
        const std::lock_guard<std::mutex> l (receivedLock);
        askAgain = handlingAsked = ! receivedRequests.empty();
    }

    if (askAgain)
        askToHandleReceivedRequests();
}

void MidiPortHandlerApplication::handleMessageFromCoordinator (const MemoryBlock& message)
{
    handleRequest (message);
}

void MidiPortHandlerApplication::handleConnectionMade()
{
    sendToPlugin (ValueTree (PortHandlerMessage::workerConnected));
}

void MidiPortHandlerApplication::handleConnectionLost()
{
    // The plug-in has gone or told this worker to end, and kills a worker
    // that has not ended within OrvoMasterProcess::workerEndWaitMs of the
    // telling. The output's end begins here and now, not after the hop to
    // the message thread: what is queued goes out for a part of that time,
    // then a System Exclusive message on its way stops with its end byte,
    // so a kill never leaves the instrument inside a message.
    outgoing.stopWithin (workerEndDrainMs);

    // Reported on the link's own thread: the quit runs on the message thread.
    MessageManager::callAsync ([]
    {
        if (auto* app = dynamic_cast<MidiPortHandlerApplication*> (JUCEApplicationBase::getInstance()))
            if (! app->quitting)
                app->systemRequestedQuit();
    });
}

void MidiPortHandlerApplication::handleRequest (const MemoryBlock& payload, int client)
{
    if (quitting)
        return;

    const auto tree = PortHandlerMessage::decode (payload);
    const auto type = tree.getType().toString();

    if (type == PortHandlerMessage::midiMessage)
    {
        auto message = PortHandlerMessage::toMidi (tree);

        if (! message.has_value())
            return;

        if (tree.hasProperty ("Channel"))
        {
            const auto& channel = tree["Channel"];

            if (! channel.isInt() || ! isPositiveAndNotGreaterThan ((int) channel, 16) || (int) channel == 0)
                return;

            message->setChannel ((int) channel);
        }

        sendMidiMessage (*message, PortHandlerMessage::ticketOf (tree));
    }
    else if (type == PortHandlerMessage::cancelSysex)
    {
        outgoing.cancelQueuedSysex();
    }
    else if (type == PortHandlerMessage::quit)
    {
        // The plug-in is leaving: the next keep-alive decides whether anyone
        // is still there.
        if (! childMode)
            startTimer (keepAliveTimerId, settings.keepAliveIntervalMs);
    }
    else if (type == PortHandlerMessage::openMidiIn || type == PortHandlerMessage::openMidiOut)
    {
        const auto* name = tree.getPropertyPointer ("name");

        if (name == nullptr || ! name->isString())
            return;

        const bool isInput = type == PortHandlerMessage::openMidiIn;
        bool opened = false;

        {
            const ScopedLock ol (openLock);
            opened = isInput ? openMidiIn (name->toString()) : openMidiOut (name->toString());
            (isInput ? wantedInput : wantedOutput) = opened ? name->toString() : String();
        }

        sendToPlugin (PortHandlerMessage::makeReply (type, opened), client);
    }
    else if (type == PortHandlerMessage::rescanMidiPorts)
    {
        rescanMidiPorts();
    }
}

//==============================================================================
void MidiPortHandlerApplication::rescanMidiPorts()
{
    auto ins = MidiPortNames::makeUnique (backend->getInputNames());
    auto outs = MidiPortNames::makeUnique (backend->getOutputNames());

    const ScopedLock sl (portLock);
    inputNames = std::move (ins);
    outputNames = std::move (outs);
}

int MidiPortHandlerApplication::findPort (const String& name, bool isInput)
{
    auto lookUp = [&]
    {
        const ScopedLock sl (portLock);
        return (isInput ? inputNames : outputNames).indexOf (name);
    };

    auto index = lookUp();

    if (index < 0)
    {
        rescanMidiPorts();
        index = lookUp();
    }

    return index;
}

// Opening a device that is there but busy is tried again every 10 ms for
// about a second.
template <typename Open>
static auto openWithRetries (Open&& open)
{
    int elapsed = 0;

    for (;;)
    {
        if (auto port = open())
            return port;

        Time::waitForMillisecondCounter (Time::getMillisecondCounter() + 10);
        elapsed += 10;

        if (elapsed > 1000)
            return decltype (open()) {};
    }
}

bool MidiPortHandlerApplication::openMidiIn (const String& name)
{
    std::unique_ptr<MidiInputPort> old;

    {
        const ScopedLock sl (portLock);
        old = std::move (input);
    }

    // Stopped outside the lock: its thread may be delivering a message.
    if (old != nullptr)
        old->stop();

    old.reset();

    const int index = findPort (name, true);

    if (index < 0)
        return false;

    auto port = openWithRetries ([&] { return backend->openInput (index, this); });

    if (port == nullptr)
        return false;

    port->start();

    const ScopedLock sl (portLock);
    input = std::move (port);
    return true;
}

bool MidiPortHandlerApplication::openMidiOut (const String& name)
{
    // What came before the request goes to the port it was meant for, if
    // it can within a moment; a bank still leaving is cut.
    outgoing.waitUntilSent (500);

    {
        const ScopedLock sl (portLock);
        output.reset();
        ++outputGeneration;
    }

    const int index = findPort (name, false);

    if (index < 0)
        return false;

    auto port = openWithRetries ([&] { return backend->openOutput (index); });

    if (port == nullptr)
        return false;

    const ScopedLock sl (portLock);
    output = std::move (port);
    ++outputGeneration;
    return true;
}

void MidiPortHandlerApplication::pollMidiDevices()
{
    if (quitting)
        return;

    const ScopedLock ol (openLock);
    bool inputLost = false;
    std::shared_ptr<MidiOutputPort> currentOutput;

    {
        const ScopedLock sl (portLock);
        inputLost = wantedInput.isNotEmpty() && (input == nullptr || ! input->isConnected());
        currentOutput = output;
    }

    // Asked outside the lock: the sender thread may be using the port.
    const bool outputLost = wantedOutput.isNotEmpty() && (currentOutput == nullptr || ! currentOutput->isConnected());
    currentOutput.reset();

    if (! inputLost && ! outputLost)
        return;

    // Only names listed now are tried: a device still away costs nothing.
    rescanMidiPorts();

    const auto listed = [&] (const String& name, bool isInput)
    {
        const ScopedLock sl (portLock);
        return (isInput ? inputNames : outputNames).contains (name);
    };

    if (inputLost && listed (wantedInput, true))
        openMidiIn (wantedInput);

    if (outputLost && listed (wantedOutput, false))
        openMidiOut (wantedOutput);
}

void MidiPortHandlerApplication::sendMidiMessage (const MidiMessage& message, int ticket)
{
    outgoing.send (message, message.isSysEx() ? (uint32) jmax (0, ticket) : 0u);
}

void MidiPortHandlerApplication::reportSysexProgress()
{
    const auto progress = outgoing.getSysexProgress();

    // Only messages that came with a ticket are reported on; a report that
    // could not be written is tried again on the next round.
    if (quitting || progress.tag == 0 || progress == reportedSysexProgress)
        return;

    const PortHandlerMessage::SysexProgressReport report { (int) progress.tag, progress.sent, progress.total };

    if (sendToPlugin (PortHandlerMessage::makeSysexProgress (report)))
        reportedSysexProgress = progress;
}

void MidiPortHandlerApplication::deliver (const MidiMessage& message, MidiOutputPort::Progress& progress)
{
    std::shared_ptr<MidiOutputPort> port;
    uint32 generation = 0;

    {
        const ScopedLock sl (portLock);
        port = output;
        generation = outputGeneration.load();
    }

    // With no port open there is nothing to wait for.
    if (port == nullptr)
    {
        progress.handedOver (message.getRawDataSize(), message.getRawDataSize());
        return;
    }

    // A port closed or replaced meanwhile gets no more of the message.
    struct WhileCurrent final : MidiOutputPort::Progress
    {
        WhileCurrent (MidiOutputPort::Progress& p, const std::atomic<uint32>& g, uint32 now)
            : outer (p), current (g), openedAs (now) {}

        bool keepGoing() override                      { return current.load() == openedAs && outer.keepGoing(); }
        void handedOver (int sent, int total) override { outer.handedOver (sent, total); }

        MidiOutputPort::Progress& outer;
        const std::atomic<uint32>& current;
        const uint32 openedAs;
    } watch (progress, outputGeneration, generation);

    port->sendWatched (message, watch);
}

void MidiPortHandlerApplication::closePorts()
{
    std::unique_ptr<MidiInputPort> oldInput;
    std::shared_ptr<MidiOutputPort> oldOutput;

    {
        const ScopedLock sl (portLock);
        oldInput = std::move (input);
        oldOutput = std::move (output);
        ++outputGeneration;
    }

    if (oldInput != nullptr)
        oldInput->stop();
}

//==============================================================================
void MidiPortHandlerApplication::handleIncomingMidiMessage (MidiInput*, const MidiMessage& message)
{
    sendToPlugin (PortHandlerMessage::fromMidi (message, false));
}

void MidiPortHandlerApplication::handlePartialSysexMessage (MidiInput*, const uint8*, int numBytesSoFar, double)
{
    sendToPlugin (ValueTree (PortHandlerMessage::midiMessagePartial, { { "numBytesSoFar", numBytesSoFar } }));
}
