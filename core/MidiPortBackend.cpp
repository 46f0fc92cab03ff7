#include "MidiPortBackend.h"
#include "SequencerMidiOutput.h"
#include "SequencerInputWatch.h"

using namespace juce;

namespace
{
    MidiPortBackend::Factory& installedFactory()
    {
        static MidiPortBackend::Factory factory;
        return factory;
    }

    // The framework keeps one sequencer client for the whole process and
    // makes it, and drops it with the last port or listing that used it,
    // under no lock of its own: two threads in its device calls at once
    // make two clients or use one being dropped. Every call into its MIDI
    // devices (listing, opening, starting, stopping and closing an input)
    // holds this lock, whichever backend makes it. Its inputs' own thread
    // never takes it.
    CriticalSection& frameworkDevicesLock()
    {
        static CriticalSection lock;
        return lock;
    }

    struct JuceInputPort final : MidiInputPort
    {
        JuceInputPort (std::unique_ptr<MidiInput> in, std::unique_ptr<SequencerInputWatch> w)
            : input (std::move (in)), watch (std::move (w)) {}

        ~JuceInputPort() override
        {
            const ScopedLock sl (frameworkDevicesLock());
            input.reset();
        }

        void start() override { const ScopedLock sl (frameworkDevicesLock()); input->start(); }
        void stop() override  { const ScopedLock sl (frameworkDevicesLock()); input->stop(); }
        bool isConnected() override  { return watch->isConnected(); }

        std::unique_ptr<MidiInput> input;
        std::unique_ptr<SequencerInputWatch> watch;
    };

    Array<MidiDeviceInfo> frameworkInputs()
    {
        const ScopedLock sl (frameworkDevicesLock());
        return MidiInput::getAvailableDevices();
    }

    Array<MidiDeviceInfo> frameworkOutputs()
    {
        const ScopedLock sl (frameworkDevicesLock());
        return MidiOutput::getAvailableDevices();
    }

    // The framework's input, watched for the loss of its device.
    std::unique_ptr<MidiInputPort> openFrameworkInput (const String& identifier, MidiInputCallback* callback)
    {
        auto watch = std::make_unique<SequencerInputWatch> (identifier);
        std::unique_ptr<MidiInput> in;

        {
            const ScopedLock sl (frameworkDevicesLock());
            in = MidiInput::openDevice (identifier, callback);
        }

        if (in != nullptr)
        {
            watch->opened();
            return std::make_unique<JuceInputPort> (std::move (in), std::move (watch));
        }

        return {};
    }

    StringArray namesOf (const Array<MidiDeviceInfo>& devices)
    {
        StringArray names;

        for (auto& d : devices)
            names.add (d.name);

        return names;
    }

    // The identifiers of a backend that knows only names: "<position> <name>".
    Array<MidiDeviceInfo> devicesNamed (const StringArray& names)
    {
        Array<MidiDeviceInfo> devices;

        for (int i = 0; i < names.size(); ++i)
            devices.add ({ names[i], String (i) + " " + names[i] });

        return devices;
    }

    // The position that such an identifier names in a new listing, or -1 when
    // another name stands there now.
    int positionOf (const String& identifier, const StringArray& names)
    {
        const auto position = identifier.upToFirstOccurrenceOf (" ", false, false);
        const int index = position.getIntValue();

        if (position.isEmpty() || ! position.containsOnly ("0123456789")
            || ! isPositiveAndBelow (index, names.size())
            || names[index] != identifier.fromFirstOccurrenceOf (" ", false, false))
            return -1;

        return index;
    }
}

Array<MidiDeviceInfo> MidiPortBackend::getInputDevices()   { return devicesNamed (getInputNames()); }
Array<MidiDeviceInfo> MidiPortBackend::getOutputDevices()  { return devicesNamed (getOutputNames()); }

std::unique_ptr<MidiInputPort> MidiPortBackend::openInputDevice (const String& identifier, MidiInputCallback* callback)
{
    const int index = positionOf (identifier, getInputNames());
    return index >= 0 ? openInput (index, callback) : nullptr;
}

std::unique_ptr<MidiOutputPort> MidiPortBackend::openOutputDevice (const String& identifier)
{
    const int index = positionOf (identifier, getOutputNames());
    return index >= 0 ? openOutput (index) : nullptr;
}

void MidiPortBackend::setFactory (Factory f)
{
    installedFactory() = std::move (f);
}

std::unique_ptr<MidiPortBackend> MidiPortBackend::create()
{
    if (auto& f = installedFactory())
        return f();

    return std::make_unique<JuceMidiPortBackend>();
}

StringArray JuceMidiPortBackend::getInputNames()
{
    auto devices = frameworkInputs();
    const ScopedLock sl (lock);
    inputs = devices;
    return namesOf (devices);
}

StringArray JuceMidiPortBackend::getOutputNames()
{
    auto devices = frameworkOutputs();
    const ScopedLock sl (lock);
    outputs = devices;
    return namesOf (devices);
}

std::unique_ptr<MidiInputPort> JuceMidiPortBackend::openInput (int index, MidiInputCallback* callback)
{
    String identifier;

    {
        const ScopedLock sl (lock);

        if (! isPositiveAndBelow (index, inputs.size()))
            return {};

        identifier = inputs.getReference (index).identifier;
    }

    return openFrameworkInput (identifier, callback);
}

std::unique_ptr<MidiOutputPort> JuceMidiPortBackend::openOutput (int index)
{
    String identifier, name;

    {
        const ScopedLock sl (lock);

        if (! isPositiveAndBelow (index, outputs.size()))
            return {};

        identifier = outputs.getReference (index).identifier;
        name = outputs.getReference (index).name;
    }

    // Our own sequencer output, not the framework's: the framework hands the
    // kernel each message as one event, however long, and the kernel drops
    // an event that does not fit its buffer.
    return SequencerMidiOutput::open (identifier, name);
}

Array<MidiDeviceInfo> JuceMidiPortBackend::getInputDevices()   { return frameworkInputs(); }
Array<MidiDeviceInfo> JuceMidiPortBackend::getOutputDevices()  { return frameworkOutputs(); }

std::unique_ptr<MidiInputPort> JuceMidiPortBackend::openInputDevice (const String& identifier, MidiInputCallback* callback)
{
    return openFrameworkInput (identifier, callback);
}

std::unique_ptr<MidiOutputPort> JuceMidiPortBackend::openOutputDevice (const String& identifier)
{
    for (const auto& device : frameworkOutputs())
        if (device.identifier == identifier)
            return SequencerMidiOutput::open (device.identifier, device.name);

    return {};
}
