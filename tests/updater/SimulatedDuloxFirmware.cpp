#include "SimulatedDuloxFirmware.h"
#include "AlsaOutputReplay.h"

using namespace juce;

struct SimulatedDuloxFirmware::Shared
{
    struct Input
    {
        CriticalSection lock;
        MidiInputCallback* callback = nullptr;
        bool started = false;
    };

    struct Pending
    {
        uint32 due;
        std::function<void()> action;
    };

    mutable CriticalSection lock;
    StringArray before, after;
    Mode mode = Mode::application;
    int applicationVersion = 100, bootloaderVersion = 100, newVersion = 100;
    int replyDelay = 0, firstReplyDelay = -1, reattachTime = 50, rebootTime = 50, checkTime = 20, panelState = -1;
    bool stalled = false, erased = false;
    size_t expectedImage = 0, dropAfter = 0;
    MemoryBlock image;
    int erases = 0;
    std::map<String, std::vector<MidiMessage>> sent;
    std::vector<std::shared_ptr<Input>> inputs;       // opened on the instrument's port
    std::vector<Pending> timers;

    StringArray ports() const
    {
        auto list = before;

        if (mode != Mode::absent)
            list.add (portName);

        list.addArray (after);
        return list;
    }

    void later (int ms, std::function<void()> action)
    {
        timers.push_back ({ Time::getMillisecondCounter() + (uint32) jmax (0, ms), std::move (action) });
    }

    void reply (std::vector<uint8> bytes)
    {
        int delay = replyDelay;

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
        if (mode == Mode::absent)
            return;

        auto targets = inputs;
        const ScopedUnlock ul (lock);

        for (auto& input : targets)
        {
            const ScopedLock sl (input->lock);

            if (input->started && input->callback != nullptr)
                input->callback->handleIncomingMidiMessage (nullptr, m);
        }
    }

    std::vector<uint8> identityReply() const
    {
        if (mode == Mode::bootloader)
            return { 0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x04, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00,
                     (uint8) (bootloaderVersion & 0x7F), (uint8) (bootloaderVersion >> 7), 0xF7 };

        return { 0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x04, 0x00, 0x18, 0x00, 0x00,
                 (uint8) (applicationVersion & 0x7F), (uint8) (applicationVersion >> 7), 0xF7 };
    }

    void handle (const MidiMessage& m)
    {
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

        if (bytes == std::vector<uint8> { 0xF0, 0x04, 0x18, 0x11, 0xF7 })
        {
            if (mode != Mode::bootloader)
                return;

            ++erases;
            erased = true;
            image.reset();
            mode = Mode::absent;
            later (reattachTime, [this] { mode = Mode::bootloader; });
            return;
        }

        if (n >= 4 && b[0] == 0xF0 && b[1] == 0x04 && b[3] == 0x31)
        {
            if (panelState >= 0)
                reply ({ 0xF0, 0x04, 0x0C, 0x31, 0x01, (uint8) panelState, 0xF7 });

            return;
        }

        if (mode != Mode::bootloader || ! erased)
            return;

        image.append (b, (size_t) n);

        if (dropAfter > 0 && image.getSize() >= dropAfter)
        {
            mode = Mode::absent;
            return;
        }

        if (expectedImage > 0 && image.getSize() >= expectedImage)
        {
            // It checks the image for a moment, then restarts; without
            // either it is back with the new version at once.
            erased = false;

            if (checkTime <= 0 && rebootTime <= 0)
            {
                applicationVersion = newVersion;
                mode = Mode::application;
                return;
            }

            later (checkTime, [this] { mode = Mode::absent; });
            later (checkTime + rebootTime, [this]
            {
                applicationVersion = newVersion;
                mode = Mode::application;
            });
        }
    }
};

namespace
{
    using Shared = SimulatedDuloxFirmware::Shared;

    struct InputPort final : MidiInputPort
    {
        InputPort (std::shared_ptr<Shared> s, std::shared_ptr<Shared::Input> i) : shared (std::move (s)), input (std::move (i)) {}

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

        std::shared_ptr<Shared> shared;
        std::shared_ptr<Shared::Input> input;
    };

    struct OtherInput final : MidiInputPort
    {
        void start() override {}
        void stop() override {}
    };

    struct OutputPort final : MidiOutputPort
    {
        OutputPort (std::shared_ptr<Shared> s, String n) : shared (std::move (s)), name (std::move (n)) {}

        void sendMessageNow (const MidiMessage& m) override
        {
            const ScopedLock sl (shared->lock);
            shared->sent[name].push_back (m);

            // What reaches the instrument is what the system's MIDI output
            // makes of the message. A port keeps its name: a message to the
            // instrument's port after it went away and came back still
            // reaches it, as over USB.
            // The instrument takes each message as it is sent.
            for (auto& bytes : wire.send (m))
                if (name == SimulatedDuloxFirmware::portName)
                    shared->handle (MidiMessage (bytes.getData(), (int) bytes.getSize()));
        }

        std::shared_ptr<Shared> shared;
        String name;
        AlsaOutputReplay wire;
    };

    struct Backend final : MidiPortBackend
    {
        explicit Backend (std::shared_ptr<Shared> s) : shared (std::move (s)) {}

        StringArray getInputNames() override  { const ScopedLock sl (shared->lock); return listed = shared->ports(); }
        StringArray getOutputNames() override { const ScopedLock sl (shared->lock); return listed = shared->ports(); }

        std::unique_ptr<MidiInputPort> openInput (int index, MidiInputCallback* callback) override
        {
            const ScopedLock sl (shared->lock);

            if (! isPositiveAndBelow (index, listed.size()) || ! shared->ports().contains (listed[index]))
                return {};

            if (listed[index] != SimulatedDuloxFirmware::portName)
                return std::make_unique<OtherInput>();

            auto input = std::make_shared<Shared::Input>();
            input->callback = callback;
            shared->inputs.push_back (input);
            return std::make_unique<InputPort> (shared, input);
        }

        std::unique_ptr<MidiOutputPort> openOutput (int index) override
        {
            const ScopedLock sl (shared->lock);

            if (! isPositiveAndBelow (index, listed.size()) || ! shared->ports().contains (listed[index]))
                return {};

            return std::make_unique<OutputPort> (shared, listed[index]);
        }

        std::shared_ptr<Shared> shared;
        StringArray listed;
    };
}

SimulatedDuloxFirmware::SimulatedDuloxFirmware (StringArray portsBefore, StringArray portsAfter)
    : Thread ("Simulated Dulox firmware"),
      shared (std::make_shared<Shared>())
{
    shared->before = std::move (portsBefore);
    shared->after = std::move (portsAfter);
    MidiPortBackend::setFactory ([s = shared] { return std::make_unique<Backend> (s); });
    startThread();
}

SimulatedDuloxFirmware::~SimulatedDuloxFirmware()
{
    MidiPortBackend::setFactory (nullptr);
    stopThread (5000);
}

void SimulatedDuloxFirmware::run()
{
    while (! threadShouldExit())
    {
        {
            const ScopedLock sl (shared->lock);

            const auto now = Time::getMillisecondCounter();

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

        Thread::sleep (1);
    }
}

void SimulatedDuloxFirmware::setMode (Mode m)                 { const ScopedLock sl (shared->lock); shared->mode = m; }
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
    auto it = shared->sent.find (outputName);
    return it == shared->sent.end() ? std::vector<MidiMessage>() : it->second;
}

int SimulatedDuloxFirmware::identityRequestsOn (const String& outputName) const
{
    int count = 0;

    for (auto& m : sentTo (outputName))
        if (m.getRawDataSize() == 6 && m.getRawData()[1] == 0x7E && m.getRawData()[4] == 0x01)
            ++count;

    return count;
}
