#include "PreferencesFile.h"
#include "BoundedXml.h"
#include <sys/statvfs.h>
#include <unistd.h>

using namespace juce;

PreferencesFile::PreferencesFile (const File& fileToUse, const Options& optionsToUse, std::function<void()> changed)
    : PreferencesFile (fileToUse, optionsToUse, std::move (changed), load (fileToUse, optionsToUse.ignoreCaseOfKeyNames))
{
}

// The framework's part is made for no file, so that it reads nothing, and is
// then pointed at the real file: the member that getFile() refers to is the
// one it saves to, and it is not const.
PreferencesFile::PreferencesFile (const File& fileToUse, const Options& optionsToUse, std::function<void()> changed,
                                  Loaded loaded)
    : juce::PropertiesFile (File(), optionsToUse), onChange (std::move (changed))
{
    const_cast<File&> (getFile()) = fileToUse;
    getAllProperties().addArray (loaded.values);

    if (loaded.problem.isNotEmpty())
        addProblem (loaded.problem);
}

PreferencesFile::~PreferencesFile()
{
    cancelPendingUpdate();
}

PreferencesFile::Loaded PreferencesFile::load (const File& file, bool ignoreCaseOfKeys)
{
    Loaded loaded;
    loaded.values.setIgnoresCase (ignoreCaseOfKeys);

    if (! file.exists())
        return loaded;

    const auto reason = file.isDirectory() ? String ("a folder stands in its place") : read (file, loaded.values);

    if (reason.isNotEmpty())
    {
        loaded.values.clear();
        loaded.problem = setAside (file, reason);
    }

    return loaded;
}

// The framework's form: <PROPERTIES> holding a <VALUE name="..."> for each
// value, with the value in "val" or, when it is XML, as its one child.
String PreferencesFile::read (const File& file, StringPairArray& values)
{
    const BoundedXml::Limits limits { maxFileSize, maxFileDepth };
    const auto reading = BoundedXml::read (file, limits);

    if (reading.root == nullptr)
        return reading.problem;

    if (! reading.root->hasTagName ("PROPERTIES"))
        return "it holds no settings";


    for (auto* e : reading.root->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = e->getStringAttribute ("name");

        if (name.isEmpty())
            continue;

        if (auto* child = e->getFirstChildElement())
        {
            values.set (name, writeValue (*child));
            continue;
        }

        auto value = e->getStringAttribute ("val");

        // The framework takes a value that starts like XML for XML when it
        // saves: such a value is read here, and kept as written out again.
        if (value.trimStart().startsWithChar ('<'))
        {
            const auto inside = BoundedXml::parse (value, limits);

            if (inside.root == nullptr)
                return "the setting \"" + name + "\" holds XML that cannot be read: " + inside.problem;

            value = writeValue (*inside.root);
        }

        values.set (name, value);
    }

    return {};
}

String PreferencesFile::writeValue (const XmlElement& tree)
{
    // Without line ends. The framework's own one-line form writes a null
    // line end for an element that follows a text and holds elements.
    auto format = XmlElement::TextFormat().withoutHeader();
    format.newLineChars = "";
    return tree.toString (format);
}

String PreferencesFile::setAside (const File& file, const String& reason)
{
    auto kept = file.getSiblingFile (file.getFileNameWithoutExtension() + " (damaged)" + file.getFileExtension());

    if (kept.exists())
        kept = kept.getNonexistentSibling (false);

    if (! file.moveFileTo (kept))
        return "The preferences file \"" + file.getFullPathName() + "\" could not be read (" + reason + ") and could not be "
               "moved aside. The editor starts with default settings, which cannot be saved until the file is removed.";

    return "The preferences file \"" + file.getFullPathName() + "\" could not be read (" + reason + "). It was kept as \""
           + kept.getFullPathName() + "\", and the editor starts with default settings.";
}

void PreferencesFile::addProblem (const String& text, bool coversSaving)
{
    Logger::writeToLog (text);

    {
        const ScopedLock sl (problemLock);
        problems.add (text);
        savingCovered = savingCovered || coversSaving;
    }

    problemsChanged.sendChangeMessage();
}

StringArray PreferencesFile::takeProblems()
{
    const ScopedLock sl (problemLock);
    auto taken = problems;
    problems.clear();
    return taken;
}

void PreferencesFile::propertyChanged()
{
    juce::PropertiesFile::propertyChanged();

    // Whoever made the change saves it (or the framework's timer does); the
    // check afterwards, on the message thread, finds a save that failed.
    triggerAsyncUpdate();

    if (onChange != nullptr)
        onChange();
}

void PreferencesFile::handleAsyncUpdate()
{
    if (! needsToBeSaved())
    {
        saveFailing = false;
        return;
    }

    if (save())
    {
        saveFailing = false;
        return;
    }

    if (saveFailing)
        return;   // told already while the failure lasts

    saveFailing = true;
    bool covered;

    {
        const ScopedLock sl (problemLock);
        covered = savingCovered;
    }

    if (! covered)
        addProblem ("Your settings could not be saved to \"" + getFile().getFullPathName() + "\": " + describeSaveFailure()
                    + ". Changes are kept while the editor runs and saved with the next change that can be written.");
}

String PreferencesFile::describeSaveFailure() const
{
    const auto folder = getFile().getParentDirectory();

    if (! folder.isDirectory())
        return "its folder does not exist and cannot be made";

    struct statvfs disk {};

    if (::statvfs (folder.getFullPathName().toRawUTF8(), &disk) == 0 && disk.f_bavail == 0)
        return "the disk is full";

    if (::access (folder.getFullPathName().toRawUTF8(), W_OK) != 0)
        return "the folder cannot be written";

    if (getFile().isDirectory())
        return "a folder stands in its place";

    return "the file could not be written";
}
