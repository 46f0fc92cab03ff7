#include "OrvoParametersManager.h"
#include "TableText.h"

using namespace juce;

namespace
{
    const Identifier Name ("Name"), Min ("Min"), Max ("Max"), Default ("Default"),
                     ValueColumn ("Value"), Type ("Type"), Decimal ("Decimal"), Unit ("Unit");
}

//==============================================================================
String OrvoParametersManager::unquote (const String& field)
{
    return TableText::unquote (field);
}

ValueTree OrvoParametersManager::createValueTreeFromCsvBinary (const void* tableData, int tableSize)
{
    if (tableData == nullptr || tableSize <= 0)
        return ValueTree ("PARAMETERS");

    return TableText::toTree ("PARAMETERS", String::fromUTF8 (static_cast<const char*> (tableData), tableSize));
}

//==============================================================================
OrvoParametersManager::OrvoParametersManager (const void* tableData, int tableSize)
    : parameterTree (createValueTreeFromCsvBinary (tableData, tableSize)),
      programBankTree ("PROGRAMS")
{
    for (auto child : parameterTree)
        rows.push_back (child);

    ValueTree defaults ("Default");
    fillTreeWithDefaultValue (defaults);

    for (auto setupName : { "SETUPA", "SETUPB" })
    {
        ValueTree setup { Identifier (setupName) };
        fillTreeWithDefaultValue (setup);
        defaults.appendChild (setup, nullptr);
    }

    programBankTree.appendChild (defaults, nullptr);
}

void OrvoParametersManager::fillTreeWithDefaultValue (ValueTree tree) const
{
    for (int row = 0; row < getNumParameters(); ++row)
        tree.setProperty (Identifier (getParameterName (row)), convertTo01 (row, getDefaultValue (row)), nullptr);
}

String OrvoParametersManager::getParameterName (int row) const
{
    if (! isValidRow (row))
        return {};

    return rows[(size_t) row][Name].toString().replace ("%", "/");
}

int OrvoParametersManager::getParameterIDFromName (const String& name) const
{
    for (auto& r : rows)
        if (r[Name].toString() == name)
            return r["ID"].toString().getIntValue();

    return -1;
}

var OrvoParametersManager::getProperty (int row, const Identifier& column) const
{
    if (! isValidRow (row))
        return {};

    return rows[(size_t) row][column];
}

float OrvoParametersManager::getNumber (int row, const Identifier& column) const
{
    if (! isValidRow (row))
        return 0.0f;

    const auto& v = rows[(size_t) row][column];

    if (v.isString())
        return v.toString().getFloatValue();

    return (float) v;
}

float OrvoParametersManager::getMin (int row) const          { return getNumber (row, Min); }
float OrvoParametersManager::getMax (int row) const          { return getNumber (row, Max); }
float OrvoParametersManager::getDefaultValue (int row) const { return getNumber (row, Default); }
float OrvoParametersManager::getValue (int row) const        { return getNumber (row, ValueColumn); }

void OrvoParametersManager::setValue (int row, float realValue)
{
    if (row < getNumParameters() && row >= 0)
        rows[(size_t) row].setProperty (ValueColumn, realValue, nullptr);
}

float OrvoParametersManager::getHostValue (int row) const
{
    if (! isValidRow (row))
        return 0.0f;

    return convertTo01 (row, getValue (row));
}

void OrvoParametersManager::setHostValue (int row, float hostValue)
{
    if (! isValidRow (row))
        return;

    // NaN would slip through a plain min/max; treat it as 0.
    if (! (hostValue >= 0.0f))
        hostValue = 0.0f;

    rows[(size_t) row].setProperty (ValueColumn, convertFrom01 (row, jmin (hostValue, 1.0f)), nullptr);
}

float OrvoParametersManager::convertTo01 (int row, float realValue) const
{
    const float offset = realValue - getMin (row);
    const float range = getMax (row) - getMin (row);
    return offset / range;
}

float OrvoParametersManager::convertFrom01 (int row, float hostValue) const
{
    const float range = getMax (row) - getMin (row);
    return hostValue * range + getMin (row);
}

StringArray OrvoParametersManager::getItems (const String& typeText)
{
    StringArray items;

    if (typeText.containsChar ('|'))
        items.addTokens (typeText, " ", "|");
    else if (typeText.containsChar (' '))
        items.addTokens (typeText, true);

    return items;
}

String OrvoParametersManager::getParameterText (int row) const
{
    const float h = getHostValue (row);
    const auto type = getProperty (row, Type).toString();
    const float mn = getMin (row), mx = getMax (row);

    if (type == "bool" && mn == 0.0f && mx == 1.0f)
        return h >= 0.5f ? "On" : "Off";

    if (type.containsChar (' ') || type.containsChar ('|'))
    {
        const auto items = getItems (type);
        const auto index = (int) convertFrom01 (row, h);
        return items[index].replace ("$", "&").replace ("%", "/").removeCharacters ("|");
    }

    int decimals = 2;

    if (isValidRow (row) && rows[(size_t) row].hasProperty (Decimal))
        decimals = getProperty (row, Decimal).toString().getIntValue();

    float number = h;

    if (mn < 0.0f || mx > 1.0f)
    {
        number = h * (mx - mn) + mn;

        if (decimals == 0)
            number = (float) roundToInt (number);
    }

    return String (number, decimals) + " " + getProperty (row, Unit).toString();
}
