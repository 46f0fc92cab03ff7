/*
 * Hands the updater application class to the framework as the program's entry point.
 */
#include "OrvoFirmwareUpdaterApplication.h"

START_JUCE_APPLICATION (OrvoFirmwareUpdaterApplication)
