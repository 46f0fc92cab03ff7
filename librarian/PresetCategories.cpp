#include "PresetCategories.h"

using namespace juce;

bool PresetCategories::load (const File& fileToRead)
{
    file = fileToRead;

    if (! file.existsAsFile())
    {
        xml.reset();
        return false;
    }

    auto parsed = XmlDocument::parse (file);

    if (parsed == nullptr)
    {
        xml.reset();
        return false;
    }

    xml = std::move (parsed);
    return true;
}

String PresetCategories::getName (int index) const
{
    if (xml != nullptr)
        if (auto* child = xml->getChildElement (index))
            return child->getStringAttribute ("Name");

    return {};
}

String PresetCategories::getNameForPreset (int categoryIndex) const
{
    if (xml == nullptr)
        return {};

    auto* child = xml->getChildElement (categoryIndex);

    if (child == nullptr)
        child = xml->getFirstChildElement();

    return child != nullptr ? child->getStringAttribute ("Name") : String();
}

int PresetCategories::getTagNumber (int row) const
{
    if (xml == nullptr)
        return 0;

    if (auto* child = xml->getChildElement (row))
    {
        const auto tag = child->getTagName();
        const int at = tag.lastIndexOf ("CATEGORY");

        if (at >= 0)
            return tag.substring (at + 8).getIntValue();
    }

    return 0;
}

Result PresetCategories::rename (int n, const String& name)
{
    if (xml == nullptr)
        return Result::fail ("The category file could not be read.");

    auto* child = xml->getChildElement (n - 1);

    if (child == nullptr)
        return Result::fail ("There is no category " + String (n) + ".");

    // Another program may have damaged the file since it was read: writing
    // our copy over it would hide that, so leave it alone.
    if (file.existsAsFile() && XmlDocument::parse (file) == nullptr)
        return Result::fail ("The category file " + file.getFullPathName() + " is damaged.");

    child->setAttribute ("Name", name);

    XmlElement::TextFormat format;
    format.lineWrapLength = 60;

    // The framework writes a temporary file beside the target and then
    // replaces the target with it.
    if (! xml->writeTo (file, format))
        return Result::fail ("The category file " + file.getFullPathName() + " could not be written.");

    return Result::ok();
}
