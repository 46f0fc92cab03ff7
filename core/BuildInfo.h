// What the build is: the plug-in name and the processor's version. The plug-in
// targets define JucePlugin_Name; the shared library used by the tests, the
// tools and the standalone app takes the plain plug-in name.
#pragma once

#if defined (JucePlugin_Name)
 #define DULOX_PLUGIN_NAME JucePlugin_Name
#else
 #define DULOX_PLUGIN_NAME "Dulox Editor"
#endif

#define DULOX_PROCESSOR_VERSION "1.3.5.0"
