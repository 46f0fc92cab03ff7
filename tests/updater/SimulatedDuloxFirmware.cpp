/*
 * Simulates one or more instruments behind the system's MIDI port list, so updater tests can drive
 * the whole exchange of questions, erase and image without hardware. A Bus holds what all
 * instruments share, and each instrument's Shared state is changed by messages arriving through
 * OutputPort::sendMessageNow and by timers that the instrument's own thread runs. Answers go back
 * through Shared::deliver to every InputPort opened on the current connection. Backend is
 * installed as the port factory by the first simulator built and lists and opens ports from the
 * Bus. Every piece of state is guarded by the one lock the Bus owns.
 */
#include "SimulatedDuloxFirmware.h"
#include "AlsaOutputReplay.h"

using namespace juce;

// What the instruments share: the system's port lists, one lock for all of
// them, and what was sent to the ports that are not an instrument's.
struct SimulatedDuloxFirmware::Bus
{
    // Shared::lock refers to this same section, so one instrument's thread, another's and the
    // ports never hold different locks over the same data.
    CriticalSection lock;
    StringArray before, after;
    // Weak pointers, so an instrument that has been destroyed simply drops out of devices() and
    // instrumentWith() even before its destructor erases the entry.
    std::vector<std::weak_ptr<Shared>> instruments;   // in the order they were plugged in
    std::map<String, std::vector<MidiMessage>> sent;  // to the other ports, by name
    int nextClient = 20;

    // Hands out 20, 24, 28 and so on: every call returns the current number and moves the next one
    // on by 4.
    int newClient() { return std::exchange (nextClient, nextClient + 4); }

    Array<MidiDeviceInfo> devices() const;
    std::shared_ptr<Shared> instrumentWith (const String& identifier) const;
};

struct SimulatedDuloxFirmware::Shared
{
    struct Input
    {
        CriticalSection lock;
        MidiInputCallback* callback = nullptr;
        bool started = false;
        int connection = 0;
    };

    struct Pending
    {
        uint32 due;
        std::function<void()> action;
    };

    // lock and client are set from bus, which works only because bus is declared before them;
    // reordering these fields would read an empty pointer.
    explicit Shared (std::shared_ptr<Bus> b) : bus (std::move (b)), lock (bus->lock), client (bus->newClient()) {}

    std::shared_ptr<Bus> bus;
    CriticalSection& lock;
    int client;                  // the identifier's number
    // Ports copy this number when they are opened; a port whose copy no longer matches belongs to
    // an earlier connection and is treated as disconnected even after the instrument returns.
    int connection = 0;          // counts the times it went away
    bool newIdentifierOnReturn = false;
    // Takes precedence over newIdentifierOnReturn and is reset to -1 when used, so it applies to a
    // single return.
    int clientOnReturn = -1;     // the number taken at the next return, once
    Mode mode = Mode::application;
    int applicationVersion = 100, bootloaderVersion = 100, newVersion = 100;
    // Negative panelState means panel queries get no answer; negative firstReplyDelay means no
    // one-off delay is pending.
    int replyDelay = 0, firstReplyDelay = -1, reattachTime = 50, rebootTime = 50, checkTime = 20, panelState = -1;
    bool stalled = false, erased = false;
    // Zero in either field turns that check off in handle.
    size_t expectedImage = 0, dropAfter = 0;
    MemoryBlock image;
    int erases = 0;
    std::map<String, std::vector<MidiMessage>> sent;
    std::vector<std::shared_ptr<Input>> inputs;       // opened on the instrument's port
    std::vector<Pending> timers;

    String identifier() const   { return String (client) + ":0"; }

    // Leaving ends every connection made to it; coming back it may get a new
    // identifier.
    void changeMode (Mode m)
    {
        // Only a move from present to absent counts, so setting absent twice ends the connection
        // once.
        if (m == Mode::absent && mode != Mode::absent)
            ++connection;

        if (m != Mode::absent && mode == Mode::absent)
        {
            // Client numbers change only on a return, never while the instrument stays present.
            if (clientOnReturn >= 0)
                client = std::exchange (clientOnReturn, -1);
            else if (newIdentifierOnReturn)
                client = bus->newClient();
        }

        mode = m;
    }

    void later (int ms, std::function<void()> action)
    {
        // Due times use the millisecond counter that run() compares against; a negative delay is
        // clamped to zero, so the action runs at the next pass.
        timers.push_back ({ Time::getMillisecondCounter() + (uint32) jmax (0, ms), std::move (action) });
    }

    void reply (std::vector<uint8> bytes)
    {
        int delay = replyDelay;

        // A pending first delay replaces replyDelay for exactly one answer and is then cleared.
        if (firstReplyDelay >= 0)
            delay = std::exchange (firstReplyDelay, -1);

        const MidiMessage m (bytes.data(), (int) bytes.size());

        // An answer without a delay arrives while the question is being
        // sent, so no thread of the test's own has to be scheduled in time
        // for it: on a busy machine that could take longer than the
        // updater's (shrunk) wait for an answer.
        if (delay <= 0)
            deliver (m);
        else
            later (delay, [this, m] { deliver (m); });
    }

    // Called with the lock held once.
    void deliver (const MidiMessage& m)
    {
        // Answers scheduled before the instrument went away are dropped here rather than when they
        // were scheduled.
        if (mode == Mode::absent)
            return;

        // The list is copied before unlocking because an InputPort destroyed during a callback
        // erases itself from inputs, which would invalidate the loop; the shared pointers keep
        // each Input alive.
        auto targets = inputs;
        // The lock is recursive, so this releases it only if it was taken exactly once; otherwise
        // callbacks would run with it still held by this thread.
        const ScopedUnlock ul (lock);

        const int current = connection;

        for (auto& input : targets)
        {
            // Holding the input's lock across the callback lets ~InputPort wait for a running
            // callback before it clears the pointer.
            const ScopedLock sl (input->lock);

            if (input->started && input->callback != nullptr && input->connection == current)
                input->callback->handleIncomingMidiMessage (nullptr, m);
        }
    }

    std::vector<uint8> identityReply() const
    {
        // Versions go out as two 7-bit bytes, low part first: 200 becomes 72 and then 1. The
        // bootloader's answer is two bytes longer than the application's.
        if (mode == Mode::bootloader)
            return { 0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x04, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00,
                     (uint8) (bootloaderVersion & 0x7F), (uint8) (bootloaderVersion >> 7), 0xF7 };

        return { 0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x04, 0x00, 0x18, 0x00, 0x00,
                 (uint8) (applicationVersion & 0x7F), (uint8) (applicationVersion >> 7), 0xF7 };
    }

    void handle (const MidiMessage& m)
    {
        // A stalled instrument ignores everything, including questions, so the updater's waits run
        // out.
        if (stalled || mode == Mode::absent)
            return;

        const auto* b = m.getRawData();
        const int n = m.getRawDataSize();
        const std::vector<uint8> bytes (b, b + n);

        if (bytes == std::vector<uint8> { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 })
        {
            reply (identityReply());
            return;
        }

        // This command is honoured only in bootloader mode. It clears any received image, sets
        // erased, counts the erase and makes the instrument leave, ending open connections, and
        // then come back in bootloader mode after reattachTime.
        if (bytes == std::vector<uint8> { 0xF0, 0x04, 0x18, 0x11, 0xF7 })
        {
            if (mode != Mode::bootloader)
                return;

            ++erases;
            erased = true;
            image.reset();
            changeMode (Mode::absent);
            later (reattachTime, [this] { changeMode (Mode::bootloader); });
            return;
        }

        // Any message of at least four bytes whose second and fourth bytes match is taken as a
        // panel query and never counts as image data.
        if (n >= 4 && b[0] == 0xF0 && b[1] == 0x04 && b[3] == 0x31)
        {
            if (panelState >= 0)
                reply ({ 0xF0, 0x04, 0x0C, 0x31, 0x01, (uint8) panelState, 0xF7 });

            return;
        }

        // Every message that reaches this point, as bootloader after an erase, is appended whole
        // to the image, its framing bytes included.
        if (mode != Mode::bootloader || ! erased)
            return;

        image.append (b, (size_t) n);

        // Going absent here leaves erased set and the image as far as it got, simulating an
        // instrument that vanishes mid-transfer.
        if (dropAfter > 0 && image.getSize() >= dropAfter)
        {
            changeMode (Mode::absent);
            return;
        }

        if (expectedImage > 0 && image.getSize() >= expectedImage)
        {
            // It checks the image for a moment, then restarts; without
            // either it is back with the new version at once.
            erased = false;

            // With both times zero or less the new version appears inside this call, before the
            // sender's next message.
            if (checkTime <= 0 && rebootTime <= 0)
            {
                applicationVersion = newVersion;
                changeMode (Mode::application);
                return;
            }

            // With the defaults it leaves 20 ms after the last byte and is back in application
            // mode 70 ms after it; its connection counter moves on, so old ports stay stale.
            later (checkTime, [this] { changeMode (Mode::absent); });
            later (checkTime + rebootTime, [this]
            {
                applicationVersion = newVersion;
                changeMode (Mode::application);
            });
        }
    }
};

// Lists the other ports before and after the instruments, as the numbered clients 14 and 128, with
// present instruments between them in rising client order, whatever order they were plugged in.
Array<MidiDeviceInfo> SimulatedDuloxFirmware::Bus::devices() const
{
    Array<MidiDeviceInfo> list;

    for (int i = 0; i < before.size(); ++i)
        list.add ({ before[i], "14:" + String (i) });

    std::vector<std::shared_ptr<Shared>> present;

    for (auto& weak : instruments)
        if (auto instrument = weak.lock(); instrument != nullptr && instrument->mode != Mode::absent)
            present.push_back (instrument);

    std::sort (present.begin(), present.end(), [] (auto& a, auto& b) { return a->client < b->client; });

    for (auto& instrument : present)
        list.add ({ portName, instrument->identifier() });

    for (int i = 0; i < after.size(); ++i)
        list.add ({ after[i], "128:" + String (i) });

    return list;
}

// Absent instruments are skipped, so an identifier left over from before a departure finds nothing
// until something is listed under it again.
std::shared_ptr<SimulatedDuloxFirmware::Shared> SimulatedDuloxFirmware::Bus::instrumentWith (const String& identifier) const
{
    for (auto& weak : instruments)
        if (auto instrument = weak.lock(); instrument != nullptr && instrument->mode != Mode::absent
                                             && instrument->identifier() == identifier)
            return instrument;

    return nullptr;
}

namespace
{
    using Shared = SimulatedDuloxFirmware::Shared;
    using Bus = SimulatedDuloxFirmware::Bus;
    constexpr auto absent = SimulatedDuloxFirmware::Mode::absent;

    struct InputPort final : MidiInputPort
    {
        InputPort (std::shared_ptr<Shared> s, std::shared_ptr<Shared::Input> i) : shared (std::move (s)), input (std::move (i)) {}

        // The callback is cleared under the input's own lock first, so no callback can be running
        // or start afterwards; only then is the shared lock taken, and never both together.
        ~InputPort() override
        {
            {
                const ScopedLock sl (input->lock);
                input->callback = nullptr;
                input->started = false;
            }

            const ScopedLock sl (shared->lock);
            auto& list = shared->inputs;
            list.erase (std::remove (list.begin(), list.end(), input), list.end());
        }

        void start() override { const ScopedLock sl (input->lock); input->started = true; }
        void stop() override  { const ScopedLock sl (input->lock); input->started = false; }

        bool isConnected() override
        {
            const ScopedLock sl (shared->lock);
            // False once the instrument is away or has come back since this port was opened.
            return shared->mode != absent && shared->connection == input->connection;
        }

        std::shared_ptr<Shared> shared;
        std::shared_ptr<Shared::Input> input;
    };

    // A listed port that is no instrument's: it opens and starts but never receives anything.
    struct OtherInput final : MidiInputPort
    {
        void start() override {}
        void stop() override {}
    };

    struct OutputPort final : MidiOutputPort
    {
        OutputPort (std::shared_ptr<Bus> b, std::shared_ptr<Shared> i, String n)
            : bus (std::move (b)), instrument (std::move (i)), name (std::move (n))
        {
            if (instrument != nullptr)
                connection = instrument->connection;
        }

        void sendMessageNow (const MidiMessage& m) override
        {
            // This is the same lock as the instrument's, so handle runs under it as deliver
            // requires, provided the caller does not already hold it.
            const ScopedLock sl (bus->lock);

            if (instrument == nullptr)
            {
                bus->sent[name].push_back (m);
                return;
            }

            // The record keeps the messages as handed to the port, before AlsaOutputReplay
            // reshapes them.
            instrument->sent[name].push_back (m);

            // What reaches the instrument is what the system's MIDI output
            // makes of the message, each message as it is sent; nothing
            // reaches it once it has gone away, even after it came back.
            for (auto& bytes : wire.send (m))
                if (connectedNow())
                    instrument->handle (MidiMessage (bytes.getData(), (int) bytes.getSize()));
        }

        bool isConnected() override
        {
            const ScopedLock sl (bus->lock);
            return instrument == nullptr || connectedNow();
        }

        // Callers must hold the bus lock; the function takes none itself.
        bool connectedNow() const
        {
            return instrument->mode != absent && instrument->connection == connection;
        }

        std::shared_ptr<Bus> bus;
        std::shared_ptr<Shared> instrument;   // null: another port
        int connection = 0;
        String name;
        AlsaOutputReplay wire;
    };

    struct Backend final : MidiPortBackend
    {
        explicit Backend (std::shared_ptr<Bus> b) : bus (std::move (b)) {}

        static StringArray namesOf (const Array<MidiDeviceInfo>& devices)
        {
            StringArray names;

            for (auto& d : devices)
                names.add (d.name);

            return names;
        }

        // Each listing refreshes listed, so openInput and openOutput resolve indexes against the
        // most recent list the caller saw.
        StringArray getInputNames() override  { const ScopedLock sl (bus->lock); listed = bus->devices(); return namesOf (listed); }
        StringArray getOutputNames() override { const ScopedLock sl (bus->lock); listed = bus->devices(); return namesOf (listed); }
        Array<MidiDeviceInfo> getInputDevices() override  { const ScopedLock sl (bus->lock); return listed = bus->devices(); }
        Array<MidiDeviceInfo> getOutputDevices() override { const ScopedLock sl (bus->lock); return listed = bus->devices(); }

        // Opens what has this identifier now; false when nothing has.
        bool isListedNow (const String& identifier) const
        {
            for (auto& d : bus->devices())
                if (d.identifier == identifier)
                    return true;

            return false;
        }

        std::unique_ptr<MidiInputPort> openInputDevice (const String& identifier, MidiInputCallback* callback) override
        {
            const ScopedLock sl (bus->lock);

            // An identifier that is not listed now, such as that of an instrument that is away,
            // opens nothing.
            if (! isListedNow (identifier))
                return {};

            auto instrument = bus->instrumentWith (identifier);

            if (instrument == nullptr)
                return std::make_unique<OtherInput>();

            auto input = std::make_shared<Shared::Input>();
            input->callback = callback;
            input->connection = instrument->connection;
            instrument->inputs.push_back (input);
            return std::make_unique<InputPort> (instrument, input);
        }

        std::unique_ptr<MidiOutputPort> openOutputDevice (const String& identifier) override
        {
            const ScopedLock sl (bus->lock);

            if (! isListedNow (identifier))
                return {};

            String name;

            // When several entries share the identifier, the name of the last one is used.
            for (auto& d : bus->devices())
                if (d.identifier == identifier)
                    name = d.name;

            // A null instrument makes an OutputPort that only records what is sent to that name.
            return std::make_unique<OutputPort> (bus, bus->instrumentWith (identifier), name);
        }

        std::unique_ptr<MidiInputPort> openInput (int index, MidiInputCallback* callback) override
        {
            const ScopedLock sl (bus->lock);
            return isPositiveAndBelow (index, listed.size()) ? openInputDevice (listed[index].identifier, callback) : nullptr;
        }

        std::unique_ptr<MidiOutputPort> openOutput (int index) override
        {
            const ScopedLock sl (bus->lock);
            return isPositiveAndBelow (index, listed.size()) ? openOutputDevice (listed[index].identifier) : nullptr;
        }

        std::shared_ptr<Bus> bus;
        Array<MidiDeviceInfo> listed;
    };
}

// The first simulator creates the Bus, plugs itself in and installs the factory, so every backend
// made afterwards sees this Bus; other instruments join through the second constructor.
SimulatedDuloxFirmware::SimulatedDuloxFirmware (StringArray portsBefore, StringArray portsAfter)
    : Thread ("Simulated Dulox firmware"),
      bus (std::make_shared<Bus>()),
      shared (std::make_shared<Shared> (bus)),
      ownsBackend (true)
{
    bus->before = std::move (portsBefore);
    bus->after = std::move (portsAfter);
    bus->instruments.push_back (shared);
    MidiPortBackend::setFactory ([b = bus] { return std::make_unique<Backend> (b); });
    startThread();
}

// Joins the first simulator's Bus as one more instrument, with its own client number, and leaves
// the factory to the first one.
SimulatedDuloxFirmware::SimulatedDuloxFirmware (SimulatedDuloxFirmware& first)
    : Thread ("Simulated Dulox firmware"),
      bus (first.bus),
      shared (std::make_shared<Shared> (bus)),
      ownsBackend (false)
{
    {
        const ScopedLock sl (bus->lock);
        bus->instruments.push_back (shared);
    }

    startThread();
}

// The factory is cleared before the thread stops. The Bus itself lives on while any backend or
// port still holds it.
SimulatedDuloxFirmware::~SimulatedDuloxFirmware()
{
    if (ownsBackend)
        MidiPortBackend::setFactory (nullptr);

    stopThread (5000);

    const ScopedLock sl (bus->lock);
    auto& list = bus->instruments;
    list.erase (std::remove_if (list.begin(), list.end(), [this] (auto& w) { return w.lock() == shared; }), list.end());
}

void SimulatedDuloxFirmware::run()
{
    while (! threadShouldExit())
    {
        {
            const ScopedLock sl (shared->lock);

            const auto now = Time::getMillisecondCounter();

            // An action may add or remove timers, so after each one the scan starts again from the
            // front; actions that fall due together run in list order.
            for (size_t i = 0; i < shared->timers.size();)
            {
                if (shared->timers[i].due <= now)
                {
                    auto action = std::move (shared->timers[i].action);
                    shared->timers.erase (shared->timers.begin() + (long) i);
                    action();
                    i = 0;
                }
                else
                {
                    ++i;
                }
            }
        }

        // Timers are checked about once a millisecond, so an action can run a little later than
        // asked.
        Thread::sleep (1);
    }
}

void SimulatedDuloxFirmware::setMode (Mode m)                 { const ScopedLock sl (shared->lock); shared->changeMode (m); }
void SimulatedDuloxFirmware::setNewIdentifierOnReturn (bool n){ const ScopedLock sl (shared->lock); shared->newIdentifierOnReturn = n; }
String SimulatedDuloxFirmware::getIdentifier() const          { const ScopedLock sl (shared->lock); return shared->identifier(); }
void SimulatedDuloxFirmware::setClientNumberOnReturn (int c)  { const ScopedLock sl (shared->lock); shared->clientOnReturn = c; }
int SimulatedDuloxFirmware::getClientNumber() const           { const ScopedLock sl (shared->lock); return shared->client; }
SimulatedDuloxFirmware::Mode SimulatedDuloxFirmware::getMode() const { const ScopedLock sl (shared->lock); return shared->mode; }
void SimulatedDuloxFirmware::setApplicationVersion (int v)    { const ScopedLock sl (shared->lock); shared->applicationVersion = v; }
void SimulatedDuloxFirmware::setBootloaderVersion (int v)     { const ScopedLock sl (shared->lock); shared->bootloaderVersion = v; }
void SimulatedDuloxFirmware::setReplyDelay (int ms)           { const ScopedLock sl (shared->lock); shared->replyDelay = ms; }
void SimulatedDuloxFirmware::setFirstReplyDelay (int ms)      { const ScopedLock sl (shared->lock); shared->firstReplyDelay = ms; }
void SimulatedDuloxFirmware::setStalled (bool s)              { const ScopedLock sl (shared->lock); shared->stalled = s; }
void SimulatedDuloxFirmware::setReattachTime (int ms)         { const ScopedLock sl (shared->lock); shared->reattachTime = ms; }
void SimulatedDuloxFirmware::setRebootTime (int ms)           { const ScopedLock sl (shared->lock); shared->rebootTime = ms; }
void SimulatedDuloxFirmware::setCheckTime (int ms)            { const ScopedLock sl (shared->lock); shared->checkTime = ms; }
void SimulatedDuloxFirmware::dropOutAfter (size_t bytes)      { const ScopedLock sl (shared->lock); shared->dropAfter = bytes; }
void SimulatedDuloxFirmware::setPanelState (int b)            { const ScopedLock sl (shared->lock); shared->panelState = b; }

void SimulatedDuloxFirmware::expectImage (size_t bytes, int newVersion)
{
    const ScopedLock sl (shared->lock);
    shared->expectedImage = bytes;
    shared->newVersion = newVersion;
}

MemoryBlock SimulatedDuloxFirmware::receivedImage() const   { const ScopedLock sl (shared->lock); return shared->image; }
int SimulatedDuloxFirmware::eraseCount() const              { const ScopedLock sl (shared->lock); return shared->erases; }

std::vector<MidiMessage> SimulatedDuloxFirmware::sentTo (const String& outputName) const
{
    const ScopedLock sl (shared->lock);
    // Messages sent to the instrument port's name are looked up in this instrument's record; every
    // other name is looked up in the Bus's.
    auto& sent = outputName == portName ? shared->sent : bus->sent;
    auto it = sent.find (outputName);
    return it == sent.end() ? std::vector<MidiMessage>() : it->second;
}

int SimulatedDuloxFirmware::identityRequestsOn (const String& outputName) const
{
    int count = 0;

    // Counts six-byte messages matched on two bytes only, the same shape as the question handle
    // answers with identityReply.
    for (auto& m : sentTo (outputName))
        if (m.getRawDataSize() == 6 && m.getRawData()[1] == 0x7E && m.getRawData()[4] == 0x01)
            ++count;

    return count;
}
