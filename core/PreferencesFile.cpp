#include "PreferencesFile.h"
#include <sys/statvfs.h>
#include <unistd.h>

using namespace juce;

PreferencesFile::PreferencesFile (const File& fileToUse, const Options& optionsToUse, std::function<void()> changed)
    : PreferencesFile (fileToUse, optionsToUse, std::move (changed), setAsideIfUnreadable (fileToUse, optionsToUse))
{
}

PreferencesFile::PreferencesFile (const File& fileToUse, const Options& optionsToUse, std::function<void()> changed,
                                  const String& startProblem)
    : juce::PropertiesFile (fileToUse, optionsToUse), onChange (std::move (changed))
{
    if (startProblem.isNotEmpty())
        addProblem (startProblem);
}

PreferencesFile::~PreferencesFile()
{
    cancelPendingUpdate();
}

String PreferencesFile::setAsideIfUnreadable (const File& file, const Options& options)
{
    if (! file.exists())
        return {};

    String reason;

    if (file.isDirectory())
    {
        reason = "a folder stands in its place";
    }
    else
    {
        auto probeOptions = options;
        probeOptions.doNotSave = true;

        if (juce::PropertiesFile (file, probeOptions).isValidFile())
            return {};

        reason = file.getSize() == 0 ? "it is empty" : "it is damaged or unreadable";
    }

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
