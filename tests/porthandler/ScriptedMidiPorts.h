// MIDI ports for the port-handler program under test, described by the
// environment (the program runs as a process of its own):
//
//   DULOX_PH_INPUTS, DULOX_PH_OUTPUTS   device names, separated by '|'
//   DULOX_PH_OPEN_FAILURES              opening a device fails this many times
//                                       before it succeeds (each open request
//                                       starts counting anew)
//   DULOX_PH_INPUT_SCRIPT               what an input delivers once started,
//                                       items separated by ';':
//                                         partial:<n>  a partial System
//                                                      Exclusive notice
//                                         msg:<hex>    one complete message
//                                         bank         a 46625-byte dump,
//                                                      announced in 4096-byte
//                                                      steps
//                                         file:<path>  once the file exists
//                                                      (a minute at most),
//                                                      the messages it holds,
//                                                      one hex line each
//   DULOX_PH_LOOPBACK                   when set, every message sent to the
//                                       output comes back on the open input
//   DULOX_PH_OUTPUT_HOLD                a path: a message longer than 1000
//                                       bytes stays on the output until a
//                                       file is there (at most 60 s)
//   DULOX_PH_OUTPUT_OPEN_HOLD           a path: opening an output waits until a
//                                       file is there (at most 60 s)
//   DULOX_PH_REPLUGGED                  a path: when a file is there, the devices
//                                       were unplugged and plugged in again under
//                                       the same names, places and identifiers.
//                                       As on the Linux sequencer, the ports
//                                       opened before lost their connection: what
//                                       is sent to them is logged as "dead-out",
//                                       and an input hears nothing more.
//   DULOX_PH_LOG                        event log, one line per event:
//                                         open-in <index> | open-out <index>
//                                         open-in-failed <index> | open-out-failed <index>
//                                         close-in | close-out
//                                         out <hex bytes>
//                                         dead-out <hex bytes>
#pragma once

#include "MidiPortBackend.h"

struct ScriptedMidiPorts
{
    // Installs the ports described by the environment for the program.
    static void install();

    static void log (const juce::String& line);

    // The 46625-byte dump the "bank" item delivers.
    static juce::MemoryBlock bankDump();
};
