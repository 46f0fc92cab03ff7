#include "MidiPortHandlerApplication.h"
#include "MidiPortNames.h"
#include "PortHandlerPipe.h"
#include "UserWarning.h"

using namespace juce;

MidiPortHandlerApplication::MidiPortHandlerApplication() : MidiPortHandlerApplication (Settings()) {}

MidiPortHandlerApplication::MidiPortHandlerApplication (Settings s)
    : OrvoInterprocessConnection (PortHandlerMessage::magicNumber),
      settings (std::move (s)),
      backend (MidiPortBackend::create())
{
}

MidiPortHandlerApplication::~MidiPortHandlerApplication()
{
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
        initialiseFromCommandLine (commandLine, settings.linkId, 0);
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
}

void MidiPortHandlerApplication::shutdown()
{
    stopTimer (keepAliveTimerId);
    closePorts();
    disconnect();
    closeLink();
    instanceLock.reset();
}

void MidiPortHandlerApplication::systemRequestedQuit()
{
    quitting = true;
    closePorts();
    quit();
}

//==============================================================================
void MidiPortHandlerApplication::timerCallback (int timerId)
{
    if (timerId != keepAliveTimerId || childMode)
        return;

    const MemoryBlock keepAlive (PortHandlerMessage::keepAliveText, std::strlen (PortHandlerMessage::keepAliveText));

    if (! sendToPlugin (keepAlive))
    {
        stopTimer (keepAliveTimerId);
        systemRequestedQuit();
    }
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
void MidiPortHandlerApplication::messageReceived (const MemoryBlock& message)
{
    MessageManager::callAsync ([message, client = getNumDroppedClients()]
    {
        if (auto* app = dynamic_cast<MidiPortHandlerApplication*> (JUCEApplicationBase::getInstance()))
            app->handleRequest (message, client);
    });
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

        sendMidiMessage (*message);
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
        const bool opened = isInput ? openMidiIn (name->toString()) : openMidiOut (name->toString());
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
    {
        const ScopedLock sl (portLock);
        output.reset();
    }

    const int index = findPort (name, false);

    if (index < 0)
        return false;

    auto port = openWithRetries ([&] { return backend->openOutput (index); });

    if (port == nullptr)
        return false;

    const ScopedLock sl (portLock);
    output = std::move (port);
    return true;
}

void MidiPortHandlerApplication::sendMidiMessage (const MidiMessage& message)
{
    const ScopedLock sl (portLock);

    if (output != nullptr)
        output->sendMessageNow (message);
}

void MidiPortHandlerApplication::closePorts()
{
    std::unique_ptr<MidiInputPort> oldInput;
    std::unique_ptr<MidiOutputPort> oldOutput;

    {
        const ScopedLock sl (portLock);
        oldInput = std::move (input);
        oldOutput = std::move (output);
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
