#include "PreferencesFile.h"
#include "BoundedXml.h"
#include "SafeFile.h"
#include <climits>
#include <cstdlib>
#include <sys/statvfs.h>
#include <string_view>
#include <vector>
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
    String whyNot;
    return save (whyNot);
}

bool PreferencesFile::save (String& whyNot)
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

    // A file the reader would refuse at the next start is never written:
    // the one saved last stays, with every setting in it.
    MemoryOutputStream text;
    doc.writeTo (text, {});

    if ((int64) text.getDataSize() > maxFileSize)
    {
        whyNot = describeTooLarge (values);
        return false;
    }

    std::unique_ptr<InterProcessLock::ScopedLockType> processLock;

    if (options.processLock != nullptr)
    {
        processLock = std::make_unique<InterProcessLock::ScopedLockType> (*options.processLock);

        if (! processLock->isLocked())
            return false;
    }

    // Through a temporary file beside it that replaces it when it was
    // written whole; through a symbolic link, the file the link leads to.
    if (auto written = SafeFile::write (file, text.getData(), text.getDataSize(), SafeFile::Existing::replace); written.failed())
    {
        whyNot = written.getErrorMessage();
        return false;
    }

    setNeedsToBeSaved (false);
    return true;
}

void PreferencesFile::setShownName (const String& key, const String& shownName)
{
    const ScopedLock sl (getLock());
    shownNames.set (key, shownName);
}

String PreferencesFile::describeTooLarge (const StringPairArray& values) const
{
    int longest = 0;

    for (int i = 1; i < values.size(); ++i)
        if (values.getAllValues()[i].length() > values.getAllValues()[longest].length())
            longest = i;

    const auto& key = values.getAllKeys()[longest];
    const auto shown = shownNames.containsKey (key) ? shownNames[key] : "\"" + key + "\"";

    return "they would take more than the " + File::descriptionOfSizeInBytes (maxFileSize)
           + " the file may hold. The longest setting, " + shown
           + ", holds " + String (values.getAllValues()[longest].length()) + " characters: shorten that text to have your settings saved";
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

namespace
{
    // The framework's escaping, character for character: the characters it
    // writes as they are, the four named entities, line ends as they are in
    // a text, every other character as a decimal reference.
    bool isWrittenAsItIs (juce_wchar c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || (c > 0 && c < 128 && std::string_view (" .,;:-()_+=?!$#@[]/|*%~{}'\\").find ((char) c) != std::string_view::npos);
    }

    void writeEscaped (MemoryOutputStream& out, const String& text, bool inAttribute)
    {
        for (auto t = text.getCharPointer(); ! t.isEmpty();)
        {
            const auto c = t.getAndAdvance();

            if (isWrittenAsItIs (c))
                out << (char) c;
            else if (c == '&')
                out << "&amp;";
            else if (c == '"')
                out << "&quot;";
            else if (c == '>')
                out << "&gt;";
            else if (c == '<')
                out << "&lt;";
            else if ((c == '\n' || c == '\r') && ! inAttribute)
                out << (char) c;
            else
                out << "&#" << (int) c << ';';
        }
    }

    // The start tag; false when the element holds nothing (and is closed).
    bool writeStart (MemoryOutputStream& out, const XmlElement& e)
    {
        out << '<' << e.getTagName();

        for (int i = 0; i < e.getNumAttributes(); ++i)
        {
            out << ' ' << e.getAttributeName (i) << "=\"";
            writeEscaped (out, e.getAttributeValue (i), true);
            out << '"';
        }

        if (e.getFirstChildElement() == nullptr)
        {
            out << "/>";
            return false;
        }

        out << '>';
        return true;
    }
}

String PreferencesFile::writeValue (const XmlElement& tree)
{
    // On one line without any space added, as the framework's one-line form
    // writes it. That form cannot be used itself: it writes a null line end
    // for an element that follows a text and holds elements.
    MemoryOutputStream out;

    if (tree.isTextElement())
    {
        writeEscaped (out, tree.getText(), false);
        return out.toUTF8();
    }

    struct Open { const XmlElement* element; const XmlElement* next; };
    std::vector<Open> open;

    if (writeStart (out, tree))
        open.push_back ({ &tree, tree.getFirstChildElement() });

    while (! open.empty())
    {
        auto* child = open.back().next;

        if (child == nullptr)
        {
            out << "</" << open.back().element->getTagName() << '>';
            open.pop_back();
            continue;
        }

        open.back().next = child->getNextElement();

        if (child->isTextElement())
            writeEscaped (out, child->getText(), false);
        else if (writeStart (out, *child))
            open.push_back ({ child, child->getFirstChildElement() });
    }

    return out.toUTF8();
}

String PreferencesFile::setAside (const File& file, const String& reason)
{
    // Through a symbolic link to a file (one kept in a synced folder, say),
    // the damaged file it leads to is set aside beside itself and the link
    // stays, so that the next save lands where the link leads. A link to a
    // folder is itself set aside: the folder is nobody's settings.
    auto damaged = file;

    if (file.isSymbolicLink() && file.existsAsFile())
    {
        char real[PATH_MAX];

        if (::realpath (file.getFullPathName().toRawUTF8(), real) != nullptr)
            damaged = File (String::fromUTF8 (real));
    }

    auto kept = damaged.getSiblingFile (damaged.getFileNameWithoutExtension() + " (damaged)" + damaged.getFileExtension());

    if (kept.exists() || kept.isSymbolicLink())
        kept = kept.getNonexistentSibling (false);

    if (! damaged.moveFileTo (kept))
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

    String whyNot;

    if (save (whyNot))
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
        addProblem ("Your settings could not be saved to \"" + getFile().getFullPathName() + "\": "
                    + (whyNot.isNotEmpty() ? whyNot : describeSaveFailure())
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
