// The port-handler program embedded in a plug-in build. Only the plug-ins
// define it (with the program's bytes); the other builds leave the link off.
#pragma once

struct EmbeddedPortHandler
{
    // The embedded program by resource name, null for any other name.
    static const void* getNamedResource (const char* resourceName, int& size);

    // Makes the processors of this plug-in start the port-handler link.
    static void enableLink();
};
