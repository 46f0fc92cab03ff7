// The instrument's sound parameters, built from the embedded PARAMETERS table:
// one row per parameter with its identity, range, value texts, place in the
// preset image, controller numbers and current value.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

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

    // Column access for the controller paths (empty var for a missing row).
    juce::var getProperty (int row, const juce::Identifier& column) const;

    // Splits a Type text into its items (empty for "float" and "bool").
    static juce::StringArray getItems (const juce::String& typeText);

private:
    bool isValidRow (int row) const noexcept { return row >= 0 && row < (int) rows.size(); }
    float getNumber (int row, const juce::Identifier& column) const;

    juce::ValueTree parameterTree, programBankTree;
    std::vector<juce::ValueTree> rows;
};
