// The instrument's sound parameters, built from the embedded PARAMETERS table:
// one row per parameter with its identity, range, value texts, place in the
// preset image, controller numbers and current value.
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <atomic>
#include <memory>

class OrvoParametersManager
{
public:
    OrvoParametersManager (const void* tableData, int tableSize);

    // Parses a ";"-separated table whose first line names the columns. Rows
    // whose Name is not a valid identifier are skipped.
    static juce::ValueTree createValueTreeFromCsvBinary (const void* tableData, int tableSize);

    // Removes one leading and one trailing quote character (" or '), each
    // only when present.
    static juce::String unquote (const juce::String& field);

    void fillTreeWithDefaultValue (juce::ValueTree tree) const;

    int getNumParameters() const noexcept { return (int) rows.size(); }
    juce::String getParameterName (int row) const;
    int getParameterIDFromName (const juce::String& name) const;

    juce::ValueTree& getParameterTree() noexcept   { return parameterTree; }
    juce::ValueTree& getProgramBankTree() noexcept { return programBankTree; }

    float getMin (int row) const;
    float getMax (int row) const;
    float getDefaultValue (int row) const;
    float getValue (int row) const;
    void setValue (int row, float realValue);

    float getHostValue (int row) const;
    void setHostValue (int row, float hostValue);

    float convertTo01 (int row, float realValue) const;
    float convertFrom01 (int row, float hostValue) const;

    juce::String getParameterText (int row) const;

    //==============================================================================
    // Rows whose value is one of a list of items (an item list, or "bool"):
    // the number of items. 0 for a continuous row.
    int getNumItems (int row) const;

    // The one rule that turns a host value into an item, for the text shown,
    // the controller value sent and the preset word alike: the nearest item,
    // so a host value that is exactly a step k/(n-1) gives item k whatever
    // rounding error it carries. The host value is limited to 0..1 first.
    // -1 for a continuous row.
    int getItemForHostValue (int row, float hostValue) const;

    // The host value of the item a host value names (itself for a continuous
    // row), limited to 0..1.
    float getSteppedHostValue (int row, float hostValue) const;

    // The text shown for any host value of the row.
    juce::String getTextForHostValue (int row, float hostValue) const;

    // The host value a text names: an item's exact text, or a number with or
    // without the unit. Other text gives the current host value.
    float getHostValueForText (int row, const juce::String& text) const;

    // The row's Default as a host value: Default / 16383 for a "float" row
    // (its Default is a preset word), the item's host value otherwise.
    float getDefaultHostValue (int row) const;

    // The unit shown after a number.
    juce::String getUnit (int row) const;

    // Column access for the controller paths (empty var for a missing row).
    juce::var getProperty (int row, const juce::Identifier& column) const;

    // Splits a Type text into its items (empty for "float" and "bool").
    static juce::StringArray getItems (const juce::String& typeText);

private:
    bool isValidRow (int row) const noexcept { return row >= 0 && row < (int) rows.size(); }
    float getNumber (int row, const juce::Identifier& column) const;
    juce::String getItemText (int row, int item) const;
    int getDecimals (int row) const;

    juce::ValueTree parameterTree, programBankTree;
    std::vector<juce::ValueTree> rows;

    // The current value of each row. The host, the MIDI thread and the
    // editor read and set it at once, so it lives apart from the table,
    // whose columns never change after loading.
    std::unique_ptr<std::atomic<float>[]> values;
};
