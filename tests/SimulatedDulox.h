// A simulated instrument for tests. It stands behind the MIDI port seam in
// place of the real ports, answers System Exclusive requests the way the
// instrument does, follows controller messages and program changes into its
// own memory, can turn its own knobs, and can be told to misbehave.
//
// Threading: everything sent to its output port is queued and handled on the
// simulator's own thread, and every reply or knob turn reaches the input
// callbacks from that thread, never while the simulator's lock is held (a
// callback may send again). A stopped input gets nothing; stopping or
// destroying an input waits for a callback that is running on it.
//
// Commands it takes besides the requests: a slot write (F0 04 18 05 03 slot,
// 381 bytes) stores the preset in that slot; a bank restore (46625 bytes,
// F0 04 18 01 ...) replaces all 128 slots.
//
// Replies it sends (bytes counted from F0):
//   edit buffer   381 bytes, the plain preset image: F0 04 18 04 03 00 ...
//   slot dump     381 bytes, the preset image with bytes 3..5 = 05 05 slot
//   bank dump     46625 bytes: header F0 04 18 01 01 00 (the rest as in a
//                 preset header), slot i's 348 data bytes at 32 + 364 i, each
//                 followed by 16 zero bytes, then F7; delivered in pieces of
//                 4096 bytes through handlePartialSysexMessage, then whole
//   globals       183 bytes: the preset header with byte 3 = 07, the 50
//                 globals words, F7
//   CV mapping    25 bytes: F0 04 18 22 01 00, byte 14 = 01, then
//                 78 t1 79 t2 00 00 7B t3 at bytes 16..23, F7
#pragma once

#include "MidiPortBackend.h"
#include "SysexReader.h"
#include <array>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

class SimulatedDulox : private juce::Thread
{
public:
    enum class Fault
    {
        none,
        silent,          // answers no request; commands and controllers still take effect
        shortReplies,    // every reply keeps only its first half, its last byte made F7
        wrongChecksum,   // the checksum word of every preset sent is off by one
        late             // every reply leaves only after the delay given to setFault
    };

    static constexpr int numSlots = 128;
    static constexpr int bankDumpSize = 46625;
    static constexpr int bankSlotStride = 364;          // 348 data bytes and a 16-byte gap
    static constexpr int bankDumpChunk = 4096;
    static constexpr int cvMappingReplySize = 25;

    // Globals words with a meaning of their own; the others follow the
    // StructureIDs of the hardware globals table.
    static constexpr int programWord = 4, midiChannelInWord = 5, midiChannelOutWord = 6;

    // Starts the simulator and installs it as the port backend of every
    // processor created until it is destroyed. It offers one input and one
    // output, both named "Orvo Dulox" until renamed.
    //
    // Fresh state: the slots hold presets named "Slot 000" to "Slot 127"
    // (category = slot % 32, every parameter at its table default), the edit
    // buffer holds slot 0, the globals hold the hardware table's defaults and
    // firmware version 1.0.0, the three CV targets are 0 ("Default").
    SimulatedDulox();
    ~SimulatedDulox() override;

    void setPortNames (const juce::String& inputName, const juce::String& outputName);

    // Unplugged, it lists no ports and the ports opened on it are dead for
    // good: what is sent to them reaches nobody, they hear nothing, and
    // replies not yet delivered are lost. Plugged in again, it lists its
    // ports once more; only ports opened from then on reach it.
    void setPluggedIn (bool);

    // Channel messages are taken on one channel only, 1..16: the MIDI_CH_IN
    // global plus one (a set-global command changes it too). Its own knob
    // turns and program changes go out on MIDI_CH_OUT plus one.
    void setReceiveChannel (int channel);
    int receiveChannel() const;

    void setFault (Fault, int lateByMs = 300);

    // Pause between the pieces of a bank dump (0 by default). Replies queue
    // in order, so a long pause holds back everything behind the dump.
    void setBankDumpPause (int milliseconds);

    // The instrument's memory.
    SysexReader editBuffer() const;
    void setEditBuffer (const SysexReader&);
    SysexReader slot (int slotNumber) const;
    void setSlot (int slotNumber, const SysexReader&);
    juce::uint16 global (int word) const;
    void setGlobal (int word, juce::uint16 value);
    std::array<int, 3> cvTargets() const;           // SysexIDs of parameters, 0 = default
    void setCvTargets (std::array<int, 3> sysexIds);

    // Every message that reached the output port, in order, recorded once the
    // simulator has handled it (so its effect is visible when it is listed).
    std::vector<juce::MidiMessage> received() const;
    bool waitForReceived (size_t count, int timeoutMs = 5000) const;

    // Waits until every message that reached its output port was handled and
    // every reply it queued was handed to the inputs (whose callbacks have
    // returned); false when that did not happen in time. A late reply counts
    // as queued until it leaves; a dump stream never ends.
    bool waitUntilIdle (int timeoutMs = 30000) const;
    void clearReceived();

    // Acting on its own. A knob turn sends what the instrument's knob sends
    // for that parameter (an MSB/LSB pair, or one controller) and the edit
    // buffer takes the value those messages carry. Returns false, sending
    // nothing, for a name that is not in the parameter table.
    bool turnKnob (const juce::String& parameterName, int word);
    void turnKnob (int controller, int value);      // one controller message, applied as received
    void sendProgramChange (int slotNumber);        // and loads that slot into the edit buffer
    void sendRaw (const juce::MidiMessage&);

    // From the moment an input port starts, sends its edit buffer again and
    // again, each time as a new sound: named "Stream 1", "Stream 2", ...,
    // with the cutoff word set to that number. About once a millisecond, or
    // back to back: the next as soon as the inputs were handed the one
    // before. The first has reached the input when the input's start
    // returns. It ends by itself after upTo sounds. stopDumpStream ends it
    // and returns how many were sent; dumpsStreamed tells how many so far.
    void streamDumpsOnInputStart (bool backToBack = false, int upTo = std::numeric_limits<int>::max());
    int stopDumpStream();
    int dumpsStreamed() const;

    // A preset with this name and category and every parameter at its
    // table default.
    static SysexReader makePreset (const juce::String& name, int category = 0);

    struct Link;

private:
    struct Outgoing
    {
        std::shared_ptr<const juce::MemoryBlock> bytes;
        double due = 0;
        size_t sent = 0;
        bool isBankDump = false;
        bool isStreamDump = false;
    };

    void run() override;
    int deliverNext();
    void handle (const juce::MidiMessage&);
    void handleSysex (const juce::uint8* data, int size);
    void applyController (int controller, int value);
    void reply (juce::MemoryBlock, bool isBankDump = false);
    void emit (const juce::MidiMessage&);
    int outputChannel() const;

    juce::MemoryBlock presetData (const SysexReader&) const;
    juce::MemoryBlock presetDump (const SysexReader&, juce::uint8 command, juce::uint8 variant, juce::uint8 slotNumber) const;
    juce::MemoryBlock bankDump() const;
    juce::MemoryBlock globalsReply() const;
    juce::MemoryBlock cvMappingReply() const;

    std::shared_ptr<Link> link;

    // Guarded by link->lock.
    SysexReader edit;
    std::vector<SysexReader> slots;
    std::array<juce::uint16, SysexReader::numGlobalsWords> globals {};
    std::array<int, 3> cv {};
    std::vector<juce::MidiMessage> log;
    std::deque<Outgoing> outbox;
    Fault fault = Fault::none;
    int lateBy = 0, bankPause = 0;
};
