// The messages of the port-handler link, written and read the same way by the
// processor and by the port-handler program: one value tree in the
// framework's binary form per interprocess message, its type naming the
// request. The names of the pipe, the link and the program live here too.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <optional>

struct PortHandlerMessage
{
    // Framing of every interprocess message of the link.
    static constexpr juce::uint32 magicNumber = 0xf2b49e2cu;

    // Request and reply types.
    static constexpr const char* init              = "init";
    static constexpr const char* rescanMidiPorts   = "rescanMidiPorts";
    static constexpr const char* openMidiIn        = "openMidiIn";
    static constexpr const char* openMidiOut       = "openMidiOut";
    static constexpr const char* midiMessage       = "MidiMessage";
    static constexpr const char* midiMessagePartial = "MidiMessagePartial";
    static constexpr const char* quit              = "quit";
    static constexpr const char* cancelSysex       = "cancelSysex";
    static constexpr const char* sysexProgress     = "SysexProgress";
    static constexpr const char* reply             = "String";
    static constexpr const char* workerConnected   = "SlaveConnected";

    // The program's keep-alive in pipe mode: plain text, not a tree.
    static constexpr const char* keepAliveText = "DuloxMidiPortHandler : activeSense";

    // The worker link: its own framing, three control messages of eight
    // bytes each, and the worker's command-line argument
    // "--<link id>:<pipe name>", the pipe name a plain word of letters,
    // digits and underscores inside the user's runtime folder.
    static constexpr juce::uint32 workerLinkMagicNumber = 0x712baf04u;
    static constexpr const char* workerLinkStart = "__ipc_st";
    static constexpr const char* workerLinkKill  = "__ipc_k_";
    static constexpr const char* workerLinkPing  = "__ipc_p_";
    static constexpr size_t workerLinkControlSize = 8;
    static constexpr int workerLinkDefaultTimeoutMs = 8000;
    static juce::String workerArgumentPrefix (const juce::String& linkId)  { return "--" + linkId + ":"; }
    static bool isWorkerLinkControl (const juce::MemoryBlock& message, const char* control)
    {
        return message.getSize() == workerLinkControlSize && message.matches (control, workerLinkControlSize);
    }

    // "Dulox" -> "Dulox MidiPorthandler pipe", "DuloxEditorUID",
    // "Dulox MidiPortHandler".
    static juce::String pipeNameFor (const juce::String& modelName)       { return modelName + " MidiPorthandler pipe"; }
    static juce::String linkIdFor (const juce::String& modelName)         { return modelName + "EditorUID"; }
    static juce::String programNameFor (const juce::String& modelName)    { return modelName + " MidiPortHandler"; }

    //==============================================================================
    // What the link carries at most. The longest message is the bank dump
    // (DuloxSysex::bankDumpSize); MIDI data of up to largestMidiBytes
    // travels, as the memory-block text of a "MidiMessage". Every message is
    // one tree without children, with a few properties of short names, each
    // an int or a text.
    static constexpr int largestMidiBytes = 65536;
    static constexpr int largestPropertyCount = 8;
    static constexpr int largestNameBytes = 64;   // a type or a property name, in UTF-8

    // The largest payload: a "MidiMessage" with the largest MIDI data, its
    // channel and its ticket fits with room to spare. A frame of the link
    // that declares more is not taken in (OrvoInterprocessConnection).
    static constexpr size_t largestPayloadBytes = 96 * 1024;

    static juce::MemoryBlock encode (const juce::ValueTree& tree);

    // The tree the payload holds. Only what the link carries is read: a
    // payload larger than largestPayloadBytes, nested trees, more than
    // largestPropertyCount properties, names longer than largestNameBytes,
    // values other than ints and texts (bools, 64-bit ints and doubles are
    // read too), anything cut short or followed by more bytes gives an
    // invalid tree and says why. The bytes are checked as they are read;
    // nothing is allocated beyond the payload's own size and no read
    // recurses.
    struct Read
    {
        juce::ValueTree tree;
        juce::String problem;   // empty when the tree is valid
    };

    static Read read (const void* data, size_t size);

    // As read; a payload that is not a well-formed message is dropped and
    // written to the log (at most a few lines a second, the rest counted).
    // The keep-alive text gives an invalid tree without a word.
    static juce::ValueTree decode (const juce::MemoryBlock& payload);

    // Logs a message of the link that was dropped for breaking the bounds
    // above, and counts it. Any thread.
    static void reportDropped (const juce::String& problem, size_t size);

    // How many messages were dropped so far in this process.
    static int getNumDropped() noexcept;

    // "MidiMessage" with "Channel" (only for channel messages) and
    // "MidiData", the raw bytes in the framework's memory-block text form.
    // A System Exclusive message may carry a "Ticket" (a positive number):
    // the program then reports how far that message has left (see
    // makeSysexProgress). A side that knows no tickets ignores it.
    static juce::ValueTree fromMidi (const juce::MidiMessage& message, bool withChannel, int ticket = 0);

    // The MIDI message a "MidiMessage" tree carries: nothing unless its
    // "MidiData" decodes to exactly one complete MIDI message. The text must
    // be the memory-block form of at most largestMidiBytes bytes (the
    // declared size, a dot, exactly the characters that size needs); other
    // text is dropped and logged.
    static std::optional<juce::MidiMessage> toMidi (const juce::ValueTree& tree);

    // The message's ticket; 0 when it has none (or one that is not a
    // positive number).
    static int ticketOf (const juce::ValueTree& midiMessageTree);

    // The program's report on the System Exclusive message with this ticket
    // that it is sending (or sent last): "SysexProgress" with "Ticket",
    // "Sent" (bytes handed to the port so far) and "Total" (its size). Sent
    // reaches Total once the last byte was handed over; it stays below when
    // the message was cut by a cancel.
    struct SysexProgressReport { int ticket = 0, sent = 0, total = 0; };
    static juce::ValueTree makeSysexProgress (const SysexProgressReport& report);

    // The report a "SysexProgress" tree carries: nothing unless the ticket
    // and the size are positive and 0 <= Sent <= Total.
    static std::optional<SysexProgressReport> toSysexProgress (const juce::ValueTree& tree);

    // The plug-in's "cancelSysex": the program drops the System Exclusive
    // messages it was handed before and has not sent, and stops the one
    // leaving after the piece on its way (what the kernel holds goes on).
    static juce::ValueTree makeCancelSysex()  { return juce::ValueTree (cancelSysex); }

    // Whether the bytes are one complete MIDI message: a status byte first,
    // the length its status calls for, a System Exclusive message from F0 to
    // its single F7.
    static bool isCompleteMidiMessage (const juce::uint8* data, size_t size);

    static juce::ValueTree makeReply (const juce::String& request, bool succeeded);
};
