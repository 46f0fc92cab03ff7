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

    struct Input final : MidiInputPort
    {
        Input (std::shared_ptr<FakeMidiPorts::State> s, String id) : state (std::move (s)), identifier (std::move (id)) { ++state->liveInputs; }
        ~Input() override { const ScopedLock sl (state->lock); --state->liveInputs; state->inputCallback = nullptr; }
        void start() override {}
        void stop() override {}
        std::shared_ptr<FakeMidiPorts::State> state;
        const String identifier;
    };

    struct Output final : MidiOutputPort
    {
        Output (std::shared_ptr<FakeMidiPorts::State> s, String id) : state (std::move (s)), identifier (std::move (id)) { ++state->liveOutputs; }
        ~Output() override { --state->liveOutputs; }

        void sendMessageNow (const MidiMessage& m) override
        {
            const ScopedLock sl (state->lock);

            if (state->isListed (identifier, false))
                state->sent.push_back (m);
            else
                ++state->sentToDeadPorts;
        }

        std::shared_ptr<FakeMidiPorts::State> state;
        const String identifier;
    };

    struct Backend final : MidiPortBackend
    {
        explicit Backend (std::shared_ptr<FakeMidiPorts::State> s) : state (std::move (s)) {}

        StringArray getInputNames() override  { const ScopedLock sl (state->lock); listedInputs = state->inputs; return namesOf (listedInputs); }
        StringArray getOutputNames() override { const ScopedLock sl (state->lock); listedOutputs = state->outputs; return namesOf (listedOutputs); }

        // Like the framework's backend: the index is a position in this
        // backend's last listing, and the device is opened by its identifier.
        std::unique_ptr<MidiInputPort> openInput (int index, MidiInputCallback* callback) override
        {
            const ScopedLock sl (state->lock);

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

        std::unique_ptr<MidiInputPort> open (const String& identifier, MidiInputCallback* callback)
        {
            for (int i = 0; i < state->inputs.size(); ++i)
                if (state->inputs.getReference (i).identifier == identifier)
                {
                    state->openedInputs.add (state->inputs.getReference (i).name);
                    state->openedInputIndexes.add (i);
                    state->inputCallback = callback;
                    return std::make_unique<Input> (state, identifier);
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
                    return std::make_unique<Output> (state, identifier);
                }

            return {};
        }

        std::shared_ptr<FakeMidiPorts::State> state;
        Array<MidiDeviceInfo> listedInputs, listedOutputs;
    };

    // The new listing keeps the identifier of each name still listed (its
    // n-th occurrence takes the old n-th occurrence's); other names are new
    // devices.
    Array<MidiDeviceInfo> relist (const Array<MidiDeviceInfo>& old, const StringArray& names, int& nextIdentifier)
    {
        Array<MidiDeviceInfo> result;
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

            if (device.identifier.isEmpty())
                device.identifier = "fake-" + String (nextIdentifier++);

            result.add (device);
        }

        return result;
    }
}

bool FakeMidiPorts::State::isListed (const String& identifier, bool input) const
{
    for (auto& d : input ? inputs : outputs)
        if (d.identifier == identifier)
            return true;

    return false;
}

FakeMidiPorts::FakeMidiPorts()
{
    MidiPortBackend::setFactory ([s = state] { return std::make_unique<Backend> (s); });
}

FakeMidiPorts::~FakeMidiPorts()
{
    MidiPortBackend::setFactory (nullptr);
}

void FakeMidiPorts::setPorts (const StringArray& inputs, const StringArray& outputs)
{
    const ScopedLock sl (state->lock);
    state->inputs = relist (state->inputs, inputs, state->nextIdentifier);
    state->outputs = relist (state->outputs, outputs, state->nextIdentifier);
}

void FakeMidiPorts::replug (const String& name)
{
    const ScopedLock sl (state->lock);

    for (auto* list : { &state->inputs, &state->outputs })
        for (auto& d : *list)
            if (d.name == name)
                d.identifier = "fake-" + String (state->nextIdentifier++);
}

std::vector<MidiMessage> FakeMidiPorts::takeSent()
{
    // Messages leave on the processors' sender threads.
    MidiOutputSender::waitUntilAllSent (10000);
    const ScopedLock sl (state->lock);
    auto result = std::move (state->sent);
    state->sent.clear();
    return result;
}
