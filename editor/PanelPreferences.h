// The setup page: the instrument's global settings, the MIDI port choice and
// the editor's options. The instrument's globals are rows of the embedded
// PREFERENCES table, which the page and the processor read with one parser.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

class PanelPreferences
{
public:
    // Parses the PREFERENCES table into a "DATA" tree: one child per row,
    // typed by the row's Name, every value a string. Doubled quotes are
    // collapsed first; the first header field carries a byte-order mark and so
    // names no column.
    static juce::ValueTree createValueTreeFromCsvBinary (const void* data, int size);
};
