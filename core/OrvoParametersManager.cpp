/*
 * Loads the ";"-separated table through TableText into a PARAMETERS tree, keeps each child row in
 * a vector in table order, and copies each row's Value column into an array of atomics that holds
 * the current values from then on. The program bank gets one Default node carrying every
 * parameter's default as a 0..1 value, with SETUPA and SETUPB children carrying the same. Values
 * pass between the row's real range and the host's 0..1 through Min and Max. For bool and
 * item-list rows, setHostValue, the shown text and getSteppedHostValue all go through
 * getItemForHostValue, so each picks the same item.
 */
#include "OrvoParametersManager.h"
#include "TableText.h"

using namespace juce;

namespace
{
    // The Value column is read only once, into values; after that, the current value lives in that
    // array and not in the tree.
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
    // Null or empty data gives an empty tree, so there are no rows, and every row accessor returns
    // its empty or zero result.
    if (tableData == nullptr || tableSize <= 0)
        return ValueTree ("PARAMETERS");

    return TableText::toTree ("PARAMETERS", String::fromUTF8 (static_cast<const char*> (tableData), tableSize));
}

//==============================================================================
OrvoParametersManager::OrvoParametersManager (const void* tableData, int tableSize)
    : parameterTree (createValueTreeFromCsvBinary (tableData, tableSize)),
      programBankTree ("PROGRAMS")
{
    // Row n is the nth child of the tree, and values is sized once to match, so isValidRow bounds
    // both.
    for (auto child : parameterTree)
        rows.push_back (child);

    values = std::make_unique<std::atomic<float>[]> (rows.size());

    for (size_t row = 0; row < rows.size(); ++row)
        values[row] = getNumber ((int) row, ValueColumn);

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
    // The property names come from getParameterName, so a "%" in a Name appears as "/" here; each
    // default goes through convertTo01, also for a "float" row.
    for (int row = 0; row < getNumParameters(); ++row)
        tree.setProperty (Identifier (getParameterName (row)), convertTo01 (row, getDefaultValue (row)), nullptr);
}

String OrvoParametersManager::getParameterName (int row) const
{
    if (! isValidRow (row))
        return {};

    // The text is shown with "/" in place of "%", but getParameterIDFromName compares the Name
    // exactly as the table holds it.
    return rows[(size_t) row][Name].toString().replace ("%", "/");
}

int OrvoParametersManager::getParameterIDFromName (const String& name) const
{
    // This is a linear search in which the first matching Name wins; a missing or non-numeric ID
    // parses as 0, and a name that is not found gives -1.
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

    // A text cell is parsed, so text that is not a number reads as 0; a missing column casts to 0.
    if (v.isString())
        return v.toString().getFloatValue();

    return (float) v;
}

float OrvoParametersManager::getMin (int row) const          { return getNumber (row, Min); }
float OrvoParametersManager::getMax (int row) const          { return getNumber (row, Max); }
float OrvoParametersManager::getDefaultValue (int row) const { return getNumber (row, Default); }

float OrvoParametersManager::getValue (int row) const
{
    return isValidRow (row) ? values[(size_t) row].load() : 0.0f;
}

void OrvoParametersManager::setValue (int row, float realValue)
{
    if (isValidRow (row))
        values[(size_t) row] = realValue;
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

    hostValue = jmin (hostValue, 1.0f);

    // A row of items holds the item itself, never a value between two.
    const int item = getItemForHostValue (row, hostValue);
    // An item row stores Min plus the item number. For example, with Min 0 and Max 4 (five items),
    // a host value of 0.6 gives floor(2.4 + 0.5) = 2, which stores 2.
    const float realValue = item >= 0 ? getMin (row) + (float) item : convertFrom01 (row, hostValue);
    values[(size_t) row] = realValue;
}

float OrvoParametersManager::convertTo01 (int row, float realValue) const
{
    // For example, with Min -12 and Max 12, a real value of 0 gives 12 / 24 = 0.5.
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

    // With a "|" present, items split on blanks, but "|" quotes, so "|a b|" stays one item;
    // otherwise the text splits on whitespace; text with neither gives no items.
    if (typeText.containsChar ('|'))
        items.addTokens (typeText, " ", "|");
    else if (typeText.containsChar (' '))
        items.addTokens (typeText, true);

    return items;
}

String OrvoParametersManager::getParameterText (int row) const
{
    return getTextForHostValue (row, getHostValue (row));
}

int OrvoParametersManager::getNumItems (int row) const
{
    if (! isValidRow (row))
        return 0;

    const auto type = getProperty (row, Type).toString();
    const float mn = getMin (row), mx = getMax (row);

    // A bool row counts as two items only when its range is exactly 0..1.
    if (type == "bool" && mn == 0.0f && mx == 1.0f)
        return 2;

    // The count comes from the range, not from the number of tokens: Min 0 and Max 3 give four
    // items.
    if ((type.containsChar (' ') || type.containsChar ('|')) && mx > mn)
        return (int) (mx - mn) + 1;

    return 0;
}

int OrvoParametersManager::getItemForHostValue (int row, float hostValue) const
{
    const int numItems = getNumItems (row);

    if (numItems <= 0)
        return -1;

    // NaN counts as 0.
    const double h = hostValue >= 0.0f ? jmin ((double) hostValue, 1.0) : 0.0;
    // For example, with four items, 0.34 maps to 0.34 * 3 + 0.5 = 1.52, which is item 1, and a
    // value of 0.3333 that is slightly off still gives 1.
    return jlimit (0, numItems - 1, (int) std::floor (h * (numItems - 1) + 0.5));
}

float OrvoParametersManager::getSteppedHostValue (int row, float hostValue) const
{
    const int item = getItemForHostValue (row, hostValue);

    if (item >= 0)
        return convertTo01 (row, getMin (row) + (float) item);

    // A continuous row is only limited, and NaN fails the comparison, so it becomes 0.
    return hostValue >= 0.0f ? jmin (hostValue, 1.0f) : 0.0f;
}

String OrvoParametersManager::getItemText (int row, int item) const
{
    const auto type = getProperty (row, Type).toString();

    if (type == "bool")
        return item != 0 ? "On" : "Off";

    // In the Type text, "$" stands for "&" and "%" for "/"; an item past the end of the list shows
    // as empty text.
    return getItems (type)[item].replace ("$", "&").replace ("%", "/").removeCharacters ("|");
}

int OrvoParametersManager::getDecimals (int row) const
{
    if (isValidRow (row) && rows[(size_t) row].hasProperty (Decimal))
        return getProperty (row, Decimal).toString().getIntValue();

    // When a row has no Decimal column, numbers show with two decimals.
    return 2;
}

String OrvoParametersManager::getUnit (int row) const
{
    return getProperty (row, Unit).toString();
}

String OrvoParametersManager::getTextForHostValue (int row, float h) const
{
    const int item = getItemForHostValue (row, h);

    if (item >= 0)
        return getItemText (row, item);

    const float mn = getMin (row), mx = getMax (row);
    const int decimals = getDecimals (row);
    float number = h;

    // For a row whose range lies within 0..1, the host value itself is shown; otherwise it is
    // scaled, so 0.75 over -12..12 shows 6 followed by a blank and the unit.
    if (mn < 0.0f || mx > 1.0f)
    {
        number = h * (mx - mn) + mn;

        if (decimals == 0)
            number = (float) roundToInt (number);
    }

    return String (number, decimals) + " " + getUnit (row);
}

float OrvoParametersManager::getHostValueForText (int row, const String& text) const
{
    if (! isValidRow (row))
        return 0.0f;

    const int numItems = getNumItems (row);

    if (numItems > 0)
    {
        // An item's text, in any case and with blanks around it.
        const auto typed = text.trim();

        for (int item = 0; item < numItems; ++item)
            if (getItemText (row, item).trim().equalsIgnoreCase (typed))
                return convertTo01 (row, getMin (row) + (float) item);

        // In a list of numbers ("2 semi", "24 semi"; an "off" item aside)
        // the number alone names its item.
        if (typed.containsOnly ("0123456789.-+") && typed.containsAnyOf ("0123456789"))
        {
            int match = -1;
            bool allNumbers = true;

            for (int item = 0; item < numItems && allNumbers; ++item)
            {
                const auto itemText = getItemText (row, item).trim();
                const auto leading = itemText.upToFirstOccurrenceOf (" ", false, false);

                // Items named "off" are passed over without stopping the search; any other item
                // that does not start with a number stops it, and then nothing matches.
                if (itemText.equalsIgnoreCase ("off"))
                    continue;

                allNumbers = leading.containsOnly ("0123456789.-+") && leading.containsAnyOf ("0123456789");

                // The first item whose leading number equals the typed one wins: with items "off",
                // "2 semi" and "24 semi", typing "24" picks item 2.
                if (allNumbers && match < 0 && leading.getDoubleValue() == typed.getDoubleValue())
                    match = item;
            }

            if (allNumbers && match >= 0)
                return convertTo01 (row, getMin (row) + (float) match);
        }

        // Text that names no item leaves the current host value.
        return getHostValue (row);
    }

    auto number = text.trim();
    const auto unit = getUnit (row).trim();

    // The unit is dropped only when it matches the end of the text exactly, including case.
    if (unit.isNotEmpty() && number.endsWith (unit))
        number = number.dropLastCharacters (unit.length()).trimEnd();

    if (number.isEmpty() || ! number.containsOnly ("0123456789.-+eE")
         || ! number.containsAnyOf ("0123456789"))
        return getHostValue (row);

    const float mn = getMin (row), mx = getMax (row);
    float h = number.getFloatValue();

    // This follows the same rule as the shown text: for a row whose range lies within 0..1, the
    // typed number is already the host value.
    if (mn < 0.0f || mx > 1.0f)
        h = convertTo01 (row, h);

    return jlimit (0.0f, 1.0f, h);
}

float OrvoParametersManager::getDefaultHostValue (int row) const
{
    if (! isValidRow (row))
        return 0.0f;

    if (getProperty (row, Type).toString() == "float")
        return jlimit (0.0f, 1.0f, (float) (getDefaultValue (row) / 16383.0));

    return jlimit (0.0f, 1.0f, convertTo01 (row, getDefaultValue (row)));
}
