/*
 * Simulates a MIDI instrument for tests by installing a MidiPortBackend factory whose ports share
 * a Link with the simulator. Messages the code under test sends land in the link's inbox. A worker
 * thread (run) drains the inbox under the link lock, applies controller and program changes to an
 * edit buffer and preset slots, and answers system-exclusive requests by queuing replies in an
 * outbox. It then delivers due outbox entries to every started input with the lock released.
 * Parameter and global tables come from two embedded CSV files. Test methods inject faults, unplug
 * the device, turn knobs, stream dumps and wait for idleness, all under the link's lock.
 */
#include "SimulatedDulox.h"
#include "BinaryData.h"

using namespace juce;

namespace
{
    //==============================================================================
    // The two embedded tables, read here on their own so the simulator does
    // not lean on the parser it helps to test.
    struct Csv
    {
        // Splits each non-empty line at every ';' with no regard for quotes, then trims and
        // unquotes each field; the first record holds the column names. Example: a; "b"; gives a,
        // b and an empty last field.
        Csv (const char* data, int size)
        {
            auto lines = StringArray::fromLines (String::fromUTF8 (data, size));
            lines.removeEmptyStrings();

            for (auto& line : lines)
            {
                StringArray fields;
                int start = 0;

                // i runs one past the end so the last field, which has no trailing ';', is also
                // added.
                for (int i = 0; i <= line.length(); ++i)
                {
                    if (i == line.length() || line[i] == ';')
                    {
                        fields.add (line.substring (start, i).trim().unquoted());
                        start = i + 1;
                    }
                }

                records.push_back (fields);
            }

            // U+FEFF is removed from column names so a byte-order mark before the first name does
            // not hide that column from indexOf.
            if (! records.empty())
                for (auto& column : records.front())
                    columns.add (column.removeCharacters (String::charToString ((juce_wchar) 0xFEFF)));
        }

        // Rows exclude the header record, so row 0 reads records[1].
        size_t numRows() const                          { return records.empty() ? 0 : records.size() - 1; }
        // An unknown column gives indexOf -1, and StringArray's operator[] returns an empty string
        // out of range, so the field reads as empty and number gives 0.
        String text (size_t row, const char* column) const { return records[row + 1][columns.indexOf (column)]; }
        int number (size_t row, const char* column) const  { return text (row, column).getIntValue(); }

        StringArray columns;
        std::vector<StringArray> records;
    };

    enum class Kind { fourteenBit, sevenBit, onOff, stepped, spread };

    struct Parameter
    {
        String name;
        int structureId, min, max, defaultValue, msb, lsb, step;
        Kind kind;
    };

    // Parsed once by a function-local static on first call; every caller shares this vector, so
    // pointers from findParameter stay valid.
    const std::vector<Parameter>& parameters()
    {
        static const auto rows = []
        {
            std::vector<Parameter> result;
            const Csv csv (BinaryData::PARAMETERS_csv, BinaryData::PARAMETERS_csvSize);

            for (size_t r = 0; r < csv.numRows(); ++r)
            {
                Parameter p;
                p.name = csv.text (r, "Name");
                p.structureId = csv.number (r, "StructureID");
                p.min = csv.number (r, "Min");
                p.max = csv.number (r, "Max");
                p.defaultValue = csv.number (r, "Default");
                // An empty controller column becomes -1, meaning no controller; it also decides
                // below whether a float parameter uses two controllers.
                p.msb = csv.text (r, "MidiCCMSB").isEmpty() ? -1 : csv.number (r, "MidiCCMSB");
                p.lsb = csv.text (r, "MidiCCLSB").isEmpty() ? -1 : csv.number (r, "MidiCCLSB");
                p.step = csv.number (r, "MidiStepSize");

                const auto type = csv.text (r, "Type");

                // A float with an LSB controller is split over two controllers. A float without
                // one uses a single value scaled to the word range. The on/off type string becomes
                // a switch. Anything else is stepped when MidiStepSize is positive, otherwise
                // spread evenly over 128 values.
                if (type == "float")
                    p.kind = p.lsb >= 0 ? Kind::fourteenBit : Kind::sevenBit;
                else if (type == "|Off| |On|")
                    p.kind = Kind::onOff;
                else
                    p.kind = p.step > 0 ? Kind::stepped : Kind::spread;

                result.push_back (p);
            }

            return result;
        }();

        return rows;
    }

    const Parameter* findParameter (const String& name)
    {
        for (auto& p : parameters())
            if (p.name == name)
                return &p;

        return nullptr;
    }

    struct Global
    {
        int sysexId, structureId, defaultValue;
    };

    // Defaults are clamped into [Min, Max]; jlimit takes lower, upper, value, so Default 200 with
    // Max 127 gives 127.
    const std::vector<Global>& hardwareGlobals()
    {
        static const auto rows = []
        {
            std::vector<Global> result;
            const Csv csv (BinaryData::PREFERENCES_csv, BinaryData::PREFERENCES_csvSize);

            for (size_t r = 0; r < csv.numRows(); ++r)
                result.push_back ({ csv.number (r, "SysexID"), csv.number (r, "StructureID"),
                                    jlimit (csv.number (r, "Min"), csv.number (r, "Max"), csv.number (r, "Default")) });

            return result;
        }();

        return rows;
    }

    // Inclusive count, e.g. min 0 and max 3 give 4.
    int itemCount (const Parameter& p)   { return p.max - p.min + 1; }

    // What the instrument makes of one received controller value.
    uint16 decode (const Parameter& p, int value, uint16 current, bool isLsb)
    {
        switch (p.kind)
        {
            // The MSB alone replaces the word with value << 7, clearing the low bits; a later LSB
            // keeps the upper seven bits and ORs in its value. MSB 5 then LSB 9 gives 640, then
            // 649, so the LSB must come second.
            case Kind::fourteenBit:  return (uint16) (isLsb ? ((current >> 7) << 7) | value : value << 7);
            // Scales 0..127 onto 0..16383, e.g. 64 gives 8256 and 127 gives 16383.
            case Kind::sevenBit:     return (uint16) roundToInt (value * 16383.0 / 127.0);
            case Kind::onOff:        return value >= 64 ? 1 : 0;
            // Step 10 with value 35 gives 3, capped at max.
            case Kind::stepped:      return (uint16) jmin (p.max, value / p.step);
            // Four items each cover 32 values, so value 70 gives (int) (70 / 32) = 2.
            case Kind::spread:       return (uint16) jmin (p.max, (int) (value / (128.0 / itemCount (p))));
        }

        return current;
    }

    // What the instrument's knob sends for a word: (controller, value) pairs.
    std::vector<std::pair<int, int>> encode (const Parameter& p, int word)
    {
        switch (p.kind)
        {
            // Splits the clamped word into its top and bottom seven bits: 649 gives (msb, 5) then
            // (lsb, 9), the order decode rebuilds it in.
            case Kind::fourteenBit:  word = jlimit (0, 16383, word); return { { p.msb, word >> 7 }, { p.lsb, word & 127 } };
            case Kind::sevenBit:     return { { p.msb, roundToInt (jlimit (0, 16383, word) * 127.0 / 16383.0) } };
            case Kind::onOff:        return { { p.msb, word != 0 ? 127 : 0 } };
            // Word 3 with step 10 sends 30, which decode turns back into 30 / 10 = 3.
            case Kind::stepped:      return { { p.msb, jlimit (0, 127, jlimit (p.min, p.max, word) * p.step) } };
            // The +1 lands inside the word's band: with four items, word 2 sends (int) (32 * 2 +
            // 1) = 65, which decode reads as 65 / 32 = 2.
            case Kind::spread:       return { { p.msb, (int) (128.0 / itemCount (p) * jlimit (p.min, p.max, word) + 1.0) } };
        }

        return {};
    }

    // Callers place word n at headerSize + 3 * n.
    void putWord (MemoryBlock& block, size_t offset, uint16 word)
    {
        SysexReader::sx_encode (word, static_cast<uint8*> (block.getData()) + offset);
    }
}

//==============================================================================
// What the simulator shares with the ports it hands out; ports may outlive it.
struct SimulatedDulox::Link
{
    // Per-input state shared by its InputPort and the delivery thread. Its own lock lets callbacks
    // run without the link lock, and lets the port's destructor wait out a running callback before
    // clearing it.
    struct Input
    {
        CriticalSection lock;            // held while a callback runs
        MidiInputCallback* callback = nullptr;
        bool started = false;
    };

    CriticalSection lock;
    // Signalled when the inbox, outbox or streaming state changes, so run() stops waiting early.
    WaitableEvent wakeUp;
    // Messages sent by the code under test, drained by run().
    std::deque<MidiMessage> inbox;
    // deliverNext copies this list under the lock and calls the inputs after releasing it.
    std::vector<std::shared_ptr<Input>> inputs;
    String inputName { "Orvo Dulox" }, outputName { "Orvo Dulox" };

    // Each unplug ends the ports opened before it for good, as the kernel
    // deletes a device's ports and their connections.
    bool pluggedIn = true;
    int generation = 0;

    int delivering = 0;                  // messages being handed to the inputs now

    // A port reaches the device only while it is plugged in and the port was opened in the current
    // generation, so replugging does not revive old ports.
    bool reaches (int portGeneration) const { return pluggedIn && portGeneration == generation; }
    // streamOnInputStart arms the stream for the next InputPort::start. streaming makes run()
    // queue dumps. streamBackToBack queues the next dump only once the outbox is empty, instead of
    // once per millisecond.
    bool streamOnInputStart = false, streaming = false, streamBackToBack = false;
    // streamed counts queued stream dumps; streaming stops when it reaches streamUpTo.
    int streamed = 0, streamUpTo = 0;
    int streamDumpsHandedOver = 0;       // to the inputs, whose callbacks have returned
};

namespace
{
    // Holds the Link by shared_ptr, so the port keeps working after the simulator is destroyed.
    struct InputPort final : MidiInputPort
    {
        InputPort (std::shared_ptr<SimulatedDulox::Link> l, std::shared_ptr<SimulatedDulox::Link::Input> i, int g)
            : link (std::move (l)), input (std::move (i)), generation (g) {}

        // Clearing the callback under the input lock blocks until any callback in progress
        // returns, so delivery never reaches it afterwards. Only then is the input removed from
        // the link's list.
        ~InputPort() override
        {
            {
                const ScopedLock sl (input->lock);
                input->callback = nullptr;
                input->started = false;
            }

            const ScopedLock sl (link->lock);
            auto& inputs = link->inputs;
            inputs.erase (std::remove (inputs.begin(), inputs.end(), input), inputs.end());
        }

        // If a stream is armed, start also begins it and blocks until a stream dump has been
        // handed over, streaming ends, or 30 s pass.
        void start() override
        {
            {
                const ScopedLock sl (input->lock);
                input->started = true;
            }

            {
                const ScopedLock sl (link->lock);

                if (! link->streamOnInputStart)
                    return;

                link->streaming = true;
                link->wakeUp.signal();
            }

            // The instrument speaks at once: the first sound has reached the
            // input when start returns.
            const auto deadline = Time::getMillisecondCounter() + 30000;

            for (;;)
            {
                {
                    const ScopedLock sl (link->lock);

                    // streamDumpsHandedOver grows only after the callbacks return, so leaving here
                    // means a dump has gone through the callbacks of the inputs started at that
                    // time.
                    if (link->streamDumpsHandedOver > 0 || ! link->streaming)
                        return;
                }

                // A timeout returns quietly and the caller simply sees no dump.
                if (Time::getMillisecondCounter() > deadline)
                    return;

                Thread::sleep (1);
            }
        }
        // Delivery checks started under this same lock, so once stop returns no new message
        // reaches the callback.
        void stop() override  { const ScopedLock sl (input->lock); input->started = false; }
        bool isConnected() override { const ScopedLock sl (link->lock); return link->reaches (generation); }

        std::shared_ptr<SimulatedDulox::Link> link;
        std::shared_ptr<SimulatedDulox::Link::Input> input;
        const int generation;
    };

    struct OutputPort final : MidiOutputPort
    {
        OutputPort (std::shared_ptr<SimulatedDulox::Link> l, int g) : link (std::move (l)), generation (g) {}

        // Messages sent while unplugged or through a port from an older generation are dropped
        // silently; the thread is woken after the lock is released.
        void sendMessageNow (const MidiMessage& m) override
        {
            {
                const ScopedLock sl (link->lock);

                if (! link->reaches (generation))
                    return;

                link->inbox.push_back (m);
            }

            link->wakeUp.signal();
        }

        bool isConnected() override { const ScopedLock sl (link->lock); return link->reaches (generation); }

        std::shared_ptr<SimulatedDulox::Link> link;
        const int generation;
    };

    struct Backend final : MidiPortBackend
    {
        explicit Backend (std::shared_ptr<SimulatedDulox::Link> l) : link (std::move (l)) {}

        StringArray getInputNames() override  { const ScopedLock sl (link->lock); return link->pluggedIn ? StringArray { link->inputName } : StringArray(); }
        StringArray getOutputNames() override { const ScopedLock sl (link->lock); return link->pluggedIn ? StringArray { link->outputName } : StringArray(); }

        // Only index 0 exists, since each name list holds at most one entry. A null callback or an
        // unplugged device yields no port; a new port takes the current generation.
        std::unique_ptr<MidiInputPort> openInput (int index, MidiInputCallback* callback) override
        {
            if (index != 0 || callback == nullptr)
                return {};

            auto input = std::make_shared<SimulatedDulox::Link::Input>();
            input->callback = callback;

            const ScopedLock sl (link->lock);

            if (! link->pluggedIn)
                return {};

            link->inputs.push_back (input);
            return std::make_unique<InputPort> (link, input, link->generation);
        }

        std::unique_ptr<MidiOutputPort> openOutput (int index) override
        {
            const ScopedLock sl (link->lock);

            if (index != 0 || ! link->pluggedIn)
                return {};

            return std::make_unique<OutputPort> (link, link->generation);
        }

        std::shared_ptr<SimulatedDulox::Link> link;
    };
}

//==============================================================================
SimulatedDulox::SimulatedDulox()
    : Thread ("Simulated Dulox"),
      link (std::make_shared<Link>())
{
    // Names are zero-padded to three digits, e.g. Slot 007, and categories cycle through 0..31.
    for (int i = 0; i < numSlots; ++i)
        slots.push_back (makePreset ("Slot " + String (i).paddedLeft ('0', 3), i % 32));

    // The edit buffer starts as a copy of slot 0.
    edit = slots.front();

    // Rows whose structure ID falls outside the globals array are skipped.
    for (auto& g : hardwareGlobals())
        if (isPositiveAndBelow (g.structureId, (int) globals.size()))
            globals[(size_t) g.structureId] = (uint16) g.defaultValue;

    globals[programWord] = 0;
    globals[23] = 1;     // firmware version 1.0.0 in words 23 to 25
    globals[24] = 0;
    globals[25] = 0;

    // Captures the Link rather than this, so backends and ports made later hold the shared state,
    // not the simulator.
    MidiPortBackend::setFactory ([l = link] { return std::make_unique<Backend> (l); });
    // Started last, once slots, globals and the factory are ready.
    startThread();
}

SimulatedDulox::~SimulatedDulox()
{
    // Removing the factory first stops new ports. The signal cuts short a wait in run() that would
    // otherwise last until stopThread's timeout.
    MidiPortBackend::setFactory (nullptr);
    signalThreadShouldExit();
    link->wakeUp.signal();
    stopThread (10000);
}

SysexReader SimulatedDulox::makePreset (const String& name, int category)
{
    SysexReader preset;

    for (auto& p : parameters())
        preset.preset[(size_t) p.structureId] = (uint16) p.defaultValue;

    preset.setPresetName (name);
    preset.setPresetCategory (category);
    preset.fillMemoryFromPreset();
    return preset;
}

//==============================================================================
void SimulatedDulox::setPortNames (const String& inputName, const String& outputName)
{
    const ScopedLock sl (link->lock);
    link->inputName = inputName;
    link->outputName = outputName;
}

// Repeating the current state does nothing, so the generation moves once per unplug. Plugging back
// in changes only the flag: old ports stay dead and new ones must be opened.
void SimulatedDulox::setPluggedIn (bool pluggedIn)
{
    const ScopedLock sl (link->lock);

    if (pluggedIn == link->pluggedIn)
        return;

    link->pluggedIn = pluggedIn;

    if (! pluggedIn)
    {
        // The open ports die with their connections; replies still on the
        // wire never arrive.
        ++link->generation;
        link->inputs.clear();
        outbox.clear();
    }
}

void SimulatedDulox::setReceiveChannel (int channel)
{
    jassert (channel >= 1 && channel <= 16);
    const ScopedLock sl (link->lock);
    // Stored zero-based: channel 1 is stored as 0, and receiveChannel adds the 1 back.
    globals[midiChannelInWord] = (uint16) (channel - 1);
}

int SimulatedDulox::receiveChannel() const
{
    const ScopedLock sl (link->lock);
    return globals[midiChannelInWord] + 1;
}

int SimulatedDulox::outputChannel() const
{
    // Takes no lock, so callers such as turnKnob already hold it. The clamp means a stored 20
    // still gives channel 16.
    return jlimit (1, 16, globals[midiChannelOutWord] + 1);
}

// lateByMs matters only for Fault::late, where reply adds it to each reply's due time.
void SimulatedDulox::setFault (Fault f, int lateByMs)
{
    const ScopedLock sl (link->lock);
    fault = f;
    lateBy = lateByMs;
}

// deliverNext uses this as the delay before a bank dump's next piece.
void SimulatedDulox::setBankDumpPause (int milliseconds)
{
    const ScopedLock sl (link->lock);
    bankPause = milliseconds;
}

// Each accessor copies under the link lock; slot, global and their setters use at(), so a bad
// index throws std::out_of_range.
SysexReader SimulatedDulox::editBuffer() const               { const ScopedLock sl (link->lock); return edit; }
void SimulatedDulox::setEditBuffer (const SysexReader& p)     { const ScopedLock sl (link->lock); edit = p; }
SysexReader SimulatedDulox::slot (int n) const               { const ScopedLock sl (link->lock); return slots.at ((size_t) n); }
void SimulatedDulox::setSlot (int n, const SysexReader& p)    { const ScopedLock sl (link->lock); slots.at ((size_t) n) = p; }
uint16 SimulatedDulox::global (int word) const               { const ScopedLock sl (link->lock); return globals.at ((size_t) word); }
void SimulatedDulox::setGlobal (int word, uint16 value)       { const ScopedLock sl (link->lock); globals.at ((size_t) word) = value; }
std::array<int, 3> SimulatedDulox::cvTargets() const         { const ScopedLock sl (link->lock); return cv; }
void SimulatedDulox::setCvTargets (std::array<int, 3> ids)    { const ScopedLock sl (link->lock); cv = ids; }

// A copy of every message run() has handled, in arrival order, so tests can read it while the
// thread appends.
std::vector<MidiMessage> SimulatedDulox::received() const
{
    const ScopedLock sl (link->lock);
    return log;
}

// Polls every millisecond, sleeping without the lock. It returns true once count messages are
// logged, false after timeoutMs.
bool SimulatedDulox::waitForReceived (size_t count, int timeoutMs) const
{
    const auto end = Time::getMillisecondCounter() + (uint32) timeoutMs;

    for (;;)
    {
        {
            const ScopedLock sl (link->lock);

            if (log.size() >= count)
                return true;
        }

        if (Time::getMillisecondCounter() >= end)
            return false;

        Thread::sleep (1);
    }
}

// Idle needs an empty inbox, an empty outbox and no delivery in progress. delivering covers the
// gap after deliverNext has popped the last entry while its callbacks still run.
bool SimulatedDulox::waitUntilIdle (int timeoutMs) const
{
    const auto end = Time::getMillisecondCounter() + (uint32) timeoutMs;

    for (;;)
    {
        {
            const ScopedLock sl (link->lock);

            if (link->inbox.empty() && outbox.empty() && link->delivering == 0)
                return true;
        }

        if (Time::getMillisecondCounter() >= end)
            return false;

        Thread::sleep (1);
    }
}

void SimulatedDulox::clearReceived()
{
    const ScopedLock sl (link->lock);
    log.clear();
}

//==============================================================================
bool SimulatedDulox::turnKnob (const String& parameterName, int word)
{
    auto* p = findParameter (parameterName);

    if (p == nullptr)
        return false;

    const ScopedLock sl (link->lock);

    for (auto [controller, value] : encode (*p, word))
    {
        applyController (controller, value);
        emit (MidiMessage::controllerEvent (outputChannel(), controller, value));
    }

    return true;
}

// Any controller number is sent; one that no parameter uses changes nothing.
void SimulatedDulox::turnKnob (int controller, int value)
{
    const ScopedLock sl (link->lock);
    applyController (controller, value);
    emit (MidiMessage::controllerEvent (outputChannel(), controller, value));
}

// Does what a received program change does in handle, then sends it outward.
void SimulatedDulox::sendProgramChange (int slotNumber)
{
    const ScopedLock sl (link->lock);
    edit = slots.at ((size_t) slotNumber);
    globals[programWord] = (uint16) slotNumber;
    emit (MidiMessage::programChange (outputChannel(), slotNumber));
}

void SimulatedDulox::sendRaw (const MidiMessage& m)
{
    const ScopedLock sl (link->lock);
    emit (m);
}

// Only arms the stream: it starts at the next InputPort::start and stops after upTo dumps or at
// stopDumpStream.
void SimulatedDulox::streamDumpsOnInputStart (bool backToBack, int upTo)
{
    const ScopedLock sl (link->lock);
    link->streamOnInputStart = true;
    link->streamBackToBack = backToBack;
    link->streamUpTo = upTo;
}

// Dumps already in the outbox are still delivered; the returned count includes them.
int SimulatedDulox::stopDumpStream()
{
    const ScopedLock sl (link->lock);
    link->streamOnInputStart = false;
    link->streaming = false;
    return link->streamed;
}

int SimulatedDulox::dumpsStreamed() const
{
    const ScopedLock sl (link->lock);
    return link->streamed;
}

// Messages from the instrument are due at once and ignore the fault setting, unlike reply. Callers
// hold the link lock, which guards outbox.
void SimulatedDulox::emit (const MidiMessage& m)
{
    outbox.push_back ({ std::make_shared<const MemoryBlock> (m.getRawData(), (size_t) m.getRawDataSize()),
                        Time::getMillisecondCounterHiRes() });
    link->wakeUp.signal();
}

// Applies the current fault: silent drops the reply; shortReplies halves it and sets its last byte
// to 0xF7 so it still ends like sysex, e.g. 100 bytes become 50; late delays its due time by
// lateBy ms.
void SimulatedDulox::reply (MemoryBlock bytes, bool isBankDump)
{
    if (fault == Fault::silent)
        return;

    if (fault == Fault::shortReplies && bytes.getSize() > 1)
    {
        bytes.setSize (bytes.getSize() / 2);
        bytes[bytes.getSize() - 1] = (char) 0xF7;
    }

    Outgoing out;
    out.bytes = std::make_shared<const MemoryBlock> (std::move (bytes));
    out.due = Time::getMillisecondCounterHiRes() + (fault == Fault::late ? lateBy : 0);
    out.isBankDump = isBankDump;
    outbox.push_back (std::move (out));
}

//==============================================================================
void SimulatedDulox::run()
{
    // Spaces stream dumps at least 1 ms apart when they are not back-to-back.
    double nextStreamDump = 0;

    while (! threadShouldExit())
    {
        std::deque<MidiMessage> incoming;

        {
            const ScopedLock sl (link->lock);
            // The whole inbox is taken at once and each message is handled before it is logged,
            // still under the lock, so waitForReceived sees a message only after its effect.
            incoming.swap (link->inbox);

            for (auto& m : incoming)
            {
                handle (m);
                log.push_back (m);
            }

            const bool due = link->streamBackToBack ? outbox.empty()
                                                    : Time::getMillisecondCounterHiRes() >= nextStreamDump;

            if (link->streaming && due)
            {
                nextStreamDump = Time::getMillisecondCounterHiRes() + 1.0;
                const int n = ++link->streamed;
                edit.setPresetName ("Stream " + String (n));
                // Each dump differs in name and in one word, n masked to 14 bits, so tests can
                // tell dumps apart.
                edit.preset[(size_t) findParameter ("FilterCutoffFreq")->structureId] = (uint16) (n & 0x3FFF);
                // reply drops the dump under Fault::silent, so the stream mark is set only if the
                // outbox grew.
                const auto queued = outbox.size();
                reply (presetDump (edit, 0x04, 0x03, 0));

                if (outbox.size() > queued)
                    outbox.back().isStreamDump = true;

                if (n >= link->streamUpTo)
                {
                    link->streamOnInputStart = false;
                    link->streaming = false;
                }
            }
        }

        // Sends at most one message or piece per loop, so new inbox messages are handled between
        // the pieces of a long bank dump.
        int waitMs = deliverNext();

        {
            const ScopedLock sl (link->lock);

            // While streaming, waits are capped at 1 ms, or 0 back-to-back, so the next dump is
            // queued promptly.
            if (link->streaming && (waitMs < 0 || waitMs > 1))
                waitMs = link->streamBackToBack ? 0 : 1;
        }

        // 0 means something was just sent, so loop at once; -1 waits until wakeUp is signalled.
        if (waitMs != 0)
            link->wakeUp.wait (waitMs);
    }
}

// Sends the next due message, or the next piece of a bank dump. Returns 0
// when it sent something, else how long to wait (-1: until woken).
int SimulatedDulox::deliverNext()
{
    std::shared_ptr<const MemoryBlock> bytes;
    size_t upTo = 0;
    bool streamDump = false;
    std::vector<std::shared_ptr<Link::Input>> inputs;

    {
        const ScopedLock sl (link->lock);

        if (outbox.empty())
            return -1;

        auto& next = outbox.front();
        const auto now = Time::getMillisecondCounterHiRes();

        // Entries go strictly in order, so a late head holds back those behind it; the wait is
        // rounded up to at least 1 ms.
        if (next.due > now)
            return jmax (1, (int) std::ceil (next.due - now));

        bytes = next.bytes;
        // A bank dump goes out in growing pieces, each holding every byte from the start up to
        // upTo. With a chunk of 1000, a 2500-byte dump sends 1000, 2000, then 2500 bytes; other
        // messages go whole.
        upTo = next.isBankDump ? jmin (bytes->getSize(), next.sent + (size_t) bankDumpChunk) : bytes->getSize();
        next.sent = upTo;
        next.due = now + bankPause;

        // Only a finished entry is removed; its stream mark is read now because the entry is gone
        // before the callbacks run.
        if (upTo == bytes->getSize())
        {
            streamDump = next.isStreamDump;
            outbox.pop_front();
        }

        // Copying the list and counting delivering under the lock lets callbacks run unlocked
        // while waitUntilIdle still sees work in progress.
        inputs = link->inputs;
        ++link->delivering;
    }

    const auto* data = static_cast<const uint8*> (bytes->getData());
    const auto time = Time::getMillisecondCounterHiRes() * 0.001;
    const bool whole = upTo == bytes->getSize();
    // Pieces go to handlePartialSysexMessage as raw bytes; only the complete message becomes a
    // MidiMessage.
    const MidiMessage message = whole ? MidiMessage (data, (int) upTo, time) : MidiMessage();

    for (auto& input : inputs)
    {
        const ScopedLock sl (input->lock);

        if (input->started && input->callback != nullptr)
        {
            if (whole)
                input->callback->handleIncomingMidiMessage (nullptr, message);
            else
                input->callback->handlePartialSysexMessage (nullptr, data, (int) upTo, time);
        }
    }

    const ScopedLock sl (link->lock);
    --link->delivering;

    // Counted only after every callback has returned, which InputPort::start waits for.
    if (streamDump)
        ++link->streamDumpsHandedOver;

    return 0;
}

//==============================================================================
void SimulatedDulox::handle (const MidiMessage& m)
{
    // Sysex is handled whatever the channel; everything else only on the receive channel, stored
    // zero-based.
    if (m.isSysEx())
    {
        handleSysex (m.getRawData(), m.getRawDataSize());
        return;
    }

    if (m.getChannel() != globals[midiChannelInWord] + 1)
        return;

    if (m.isController())
        applyController (m.getControllerNumber(), m.getControllerValue());
    else if (m.isProgramChange())
    {
        edit = slots[(size_t) m.getProgramChangeNumber()];
        globals[programWord] = (uint16) m.getProgramChangeNumber();
    }
}

void SimulatedDulox::handleSysex (const uint8* d, int size)
{
    // Messages shorter than five bytes, or not matching bytes 1 and 2, are ignored. d[3] selects
    // the request and, for some, d[4] selects within it.
    if (size < 5 || d[1] != 0x04 || d[2] != 0x18)
        return;

    // Reads 0 past the end, so a request without a slot byte addresses slot 0.
    const auto byteAt = [&] (int i) { return i < size ? d[i] : (uint8) 0; };

    switch (d[3])
    {
        case 0x06:
            switch (d[4])
            {
                // Only this reply is marked for piecewise delivery.
                case 0x00: reply (bankDump(), true); break;
                case 0x03: reply (presetDump (edit, 0x04, 0x03, 0)); break;
                case 0x04: reply (presetDump (slots[byteAt (5) & 0x7F], 0x05, 0x05, byteAt (5) & 0x7F)); break;
                case 0x05: reply (globalsReply()); break;
                // Stores the edit buffer into a slot without replying.
                case 0x07: slots[byteAt (5) & 0x7F] = edit; break;
                default: break;
            }
            break;

        case 0x22:
            if (d[4] == 0x01)
                reply (cvMappingReply());
            break;

        case 0x23:
            for (auto& g : hardwareGlobals())
                if (g.sysexId == d[4] && isPositiveAndBelow (g.structureId, (int) globals.size()))
                    globals[(size_t) g.structureId] = byteAt (6);
            break;

        case 0x28:
            // Drops every queued bank dump, even one partly sent; its remaining pieces are never
            // delivered.
            outbox.erase (std::remove_if (outbox.begin(), outbox.end(), [] (auto& o) { return o.isBankDump; }),
                          outbox.end());
            break;

        case 0x04:
            // Only a full preset image is accepted, and it replaces the edit buffer; any other
            // size is ignored.
            if (size == SysexReader::presetImageSize)
            {
                SysexReader written;
                written.fillPresetFromMemory (MemoryBlock (d, (size_t) size));
                edit = written;
            }
            break;

        case 0x05:
            // A slot write: F0 04 18 05 03 slot ... with the preset's words.
            if (size == SysexReader::presetImageSize && d[4] == 0x03)
            {
                SysexReader written;
                written.fillPresetFromMemory (MemoryBlock (d, (size_t) size));
                slots[(size_t) (d[5] & 0x7F)] = written;
            }
            break;

        case 0x01:
            // A bank restore: the whole bank image, slot i's words at 32 + 364 i.
            if (size == bankDumpSize)
            {
                for (int i = 0; i < numSlots; ++i)
                {
                    MemoryBlock image (SysexReader::presetHeader, (size_t) SysexReader::headerSize);
                    image.append (d + SysexReader::headerSize + bankSlotStride * i, 3 * SysexReader::numPresetWords);
                    image.append ("\xF7", 1);
                    SysexReader restored;
                    restored.fillPresetFromMemory (image);
                    slots[(size_t) i] = restored;
                }
            }
            break;

        default:
            break;
    }
}

// The first parameter whose MSB or LSB matches wins; decode gets isLsb true when the match was on
// the LSB.
void SimulatedDulox::applyController (int controller, int value)
{
    for (auto& p : parameters())
    {
        if (p.msb == controller || p.lsb == controller)
        {
            auto& word = edit.preset[(size_t) p.structureId];
            word = decode (p, value, word, p.msb != controller);
            edit.ComputePresetChecksum();
            return;
        }
    }
}

//==============================================================================
MemoryBlock SimulatedDulox::presetData (const SysexReader& source) const
{
    auto preset = source;
    preset.fillMemoryFromPreset();
    auto image = preset.getImage();

    if (fault == Fault::wrongChecksum)
        putWord (image, SysexReader::headerSize + 3 * SysexReader::checksumWord,
                 (uint16) (preset.preset[SysexReader::checksumWord] + 1));

    return image;
}

// Overwrites bytes 3 to 5 with command, variant and slot, so one image serves both edit-buffer and
// slot replies.
MemoryBlock SimulatedDulox::presetDump (const SysexReader& source, uint8 command, uint8 variant, uint8 slotNumber) const
{
    auto image = presetData (source);
    image[3] = (char) command;
    image[4] = (char) variant;
    image[5] = (char) slotNumber;
    return image;
}

// A zeroed block takes the header, then each slot's words, 3 bytes per word, at headerSize +
// bankSlotStride * i, the layout the bank restore in handleSysex reads back. Its last byte is set
// to 0xF7.
MemoryBlock SimulatedDulox::bankDump() const
{
    MemoryBlock bank ((size_t) bankDumpSize, true);
    bank.copyFrom (SysexReader::presetHeader, 0, SysexReader::headerSize);
    bank[3] = 0x01;
    bank[4] = 0x01;

    for (int i = 0; i < numSlots; ++i)
    {
        const auto image = presetData (slots[(size_t) i]);
        bank.copyFrom (static_cast<const uint8*> (image.getData()) + SysexReader::headerSize,
                       SysexReader::headerSize + bankSlotStride * i,
                       3 * SysexReader::numPresetWords);
    }

    bank[bankDumpSize - 1] = (char) 0xF7;
    return bank;
}

// Each global word is written at headerSize + 3 * w into a zeroed block of globalsReplySize,
// closed with 0xF7.
MemoryBlock SimulatedDulox::globalsReply() const
{
    MemoryBlock reply ((size_t) SysexReader::globalsReplySize, true);
    reply.copyFrom (SysexReader::presetHeader, 0, SysexReader::headerSize);
    reply[3] = 0x07;

    for (size_t w = 0; w < globals.size(); ++w)
        putWord (reply, SysexReader::headerSize + 3 * w, globals[w]);

    reply[SysexReader::globalsReplySize - 1] = (char) 0xF7;
    return reply;
}

// A fixed layout with the three CV targets at set positions, each cast to a byte.
MemoryBlock SimulatedDulox::cvMappingReply() const
{
    const uint8 bytes[cvMappingReplySize] = {
        0xF0, 0x04, 0x18, 0x22, 0x01, 0x00,
        0, 0, 0, 0, 0, 0, 0, 0,
        0x01, 0x00,
        0x78, (uint8) cv[0], 0x79, (uint8) cv[1], 0x00, 0x00, 0x7B, (uint8) cv[2],
        0xF7
    };

    return { bytes, sizeof (bytes) };
}
