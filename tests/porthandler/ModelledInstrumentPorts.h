// The port-handler program's ports as a user's instrument on a hardware MIDI
// port sees them: the product's own sequencer output (SequencerMidiOutput)
// hands its events to the kernel's bridge (KernelMidiBridge), and what the
// bridge lets onto the wire reaches the simulated instrument (SimulatedDulox),
// whose replies come back on the input. Selected by the environment:
//
//   DULOX_PH_MODEL         when set, these ports replace the scripted ones
//   DULOX_PH_WIRE_BUDGET   a path: while the file holds a number and the
//                          bridge has taken that many bytes or more, the
//                          wire stands still (at most 60 s), so a test can
//                          catch a long message half way out
//   DULOX_PH_WIRE_REAL_TIME when set, the wire takes its real time: a bank
//                          leaves in 15 s, as on a real wire
//
// Wire time passes only as the output waits for the wire, so a bank takes no
// real time unless the budget holds it or the wire runs at its real pace. The log (DULOX_PH_LOG, see
// ScriptedMidiPorts.h) gets, besides the port events,
//   wire <bytes kept> <events dropped>   after every event the bridge took
//   instrument <size> <hex of up to the first 6 bytes>
//                                        for every message that reached the
//                                        instrument whole
#pragma once

struct ModelledInstrumentPorts
{
    static bool isWanted();

    // Starts the instrument and installs the ports for the program; the
    // instrument ends with uninstall, after the program has ended.
    static void install();
    static void uninstall();
};
