/*
 * Implements the fake backend described in the header: Backend lists and opens devices from one
 * shared State, and each opened port holds a connection number registered under its device's key
 * in State::connections. setPorts and replug rewrite the device lists and unplug devices that
 * went, which erases their connections, so ports opened before become dead: their sends are
 * counted rather than recorded, and sendFromDevice finds no callback for them. Every access to
 * State is made under its lock, and ports share ownership of State, so they can outlive the
 * FakeMidiPorts object.
 */
#include "FakeMidiPorts.h"
#include "MidiOutputSender.h"

using namespace juce;

namespace
{
    StringArray namesOf (const Array<MidiDeviceInfo>& devices)
    {
        StringArray names;

        for (auto& d : devices)
            names.add (d.name);

        return names;
    }

    // The prefix keeps an input and an output with the same identifier, one client's two ports, in
    // separate connection sets.
    String keyOf (const String& identifier, bool input)  { return (input ? "in " : "out ") + identifier; }

    struct Input final : MidiInputPort
    {
        // liveInputs counts the ports that exist, rising here and falling in the destructor.
        Input (std::shared_ptr<FakeMidiPorts::State> s, String id, int c)
            : state (std::move (s)), identifier (std::move (id)), connection (c) { ++state->liveInputs; }

        ~Input() override
        {
            // Closing the port ends its connection.
            const ScopedLock sl (state->lock);
            --state->liveInputs;
            state->inputCallback = nullptr;
            state->listeners.erase (connection);
            // If the device was unplugged meanwhile, operator[] makes an empty set for its key; it
            // holds no connection, so isConnected still reports false.
            state->connections[keyOf (identifier, true)].erase (connection);
        }

        void start() override {}
        void stop() override {}

        bool isConnected() override
        {
            const ScopedLock sl (state->lock);
            return state->isConnected (connection, identifier, true);
        }

        std::shared_ptr<FakeMidiPorts::State> state;
        const String identifier;
        const int connection;
    };

    struct Output final : MidiOutputPort
    {
        Output (std::shared_ptr<FakeMidiPorts::State> s, String id, int c)
            : state (std::move (s)), identifier (std::move (id)), connection (c) { ++state->liveOutputs; }

        ~Output() override
        {
            const ScopedLock sl (state->lock);
            --state->liveOutputs;
            state->connections[keyOf (identifier, false)].erase (connection);
        }

        // The sequencer hands an event to the port's connections: with none,
        // it reaches nobody.
        void sendMessageNow (const MidiMessage& m) override
        {
            const ScopedLock sl (state->lock);

            // A port counts as connected only while its own connection number is still in the
            // device's set, so a port opened before an unplug stays dead after the device returns.
            if (state->isConnected (connection, identifier, false))
                state->sent.push_back (m);
            else
                ++state->sentToDeadPorts;
        }

        bool isConnected() override
        {
            const ScopedLock sl (state->lock);
            return state->isConnected (connection, identifier, false);
        }

        std::shared_ptr<FakeMidiPorts::State> state;
        const String identifier;
        const int connection;
    };

    struct Backend final : MidiPortBackend
    {
        explicit Backend (std::shared_ptr<FakeMidiPorts::State> s) : state (std::move (s)) {}

        // The listing is kept: openInput's index refers to it, not to the current list. With a
        // listing of A and B and then setPorts({"B"}, ...), index 1 still opens B by its
        // identifier, while index 0 opens nothing because A's identifier is no longer listed.
        StringArray getInputNames() override  { const ScopedLock sl (state->lock); listedInputs = state->inputs; return namesOf (listedInputs); }
        StringArray getOutputNames() override { const ScopedLock sl (state->lock); listedOutputs = state->outputs; return namesOf (listedOutputs); }

        // Like the framework's backend: the index is a position in this
        // backend's last listing, and the device is opened by its identifier.
        std::unique_ptr<MidiInputPort> openInput (int index, MidiInputCallback* callback) override
        {
            const ScopedLock sl (state->lock);

            // Rejects negative indexes and any index at or past the listing's end; before any
            // listing every index fails.
            if (! isPositiveAndBelow (index, listedInputs.size()))
                return {};

            return open (listedInputs.getReference (index).identifier, callback);
        }

        std::unique_ptr<MidiOutputPort> openOutput (int index) override
        {
            const ScopedLock sl (state->lock);

            if (! isPositiveAndBelow (index, listedOutputs.size()))
                return {};

            return openOut (listedOutputs.getReference (index).identifier);
        }

        Array<MidiDeviceInfo> getInputDevices() override  { const ScopedLock sl (state->lock); return state->inputs; }
        Array<MidiDeviceInfo> getOutputDevices() override { const ScopedLock sl (state->lock); return state->outputs; }

        std::unique_ptr<MidiInputPort> openInputDevice (const String& identifier, MidiInputCallback* callback) override
        {
            const ScopedLock sl (state->lock);
            return open (identifier, callback);
        }

        std::unique_ptr<MidiOutputPort> openOutputDevice (const String& identifier) override
        {
            const ScopedLock sl (state->lock);
            return openOut (identifier);
        }

        // Opens the first current device with this identifier, recording its name and its position
        // in the current list, and registers a fresh connection with its callback; an identifier
        // not listed now gives an empty pointer and records nothing.
        std::unique_ptr<MidiInputPort> open (const String& identifier, MidiInputCallback* callback)
        {
            for (int i = 0; i < state->inputs.size(); ++i)
                if (state->inputs.getReference (i).identifier == identifier)
                {
                    state->openedInputs.add (state->inputs.getReference (i).name);
                    state->openedInputIndexes.add (i);
                    state->inputCallback = callback;
                    // Connection numbers only grow, so a number erased by an unplug never matches
                    // a port opened later.
                    const int connection = state->nextConnection++;
                    state->connections[keyOf (identifier, true)].insert (connection);
                    state->listeners[connection] = callback;
                    return std::make_unique<Input> (state, identifier, connection);
                }

            return {};
        }

        std::unique_ptr<MidiOutputPort> openOut (const String& identifier)
        {
            for (int i = 0; i < state->outputs.size(); ++i)
                if (state->outputs.getReference (i).identifier == identifier)
                {
                    state->openedOutputs.add (state->outputs.getReference (i).name);
                    state->openedOutputIndexes.add (i);
                    const int connection = state->nextConnection++;
                    state->connections[keyOf (identifier, false)].insert (connection);
                    return std::make_unique<Output> (state, identifier, connection);
                }

            return {};
        }

        std::shared_ptr<FakeMidiPorts::State> state;
        Array<MidiDeviceInfo> listedInputs, listedOutputs;
    };

    // The new listing keeps the identifier of each name still listed (its
    // n-th occurrence takes the old n-th occurrence's); other names get none
    // yet.
    Array<MidiDeviceInfo> keepListed (const Array<MidiDeviceInfo>& old, const StringArray& names)
    {
        // Example: old inputs A as 16-0, A as 20-0 and B as 24-0, with new names A, C, A, give A
        // 16-0, C no identifier and A 20-0; B's device is left out.
        Array<MidiDeviceInfo> result;
        // A copy is consumed as identifiers are taken, so each old device is claimed at most once
        // and duplicate names map in order.
        auto unused = old;

        for (auto& name : names)
        {
            MidiDeviceInfo device (name, {});

            for (int i = 0; i < unused.size(); ++i)
                if (unused.getReference (i).name == name)
                {
                    device.identifier = unused.getReference (i).identifier;
                    unused.remove (i);
                    break;
                }

            result.add (device);
        }

        return result;
    }

    bool isUsed (const String& identifier, const Array<MidiDeviceInfo>& list)
    {
        for (auto& d : list)
            if (d.identifier == identifier)
                return true;

        return false;
    }

    // A card's first sequencer client is 16 + 4 x its number, and a card
    // plugged in takes the lowest number free.
    String lowestFreeIdentifier (const Array<MidiDeviceInfo>& a, const Array<MidiDeviceInfo>& b, const String& except = {})
    {
        // Card 0 gives "16-0" and card 1 gives "20-0"; the search checks both lists and the
        // excepted identifier, and ends because the lists are finite.
        for (int card = 0;; ++card)
        {
            const auto identifier = String (16 + 4 * card) + "-0";

            if (identifier != except && ! isUsed (identifier, a) && ! isUsed (identifier, b))
                return identifier;
        }
    }

    // A device new in this list: the same name newly listed on the other side
    // is the same device (one client with an input and an output port);
    // otherwise it is a card of its own.
    void identifyNewDevices (Array<MidiDeviceInfo>& list, Array<MidiDeviceInfo>& other)
    {
        // The list is changed in place, so a device given an identifier here makes that number
        // taken for every later new device.
        for (auto& device : list)
        {
            if (device.identifier.isNotEmpty())
                continue;

            for (auto& o : other)
                if (o.name == device.name && o.identifier.isNotEmpty() && ! isUsed (o.identifier, list))
                {
                    device.identifier = o.identifier;
                    break;
                }

            if (device.identifier.isEmpty())
                device.identifier = lowestFreeIdentifier (list, other);
        }
    }
}

bool FakeMidiPorts::State::isConnected (int connection, const String& identifier, bool input) const
{
    const auto found = connections.find (keyOf (identifier, input));
    // True only when the device still has a connection set and this port's number is in it.
    return found != connections.end() && found->second.count (connection) > 0;
}

void FakeMidiPorts::State::unplug (const String& identifier, bool input)
{
    // The kernel deletes the client's ports, and every connection to them.
    if (const auto found = connections.find (keyOf (identifier, input)); found != connections.end())
    {
        // An input's callback goes with its connection, so sendFromDevice can no longer reach it.
        for (int connection : found->second)
            listeners.erase (connection);

        connections.erase (found);
    }
}

FakeMidiPorts::FakeMidiPorts()
{
    // The lambda captures a copy of the shared pointer, so every backend the product makes shares
    // this one State.
    MidiPortBackend::setFactory ([s = state] { return std::make_unique<Backend> (s); });
}

FakeMidiPorts::~FakeMidiPorts()
{
    MidiPortBackend::setFactory (nullptr);
}

void FakeMidiPorts::setPorts (const StringArray& inputNames, const StringArray& outputNames)
{
    const ScopedLock sl (state->lock);
    // The new lists are built first; devices dropped from them are then unplugged, and only after
    // that are new names given identifiers.
    auto inputs = keepListed (state->inputs, inputNames);
    auto outputs = keepListed (state->outputs, outputNames);

    // A device is unplugged when its identifier is missing from the new list, whether its name
    // went or fewer copies of its name are listed.
    for (auto& d : state->inputs)
        if (! isUsed (d.identifier, inputs))
            state->unplug (d.identifier, true);

    for (auto& d : state->outputs)
        if (! isUsed (d.identifier, outputs))
            state->unplug (d.identifier, false);

    // Both directions are needed: a name new on both sides first gets the lowest free identifier
    // as an input, and the second call gives the output that same identifier, making them one
    // client. An unplugged card's number is free at once, since only the new lists are checked; a
    // device replaced by another comes back under the same identifier.
    identifyNewDevices (inputs, outputs);
    identifyNewDevices (outputs, inputs);
    state->inputs = inputs;
    state->outputs = outputs;
}

void FakeMidiPorts::replug (const String& name, bool sameIdentifier)
{
    const ScopedLock sl (state->lock);
    String newIdentifier;

    // Every device with the name, on both sides, loses its connections; with sameIdentifier false,
    // one new identifier is chosen for the first of them and shared by the rest.
    for (auto input : { true, false })
        for (auto& d : input ? state->inputs : state->outputs)
            if (d.name == name)
            {
                state->unplug (d.identifier, input);

                if (! sameIdentifier)
                {
                    if (newIdentifier.isEmpty())
                        newIdentifier = lowestFreeIdentifier (state->inputs, state->outputs, d.identifier);

                    d.identifier = newIdentifier;
                }
            }
}

bool FakeMidiPorts::sendFromDevice (const String& name, const MidiMessage& message)
{
    // Callbacks are collected under the lock and called after it is released, so the product's
    // code never runs while the lock is held.
    std::vector<MidiInputCallback*> callbacks;

    {
        const ScopedLock sl (state->lock);

        for (auto& d : state->inputs)
            if (d.name == name)
                if (const auto found = state->connections.find (keyOf (d.identifier, true)); found != state->connections.end())
                    for (int connection : found->second)
                        if (auto* callback = state->listeners[connection])
                            callbacks.push_back (callback);
    }

    for (auto* callback : callbacks)
        callback->handleIncomingMidiMessage (nullptr, message);

    // True when at least one connected input received the message.
    return ! callbacks.empty();
}

std::vector<MidiMessage> FakeMidiPorts::takeSent()
{
    // Messages leave on the processors' sender threads.
    MidiOutputSender::waitUntilAllSent (10000);
    const ScopedLock sl (state->lock);
    auto result = std::move (state->sent);
    // A moved-from vector is valid but unspecified, so it is cleared before it records again.
    state->sent.clear();
    return result;
}
