# The start-up of the port-handler link, carried by every editor build (only
# the plug-ins switch it on).
list (APPEND DULOX_SHARED_SOURCES
    windows/PortHandlerLinkStartup.cpp)
