#include "PreferencesFile.h"
#include "BoundedXml.h"
#include <sys/statvfs.h>
#include <unistd.h>

using namespace juce;

PreferencesFile::PreferencesFile (const File& fileToUse, const juce::PropertiesFile::Options& optionsToUse, std::function<void()> changed)
    : PreferencesFile (fileToUse, optionsToUse, std::move (changed), load (fileToUse, optionsToUse.ignoreCaseOfKeyNames))
{
}

// The framework's part is made for no file, so that it reads nothing, and is
// then pointed at the real file for getFile(). It never saves: that is this
// class's own.
PreferencesFile::PreferencesFile (const File& fileToUse, const juce::PropertiesFile::Options& optionsToUse, std::function<void()> changed,
                                  Loaded loaded)
    : juce::PropertiesFile (File(), withoutFrameworkSaving (optionsToUse)), options (optionsToUse), onChange (std::move (changed))
{
    const_cast<File&> (getFile()) = fileToUse;
    getAllProperties().addArray (loaded.values);

    if (loaded.problem.isNotEmpty())
        addProblem (loaded.problem);
}

PreferencesFile::~PreferencesFile()
{
    cancelPendingUpdate();
    saveIfNeeded();
}

juce::PropertiesFile::Options PreferencesFile::withoutFrameworkSaving (juce::PropertiesFile::Options o)
{
    o.doNotSave = true;
    o.millisecondsBeforeSaving = -1;
    return o;
}

bool PreferencesFile::save()
{
    const ScopedLock sl (getLock());
    const auto& file = getFile();

    if (options.doNotSave || file == File() || file.isDirectory() || ! file.getParentDirectory().createDirectory())
        return false;

    // Every value as the text it is: the writer escapes it, nothing parses it.
    XmlElement doc ("PROPERTIES");
    const auto& values = getAllProperties();

    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", values.getAllKeys()[i]);
        e->setAttribute ("val", values.getAllValues()[i]);
    }

    std::unique_ptr<InterProcessLock::ScopedLockType> processLock;

    if (options.processLock != nullptr)
    {
        processLock = std::make_unique<InterProcessLock::ScopedLockType> (*options.processLock);

        if (! processLock->isLocked())
            return false;
    }

    // Through a temporary file beside it that replaces it when it was
    // written whole, as the framework writes the file.
    if (! doc.writeTo (file, {}))
        return false;

    setNeedsToBeSaved (false);
    return true;
}

bool PreferencesFile::saveIfNeeded()
{
    const ScopedLock sl (getLock());
    return ! needsToBeSaved() || save();
}

bool PreferencesFile::needsToBeSaved() const
{
    return juce::PropertiesFile::needsToBeSaved();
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
// value, with the value in "val" or, as earlier versions kept a value that
// parsed as XML, as its one child.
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

        values.set (name, e->getStringAttribute ("val"));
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

    if (options.millisecondsBeforeSaving == 0)
        saveIfNeeded();

    // Whoever made the change saves it, or the save that follows on the
    // message thread does; that one also finds a save that failed.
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
