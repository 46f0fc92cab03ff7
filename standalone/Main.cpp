// The standalone app's entry point.
#include "DuloxEditorApplication.h"

START_JUCE_APPLICATION (DuloxEditorApplication)
