// How a processor reaches the instrument's MIDI ports: directly, through the
// port-handler program started as its worker process, or over the named pipe
// the program serves. The preference "pluginMIDIPort" names them
// "directAccess", "childProcess" and "pipeConnection".
#pragma once

enum class LinkMode { directAccess, workerProcess, pipe };
