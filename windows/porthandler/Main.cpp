// The port-handler program's entry point.
#include "MidiPortHandlerApplication.h"

START_JUCE_APPLICATION (MidiPortHandlerApplication)
