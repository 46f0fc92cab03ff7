// The port-handler program the plug-ins carry (assembled into the plug-in by
// windows/porthandler/EmbeddedPortHandlerData.S), and the switch that makes a
// plug-in build start its link. Compiled into the plug-ins only.
#include "EmbeddedPortHandler.h"
#include "PortHandlerLinkStartup.h"
#include <cstring>

extern "C" const char dulox_embedded_port_handler_begin[];
extern "C" const char dulox_embedded_port_handler_end[];

const void* EmbeddedPortHandler::getNamedResource (const char* resourceName, int& size)
{
    // Only this machine's build exists; the other architecture's resource is
    // empty.
    if (resourceName != nullptr && std::strcmp (resourceName, "Dulox_MidiPortHandlerx64_exe") == 0)
    {
        size = (int) (dulox_embedded_port_handler_end - dulox_embedded_port_handler_begin);
        return dulox_embedded_port_handler_begin;
    }

    size = 0;
    return nullptr;
}

void EmbeddedPortHandler::enableLink()
{
    auto& settings = PortHandlerLinkStartup::settings();
    settings.enabled = true;
    settings.programData = &EmbeddedPortHandler::getNamedResource;
}
