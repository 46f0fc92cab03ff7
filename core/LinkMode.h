// How a processor reaches the instrument's MIDI ports: directly, through the
// port-handler program started as its worker process, or over the named pipe
// the program serves. The preference "pluginMIDIPort" names them
// "directAccess", "childProcess" and "pipeConnection".
#pragma once

#include <ostream>

enum class LinkMode { directAccess, workerProcess, pipe };

inline const char* getLinkModeName (LinkMode mode) noexcept
{
    switch (mode)
    {
        case LinkMode::directAccess:   return "directAccess";
        case LinkMode::workerProcess:  return "workerProcess";
        case LinkMode::pipe:           return "pipe";
    }

    return "unknown";
}

// Prints a mode by its name. Test frameworks find this overload by the
// argument's namespace (the global one, as the enum's), so it stays beside
// the enum: one declared in an unnamed namespace of a test file is never
// found, and the value is printed as raw bytes.
inline void PrintTo (LinkMode mode, std::ostream* os)
{
    *os << getLinkModeName (mode);
}
