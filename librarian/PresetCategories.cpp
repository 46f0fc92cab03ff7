#include "PresetCategories.h"
#include "SafeFile.h"
#include "BoundedXml.h"

using namespace juce;

std::unique_ptr<XmlElement> PresetCategories::readFile (const File& fileToRead)
{
    return BoundedXml::read (fileToRead, { maxFileSize, maxFileDepth }).root;
}

bool PresetCategories::load (const File& fileToRead)
{
    file = fileToRead;

    if (! file.existsAsFile())
    {
        xml.reset();
        return false;
    }

    auto parsed = readFile (file);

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
    // The file is read again at the moment of the change: another editor
    // (another plug-in window) may have renamed a category since, and its
    // change is kept. Only this one name changes.
    if (! file.existsAsFile())
        return Result::fail ("The category file " + file.getFullPathName() + " could not be read.");

    auto current = readFile (file);

    // A damaged file stays as it is for the user to look at.
    if (current == nullptr)
        return Result::fail ("The category file " + file.getFullPathName() + " is damaged.");

    auto* child = current->getChildElement (n - 1);

    if (child == nullptr)
        return Result::fail ("There is no category " + String (n) + ".");

    child->setAttribute ("Name", name);

    XmlElement::TextFormat format;
    format.lineWrapLength = 60;

    // A file the reader would refuse is never written: the file stays as it
    // was, with every name in it.
    const auto text = current->toString (format);

    if ((int64) text.getNumBytesAsUTF8() > maxFileSize)
        return Result::fail ("The category file " + file.getFullPathName() + " was left as it is: the name is too long ("
                             + String (name.length()) + " characters), the file would take more than the "
                             + File::descriptionOfSizeInBytes (maxFileSize) + " it may hold.");

    if (auto written = SafeFile::writeText (file, text, SafeFile::Existing::replace); written.failed())
        return Result::fail ("The category file " + file.getFullPathName() + " could not be written: "
                             + written.getErrorMessage() + ".");

    xml = std::move (current);
    return Result::ok();
}

bool PresetCategories::isDamaged() const
{
    return file.existsAsFile() && readFile (file) == nullptr;
}

Result PresetCategories::replaceDamagedWithDefault (const void* defaultXml, size_t size)
{
    // The damaged file is kept beside, under a name of its own.
    const auto kept = file.getParentDirectory().getNonexistentChildFile (file.getFileNameWithoutExtension() + " (damaged)",
                                                                          file.getFileExtension(), false);

    // A checked copy of the damaged file first, then the default list in
    // its place; a failure of either leaves the damaged file as it was.
    if (file.existsAsFile())
        if (auto copied = SafeFile::copy (file, kept); copied.failed())
            return Result::fail ("The category file " + file.getFullPathName() + " could not be put aside: "
                                 + copied.getErrorMessage() + ". It was left as it is.");

    if (auto written = SafeFile::write (file, defaultXml, size, SafeFile::Existing::replace); written.failed())
    {
        kept.deleteFile();
        return Result::fail ("The default category list could not be written to " + file.getFullPathName() + ": "
                             + written.getErrorMessage() + ". The damaged file was left as it is.");
    }

    load (file);
    return Result::ok();
}
