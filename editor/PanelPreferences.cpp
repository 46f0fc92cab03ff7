#include "PanelPreferences.h"
#include "TableText.h"

using namespace juce;

ValueTree PanelPreferences::createValueTreeFromCsvBinary (const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return ValueTree ("DATA");

    const auto text = String::fromUTF8 (static_cast<const char*> (data), size).replace ("\"\"", "\"");
    return TableText::toTree ("DATA", text);
}
